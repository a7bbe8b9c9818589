// SPDX-License-Identifier: GPL-3.0-or-later
#include "title_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <dvdread/ifo_types.h>

#include "engine/dvd/shared/dvd_handles.h"
#include "engine/dvd/shared/program_chain.h"
#include "engine/dvd/shared/title_streams.h"

namespace dvddec {

namespace {

using engine::dvd::DvdPtr;
using engine::dvd::IfoPtr;
using engine::dvd::kMaxTitles;
using engine::dvd::openDvd;

std::optional<double> timeSeconds(const dvd_time_t& t)
{
    return playbackSeconds(t.hour, t.minute, t.second, t.frame_u);
}

// The chapter's length: the cells of its program, counting only the first cell of an angle
// block, since the other angles play instead of it, not after it.
std::optional<double> chapterSeconds(const pgc_t* pgc, unsigned pgn)
{
    // `pgn` is one-based. Each program_map entry is the one-based first cell of a program, and a
    // program ends one cell before the next begins, or at the chain's last cell. With program_map
    // {1, 4, 6} and 8 cells, program 2 covers cells 4 to 5 and program 3 covers cells 6 to 8.
    if (pgn == 0 || pgn > pgc->nr_of_programs)
        return std::nullopt;
    const unsigned first = pgc->program_map[pgn - 1];
    const unsigned last = pgn < pgc->nr_of_programs ? pgc->program_map[pgn] - 1u : pgc->nr_of_cells;
    // A damaged map could point outside cell_playback; such a chapter has no length rather than a
    // read out of bounds.
    if (first == 0 || first > pgc->nr_of_cells || last < first || last > pgc->nr_of_cells)
        return std::nullopt;
    double seconds = 0;
    for (unsigned cell = first; cell <= last; ++cell) {
        const cell_playback_t& c = pgc->cell_playback[cell - 1];
        if (c.block_type == BLOCK_TYPE_ANGLE_BLOCK && c.block_mode != BLOCK_MODE_FIRST_CELL)
            continue;
        const auto s = timeSeconds(c.playback_time);
        // One unreadable cell time makes the whole chapter's length unknown rather than short.
        if (!s)
            return std::nullopt;
        seconds += *s;
    }
    return seconds;
}

// The code holds one letter in each byte, the first in the high byte. Letters are lowercased with
// | 0x20, so 'E' and 'n' give "en". For a non-letter, LanguageCode keeps the zeros the caller put
// there. The name is copied into at most 63 bytes, so the zeroed record keeps the last byte as the
// terminator.
void copyLanguage(uint16_t code, char (&codeField)[4], char (&nameField)[64])
{
    const char letters[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(letters[0]) || !isLetter(letters[1])) {
        std::strcpy(nameField, "Unknown");
        return;
    }
    codeField[0] = static_cast<char>(letters[0] | 0x20);
    codeField[1] = static_cast<char>(letters[1] | 0x20);
    const char* name = languageName(codeField);
    std::strncpy(nameField, name ? name : "Unknown", sizeof nameField - 1);
}

void fillVideo(const video_attr_t& video, wavelorn::DvdTitle& record)
{
    // mpeg_version 0 gives 1, 1 gives 2, and anything else gives 0.
    record.VideoType = video.mpeg_version == 0 ? 1 : video.mpeg_version == 1 ? 2 : 0;
    record.VideoID = 0xE0;
    // The attributes code NTSC as 0 and PAL as 1; the record the other way round.
    const bool ntsc = video.video_format == 0;
    const bool pal = video.video_format == 1;
    record.Norm = pal ? 0 : ntsc ? 1 : 2;
    // picture_size is a two-bit field, so it always indexes within these four widths.
    static const int widths[4] = {720, 704, 352, 352};
    record.FrameWidth = widths[video.picture_size];
    const int fullHeight = pal ? 576 : ntsc ? 480 : 0;
    // The smallest picture size is half height: 288 lines for PAL, 240 for NTSC, and 0 when the
    // format is neither.
    record.FrameHeight = video.picture_size == 3 ? fullHeight / 2 : fullHeight;
    record.Aspect = video.display_aspect_ratio == 0 ? 0 : video.display_aspect_ratio == 3 ? 1 : 2;
}

// Describes the audio streams of the title's first program chain: the slot indexes the title set's
// audio attributes and the stream number goes into the stream ID.
void fillAudio(const vtsi_mat_t& mat, const pgc_t* pgc, wavelorn::DvdTitle& record)
{
    int count = 0;
    for (const engine::dvd::StreamSlot& s : engine::dvd::audioSlots(mat, *pgc)) {
        const audio_attr_t& attr = mat.vts_audio_attr[s.slot];
        wavelorn::DvdAudioStream& out = record.Audio[count++];
        // No demuxer stream to pick for a format nothing decodes: 0 chooses no audio.
        out.StreamID = engine::dvd::audioStreamId(attr.audio_format, s.number);
        switch (attr.audio_format) {
        case 0:
            out.StreamType = 4;
            break;
        case 2:
        case 3:
            out.StreamType = 3;
            break;
        case 4:
            out.StreamType = 6;
            break;
        case 6:
            out.StreamType = 5;
            break;
        default:
            out.StreamType = 0;
            break;
        }
        // Any frequency code other than 0 or 1 is recorded as 0.
        out.SampleRate = attr.sample_frequency == 0 ? 48000 : attr.sample_frequency == 1 ? 96000 : 0;
        // The attribute holds the channel count minus one: 1 means stereo's 2 channels.
        out.Channels = attr.channels + 1;
        if (attr.lang_type == 1)
            copyLanguage(attr.lang_code, out.LanguageCode, out.LanguageName);
        else
            std::strcpy(out.LanguageName, "Unknown");
    }
    record.AudioCount = count;
}

void fillSubtitles(const vtsi_mat_t& mat, const pgc_t* pgc, bool wide, wavelorn::DvdTitle& record)
{
    int count = 0;
    for (const engine::dvd::StreamSlot& s : engine::dvd::subtitleSlots(mat, *pgc, wide)) {
        const subp_attr_t& attr = mat.vts_subp_attr[s.slot];
        const int n = s.number;
        wavelorn::DvdSubtitleStream& out = record.Subtitles[count++];
        out.StreamType = 7;
        // Subtitle stream IDs count up from 0x20 by stream number: stream 2 gets 0x22.
        out.StreamID = 0x20 + n;
        if (attr.type == 1)
            copyLanguage(attr.lang_code, out.LanguageCode, out.LanguageName);
        else
            std::strcpy(out.LanguageName, "Unknown");
    }
    record.SubtitleCount = count;
}

} // namespace

// Adds the fields decoded by decodePlaybackTime, with frames as a fraction of a second. For
// example, 1 h, 2 min, 3 s and 12 frames at 25 fps give 3723.48; a rate of 0 drops the frames.
std::optional<double> playbackSeconds(unsigned char hour, unsigned char minute, unsigned char second,
                                      unsigned char frameByte)
{
    const std::optional<engine::dvd::PlaybackTime> t =
        engine::dvd::decodePlaybackTime(hour, minute, second, frameByte);
    if (!t)
        return std::nullopt;
    return t->hours * 3600.0 + t->minutes * 60.0 + t->seconds +
           (t->rate > 0 ? double(t->frames) / t->rate : 0.0);
}

int countTitles(const std::string& path)
{
    // The path is checked before libdvdread opens it, so each kind of missing or unusable path
    // gets its own negative code.
    switch (engine::dvd::checkDvdPath(path).problem) {
    case engine::dvd::DvdPathProblem::Missing:
        return wavelorn::DvdPathMissing;
    case engine::dvd::DvdPathProblem::NoVideoTs:
        return wavelorn::DvdNoVideoTs;
    case engine::dvd::DvdPathProblem::NotRegularFile:
        return wavelorn::DvdNotRegularFile;
    case engine::dvd::DvdPathProblem::None:
        break;
    }
    const DvdPtr dvd = openDvd(path);
    if (!dvd)
        return wavelorn::DvdCannotOpen;
    const IfoPtr vmg(ifoOpen(dvd.get(), 0));
    if (!vmg || !vmg->tt_srpt || !vmg->tt_srpt->title)
        return wavelorn::DvdNoTitleTable;
    const int count = vmg->tt_srpt->nr_of_srpts;
    // A count above kMaxTitles is taken as a damaged table rather than passed on.
    return count <= kMaxTitles ? count : wavelorn::DvdDamagedTitleTable;
}

bool readTitle(const std::string& path, int index, wavelorn::DvdTitle& record)
{
    const DvdPtr dvd = openDvd(path);
    if (!dvd)
        return false;
    const IfoPtr vmg(ifoOpen(dvd.get(), 0));
    if (!vmg || !vmg->vmgi_mat || !vmg->tt_srpt || !vmg->tt_srpt->title)
        return false;
    const tt_srpt_t& titles = *vmg->tt_srpt;
    // The index is checked against both the disc's table and kMaxTitles, so a damaged table cannot
    // stretch the range.
    if (index < 0 || index >= titles.nr_of_srpts || index >= kMaxTitles)
        return false;
    const title_info_t info = titles.title[index];
    // Title set numbers are one-based; 0 or a number past the disc's title sets is refused before
    // ifoOpen.
    if (info.title_set_nr == 0 || info.title_set_nr > vmg->vmgi_mat->vmg_nr_of_title_sets ||
        info.title_set_nr > kMaxTitles)
        return false;

    const IfoPtr vts(ifoOpen(dvd.get(), info.title_set_nr));
    if (!vts || !vts->vtsi_mat || !vts->vts_ptt_srpt || !vts->vts_ptt_srpt->title || !vts->vts_pgcit)
        return false;
    const vts_ptt_srpt_t& parts = *vts->vts_ptt_srpt;
    // vts_ttn is one-based too, hence the - 1 when indexing below.
    if (info.vts_ttn == 0 || info.vts_ttn > parts.nr_of_srpts)
        return false;
    const ttu_t& unit = parts.title[info.vts_ttn - 1];
    if (unit.nr_of_ptts == 0 || !unit.ptt)
        return false;

    // A title may run through several program chains; its length is theirs together, each
    // counted once however many chapters point into it.
    std::vector<bool> counted(vts->vts_pgcit->nr_of_pgci_srp + 1u, false);
    double length = 0;
    const pgc_t* firstChain = nullptr;
    const int chapters = unit.nr_of_ptts;
    // Chapter lengths come from the cells of each chapter, while the title's length comes from
    // whole chain times.
    for (int c = 0; c < chapters; ++c) {
        const unsigned pgcn = unit.ptt[c].pgcn;
        const pgc_t* pgc = engine::dvd::programChain(vts->vts_pgcit, pgcn);
        if (!pgc)
            return false;
        if (!firstChain)
            firstChain = pgc;
        const auto chapter = chapterSeconds(pgc, unit.ptt[c].pgn);
        if (!chapter)
            return false;
        // Only the first 100 chapter lengths are stored, while ChapterCount gives the full count.
        if (c < 100)
            record.ChapterLength[c] = *chapter;
        // Five chapters in one chain add that chain's time once, not five times.
        if (!counted[pgcn]) {
            counted[pgcn] = true;
            const auto chain = timeSeconds(pgc->playback_time);
            if (!chain)
                return false;
            length += *chain;
        }
    }
    record.Length = length;
    record.ChapterCount = chapters;

    const vtsi_mat_t& mat = *vts->vtsi_mat;
    fillVideo(mat.vts_video_attr, record);
    fillAudio(mat, firstChain, record);
    // Subtitle slots are chosen with `wide` true only when fillVideo set Aspect to 1.
    fillSubtitles(mat, firstChain, record.Aspect == 1, record);
    // A title whose chains add up to no time is described but marked invalid.
    record.IsValid = length > 0 ? 1 : 0;
    return true;
}

} // namespace dvddec
