// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"
#include "support/result.h"

#include <QString>

#include <optional>

namespace wavelorn {

// Round to the nearest integer, halves to even, as every floating value of the program is.
int roundHalfEven(double value);

// The shape arithmetic behind the crop and pad filters. Nothing when a size of zero makes it
// undefined.
struct Padding {
    int shapedHeight = 0; // DH
    int padX = 0;
    int padY = 0;
};
// With "Keep Original" the cropped picture keeps its shape inside the output frame. With a chosen aspect
// the whole source picture is stretched to that aspect (the frame is shown at it), so a crop is padded
// back to the source's shape: the cropped part then looks as it did inside the stretched picture, as the
// crop window's output preview shows it.
std::optional<Padding> computePadding(int croppedWidth, int croppedHeight, int aspectRatio, int targetWidth,
                                      int targetHeight, int sourceWidth, int sourceHeight);

// "-aspect -1", "-aspect 4:3", "-aspect 16:9" or nothing.
QString aspectOption(int aspectRatio);

// A filter chain: filters joined by "," with no blank.
class FilterChain {
public:
    void AddFilter(const QString& filter);
    const QString& text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QString m_text;
};

// What the chain is built from: the item's edits and picture size, and the format's frame.
struct FilterChainInput {
    MediaEdits edits;
    int SourceWidth = 0;
    int SourceHeight = 0;
    QString Width; // the format's texts, as they stand
    QString Height;
    // The joining pass reads parts that already carry the edits: only the aspect and the scale apply.
    bool joiningPass = false;
    // The input hands over whole pictures already (a DVD title read with its own deinterlacing): a
    // second deinterlacer would only soften them.
    bool inputDeinterlaced = false;
    // The overlay picture as already copied for this task, or empty for none; it goes where
    // edits.PictureOverlay places it.
    QString overlayPicture;
};

struct VideoFilters {
    QString chain;
    QString aspect;
};

// Builds the "-vf" chain. Fails when the geometry is undefined, as a zero cropped size makes it.
Result<VideoFilters> buildFilterChain(const FilterChainInput& in);

} // namespace wavelorn
