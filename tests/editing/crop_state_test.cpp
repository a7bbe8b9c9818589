// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/crop_state.h"

#include <cmath>

#include <gtest/gtest.h>

#include <ostream>

namespace wavelorn {

// gtest finds these by argument lookup in the types' namespace. It uses them to print failing
// values as numbers instead of raw bytes.
void PrintTo(const CropEdits& e, std::ostream* os)
{
    *os << "(" << e.left << ", " << e.top << ", " << e.width << " x " << e.height << ")";
}

void PrintTo(const VideoRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// The frame is set first, because both the edits and the handle places are measured against it.
// Empty item edits give the whole frame.
CropState uncropped640x480()
{
    CropState state;
    state.setFrame(640, 480);
    state.placeFromEdits(state.editsFromItem(MediaEdits{}));
    return state;
}

TEST(CropState, PictureFillsThePanelAlongItsTighterSide)
{
    struct Case {
        int width;
        int height;
        VideoRect rect;
    };
    // The panel is 319 by 222, and each case fits its frame by its tighter side. A 4:3 frame is
    // bounded by its height. A 1280 x 720 frame is bounded by its width: it fits 319 wide and 319
    // x 720 / 1280 = 179.4 high, leaving about 21 rows above.
    const Case cases[] = {
        {640, 480, {12, 0, 308, 222}},  // fills the height; 11.5 pixels of margin round to 12
        {1280, 720, {0, 21, 319, 201}}, // fills the width
        {319, 222, {0, 0, 319, 222}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CropState state;
        state.setFrame(c.width, c.height);
        EXPECT_EQ(state.videoRect(), c.rect);
    }
}

TEST(CropState, UncroppedItemSelectsTheWholeFrame)
{
    const CropState state = uncropped640x480();
    EXPECT_EQ(state.editsFromItem(MediaEdits{}), (CropEdits{0, 0, 640, 480}));
    // Each handle's place is its marked point less 4 each way. The corners mark (12, 0) and (308,
    // 222), and the middle handles mark the midpoints (160, 0) and (12, 111).
    EXPECT_EQ(state.handlePosition(CropHandle::LeftTop), QPoint(8, -4));
    EXPECT_EQ(state.handlePosition(CropHandle::RightTop), QPoint(304, -4));
    EXPECT_EQ(state.handlePosition(CropHandle::RightBottom), QPoint(304, 218));
    EXPECT_EQ(state.handlePosition(CropHandle::LeftBottom), QPoint(8, 218));
    EXPECT_EQ(state.handlePosition(CropHandle::TopMiddle), QPoint(156, -4));
    EXPECT_EQ(state.handlePosition(CropHandle::BottomMiddle), QPoint(156, 218));
    EXPECT_EQ(state.handlePosition(CropHandle::LeftMiddle), QPoint(8, 107));
    EXPECT_EQ(state.handlePosition(CropHandle::RightMiddle), QPoint(304, 107));
    // A handle's rectangle starts at its place and is 8 wide and 9 high.
    EXPECT_EQ(state.handleRect(CropHandle::LeftTop), QRect(8, -4, 8, 9));
    // The dotted edges run through the handles' marked points.
    EXPECT_EQ(state.edgeLine(CropEdge::Left), QRect(12, 0, 1, 222));
    EXPECT_EQ(state.edgeLine(CropEdge::Top), QRect(12, 0, 296, 1));
    EXPECT_EQ(state.edgeLine(CropEdge::Right), QRect(308, 0, 1, 222));
    EXPECT_EQ(state.edgeLine(CropEdge::Bottom), QRect(12, 222, 296, 1));
}

TEST(CropState, StoredCropAndApplyAreMarginsOffEachEdge)
{
    CropState state;
    state.setFrame(640, 480);
    MediaEdits item;
    item.CropLeft = 10;
    item.CropTop = 20;
    item.CropRight = 30;
    item.CropBottom = 60;
    const CropEdits edits = state.editsFromItem(item);
    // Width and height are what the margins leave: 640 - 10 - 30 = 600 and 480 - 20 - 60 = 400.
    EXPECT_EQ(edits, (CropEdits{10, 20, 600, 400}));
    MediaEdits written;
    // The aspect index is written along with the margins.
    state.applyToItem(edits, 3, written);
    EXPECT_EQ(written.CropLeft, 10);
    EXPECT_EQ(written.CropTop, 20);
    EXPECT_EQ(written.CropRight, 30);
    EXPECT_EQ(written.CropBottom, 60);
    EXPECT_EQ(written.AspectRatio, 3);

    MediaEdits full;
    full.CropLeft = 5;
    // A selection of the whole frame writes zero margins, replacing the 5 already on the item.
    state.applyToItem({0, 0, 640, 480}, 0, full);
    EXPECT_EQ(full.CropLeft, 0);
    EXPECT_EQ(full.CropTop, 0);
    EXPECT_EQ(full.CropRight, 0);
    EXPECT_EQ(full.CropBottom, 0);
}

TEST(CropState, HandlePulledOffThePictureSnapsToItsEdge)
{
    // Each corner pulled far off the picture: its two edges become the frame's, whatever the rounding of
    // the picture's place in the panel (half-pixel margins at 640 x 480, none across at 1280 x 720, and
    // display rows for a title whose pixels are not square).
    struct Frame {
        int width;
        int height;
        int displayHeight;
    };
    for (const Frame f : {Frame{640, 480, 0}, Frame{1280, 720, 0}, Frame{720, 576, 405}}) {
        SCOPED_TRACE(testing::Message() << f.width << "x" << f.height);
        // The expected end state once both corners have been pulled off the picture.
        const CropEdits whole{0, 0, f.width, f.height};
        // From the middle quarter, so that every pull really moves the handle.
        const CropEdits quarter{f.width / 4, f.height / 4, f.width / 2, f.height / 2};
        CropState state;
        // The title passes its display height and 16:9 aspect; the other frames pass 0 for both.
        state.setFrame(f.width, f.height, f.displayHeight, f.displayHeight ? 16.0 / 9.0 : 0.0);
        state.placeFromEdits(quarter);
        // Taken before the pulls, to check that the edges not dragged read back unchanged.
        const CropEdits before = *state.selectionToEdits();
        const QPoint leftTop = state.handlePosition(CropHandle::LeftTop);
        // The press is at the handle's own place, so the move is measured from there. With false
        // as the last argument, the press is accepted.
        ASSERT_TRUE(state.pressHandle(CropHandle::LeftTop, leftTop, false));
        // 500 pixels up and to the left is far past the picture, yet the move still reports a
        // change.
        EXPECT_TRUE(state.moveHandle(leftTop - QPoint(500, 500)));
        state.releaseHandle();
        const VideoRect picture = state.videoRect();
        // The handle is held at the picture's top left corner, not at the pointer.
        EXPECT_EQ(state.handlePosition(CropHandle::LeftTop),
                  QPoint(picture.left, picture.top) -
                      QPoint(CropState::kHandleCentre, CropState::kHandleCentre));
        std::optional<CropEdits> edits = state.selectionToEdits();
        ASSERT_TRUE(edits.has_value());
        EXPECT_EQ(edits->left, 0);
        EXPECT_EQ(edits->top, 0);
        // The edges left alone read back as before.
        EXPECT_EQ(edits->left + edits->width, before.left + before.width);
        EXPECT_EQ(edits->top + edits->height, before.top + before.height);

        const QPoint rightBottom = state.handlePosition(CropHandle::RightBottom);
        ASSERT_TRUE(state.pressHandle(CropHandle::RightBottom, rightBottom, false));
        EXPECT_TRUE(state.moveHandle(rightBottom + QPoint(500, 500)));
        state.releaseHandle();
        EXPECT_EQ(state.handlePosition(CropHandle::RightBottom),
                  QPoint(picture.right, picture.bottom) -
                      QPoint(CropState::kHandleCentre, CropState::kHandleCentre));
        edits = state.selectionToEdits();
        // With both corners on the picture's corners, the selection reads back as the whole frame.
        EXPECT_EQ(edits, whole);
        // Applied, the whole frame is no crop at all.
        MediaEdits item;
        item.CropLeft = 7;
        state.applyToItem(*edits, 0, item);
        EXPECT_EQ(item.CropLeft, 0);
        EXPECT_EQ(item.CropTop, 0);
        EXPECT_EQ(item.CropRight, 0);
        EXPECT_EQ(item.CropBottom, 0);
    }
}

TEST(CropState, DragsKeepOppositeHandlesApart)
{
    struct Case {
        const char* name;
        CropHandle handle;
        QPoint moveBy;
        bool changed;
        QPoint leftTop;
        QPoint rightBottom;
    };
    // From the whole frame: left top (8, -4), right bottom (304, 218).
    const Case cases[] = {
        {"inward corner", CropHandle::LeftTop, {40, 30}, true, {48, 26}, {304, 218}},
        {"corner close to its opposite stops 8 away",
         CropHandle::RightBottom,
         {-290, -215},
         true,
         {8, -4},
         {16, 4}},
        {"corner across its opposite is refused",
         CropHandle::RightBottom,
         {-300, -100},
         false,
         {8, -4},
         {304, 218}},
        {"one coordinate across refuses the corner",
         CropHandle::LeftTop,
         {400, 10},
         false,
         {8, -4},
         {304, 218}},
        {"top edge moves only up and down", CropHandle::TopMiddle, {50, 30}, true, {8, 26}, {304, 218}},
        {"right edge moves only sideways", CropHandle::RightMiddle, {-100, 40}, true, {8, -4}, {204, 218}},
        {"left edge near the right one stops 8 away",
         CropHandle::LeftMiddle,
         {295, 0},
         true,
         {296, -4},
         {304, 218}},
        {"bottom edge across the top one is refused",
         CropHandle::BottomMiddle,
         {0, -250},
         false,
         {8, -4},
         {304, 218}},
    };
    // In the close-corner case, the right bottom mark goes from (308, 222) to (18, 7), within 8 of
    // the left top mark (12, 0). It is held at (20, 8), which is place (16, 4). In the refused
    // cases nothing moves, and moveHandle returns false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CropState state = uncropped640x480();
        // The press is at (4, 4) and the move goes to (4, 4) plus the offset, so only the
        // difference between the two points counts.
        ASSERT_TRUE(state.pressHandle(c.handle, {4, 4}, false));
        EXPECT_EQ(state.moveHandle(QPoint(4, 4) + c.moveBy), c.changed);
        EXPECT_EQ(state.handlePosition(CropHandle::LeftTop), c.leftTop);
        EXPECT_EQ(state.handlePosition(CropHandle::RightBottom), c.rightBottom);
        // The other corners and the middles follow the moved edges.
        EXPECT_EQ(state.handlePosition(CropHandle::RightTop), QPoint(c.rightBottom.x(), c.leftTop.y()));
        EXPECT_EQ(state.handlePosition(CropHandle::LeftBottom), QPoint(c.leftTop.x(), c.rightBottom.y()));
        EXPECT_EQ(state.handlePosition(CropHandle::TopMiddle).x(), (c.leftTop.x() + c.rightBottom.x()) / 2);
        EXPECT_EQ(state.handlePosition(CropHandle::LeftMiddle).y(), (c.leftTop.y() + c.rightBottom.y()) / 2);
        // Every outcome keeps the corners at least the minimum gap apart on both axes.
        EXPECT_GE(c.rightBottom.x() - c.leftTop.x(), CropState::kMinimumGap);
        EXPECT_GE(c.rightBottom.y() - c.leftTop.y(), CropState::kMinimumGap);
    }
}

TEST(CropState, PressWhileTheSourcePlayerIsStoppedDoesNothing)
{
    CropState state = uncropped640x480();
    // With true as the last argument, standing for a stopped source player, the press is refused
    // and the move after it changes nothing.
    EXPECT_FALSE(state.pressHandle(CropHandle::LeftTop, {4, 4}, true));
    EXPECT_FALSE(state.moveHandle({60, 60}));
    EXPECT_EQ(state.handlePosition(CropHandle::LeftTop), QPoint(8, -4));
}

TEST(CropState, SelectionReadsBackTheEditsItWasPlacedFrom)
{
    struct Case {
        CropEdits placed;
        CropEdits readBack;
    };
    // 200 source pixels are 92.5 panel pixels, which puts the handle exactly on 104, so the first
    // case reads back unchanged.
    const Case cases[] = {
        {{200, 80, 320, 240}, {200, 80, 320, 240}},
        // 100 source pixels are 57.75 panel pixels: the handle stands on 58, which reads back as 101.
        {{100, 80, 320, 240}, {101, 80, 320, 240}},
    };
    for (const Case& c : cases) {
        CropState state;
        state.setFrame(640, 480);
        state.placeFromEdits(c.placed);
        EXPECT_EQ(state.selectionToEdits(), c.readBack);
    }

    // A 16:9 title of 720 x 576 pixels shown 405 rows high: its whole frame reads back as rows -1 to
    // 578, which stay inside the frame.
    CropState title;
    // At 405 display rows, the 720 x 576 title has the shape of 1280 x 720 and gets the same rect.
    title.setFrame(720, 576, 405, 16.0 / 9.0);
    EXPECT_EQ(title.videoRect(), (VideoRect{0, 21, 319, 201}));
    title.placeFromEdits({0, 0, 720, 576});
    // The marks sit on the rect's corners, (0, 21) and (319, 201), and each place is its mark less
    // 4.
    EXPECT_EQ(title.handlePosition(CropHandle::LeftTop), QPoint(-4, 17));
    EXPECT_EQ(title.handlePosition(CropHandle::RightBottom), QPoint(315, 197));
    EXPECT_EQ(title.selectionToEdits(), (CropEdits{0, 0, 720, 576}));

    CropState none;
    // With no frame set there is nothing to measure against, so no edits come back.
    EXPECT_FALSE(none.selectionToEdits().has_value());
}

TEST(CropState, OutputPreviewShowsTheRegionWithTheChosenShape)
{
    struct Case {
        const char* name;
        CropEdits edits;
        int aspect;
        bool flip;
        QRect frame;
        QRect picture;
    };
    // In the quarter case, the picture is drawn at twice the whole frame's size, 638 x 444, and
    // shifted so that its lower right quarter fills the frame.
    const Case cases[] = {
        // The whole 4:3 picture, as wide as the source panel shows it, centred.
        {"keep, whole frame", {0, 0, 640, 480}, 0, false, {12, 0, 296, 222}, {-12, 0, 319, 222}},
        // The lower right quarter: the picture drawn twice as large, its quarter in the frame.
        {"keep, quarter", {320, 240, 320, 240}, 0, false, {12, 0, 296, 222}, {-319, -222, 638, 444}},
        // 179.5 pixels of margin round to even 22 above the frame.
        {"16:9 is wider than it is high by 16 to 9",
         {0, 0, 640, 480},
         3,
         false,
         {0, 22, 319, 179},
         {0, -21, 319, 222}},
        {"full screen fills the output area", {0, 0, 640, 480}, 1, false, {0, 0, 319, 222}, {0, 0, 319, 222}},
        // Flipped, the top half of the source is the bottom half of the player's picture.
        {"flip, top half", {0, 0, 640, 240}, 0, true, {0, 51, 319, 120}, {-12, -120, 344, 239}},
        {"no flip, top half", {0, 0, 640, 240}, 0, false, {0, 51, 319, 120}, {-12, 0, 344, 239}},
    };
    // For the top half, 640 x 240 is fitted to the panel's 319 width as 319 x 240 / 640 = 119.6,
    // rounded to 120 rows, with (222 - 120) / 2 = 51 above. Flipped, the picture's y becomes -120
    // instead of 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CropState state;
        state.setFrame(640, 480);
        // The aspect is the list index: 0 keeps the crop's own shape, 1 fills the output area, and
        // 3 is 16:9.
        const std::optional<OutputLayout> layout = state.outputLayout(c.edits, c.aspect, c.flip);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->frame, c.frame);
        EXPECT_EQ(layout->picture, c.picture);
    }
}

// The output preview draws the whole picture into `shown` and keeps `region` of it: the whole frame
// is all of the picture in every shape, and the lower right quarter ends where the picture ends.
TEST(CropState, OutputRegionLiesOnThePictureShown)
{
    CropState state;
    state.setFrame(640, 480);
    // The two rectangles count as equal when each of their four sides is within a hundredth of a
    // pixel.
    auto near = [](const QRectF& a, const QRectF& b) {
        return std::abs(a.left() - b.left()) < 0.01 && std::abs(a.top() - b.top()) < 0.01 &&
               std::abs(a.right() - b.right()) < 0.01 && std::abs(a.bottom() - b.bottom()) < 0.01;
    };
    for (int aspect : {0, 1, 2, 3}) {
        SCOPED_TRACE(aspect);
        const OutputLayout whole = *state.outputLayout({0, 0, 640, 480}, aspect, false);
        EXPECT_TRUE(near(whole.region, whole.shown));
        // zoom scales the region to the frame, so the region's height times zoom is the frame's
        // height to within half a pixel.
        EXPECT_NEAR(whole.zoom * whole.region.height(), whole.frame.height(), 0.5);
        const OutputLayout quarter = *state.outputLayout({320, 240, 320, 240}, aspect, false);
        EXPECT_NEAR(quarter.region.right(), quarter.shown.right(), 0.01);
        EXPECT_NEAR(quarter.region.bottom(), quarter.shown.bottom(), 0.01);
        // Flipped, the same rows are the top quarter of the upside-down picture.
        const OutputLayout flipped = *state.outputLayout({320, 240, 320, 240}, aspect, true);
        // The flip puts the bottom quarter's rows at the top of the shown picture.
        EXPECT_NEAR(flipped.region.top(), flipped.shown.top(), 0.01);
    }
}

TEST(CropState, OutputPreviewOfAnEmptyCropIsLeftBlack)
{
    CropState state;
    state.setFrame(640, 480);
    // A zero width or a zero height gives no layout at all, whatever the aspect index.
    EXPECT_FALSE(state.outputLayout({0, 0, 0, 480}, 0, false).has_value());
    EXPECT_FALSE(state.outputLayout({0, 0, 640, 0}, 2, false).has_value());
}

TEST(CropState, AspectListGivesTheOutputPlayersShape)
{
    CropState files;
    files.setFrame(640, 480);
    // Index 0 keeps the source's shape and returns 0, index 1 means fill and returns -1, and
    // indexes 2 and 3 give 4:3 and 16:9.
    EXPECT_EQ(files.outputAspect(0), 0.0);
    EXPECT_EQ(files.outputAspect(1), -1.0);
    EXPECT_DOUBLE_EQ(files.outputAspect(2), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(files.outputAspect(3), 16.0 / 9.0);
    CropState title;
    title.setFrame(720, 576, 405, 16.0 / 9.0);
    // For a title, keeping the shape gives its display aspect of 16:9, not 720 / 576.
    EXPECT_DOUBLE_EQ(title.outputAspect(0), 16.0 / 9.0);
}

} // namespace
} // namespace wavelorn

namespace wavelorn {

TEST(OverlayLanding, WhereAnOverlayEndsUpAfterTheCrop)
{
    using Shows = OverlayLanding::Shows;
    // Every case crops a 1280 x 720 source, and picture in each result is the size that is kept.
    const QSize frame(1280, 720);
    const struct {
        const char* what;
        CropEdits crop;
        bool flip;
        QPoint at;
        QSize size;
        OverlayLanding expected;
    } cases[] = {
        {"uncropped", {0, 0, 1280, 720}, false, {40, 60}, {100, 50}, {{40, 60}, {1280, 720}, Shows::Whole}},
        {"moved by the crop",
         {20, 30, 1000, 600},
         false,
         {40, 60},
         {100, 50},
         {{20, 30}, {1000, 600}, Shows::Whole}},
        {"corner cut away",
         {200, 100, 1080, 620},
         false,
         {40, 60},
         {100, 50},
         {{-160, -40}, {1080, 620}, Shows::Nothing}},
        {"edge cut", {100, 0, 1180, 720}, false, {40, 60}, {100, 50}, {{-60, 60}, {1180, 720}, Shows::Part}},
        {"right of the kept part",
         {0, 0, 640, 720},
         false,
         {700, 60},
         {100, 50},
         {{700, 60}, {640, 720}, Shows::Nothing}},
        {"flipped", {0, 20, 1280, 700}, true, {40, 60}, {100, 50}, {{40, 610}, {1280, 700}, Shows::Whole}},
        {"past the source's own edge",
         {0, 0, 1280, 720},
         false,
         {1200, 60},
         {100, 50},
         {{1200, 60}, {1280, 720}, Shows::Part}},
        {"no size yet: its corner",
         {100, 100, 500, 500},
         false,
         {100, 100},
         {},
         {{0, 0}, {500, 500}, Shows::Whole}},
        {"no size, cut away",
         {100, 100, 500, 500},
         false,
         {99, 300},
         {},
         {{-1, 200}, {500, 500}, Shows::Nothing}},
    };
    // A landing is the overlay's point less the crop's corner. In the corner-cut case that is (40
    // - 200, 60 - 100) = (-160, -40), and its 100 x 50 ends at (-60, 10), entirely left of the
    // picture, so nothing shows. Flipped, y is mirrored within the 700 kept rows: 700 - (60 - 20)
    // - 50 = 610.
    for (const auto& c : cases) {
        // With no size, only the point is tested. (100, 100) is the kept corner and shows whole,
        // while (99, 300) lands one column to the left and shows nothing.
        const OverlayLanding landing = landOverlay(frame, c.crop, c.flip, c.at, c.size);
        EXPECT_EQ(landing.at, c.expected.at) << c.what;
        EXPECT_EQ(landing.picture, c.expected.picture) << c.what;
        EXPECT_EQ(landing.shows, c.expected.shows) << c.what;
    }
}

} // namespace wavelorn
