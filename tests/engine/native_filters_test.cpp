// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/native_kernels.h"
#include "engine/filters/native_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

using engine::filters::LiveValues;
using engine::filters::NativeStage;
namespace native = engine::filters::native;

namespace {

// The oracle: the formulas as written, one sample at a time, no tables and no tricks.
uint8_t clip8(long long x)
{
    return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

void referenceEq(uint8_t* data, std::ptrdiff_t linesize, int width, int height, int b, int c)
{
    // Neutral settings return untouched because the formula below is not an identity there: with b
    // = c = 0, C is 65536 and B is 255 - 128 - 128 = -1, which would darken every sample by one
    // step.
    if (b == 0 && c == 0)
        return;
    // C is the contrast gain in 16.16 fixed point: c = -100 gives 0, c = 0 gives 65536 (gain 1)
    // and c = 100 gives 131072 (gain 2).
    const long long C = (c + 100) * 65536LL / 100;
    // B folds brightness into an offset and subtracts C / 512 so the gain pivots around mid-grey;
    // the division truncates, e.g. b = 0 gives 51100 / 200 = 255, and b = -40 with c = 100 gives
    // 153 - 128 - 256 = -231.
    const long long B = (b + 100) * 511LL / 200 - 128 - C / 512;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // Rows are reached through linesize, which callers pass as 0 for a single row or as a
            // negative value for a bottom-up frame whose data points at its last row.
            uint8_t& y = data[row * linesize + x];
            // For c in -100..100, C is never negative, so the product is never negative and
            // truncating division acts as a floor here.
            y = clip8(y * C / 65536 + B);
        }
}

// Divides by 65536 rounding toward minus infinity, as an arithmetic shift right by 16 would, where
// plain / truncates toward zero: -1 gives -1 and -65537 gives -2, where / would give 0 and -1.
long long floorShift16(long long x)
{
    return x >= 0 ? x / 65536 : -((-x + 65535) / 65536);
}

void referenceHue(uint8_t* u, std::ptrdiff_t uLinesize, uint8_t* v, std::ptrdiff_t vLinesize, int width,
                  int height, int h, int s)
{
    // Unlike eq, this early return changes nothing: with h = s = 0, Cs is 65536 and Sn is 0, and
    // the formula below gives each sample back unchanged.
    if (h == 0 && s == 0)
        return;
    // h in -100..100 maps to an angle of -pi..pi; factor scales both coefficients, so s = -100
    // makes both 0 and every sample becomes 128.
    const double angle = h * M_PI / 100;
    const double factor = (s + 100) / 100.0;
    // floor(x + 0.5) rounds to the nearest integer, halves upward, giving the sine and cosine in
    // 16.16 fixed point.
    const long long Sn = static_cast<long long>(std::floor(std::sin(angle) * 65536 * factor + 0.5));
    const long long Cs = static_cast<long long>(std::floor(std::cos(angle) * 65536 * factor + 0.5));
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            uint8_t& U = u[row * uLinesize + x];
            uint8_t& V = v[row * vLinesize + x];
            // Chroma is centred on zero before the rotation, and both centred values are read
            // before U is overwritten, so V is computed from the original U.
            const long long cu = U - 128, cv = V - 128;
            // 8421376 is 128 * 65536 + 32768: after the floored shift this puts the result back
            // around 128 and rounds it to nearest.
            U = clip8(floorShift16(Cs * cu - Sn * cv + 8421376));
            V = clip8(floorShift16(Sn * cu + Cs * cv + 8421376));
        }
}

// Keeps only the instruction sets this processor runs, so each test compares every usable kernel
// with the oracle and skips the others without failing.
std::vector<native::Isa> supportedIsas()
{
    std::vector<native::Isa> isas;
    for (auto isa : {native::Isa::Scalar, native::Isa::Sse2, native::Isa::Avx2})
        if (native::isaSupported(isa))
            isas.push_back(isa);
    return isas;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    // A fixed seed gives the same bytes on every run; each byte is the low eight bits of one
    // generator output.
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(gen());
    return bytes;
}

// Values that reach the clipping limits, the splits of the 18-bit coefficients and the pass-through.
const std::vector<std::pair<int, int>> kParameterTable = {
    {0, 0},   {0, 1},    {1, 0},    {-1, 0},    {100, 100}, {-100, -100}, {100, -100}, {-100, 100},
    {0, 100}, {0, -100}, {100, 0},  {-100, 0},  {50, 100},  {-50, 100},   {50, -50},   {33, 67},
    {25, 0},  {-25, 99}, {75, -99}, {-75, -42}, {12, 3},    {-7, 58},     {99, 99},    {-99, -1},
};

} // namespace

// Every (b, c) and every luma value, through every version this processor runs, in rows whose length leaves
// a tail for the scalar finish.
TEST(NativeKernels, EqMatchesReferenceForAllParametersAndSamples)
{
    // 293 samples: because 7 is odd, i * 7 modulo 256 visits every value exactly once in the first
    // 256, and 293 leaves 5 over a multiple of 16 or 32.
    std::vector<uint8_t> ramp(256 + 37);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i * 7);
    // 201 * 201 - 1 pairs, each through every supported instruction set; ASSERT stops at the first
    // mismatch so one fault does not flood the log.
    for (int b = -100; b <= 100; ++b)
        for (int c = -100; c <= 100; ++c) {
            if (b == 0 && c == 0)
                continue; // the stage passes this through before any kernel runs
            std::vector<uint8_t> expected = ramp;
            // A single row with linesize 0: row is only ever 0, so the stride is never used.
            referenceEq(expected.data(), 0, static_cast<int>(expected.size()), 1, b, c);
            for (auto isa : supportedIsas()) {
                std::vector<uint8_t> got = ramp;
                // The coefficients come from the code under test, so a wrong eqCoefficients fails
                // here just as a wrong kernel would.
                native::eqPlane(isa, got.data(), 0, static_cast<int>(got.size()), 1,
                                native::eqCoefficients(b, c));
                ASSERT_EQ(got, expected) << "b=" << b << " c=" << c << " isa=" << static_cast<int>(isa);
            }
        }
}

// Every (h, s) on a row of chroma pairs that includes the corners of the range.
TEST(NativeKernels, HueMatchesReferenceForAllParameters)
{
    // 77 samples per plane, with different seeds so u and v differ.
    std::vector<uint8_t> u = randomBytes(64 + 13, 1), v = randomBytes(64 + 13, 2);
    // The four extremes of the chroma square plus mid-grey and a near neighbour, written from
    // index 0 and again from index 40 so they sit at two positions in the row.
    const uint8_t corners[][2] = {{0, 0}, {0, 255}, {255, 0}, {255, 255}, {128, 128}, {127, 129}};
    for (size_t i = 0; i < std::size(corners); ++i) {
        u[i] = corners[i][0];
        v[i] = corners[i][1];
        u[40 + i] = corners[i][0];
        v[40 + i] = corners[i][1];
    }
    const int width = static_cast<int>(u.size());
    // (0, 0) is not skipped here: the oracle leaves the planes as they are, so the kernels given
    // hueCoefficients(0, 0) must do the same.
    for (int h = -100; h <= 100; ++h)
        for (int s = -100; s <= 100; ++s) {
            std::vector<uint8_t> eu = u, ev = v;
            referenceHue(eu.data(), 0, ev.data(), 0, width, 1, h, s);
            for (auto isa : supportedIsas()) {
                std::vector<uint8_t> gu = u, gv = v;
                native::huePlanes(isa, gu.data(), 0, gv.data(), 0, width, 1, native::hueCoefficients(h, s));
                ASSERT_EQ(gu, eu) << "h=" << h << " s=" << s << " isa=" << static_cast<int>(isa);
                ASSERT_EQ(gv, ev) << "h=" << h << " s=" << s << " isa=" << static_cast<int>(isa);
            }
        }
}

// Every (u, v) pair for the parameter table: a 256 x 256 plane where u is the column and v the row.
TEST(NativeKernels, HueMatchesReferenceForAllSamplePairs)
{
    // With u from the column and v from the row, the 65536 samples hold every (u, v) pair once;
    // the linesize is n.
    constexpr int n = 256;
    std::vector<uint8_t> u(n * n), v(n * n);
    for (int row = 0; row < n; ++row)
        for (int x = 0; x < n; ++x) {
            u[row * n + x] = static_cast<uint8_t>(x);
            v[row * n + x] = static_cast<uint8_t>(row);
        }
    // (0, 0) is skipped; every other entry of the table is checked against all pairs.
    for (const auto& [h, s] : kParameterTable) {
        if (h == 0 && s == 0)
            continue;
        std::vector<uint8_t> eu = u, ev = v;
        referenceHue(eu.data(), n, ev.data(), n, n, n, h, s);
        for (auto isa : supportedIsas()) {
            std::vector<uint8_t> gu = u, gv = v;
            native::huePlanes(isa, gu.data(), n, gv.data(), n, n, n, native::hueCoefficients(h, s));
            ASSERT_EQ(gu, eu) << "h=" << h << " s=" << s << " isa=" << static_cast<int>(isa);
            ASSERT_EQ(gv, ev) << "h=" << h << " s=" << s << " isa=" << static_cast<int>(isa);
        }
    }
}

namespace {

// A frame over our own buffer so that line sizes can be wider than the picture, unaligned or negative; the
// bytes outside the picture are kept to prove that nothing writes there.
struct TestFrame {
    // Value-initialised, so every field the constructor does not set is zero.
    AVFrame frame{};
    // Holds all three planes, each after a 3-byte gap, plus 5 bytes at the end, all random so a
    // stray write changes the comparison.
    std::vector<uint8_t> buffer;
    // Byte position of each plane's top row inside buffer, whichever way the rows run.
    std::array<size_t, 3> offset{};
    std::array<int, 3> planeWidth{}, planeHeight{};

    TestFrame(AVPixelFormat format, int width, int height, int extraStride, bool bottomUp, unsigned seed)
    {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        frame.format = format;
        frame.width = width;
        frame.height = height;
        size_t size = 0;
        std::array<int, 3> stride{};
        for (int p = 0; p < 3; ++p) {
            // Chroma sizes round up, e.g. width 67 in yuv420p gives a chroma width of 34, and 131
            // in yuv410p gives 33.
            planeWidth[p] = p ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
            planeHeight[p] = p ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
            // Each row ends with extraStride bytes of random padding before the next row begins.
            stride[p] = planeWidth[p] + extraStride;
            offset[p] = size + 3; // deliberately unaligned
            size = offset[p] + static_cast<size_t>(stride[p]) * planeHeight[p];
        }
        buffer = randomBytes(size + 5, seed);
        for (int p = 0; p < 3; ++p) {
            uint8_t* top = buffer.data() + offset[p];
            // Bottom-up planes point at their last row and step back by a negative linesize, so
            // row r is still at data + r * linesize.
            frame.data[p] = bottomUp ? top + static_cast<size_t>(stride[p]) * (planeHeight[p] - 1) : top;
            frame.linesize[p] = bottomUp ? -stride[p] : stride[p];
        }
    }
};

struct FrameCase {
    AVPixelFormat format;
    int width, height, extraStride;
    bool bottomUp;
};

} // namespace

class NativeStageFrames : public testing::TestWithParam<FrameCase> {};

// Through the public stage: eq touches only luma, hue only chroma, each bit-exact with the reference on
// picture samples and nothing written outside them.
TEST_P(NativeStageFrames, StagesMatchReferenceAndTouchOnlyTheirPlanes)
{
    const FrameCase fc = GetParam();
    // Incremented before each frame, so every parameter pair and filter sees a different picture.
    unsigned seed = 10;
    for (const auto& [first, second] : kParameterTable) {
        for (const bool eq : {true, false}) {
            TestFrame got(fc.format, fc.width, fc.height, fc.extraStride, fc.bottomUp, ++seed);
            // A byte-for-byte copy, so both frames start from the same picture, gaps and padding.
            TestFrame expected = got;
            for (int p = 0; p < 3; ++p) // the copy's pointers still point into the original buffer
                expected.frame.data[p] = expected.buffer.data() + (got.frame.data[p] - got.buffer.data());
            const std::string args = std::to_string(first) + ":" + std::to_string(second);
            std::string error;
            // eq reads the pair as brightness and contrast and hue as hue and saturation; with
            // only two fields no live values are involved.
            auto stage = NativeStage::create(eq ? "nativeeq" : "nativehue", args, error);
            ASSERT_TRUE(stage) << error;
            stage->process(got.frame);
            AVFrame& e = expected.frame;
            if (eq)
                referenceEq(e.data[0], e.linesize[0], fc.width, fc.height, first, second);
            else
                referenceHue(e.data[1], e.linesize[1], e.data[2], e.linesize[2], expected.planeWidth[1],
                             expected.planeHeight[1], first, second);
            // Comparing the whole buffer checks that gaps, row padding and trailing bytes are also
            // left as they were.
            ASSERT_EQ(got.buffer, expected.buffer) << (eq ? "nativeeq=" : "nativehue=") << args;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NativeStageFrames,
    testing::Values(
        FrameCase{AV_PIX_FMT_YUV420P, 67, 35, 9, false}, FrameCase{AV_PIX_FMT_YUV420P, 1, 1, 0, false},
        FrameCase{AV_PIX_FMT_YUVJ420P, 65, 33, 0, true}, FrameCase{AV_PIX_FMT_YUV422P, 97, 5, 31, false},
        FrameCase{AV_PIX_FMT_YUVJ422P, 33, 3, 1, true}, FrameCase{AV_PIX_FMT_YUV444P, 71, 9, 3, false},
        FrameCase{AV_PIX_FMT_YUVJ444P, 64, 4, 0, false}, FrameCase{AV_PIX_FMT_YUV410P, 131, 7, 5, false},
        FrameCase{AV_PIX_FMT_YUV411P, 130, 3, 2, true}, FrameCase{AV_PIX_FMT_YUVJ411P, 35, 2, 0, false},
        FrameCase{AV_PIX_FMT_YUV440P, 45, 11, 4, false}, FrameCase{AV_PIX_FMT_YUVJ440P, 47, 13, 0, true}),
    [](const testing::TestParamInfo<FrameCase>& info) {
        // Builds a test name from the libavutil format name, the size, the padding and the row
        // direction.
        const FrameCase& c = info.param;
        return std::string(av_get_pix_fmt_name(c.format)) + "_" + std::to_string(c.width) + "x" +
               std::to_string(c.height) + "_stride" + std::to_string(c.extraStride) +
               (c.bottomUp ? "_bottomUp" : "");
    });

TEST(NativeStage, ZeroParametersLeaveThePictureAsItIsAndOtherFormatsAreUntouched)
{
    for (const char* name : {"nativeeq", "nativehue"}) {
        std::string error;
        auto stage = NativeStage::create(name, "0:0", error);
        ASSERT_TRUE(stage) << error;
        // With (0, 0) the whole buffer, not only the picture, must come out as it went in.
        TestFrame frame(AV_PIX_FMT_YUV420P, 40, 20, 0, false, 3);
        const auto before = frame.buffer;
        stage->process(frame.frame);
        EXPECT_EQ(frame.buffer, before) << name;

        auto active = NativeStage::create(name, "50:50", error);
        TestFrame rgb(AV_PIX_FMT_YUV420P, 40, 20, 0, false, 4);
        // The buffer is laid out as yuv420p but labelled RGB24, so an active stage has planes it
        // could write and only the format check keeps it out.
        rgb.frame.format = AV_PIX_FMT_RGB24;
        const auto rgbBefore = rgb.buffer;
        active->process(rgb.frame);
        EXPECT_EQ(rgb.buffer, rgbBefore) << name;
    }
    // yuvj440p is accepted while nv12, whose chroma is interleaved in one plane, is not.
    EXPECT_TRUE(NativeStage::accepts(AV_PIX_FMT_YUVJ440P));
    EXPECT_FALSE(NativeStage::accepts(AV_PIX_FMT_NV12));
}

TEST(NativeStage, NamesAndArguments)
{
    EXPECT_TRUE(NativeStage::isNative("nativeeq"));
    EXPECT_TRUE(NativeStage::isNative("nativehue"));
    EXPECT_FALSE(NativeStage::isNative("eq"));

    std::string error;
    // Blanks around the numbers are accepted, and so are two or four fields; the last two fields
    // take live-value ids, where 0 is accepted.
    for (const char* ok : {"0:0", "-100:100", " 5 : -7 ", "100:-100:0:0"}) {
        EXPECT_TRUE(NativeStage::create("nativeeq", ok, error)) << ok << ": " << error;
        EXPECT_TRUE(NativeStage::create("nativehue", ok, error)) << ok << ": " << error;
    }

    struct Bad {
        const char* filter;
        const char* args;
        const char* mentions; // the words the message must contain besides the filter name
    };
    // Each case must fail and its message must name the filter and contain the given words: wrong
    // field counts, named options, out-of-range or overflowing numbers, non-decimal text, and bad
    // or unregistered live-value ids.
    const Bad bad[] = {
        {"nativeeq", "", "brightness:contrast"},
        {"nativeeq", "10", "brightness:contrast"},
        {"nativeeq", "1:2:3", "brightness:contrast"},
        {"nativeeq", "1:2:3:4:5", "brightness:contrast"},
        {"nativeeq", "b=1:c=2", "\"b=1\""},
        {"nativeeq", "101:0", "brightness 101 is outside -100 to 100"},
        {"nativeeq", "0:-101", "contrast -101 is outside -100 to 100"},
        {"nativehue", "0:99999999999999999999", "saturation"},
        {"nativehue", "-180:0", "hue -180 is outside -100 to 100"},
        {"nativehue", "1.5:0", "hue \"1.5\""},
        {"nativehue", "0x10:0", "hue \"0x10\""},
        {"nativehue", "0:0:-1:0", "reference \"-1\" for hue"},
        {"nativehue", "0:0:0:abc", "reference \"abc\" for saturation"},
        {"nativeeq", "0:0:2147483000:0", "live value 2147483000 for brightness is not registered"},
        {"nativeeq", "0:0:0:", "reference \"\" for contrast"},
    };
    for (const Bad& b : bad) {
        // Cleared so that a message left by an earlier call cannot satisfy the checks.
        error.clear();
        EXPECT_FALSE(NativeStage::create(b.filter, b.args, error)) << b.args;
        EXPECT_NE(error.find(b.filter), std::string::npos) << error;
        EXPECT_NE(error.find(b.mentions), std::string::npos) << error;
    }
    // Names outside the native set are refused by create as well, with the name quoted in the
    // message.
    EXPECT_FALSE(NativeStage::create("eq", "1:1", error));
    EXPECT_NE(error.find("\"eq\" is not a native filter"), std::string::npos) << error;
}

// The preview's form: the stage follows the registered values frame by frame, clamps them, and goes back to
// the fixed numbers once the value is removed.
TEST(NativeStage, LiveValuesAreFollowedEveryFrame)
{
    auto brightness = std::make_shared<std::atomic<int>>(0);
    auto contrast = std::make_shared<std::atomic<int>>(0);
    // Ids are positive and rise with each add, while nullptr gets 0 instead of an id.
    const int idB = LiveValues::add(brightness);
    const int idC = LiveValues::add(contrast);
    ASSERT_GT(idB, 0);
    ASSERT_GT(idC, idB);
    EXPECT_EQ(LiveValues::add(nullptr), 0);

    std::string error;
    // Fixed brightness 30 and contrast 0, with brightness following idB and contrast following
    // idC.
    auto stage =
        NativeStage::create("nativeeq", "30:0:" + std::to_string(idB) + ":" + std::to_string(idC), error);
    ASSERT_TRUE(stage) << error;

    // Each call filters a fresh frame from seed 7 and compares the whole buffer with the oracle
    // applied to the luma plane at the expected values.
    const auto run = [&](int expectB, int expectC) {
        TestFrame got(AV_PIX_FMT_YUV420P, 37, 5, 3, false, 7);
        TestFrame expected = got;
        stage->process(got.frame);
        referenceEq(expected.buffer.data() + expected.offset[0], got.frame.linesize[0], 37, 5, expectB,
                    expectC);
        EXPECT_EQ(got.buffer, expected.buffer) << expectB << ":" << expectC;
    };
    run(0, 0); // the live 0, 0 wins over the fixed 30 and passes the picture through
    brightness->store(-40);
    // 250 and later -1000 lie outside -100..100 and must be clamped, as read shows for 250.
    contrast->store(250);
    EXPECT_EQ(LiveValues::read(idC, 0), 100);
    run(-40, 100);
    // Clamped to -100, C is 0 and B is 60 * 511 / 200 - 128 = 25, so every luma sample becomes 25.
    contrast->store(-1000);
    run(-40, -100);
    brightness->store(0);
    contrast->store(0);
    run(0, 0); // back to neutral: the picture passes through again, not one step darker
    // Once both ids are removed the stage falls back to the fixed 30:0 given to create.
    LiveValues::remove(idB);
    LiveValues::remove(idC);
    run(30, 0);

    const int idAgain = LiveValues::add(brightness);
    EXPECT_GT(idAgain, idC); // a removed id never comes back
    LiveValues::remove(idAgain);
}

// One thread moves a track bar while another filters; run under TSan this shows the hand-over is race-free.
TEST(NativeStage, LiveValueChangesWhileFiltering)
{
    auto saturation = std::make_shared<std::atomic<int>>(0);
    // The stage gets hue 0 and saturation 0 as fixed values, no live hue, and saturation from this
    // id.
    const int id = LiveValues::add(saturation);
    std::string error;
    auto stage = NativeStage::create("nativehue", "0:0:0:" + std::to_string(id), error);
    ASSERT_TRUE(stage) << error;
    std::atomic<bool> done{false};
    std::thread ui([&] {
        // i steps by 7 modulo 201, so saturation keeps moving through -100..100 until filtering
        // ends.
        for (int i = 0; !done.load(); i = (i + 7) % 201)
            saturation->store(i - 100);
    });
    TestFrame frame(AV_PIX_FMT_YUV420P, 64, 32, 0, false, 9);
    // No output is checked; the test only needs 200 frames to run beside the writer without a
    // reported race.
    for (int i = 0; i < 200; ++i)
        stage->process(frame.frame);
    // The writer is stopped and joined before the id is removed and before done and saturation,
    // which it captures by reference, go out of scope.
    done = true;
    ui.join();
    LiveValues::remove(id);
}
