// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/filter_chain.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

// Each row gives the source size, the crop of each side, the aspect choice, the target size, and
// the expected chain and -aspect option.
TEST(FilterChain, GeometryExamples)
{
    const struct {
        int sw, sh, cl, ct, cr, cb, aspect;
        const char *tw, *th;
        const char* chain;
        const char* aspectOption;
    } cases[] = {
        {640, 480, 0, 0, 0, 0, 0, "320", "240", "scale=320:240", ""},
        {1280, 720, 0, 0, 0, 0, 0, "640", "480", "pad=1280:960:0:120:black,scale=640:480", ""},
        // A chosen aspect shows the whole frame at it: no letterbox inside the stretched frame, and a crop
        // is padded back to the source's shape.
        {1280, 720, 0, 0, 0, 0, 3, "640", "480", "scale=640:480", "-aspect 16:9"},
        {640, 480, 80, 0, 80, 0, 3, "640", "480", "crop=480:480:80:0,pad=640:480:80:0:black,scale=640:480",
         "-aspect 16:9"},
        {640, 480, 0, 60, 0, 60, 2, "640", "480", "crop=640:360:0:60,pad=640:480:0:60:black,scale=640:480",
         "-aspect 4:3"},
        {640, 480, 10, 0, 10, 0, 0, "640", "480", "crop=620:480:10:0,pad=640:480:10:0:black,scale=640:480",
         ""},
        {640, 480, 0, 0, 0, 0, 3, "640", "480", "scale=640:480", "-aspect 16:9"},
        {640, 480, 0, 0, 0, 0, 2, "640", "480", "scale=640:480", "-aspect 4:3"},
        {640, 480, 0, 0, 0, 0, 1, "720", "576", "scale=720:576", "-aspect -1"},
    };
    // Each row builds a fresh input, so no field carries over from the row before.
    for (const auto& c : cases) {
        FilterChainInput in;
        in.SourceWidth = c.sw;
        in.SourceHeight = c.sh;
        in.edits.CropLeft = c.cl;
        in.edits.CropTop = c.ct;
        in.edits.CropRight = c.cr;
        in.edits.CropBottom = c.cb;
        in.edits.AspectRatio = c.aspect;
        in.Width = QString::fromLatin1(c.tw);
        in.Height = QString::fromLatin1(c.th);
        const Result<VideoFilters> r = buildFilterChain(in);
        ASSERT_TRUE(r);
        // The source size and aspect are printed so that a failing row can be told apart from the
        // others.
        EXPECT_EQ(r->chain, QString::fromLatin1(c.chain)) << c.sw << "x" << c.sh << " aspect " << c.aspect;
        EXPECT_EQ(r->aspect, QString::fromLatin1(c.aspectOption));
    }
}

// The expected order is brightness, hue and saturation, deinterlacing, flipping, then scaling.
TEST(FilterChain, AdjustmentsComeFirstAndJoiningPassLeavesThemOut)
{
    FilterChainInput in;
    in.edits.Brightness = 10;
    in.edits.Saturation = -20;
    in.edits.Deinterlace = true;
    in.SourceWidth = 640;
    in.SourceHeight = 480;
    in.Width = QStringLiteral("640");
    in.Height = QStringLiteral("480");
    in.edits.FlipVertical = true;
    // A brightness of 10 and a saturation of -20 become nativeeq=10:0 and nativehue=0:-20.
    EXPECT_EQ(buildFilterChain(in)->chain,
              QStringLiteral("nativeeq=10:0,nativehue=0:-20,yadif,vflip,scale=640:480"));
    // A hue shift alone reaches the output as the preview showed it.
    in.edits.Saturation = 0;
    in.edits.Hue = 50;
    EXPECT_EQ(buildFilterChain(in)->chain,
              QStringLiteral("nativeeq=10:0,nativehue=50:0,yadif,vflip,scale=640:480"));
    // The joined parts already carry the edits.
    in.joiningPass = true;
    // In a joining pass the adjustments, yadif and vflip are all dropped, leaving only the scale.
    EXPECT_EQ(buildFilterChain(in)->chain, QStringLiteral("scale=640:480"));
}

// Only a ticked box with an input that does not deinterlace itself yields one yadif; an input that
// deinterlaces by itself yields none.
TEST(FilterChain, OneDeinterlacerAtMost)
{
    // The box in the crop window, and an input that deinterlaces by itself (a DVD title's own flag).
    const struct {
        bool box, input;
        int deinterlacers;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 0}, {true, true, 0}};
    for (const auto& c : cases) {
        FilterChainInput in;
        in.edits.Deinterlace = c.box;
        in.inputDeinterlaced = c.input;
        in.SourceWidth = 720;
        in.SourceHeight = 576;
        in.Width = QStringLiteral("720");
        in.Height = QStringLiteral("576");
        const Result<VideoFilters> r = buildFilterChain(in);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->chain.count(QStringLiteral("yadif")), c.deinterlacers) << c.box << c.input;
    }
}

// Cropping 60 from the left and 40 from the right of a 100-wide source leaves a width of 0, which
// must give a failed result rather than a chain.
TEST(FilterChain, ZeroCroppedSizeFails)
{
    FilterChainInput in;
    in.SourceWidth = 100;
    in.SourceHeight = 100;
    in.edits.CropLeft = 60;
    in.edits.CropRight = 40;
    in.Width = QStringLiteral("640");
    in.Height = QStringLiteral("480");
    EXPECT_FALSE(buildFilterChain(in));
}

// The picture's path is full of quotes, commas, colons, brackets, semicolons and backslashes,
// every one of which has meaning in a filter graph.
TEST(FilterChain, OverlayPathCannotChangeTheGraph)
{
    FilterChainInput in;
    in.SourceWidth = 640;
    in.SourceHeight = 480;
    in.Width = QStringLiteral("640");
    in.Height = QStringLiteral("480");
    in.overlayPicture = QStringLiteral("/tmp/a'b,c:d[e];f\"g\\h.png");
    in.edits.PictureOverlay.X = 5;
    in.edits.PictureOverlay.Y = 7;
    const QString chain = buildFilterChain(in)->chain;
    // With an overlay, the chain switches to the labelled graph form, with a movie source and
    // [in]/[out] pads, and the overlay is placed at the 5:7 offset.
    EXPECT_TRUE(chain.startsWith(QStringLiteral("movie=")));
    EXPECT_TRUE(
        chain.endsWith(QStringLiteral(" [watermark]; [in] [watermark] overlay=5:7, scale=640:480 [out]")));
    // Nothing of the name stands unescaped: no bare separator survives between the quotes of the path.
    EXPECT_FALSE(chain.contains(QStringLiteral("a'b,c")));
}

// Ties go to the even neighbour (2.5 to 2, 3.5 to 4, 12.5 to 12), other values round to the
// nearest whole number (29.97 to 30), and whole numbers stay as they are.
TEST(FilterChain, HalvesRoundToEven)
{
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);
    EXPECT_EQ(roundHalfEven(29.97), 30);
    EXPECT_EQ(roundHalfEven(12.5), 12);
    EXPECT_EQ(roundHalfEven(384.0), 384);
}
