// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads of the disc run in the DVD reader, a small program of its own ("wavelorn-dvd-reader").
// libdvdread trusts more of a damaged IFO than it should (version 6.1.3 frees a program chain twice
// when one is cut short), and a crash or an endless loop inside it must end in an error return,
// not take the program with it. The reader is started with posix_spawn rather than forked: a
// forked copy of a process with other threads inherits whatever locks they held at that instant
// (the allocator's among them) and can wait on them for ever. The reader writes its result to its
// standard output; the caller waits for it up to a time limit long enough for a drive to spin up,
// then kills it. Any thread may call.

#include <cstddef>
#include <string>
#include <vector>

namespace engine::dvd {

// What the reader is asked, as its arguments after the protocol number.
inline constexpr const char* kReaderCountTitles = "count"; // <path>: int32_t, -1 on failure
inline constexpr const char* kReaderPlugInTitle = "title"; // <path> <zero-based index>: the plug-in's record
inline constexpr const char* kReaderTitleMap = "map";      // <path> <one-based title>: PlainTitle

// Changes whenever a request or the layout of a result does, so that a reader left from another
// version refuses instead of writing bytes the caller would misread.
inline constexpr const char* kReaderProtocol = "wavelorn-dvd-reader-1";

inline constexpr const char* kReaderFileName = "wavelorn-dvd-reader";

// Runs the reader with `request` and copies what it wrote into `out` when it wrote exactly `size`
// bytes and ended normally with status 0 within `timeoutMs`. False on any failure, including when
// the reader cannot be found or started; `out` is then left as it was.
bool runReader(const std::vector<std::string>& request, void* out, std::size_t size, int timeoutMs);

// The reader's own side: writes the whole result to standard output.
bool writeReaderResult(const void* data, std::size_t size);

} // namespace engine::dvd
