// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/title_map.h"

#include <algorithm>
#include <memory>

#include "engine/dvd/shared/reader_process.h"
#include "engine/dvd/shared/title_description.h"

namespace engine::dvd {

namespace {

// Long enough for a drive to spin up and read two IFO files.
constexpr int kReaderTimeoutMs = 60'000;

// Runs describeTitle() in the DVD reader; false when it crashed, hung or wrote no whole result.
bool describeApart(const std::string& path, int title, PlainTitle& out)
{
    return runReader({kReaderTitleMap, path, std::to_string(title)}, &out, sizeof(PlainTitle),
                     kReaderTimeoutMs);
}

} // namespace

bool readTitleMap(const std::string& path, int title, DvdTitleMap& map, std::string& error)
{
    const std::string dvd = "the DVD \"" + path + "\"";
    // The reader fills the whole PlainTitle as one block of sizeof(PlainTitle) bytes, so it is
    // held on the heap and handed over by reference.
    auto plain = std::make_unique<PlainTitle>();
    // This only tells whether the reader process gave a whole result; what describeTitle itself
    // found is in plain->failure, checked next.
    if (!describeApart(path, title, *plain)) {
        error = "The title information (IFO files) of " + dvd +
                " could not be read: they are damaged or the disc cannot be read.";
        return false;
    }
    // Only None leaves the switch; every other failure returns with a message naming the disc or
    // folder.
    switch (plain->failure) {
    case DescribeFailure::None:
        break;
    case DescribeFailure::OpenDvd:
        error = "The DVD drive or folder \"" + path + "\" cannot be opened as a DVD.";
        return false;
    case DescribeFailure::OpenVmg:
        error = "The table of titles (VIDEO_TS.IFO) of " + dvd + " is missing or damaged.";
        return false;
    case DescribeFailure::NoSuchTitle:
        error = "There is no title " + std::to_string(title) + " on " + dvd + ": it holds " +
                std::to_string(plain->titleCount) + " title(s).";
        return false;
    case DescribeFailure::OpenVts:
        error = "The title set " + std::to_string(plain->titleSet) + " of title " + std::to_string(title) +
                " on " + dvd + " cannot be read: its IFO file is missing or damaged.";
        return false;
    case DescribeFailure::Damaged:
    // Any failure code outside the known values comes here with Damaged, so a stray value from the
    // child fails like a damaged description instead of passing as success.
    default:
        error = "The description of title " + std::to_string(title) + " on " + dvd + " is damaged.";
        return false;
    case DescribeFailure::TooManyCells:
        error = "Title " + std::to_string(title) + " on " + dvd + " has more than " +
                std::to_string(kMaxTitleCells) +
                " cells, more than a DVD can hold: its description is damaged.";
        return false;
    }
    // The child is trusted no further than the parent trusts the IFO: counts are checked again.
    if (plain->cellCount <= 0 || plain->cellCount > kMaxTitleCells || plain->chapterCount <= 0 ||
        plain->audioCount < 0 || plain->audioCount > 8 || plain->subtitleCount < 0 ||
        plain->subtitleCount > 32) {
        error = "The description of title " + std::to_string(title) + " on " + dvd + " is damaged.";
        return false;
    }
    // `map` is only cleared once every check has passed, so on failure the caller's map keeps what
    // it held, and on success nothing from an earlier title survives.
    map = {};
    map.titleCount = plain->titleCount;
    map.titleSet = plain->titleSet;
    map.chapterCount = plain->chapterCount;
    for (int i = 0; i < plain->cellCount; ++i) {
        const PlainCell& c = plain->cells[i];
        // The fields go in declaration order: firstSector, lastSector, duration90k, chapter.
        map.cells.push_back({c.first, c.last, c.ticks, c.chapter});
    }
    map.audioIds.assign(plain->audioIds, plain->audioIds + plain->audioCount);
    map.subtitleIds.assign(plain->subtitleIds, plain->subtitleIds + plain->subtitleCount);
    // Copied entry by entry into the fixed array of 16 colours.
    std::copy(std::begin(plain->palette), std::end(plain->palette), map.palette.begin());
    return true;
}

} // namespace engine::dvd
