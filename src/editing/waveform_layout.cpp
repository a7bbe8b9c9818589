// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/waveform_layout.h"

#include <algorithm>

namespace wavelorn {

namespace {

// The loudest sound stops short of the edges, so it never reads as clipped by the frame.
constexpr double kFill = 0.9;

} // namespace

WaveformLayout::WaveformLayout(double width, double height, int64_t duration)
    : m_width(std::max(0.0, width)), m_height(std::max(0.0, height)), m_duration(duration)
{
}

double WaveformLayout::xForTime(int64_t time) const
{
    // Without a duration every time is drawn at the left edge.
    if (m_duration <= 0)
        return 0;
    const int64_t clamped = std::clamp<int64_t>(time, 0, m_duration);
    // Width 400, duration 200 s, time 50 s gives 400 × 50 / 200 = 100.
    return m_width * static_cast<double>(clamped) / static_cast<double>(m_duration);
}

OutlineStretch WaveformLayout::shadedBefore(int64_t start) const
{
    if (m_duration <= 0)
        return {};
    return {0, xForTime(start)};
}

OutlineStretch WaveformLayout::shadedAfter(int64_t end) const
{
    // Without a duration the stretch sits at the right edge with no width, and shadedBefore()
    // returns {0, 0}, so nothing is shaded.
    if (m_duration <= 0)
        return {m_width, 0};
    const double x = xForTime(end);
    return {x, m_width - x};
}

OutlineStretch WaveformLayout::column(int index, int count) const
{
    if (count <= 0)
        return {};
    // Width 300 over 100 slices gives columns 3 wide; slice 5 starts at 15.
    const double step = m_width / count;
    return {index * step, step};
}

OutlineStretch WaveformLayout::bar(float low, float high, double minimum) const
{
    const double middle = m_height / 2;
    const double half = middle * kFill;
    // High maps upward: with height 100 the middle is 50 and the half is 45, so high 0.5 gives top
    // 27.5, low −0.5 gives bottom 72.5, a bar 45 tall.
    const double top = middle - std::clamp(double(high), -1.0, 1.0) * half;
    const double bottom = middle - std::clamp(double(low), -1.0, 1.0) * half;
    double height = std::max(0.0, bottom - top);
    if (height >= minimum)
        return {top, height};
    // Centred on what there is.
    const double centre = bottom >= top ? (top + bottom) / 2 : middle;
    return {centre - minimum / 2, minimum};
}

} // namespace wavelorn
