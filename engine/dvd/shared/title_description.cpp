// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/shared/title_description.h"

#include <optional>

#include <dvdread/ifo_types.h>

#include "engine/dvd/shared/dvd_handles.h"
#include "engine/dvd/shared/program_chain.h"
#include "engine/dvd/shared/title_streams.h"

namespace engine::dvd {

// Fills `out` step by step and returns at the first problem with out.failure set. Fields filled
// before that stay set, so titleCount is already known when NoSuchTitle is reported.
void describeTitle(const std::string& path, int title, PlainTitle& out)
{
    const DvdPtr dvd = openDvd(path);
    if (!dvd) {
        out.failure = DescribeFailure::OpenDvd;
        return;
    }
    const IfoPtr vmg(ifoOpen(dvd.get(), 0));
    if (!vmg || !vmg->vmgi_mat || !vmg->tt_srpt || !vmg->tt_srpt->title ||
        vmg->tt_srpt->nr_of_srpts > kMaxTitles) {
        out.failure = DescribeFailure::OpenVmg;
        return;
    }
    out.titleCount = vmg->tt_srpt->nr_of_srpts;
    if (title < 1 || title > out.titleCount) {
        out.failure = DescribeFailure::NoSuchTitle;
        return;
    }
    const title_info_t info = vmg->tt_srpt->title[title - 1];
    // The title set number is checked against the disc's own title set count before it selects
    // which IFO to open.
    if (info.title_set_nr == 0 || info.title_set_nr > vmg->vmgi_mat->vmg_nr_of_title_sets ||
        info.title_set_nr > kMaxTitles) {
        out.failure = DescribeFailure::Damaged;
        return;
    }
    out.titleSet = info.title_set_nr;
    const IfoPtr vts(ifoOpen(dvd.get(), info.title_set_nr));
    if (!vts) {
        out.failure = DescribeFailure::OpenVts;
        return;
    }
    // vts_ttn is one-based and indexes the title set's chapter table, so 0 and counts above
    // nr_of_srpts are refused.
    if (!vts->vtsi_mat || !vts->vts_ptt_srpt || !vts->vts_ptt_srpt->title || !vts->vts_pgcit ||
        info.vts_ttn == 0 || info.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts) {
        out.failure = DescribeFailure::Damaged;
        return;
    }
    const ttu_t& unit = vts->vts_ptt_srpt->title[info.vts_ttn - 1];
    if (unit.nr_of_ptts == 0 || !unit.ptt) {
        out.failure = DescribeFailure::Damaged;
        return;
    }
    out.chapterCount = unit.nr_of_ptts;
    const pgc_t* firstChain = nullptr;
    // Each chapter names a program chain and a program in it. Chapter index c is stored as chapter
    // number c + 1.
    for (int c = 0; c < unit.nr_of_ptts; ++c) {
        const pgc_t* pgc = programChain(vts->vts_pgcit, unit.ptt[c].pgcn);
        const unsigned pgn = unit.ptt[c].pgn;
        if (!pgc || pgn == 0 || pgn > pgc->nr_of_programs) {
            out.failure = DescribeFailure::Damaged;
            return;
        }
        if (!firstChain)
            firstChain = pgc;
        const unsigned first = pgc->program_map[pgn - 1];
        // A program runs from its own first cell to the cell before the next program's first cell,
        // or to the chain's last cell. With program_map {1,4,6} and 7 cells, program 2 covers
        // cells 4 to 5 and program 3 covers 6 to 7.
        const unsigned last = pgn < pgc->nr_of_programs ? pgc->program_map[pgn] - 1u : pgc->nr_of_cells;
        // Guards the cell_playback[cell - 1] reads below. A next entry of 0 makes `last` wrap to
        // the largest unsigned value, which the check against nr_of_cells catches.
        if (first == 0 || first > pgc->nr_of_cells || last < first || last > pgc->nr_of_cells) {
            out.failure = DescribeFailure::Damaged;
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
                out.failure = DescribeFailure::Damaged;
                return;
            }
            // The cells array holds kMaxTitleCells entries; a title with more fails instead of
            // writing past its end.
            if (out.cellCount >= kMaxTitleCells) {
                out.failure = DescribeFailure::TooManyCells;
                return;
            }
            out.cells[out.cellCount++] = {cp.first_sector, cp.last_sector, ticks, c + 1, 0};
        }
    }

    const vtsi_mat_t& mat = *vts->vtsi_mat;
    // The audio and subtitle lists come from the first chapter's chain only. A slot whose format
    // audioStreamId maps to 0 is left out.
    for (const StreamSlot& s : audioSlots(mat, *firstChain))
        if (const int id = audioStreamId(mat.vts_audio_attr[s.slot].audio_format, s.number); id != 0)
            out.audioIds[out.audioCount++] = id;
    const bool wide = mat.vts_video_attr.display_aspect_ratio == 3;
    for (const StreamSlot& s : subtitleSlots(mat, *firstChain, wide))
        out.subtitleIds[out.subtitleCount++] = 0x20 + s.number;
    for (int i = 0; i < 16; ++i)
        out.palette[i] = firstChain->palette[i];
}

int64_t playbackTicks(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frameByte)
{
    const std::optional<PlaybackTime> t = decodePlaybackTime(hour, minute, second, frameByte);
    // A time decodePlaybackTime cannot read becomes -1, which describeTitle treats as a damaged
    // cell.
    if (!t)
        return -1;
    // 25 frames a second for PAL; the NTSC code counts 29.97 frames, 3003 ticks each.
    const int64_t frameTicks = t->rate == 25 ? 3600 : t->rate == 30 ? 3003 : 0;
    // The clock runs at 90000 ticks a second. For 1:02:03 and 10 PAL frames: 3723 × 90000 + 10 ×
    // 3600 = 335106000. At any other rate the frames add nothing.
    return (int64_t(t->hours) * 3600 + t->minutes * 60 + t->seconds) * 90000 + t->frames * frameTicks;
}

} // namespace engine::dvd
