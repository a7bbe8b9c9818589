// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opening a disc and its IFO files the same way in every reader: owned handles, and libdvdread's
// complaints kept off the standard error stream, since every reader reports failure in its results.

#include <memory>
#include <string>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

namespace engine::dvd {

// A DVD holds at most 99 titles and 99 title sets; larger counts come from damaged files.
constexpr int kMaxTitles = 99;

struct DvdCloser {
    void operator()(dvd_reader_t* dvd) const { DVDClose(dvd); }
};
struct IfoCloser {
    void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};
using DvdPtr = std::unique_ptr<dvd_reader_t, DvdCloser>;
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoCloser>;

// What is wrong with `path` as a DVD, found by looking at names and file types alone, without
// opening anything: libdvdread opens a folder's files with blocking reads, so a pipe in place of
// one (or a pipe given as the image) would hold the process for good.
enum class DvdPathProblem {
    None,
    Missing,        // nothing at `path`, or it cannot be looked into
    NoVideoTs,      // a folder without VIDEO_TS.IFO or its backup, in a VIDEO_TS folder or beside it
    NotRegularFile, // a pipe, socket or character device where a disc file or image must be
};
struct DvdPathCheck {
    DvdPathProblem problem = DvdPathProblem::None;
    std::string file; // the offending file, for NotRegularFile
};
DvdPathCheck checkDvdPath(const std::string& path);

// The disc in the drive, or the folder or image, at `path`; null when it cannot be opened, and
// without trying when checkDvdPath() finds a file that is not a regular one.
DvdPtr openDvd(const std::string& path);

} // namespace engine::dvd
