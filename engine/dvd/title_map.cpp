#include "engine/dvd/title_map.h"

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <optional>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include "engine/dvd/shared/isolated_run.h"
#include "engine/dvd/shared/program_chain.h"
#include "engine/dvd/shared/title_streams.h"

namespace engine::dvd {

namespace {

constexpr int kMaxTitles = 99;
constexpr int kMaxCells = 2048;
// Long enough for a drive to spin up and read two IFO files.
constexpr int kChildTimeoutMs = 60'000;

enum class Failure : int32_t { None, OpenDvd, OpenVmg, NoSuchTitle, OpenVts, Damaged, TooManyCells };

// The plain result the child writes into the pipe: fixed size, no pointers.
struct PlainCell {
    uint32_t first;
    uint32_t last;
    int64_t ticks;
    int32_t chapter;
    int32_t pad;
};
struct PlainMap {
    Failure failure;
    int32_t titleCount;
    int32_t titleSet;
    int32_t chapterCount;
    int32_t audioCount;
    int32_t audioIds[8];
    int32_t subtitleCount;
    int32_t subtitleIds[32];
    uint32_t palette[16];
    int32_t cellCount;
    PlainCell cells[kMaxCells];
};

struct DvdCloser {
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
};
struct IfoCloser {
    void operator()(ifo_handle_t* i) const { ifoClose(i); }
};

void dropLog(void*, dvd_logger_level_t, const char*, va_list) {}

// Runs in the child: everything libdvdread is asked happens here.
void describe(const std::string& path, int title, PlainMap& out)
{
    static const dvd_logger_cb logger{dropLog};
    std::unique_ptr<dvd_reader_t, DvdCloser> dvd(DVDOpen2(nullptr, &logger, path.c_str()));
    if (!dvd) {
        out.failure = Failure::OpenDvd;
        return;
    }
    std::unique_ptr<ifo_handle_t, IfoCloser> vmg(ifoOpen(dvd.get(), 0));
    if (!vmg || !vmg->vmgi_mat || !vmg->tt_srpt || !vmg->tt_srpt->title ||
        vmg->tt_srpt->nr_of_srpts > kMaxTitles) {
        out.failure = Failure::OpenVmg;
        return;
    }
    out.titleCount = vmg->tt_srpt->nr_of_srpts;
    if (title < 1 || title > out.titleCount) {
        out.failure = Failure::NoSuchTitle;
        return;
    }
    const title_info_t info = vmg->tt_srpt->title[title - 1];
    if (info.title_set_nr == 0 || info.title_set_nr > vmg->vmgi_mat->vmg_nr_of_title_sets ||
        info.title_set_nr > kMaxTitles) {
        out.failure = Failure::Damaged;
        return;
    }
    out.titleSet = info.title_set_nr;
    std::unique_ptr<ifo_handle_t, IfoCloser> vts(ifoOpen(dvd.get(), info.title_set_nr));
    if (!vts) {
        out.failure = Failure::OpenVts;
        return;
    }
    if (!vts->vtsi_mat || !vts->vts_ptt_srpt || !vts->vts_ptt_srpt->title || !vts->vts_pgcit ||
        info.vts_ttn == 0 || info.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts) {
        out.failure = Failure::Damaged;
        return;
    }
    const ttu_t& unit = vts->vts_ptt_srpt->title[info.vts_ttn - 1];
    if (unit.nr_of_ptts == 0 || !unit.ptt) {
        out.failure = Failure::Damaged;
        return;
    }
    out.chapterCount = unit.nr_of_ptts;
    const pgc_t* firstChain = nullptr;
    for (int c = 0; c < unit.nr_of_ptts; ++c) {
        const pgc_t* pgc = programChain(vts->vts_pgcit, unit.ptt[c].pgcn);
        const unsigned pgn = unit.ptt[c].pgn;
        if (!pgc || pgn == 0 || pgn > pgc->nr_of_programs) {
            out.failure = Failure::Damaged;
            return;
        }
        if (!firstChain)
            firstChain = pgc;
        const unsigned first = pgc->program_map[pgn - 1];
        const unsigned last = pgn < pgc->nr_of_programs ? pgc->program_map[pgn] - 1u : pgc->nr_of_cells;
        if (first == 0 || first > pgc->nr_of_cells || last < first || last > pgc->nr_of_cells) {
            out.failure = Failure::Damaged;
            return;
        }
        for (unsigned cell = first; cell <= last; ++cell) {
            const cell_playback_t& cp = pgc->cell_playback[cell - 1];
            // The other angles of an angle block play instead of the first, not after it.
            if (cp.block_type == BLOCK_TYPE_ANGLE_BLOCK && cp.block_mode != BLOCK_MODE_FIRST_CELL)
                continue;
            const int64_t ticks = playbackTicks(cp.playback_time.hour, cp.playback_time.minute,
                                                cp.playback_time.second, cp.playback_time.frame_u);
            if (ticks < 0 || cp.last_sector < cp.first_sector) {
                out.failure = Failure::Damaged;
                return;
            }
            if (out.cellCount >= kMaxCells) {
                out.failure = Failure::TooManyCells;
                return;
            }
            out.cells[out.cellCount++] = {cp.first_sector, cp.last_sector, ticks, c + 1, 0};
        }
    }

    const vtsi_mat_t& mat = *vts->vtsi_mat;
    for (const StreamSlot& s : audioSlots(mat, *firstChain))
        if (const int id = audioStreamId(mat.vts_audio_attr[s.slot].audio_format, s.number); id != 0)
            out.audioIds[out.audioCount++] = id;
    const bool wide = mat.vts_video_attr.display_aspect_ratio == 3;
    for (const StreamSlot& s : subtitleSlots(mat, *firstChain, wide))
        out.subtitleIds[out.subtitleCount++] = 0x20 + s.number;
    for (int i = 0; i < 16; ++i)
        out.palette[i] = firstChain->palette[i];
}

// Runs describe() in a child process; false when the child crashed, hung or wrote no whole result.
bool describeIsolated(const std::string& path, int title, PlainMap& out)
{
    const auto work = [&path, title](void* buffer) {
        describe(path, title, *static_cast<PlainMap*>(buffer));
        return true;
    };
    return runIsolated(work, &out, sizeof(PlainMap), kChildTimeoutMs);
}

} // namespace

int64_t playbackTicks(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frameByte)
{
    const std::optional<PlaybackTime> t = decodePlaybackTime(hour, minute, second, frameByte);
    if (!t)
        return -1;
    // 25 frames a second for PAL; the NTSC code counts 29.97 frames, 3003 ticks each.
    const int64_t frameTicks = t->rate == 25 ? 3600 : t->rate == 30 ? 3003 : 0;
    return (int64_t(t->hours) * 3600 + t->minutes * 60 + t->seconds) * 90000 + t->frames * frameTicks;
}

bool readTitleMap(const std::string& path, int title, DvdTitleMap& map, std::string& error)
{
    const std::string dvd = "the DVD \"" + path + "\"";
    auto plain = std::make_unique<PlainMap>();
    if (!describeIsolated(path, title, *plain)) {
        error = "The title information (IFO files) of " + dvd +
                " could not be read: they are damaged or the disc cannot be read.";
        return false;
    }
    switch (plain->failure) {
    case Failure::None:
        break;
    case Failure::OpenDvd:
        error = "The DVD drive or folder \"" + path + "\" cannot be opened as a DVD.";
        return false;
    case Failure::OpenVmg:
        error = "The table of titles (VIDEO_TS.IFO) of " + dvd + " is missing or damaged.";
        return false;
    case Failure::NoSuchTitle:
        error = "There is no title " + std::to_string(title) + " on " + dvd + ": it holds " +
                std::to_string(plain->titleCount) + " title(s).";
        return false;
    case Failure::OpenVts:
        error = "The title set " + std::to_string(plain->titleSet) + " of title " + std::to_string(title) +
                " on " + dvd + " cannot be read: its IFO file is missing or damaged.";
        return false;
    case Failure::Damaged:
    default:
        error = "The description of title " + std::to_string(title) + " on " + dvd + " is damaged.";
        return false;
    case Failure::TooManyCells:
        error = "Title " + std::to_string(title) + " on " + dvd + " has more than " +
                std::to_string(kMaxCells) + " cells, more than a DVD can hold: its description is damaged.";
        return false;
    }
    // The child is trusted no further than the parent trusts the IFO: counts are checked again.
    if (plain->cellCount <= 0 || plain->cellCount > kMaxCells || plain->chapterCount <= 0 ||
        plain->audioCount < 0 || plain->audioCount > 8 || plain->subtitleCount < 0 ||
        plain->subtitleCount > 32) {
        error = "The description of title " + std::to_string(title) + " on " + dvd + " is damaged.";
        return false;
    }
    map = {};
    map.titleCount = plain->titleCount;
    map.titleSet = plain->titleSet;
    map.chapterCount = plain->chapterCount;
    for (int i = 0; i < plain->cellCount; ++i) {
        const PlainCell& c = plain->cells[i];
        map.cells.push_back({c.first, c.last, c.ticks, c.chapter});
    }
    map.audioIds.assign(plain->audioIds, plain->audioIds + plain->audioCount);
    map.subtitleIds.assign(plain->subtitleIds, plain->subtitleIds + plain->subtitleCount);
    std::copy(std::begin(plain->palette), std::end(plain->palette), map.palette.begin());
    return true;
}

} // namespace engine::dvd
