// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/shared/title_streams.h"

#include <algorithm>

namespace engine::dvd {

namespace {

// Keeps each of the first `declared` slots whose control word has the `mark` bit, with `number`
// read from that word. If no slot is marked, every declared slot is kept under its own index.
// Example for audio: declared 3 and words 0x8200, 0, 0x8000 give {0,2} and {2,0}.
template <typename Control, typename Number>
std::vector<StreamSlot> slots(int declared, const Control* control, Control mark, Number number)
{
    std::vector<StreamSlot> out;
    for (int i = 0; i < declared; ++i)
        if (control[i] & mark)
            out.push_back({i, number(control[i])});
    if (out.empty())
        for (int i = 0; i < declared; ++i)
            out.push_back({i, i});
    return out;
}

} // namespace

// The IFO structures are packed: their control words are copied out rather than pointed at.
std::vector<StreamSlot> audioSlots(const vtsi_mat_t& mat, const pgc_t& chain)
{
    // The table holds eight control words, so a larger declared count is cut to 8.
    const int declared = std::min<int>(mat.nr_of_vts_audio_streams, 8);
    uint16_t control[8];
    for (int i = 0; i < 8; ++i)
        control[i] = chain.audio_control[i];
    return slots<uint16_t>(declared, control, 0x8000, [](uint16_t c) { return (c >> 8) & 7; });
}

std::vector<StreamSlot> subtitleSlots(const vtsi_mat_t& mat, const pgc_t& chain, bool wide)
{
    const int declared = std::min<int>(mat.nr_of_vts_subp_streams, 32);
    uint32_t control[32];
    for (int i = 0; i < 32; ++i)
        control[i] = chain.subp_control[i];
    // The 4:3 number is in bits 24–28 and the wide one in bits 16–20. Example: 0x83050000 gives 3,
    // or 5 when wide.
    return slots<uint32_t>(declared, control, 0x80000000u,
                           [wide](uint32_t c) { return int(wide ? (c >> 16) & 0x1f : (c >> 24) & 0x1f); });
}

// Formats 1, 5, 7 and any above 7 fall to 0. Example: format 4 (LPCM) with number 1 gives 0xA1.
int audioStreamId(unsigned format, int number)
{
    switch (format) {
    case 0:
        return 0x80 + number;
    case 2:
    case 3:
        return 0xC0 + number;
    case 4:
        return 0xA0 + number;
    case 6:
        return 0x88 + number;
    default:
        return 0;
    }
}

std::optional<PlaybackTime> decodePlaybackTime(uint8_t hour, uint8_t minute, uint8_t second,
                                               uint8_t frameByte)
{
    // A byte is two decimal digits, one per nibble. 0x59 gives 59, while 0x5A gives -1 because a
    // nibble above 9 is not BCD.
    const auto bcd = [](unsigned v) -> int {
        return (v >> 4) > 9 || (v & 0xf) > 9 ? -1 : int((v >> 4) * 10 + (v & 0xf));
    };
    PlaybackTime t;
    t.hours = bcd(hour);
    t.minutes = bcd(minute);
    t.seconds = bcd(second);
    // The low six bits allow up to 39 in BCD, so the frame count is bounded only by the rate check
    // below.
    t.frames = bcd(frameByte & 0x3fu);
    if (t.hours < 0 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 || t.seconds > 59 || t.frames < 0)
        return std::nullopt;
    const unsigned rate = frameByte >> 6u;
    t.rate = rate == 1 ? 25 : rate == 3 ? 30 : 0;
    // With rate code 3 (30), frame byte 0xE9 (29 frames) passes and 0xF0 (30 frames) fails. With
    // rate code 0 or 2, only zero frames pass. Hours are bounded only by BCD, 0 to 99.
    if (t.rate == 0 ? t.frames != 0 : t.frames >= t.rate)
        return std::nullopt;
    return t;
}

} // namespace engine::dvd
