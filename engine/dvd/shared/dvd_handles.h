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

// The disc in the drive, or the folder or image, at `path`; null when it cannot be opened.
DvdPtr openDvd(const std::string& path);

} // namespace engine::dvd
