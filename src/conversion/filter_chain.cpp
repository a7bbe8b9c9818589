// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/filter_chain.h"

#include "engine/filters/graph_text.h"
#include "support/file_names.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace wavelorn {

// Turns an item's edits, its picture size and the format's frame into the text of a "-vf" filter
// graph and an "-aspect" option. buildFilterChain adds colour and deinterlace filters, then asks
// computePadding for the shape arithmetic. It adds crop, pad and flip in that order and ends every
// chain with a scale to the format's size, and FilterChain joins the filters with commas. An
// overlay picture wraps the finished chain in a labelled graph whose movie source feeds an overlay
// filter.
int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value)); // the default rounding mode is to nearest, ties to even
}

std::optional<Padding> computePadding(int CW, int CH, int aspectRatio, int TW, int TH, int SW, int SH)
{
    // Negative sizes, as crops larger than the picture give, are refused here as well.
    if (CW <= 0 || CH <= 0 || TW <= 0 || TH <= 0)
        return std::nullopt;
    Padding p;
    if (aspectRatio >= 1 && aspectRatio <= 3 && SW > 0 && SH > 0) {
        // Letterboxing the cropped part into the output frame and then showing that frame at another
        // aspect would stretch the picture twice (a 16:9 film at 16:9 came out 2.37:1).
        p.shapedHeight = CH;
        const double sourceShape = static_cast<double>(SW) / SH;
        // Example: a 1920x1080 source cropped to 1440x1080 is narrower (1.33) than the source's
        // 1.78, so padX = round((1080 × 1.78 − 1440) / 2) = 240 and the padded part is 1920x1080
        // again.
        if (static_cast<double>(CW) / CH > sourceShape)
            p.padY = std::max(0, roundHalfEven((CW / sourceShape - CH) / 2.0));
        else
            p.padX = std::max(0, roundHalfEven((CH * sourceShape - CW) / 2.0));
        return p;
    }
    switch (aspectRatio) {
    case 1:
        // Reached only when the source size is unknown: the frame's own shape decides, so a
        // 1920-wide crop in a 720x576 frame gets shapedHeight 1920 / 1.25 = 1536.
        p.shapedHeight = roundHalfEven(CW / (static_cast<double>(TW) / TH));
        break;
    case 2:
        p.shapedHeight = roundHalfEven(CW / 1.3333333333333333);
        break;
    case 3:
        p.shapedHeight = roundHalfEven(CW / 1.7777777777777777);
        break;
    default:
        p.shapedHeight = CH;
        break;
    }
    const double DH = p.shapedHeight;
    if (DH <= 0)
        return std::nullopt;
    // Both branches come down to half the gap: padX = (DH × TW / TH − CW) / 2 when the frame is at
    // least as wide as the shaped picture, padY = (CW × TH / TW − DH) / 2 otherwise; 1440x1080 in
    // a 1920x1080 frame gives padX 240.
    if (static_cast<double>(TW) / TH >= CW / DH) {
        const double t = CW * static_cast<double>(TH) / DH;
        p.padX = roundHalfEven(TW * static_cast<double>(CW) / (2 * t) - CW / 2.0);
    } else {
        const double t = DH * TW / CW;
        p.padY = roundHalfEven(TH * DH / (2 * t) - DH / 2.0);
    }
    return p;
}

QString aspectOption(int aspectRatio)
{
    switch (aspectRatio) {
    case 1:
        return QStringLiteral("-aspect -1");
    case 2:
        return QStringLiteral("-aspect 4:3");
    case 3:
        return QStringLiteral("-aspect 16:9");
    default:
        return {};
    }
}

void FilterChain::AddFilter(const QString& filter)
{
    // Empty filters are dropped, so the text never holds an empty entry between commas.
    if (filter.isEmpty())
        return;
    m_text = m_text.isEmpty() ? filter : m_text + QLatin1Char(',') + filter;
}

Result<VideoFilters> buildFilterChain(const FilterChainInput& in)
{
    const MediaEdits& e = in.edits;
    VideoFilters result;
    FilterChain chain;
    if (!in.joiningPass) {
        if (e.Brightness != 0 || e.Contrast != 0)
            chain.AddFilter(QStringLiteral("nativeeq=%1:%2").arg(e.Brightness).arg(e.Contrast));
        // The hue is applied too: the crop window's preview shows it, and dropping it made the output
        // differ from what the user saw.
        if (e.Saturation != 0 || e.Hue != 0)
            chain.AddFilter(QStringLiteral("nativehue=%1:%2").arg(e.Hue).arg(e.Saturation));
        if (e.Deinterlace && !in.inputDeinterlaced)
            chain.AddFilter(QStringLiteral("yadif"));
    }

    result.aspect = aspectOption(e.AspectRatio);
    if (!in.joiningPass) {
        const int CW = in.SourceWidth - e.CropLeft - e.CropRight;
        const int CH = in.SourceHeight - e.CropTop - e.CropBottom;
        // A Width or Height text that is not a number converts to 0, and the geometry then fails.
        const auto padding = computePadding(CW, CH, e.AspectRatio, in.Width.toInt(), in.Height.toInt(),
                                            in.SourceWidth, in.SourceHeight);
        if (!padding)
            return Failure{QStringLiteral("the picture's geometry is undefined")};
        // Crop comes before pad because the pad sizes are measured on the cropped picture; the pad
        // frame is the cropped size plus twice each pad, with the picture placed at (padX, padY).
        if (e.CropLeft > 0 || e.CropTop > 0 || e.CropRight > 0 || e.CropBottom > 0)
            chain.AddFilter(
                QStringLiteral("crop=%1:%2:%3:%4").arg(CW).arg(CH).arg(e.CropLeft).arg(e.CropTop));
        if (padding->padX > 0 || padding->padY > 0)
            chain.AddFilter(QStringLiteral("pad=%1:%2:%3:%4:black")
                                .arg(CW + 2 * padding->padX)
                                .arg(CH + 2 * padding->padY)
                                .arg(padding->padX)
                                .arg(padding->padY));
        if (e.FlipVertical)
            chain.AddFilter(QStringLiteral("vflip"));
    }
    // The scale stands last and is the one filter the joining pass also gets.
    chain.AddFilter(QStringLiteral("scale=") + in.Width + QLatin1Char(':') + in.Height);

    result.chain = chain.text();
    if (!in.joiningPass && !in.overlayPicture.isEmpty()) {
        // The path is escaped for the graph, so no file name can add filters or open other files.
        const QString path =
            filenames::fromBytes(engine::filters::escapeFilterPath(filenames::toStd(in.overlayPicture)));
        // With a chain "scale=640:480" this gives "movie=P [watermark]; [in] [watermark]
        // overlay=X:Y, scale=640:480 [out]", so the overlay lands on the source picture before any
        // other filter, and X and Y are source pixels.
        QString overlay =
            QStringLiteral("movie=%1 [watermark]").arg(path) + QStringLiteral("; [in] ") +
            QStringLiteral("[watermark] overlay=%1:%2").arg(e.PictureOverlay.X).arg(e.PictureOverlay.Y);
        if (!result.chain.isEmpty())
            overlay += QStringLiteral(", ") + result.chain;
        result.chain = overlay + QStringLiteral(" [out]");
    }
    return result;
}

} // namespace wavelorn
