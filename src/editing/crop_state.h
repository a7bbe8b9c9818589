// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>

namespace wavelorn {

// Where the source picture is shown inside the source preview panel: left, top, right, bottom.
struct VideoRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const VideoRect&) const = default;
};

// The crop rectangle in source pixels, as the four edit boxes hold it.
struct CropEdits {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const CropEdits&) const = default;
};

// The eight selection handles, in the order they go round the selection.
enum class CropHandle {
    LeftTop,
    TopMiddle,
    RightTop,
    RightMiddle,
    RightBottom,
    BottomMiddle,
    LeftBottom,
    LeftMiddle
};
inline constexpr int kCropHandleCount = 8;

enum class CropEdge { Left, Top, Right, Bottom };

// Where the output preview shows the cropped region: `frame` is the clipping frame inside the output
// area, `picture` is where the whole output picture is drawn relative to that frame (enlarged and moved
// so that only the region falls inside it). `region` is the region in output-area units before fitting,
// `shown` where the whole picture lies in those units (the output player keeps its own proportions inside
// the area), and `zoom` the factor from those units to the frame's.
struct OutputLayout {
    QRect frame;
    QRect picture;
    QRectF region;
    QRectF shown;
    double zoom = 1.0;
};

// Where an overlay ends up on the converted picture. Overlays are drawn on the source picture before
// it is cropped and flipped, so a crop can cut them off: `at` is the overlay's top left on the cropped
// (and flipped) picture of size `picture`, and `shows` says how much of it is left. Padding and the
// format's scale after that move and size it in proportion and never hide it.
struct OverlayLanding {
    enum class Shows { Whole, Part, Nothing };
    QPoint at;
    QSize picture;
    Shows shows = Shows::Nothing;

    bool operator==(const OverlayLanding&) const = default;
};

// For an overlay of `size` drawn at `at` on a source picture of `frame`, cropped to `crop` (the edit
// boxes' rectangle) and flipped or not. An overlay of no size (a picture not yet loaded) counts as
// its top left point.
OverlayLanding landOverlay(QSize frame, const CropEdits& crop, bool flipVertical, QPoint at, QSize size);

// The crop window's selection, without the window: the picture's placement in the source panel, the
// eight handles and the dotted edges, the drags with their limits, and the mappings between the
// selection and the edit boxes. Handles are 8 x 9 pixels and mark a corner or edge with the point 4
// pixels right of and below their top left.
class CropState {
public:
    static constexpr int kPanelWidth = 319;
    static constexpr int kPanelHeight = 222;
    static constexpr int kHandleWidth = 8;
    static constexpr int kHandleHeight = 9;
    static constexpr int kHandleCentre = 4;
    // Opposite handles never come closer than this.
    static constexpr int kMinimumGap = 8;

    explicit CropState(int panelWidth = kPanelWidth, int panelHeight = kPanelHeight);

    // The source picture's size as the player reported it. displayHeight is the height the picture is
    // shown at when its pixels are not square (DVD titles); 0 for ordinary files. displayAspect is what
    // "Keep Original" hands the output player for such titles (0 for files).
    void setFrame(int frameWidth, int frameHeight, int displayHeight = 0, double displayAspect = 0.0);
    bool hasFrame() const { return m_frameWidth > 0 && m_frameHeight > 0; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    VideoRect videoRect() const { return m_videoRect; }

    // The edit boxes' values for an item: the whole frame when it was never cropped.
    CropEdits editsFromItem(const MediaEdits& item) const;
    // Apply: the crop margins and the aspect choice written into the item.
    void applyToItem(const CropEdits& edits, int aspectIndex, MediaEdits& item) const;

    // Places the selection for the edit boxes' values.
    void placeFromEdits(const CropEdits& edits);
    // Reads the selection back in source pixels; nothing without a picture.
    std::optional<CropEdits> selectionToEdits() const;

    QPoint handlePosition(CropHandle handle) const;
    QRect handleRect(CropHandle handle) const;
    // The dotted edges, 1 pixel wide or high.
    QRect edgeLine(CropEdge edge) const;

    // Dragging: a press while the source player is stopped does nothing. `pos` is the mouse position
    // inside the handle, as the handle's own mouse events give it. A move returns true when the
    // selection changed; the window then reads the selection back and lays out the output preview.
    bool pressHandle(CropHandle handle, QPoint pos, bool sourceStopped);
    bool moveHandle(QPoint pos);
    void releaseHandle();
    bool isDragging() const { return m_dragging.has_value(); }

    // The output player's aspect for a list index (0 Keep Original, 1 Full Screen, 2 4:3, 3 16:9).
    double outputAspect(int aspectIndex) const;
    // The output preview for the edit boxes' values, the list's aspect and the flip box. Nothing when
    // the crop has no width or height: the output preview then stays black.
    std::optional<OutputLayout> outputLayout(const CropEdits& edits, int aspectIndex,
                                             bool flipVertical) const;

private:
    int effectiveHeight() const;
    void alignRest();
    QPoint& at(CropHandle handle) { return m_handles[static_cast<size_t>(handle)]; }
    const QPoint& at(CropHandle handle) const { return m_handles[static_cast<size_t>(handle)]; }

    int m_panelWidth;
    int m_panelHeight;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_displayHeight = 0;
    double m_displayAspect = 0.0;
    double m_scale = 1.0;
    double m_marginX = 0.0;
    double m_marginY = 0.0;
    VideoRect m_videoRect;
    std::array<QPoint, kCropHandleCount> m_handles{};
    std::optional<CropHandle> m_dragging;
    QPoint m_grab;
};

} // namespace wavelorn
