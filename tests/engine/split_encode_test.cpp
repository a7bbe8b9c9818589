// SPDX-License-Identifier: GPL-3.0-or-later
// One long sound encoded in pieces on several encoders must decode as the one-encoder stream does:
// the same length to the sample, no click where the pieces meet, and headers that describe the
// whole file. The fixtures are a few seconds long with pieces of one second.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/md5.h>
}

#include "engine/options/option_text.h"
#include "engine/pipeline/split_join.h"
#include "engine/pipeline/task.h"
#include "common/media_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 6.0;

struct RunOutcome {
    bool finished = false;
    int workers = 0;
    std::string error;
};

RunOutcome convert(const fs::path& input, const fs::path& output, const std::string& options, bool split,
                   engine::pipeline::RunControl* control = nullptr,
                   std::function<void(const engine::ProgressInfo&)> progress = {},
                   int64_t aacPieceUs = 1'000'000)
{
    engine::pipeline::TaskPlan plan;
    engine::pipeline::TaskInput in;
    in.file = input.string();
    plan.inputs.push_back(in);
    plan.output.file = output.string();
    plan.output.split.minUs = 1'000'000;
    plan.output.split.pieceUs = 1'000'000;
    plan.output.split.aacPieceUs = aacPieceUs;
    plan.splitWorkers = split ? 2 : 0;
    RunOutcome outcome;
    if (!engine::options::parseOutputOptions(options, plan.output.spec, outcome.error))
        return outcome;
    engine::pipeline::TaskCallbacks callbacks;
    callbacks.split = [&](int workers) { outcome.workers = workers; };
    callbacks.progress = progress;
    engine::pipeline::RunControl own;
    outcome.finished = engine::pipeline::runTask(plan, callbacks, control ? *control : own, outcome.error);
    return outcome;
}

// Decoded as a player would: the encoder's delay and end padding removed.
std::vector<float> decode(const fs::path& file)
{
    const std::string raw =
        testmedia::runProgram({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "f32le", "-ac", "2", "-"});
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

fs::path signal(const fs::path& dir, const std::string& name, const std::string& expression)
{
    const fs::path file = dir / (name + ".wav");
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i",
                               "aevalsrc=exprs=" + expression + ":s=" + std::to_string(kRate) +
                                   ":c=stereo:d=" + std::to_string(kSeconds),
                               "-c:a", "pcm_s16le", file.string()},
                              file);
    return file;
}

// Peak of |a - b| over stereo frames [from, to).
double peakDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double peak = 0;
    for (size_t i = from * 2; i < std::min({to * 2, a.size(), b.size()}); ++i)
        peak = std::max(peak, double(std::abs(a[i] - b[i])));
    return peak;
}

struct Codec {
    const char* name;
    const char* options;
    const char* extension;
    int rate;
    int frameSize;
    int joinMove; // frames a join may lie after the piece boundary

    friend void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }
};

const Codec kCodecs[] = {
    {"mp3", "-c:a libmp3lame -b:a 192k", "mp3", 44100, 1152, 19},
    {"aac", "-c:a aac -b:a 192k", "m4a", 44100, 1024, 0},
    {"opus", "-c:a libopus -b:a 160k", "opus", 48000, 960, 0},
    {"flac", "-c:a flac", "flac", 44100, 4608, 0},
    {"wav", "-c:a pcm_s16le", "wav", 44100, 4096, 0},
    {"alac", "-c:a alac", "m4a", 44100, 4096, 0},
};

// The first sample of the second piece, in the encoder's samples, as the encoder cuts them.
int64_t pieceLength(const Codec& codec)
{
    return std::max<int64_t>(4, std::llround(double(codec.rate) / codec.frameSize)) * codec.frameSize;
}

class SplitJoin : public testing::TestWithParam<Codec> {
protected:
    void SetUp() override
    {
        const Codec codec = GetParam();
        m_one = dir / (std::string("one.") + codec.extension);
        m_split = dir / (std::string("split.") + codec.extension);
    }
    // Converts `input` with one encoder and in pieces and decodes both.
    void convertBoth(const fs::path& input)
    {
        const Codec codec = GetParam();
        fs::remove(m_one);
        fs::remove(m_split);
        const RunOutcome single = convert(input, m_one, codec.options, false);
        ASSERT_TRUE(single.finished) << single.error;
        EXPECT_EQ(single.workers, 0);
        const RunOutcome pieces = convert(input, m_split, codec.options, true);
        ASSERT_TRUE(pieces.finished) << pieces.error;
        ASSERT_EQ(pieces.workers, 2) << "the task did not split";
        m_a = decode(m_one);
        m_b = decode(m_split);
    }

    testmedia::TempDir dir;
    fs::path m_one, m_split;
    std::vector<float> m_a, m_b;
};

// Against the one-encoder stream of the same options, decoded: same length, and the difference near
// each join no larger than elsewhere (a wrong join shows as a click there). A sine and a sweep.
TEST_P(SplitJoin, DecodesLikeOneEncoder)
{
    const Codec codec = GetParam();
    const std::vector<std::pair<std::string, std::string>> signals = {
        {"sine", "0.5*sin(2*PI*997*t)"},
        {"sweep", "0.5*sin(2*PI*(50+1500*t)*t)"},
    };
    for (const auto& [name, expression] : signals) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(convertBoth(signal(dir.path(), name, expression)));
        const size_t frames = size_t(std::llround(kSeconds * codec.rate));
        EXPECT_EQ(m_b.size(), m_a.size());
        // FFmpeg 5.1 reads an MP4's edit list for the priming only, so AAC decodes with its padding;
        // the length the edit list states, where a gapless player stops, is checked instead.
        if (std::string(codec.name) != "aac") {
            EXPECT_EQ(m_b.size() / 2, frames);
        } else {
            for (const fs::path& file : {m_one, m_split}) {
                const std::string stated = testmedia::runProgram(
                    {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=duration_ts", "-of", "default=nw=1:nk=1", file.string()});
                EXPECT_EQ(std::atoll(stated.c_str()), int64_t(frames)) << file;
            }
        }

        // The last two frames of any encode differ with the encoder's state at its flush; they are
        // no join.
        const size_t end = frames - size_t(2 * codec.frameSize);
        const int64_t piece = pieceLength(codec);
        std::vector<bool> nearJoin(end, false);
        for (int64_t join = piece; join < int64_t(end); join += piece)
            for (int64_t i = join - 3 * codec.frameSize; i < join + (codec.joinMove + 3) * codec.frameSize;
                 ++i)
                if (i >= 0 && i < int64_t(end))
                    nearJoin[size_t(i)] = true;
        double nearPeak = 0, elsewherePeak = 0;
        for (size_t i = 0; i < end; ++i) {
            double& peak = nearJoin[i] ? nearPeak : elsewherePeak;
            peak = std::max(peak, peakDifference(m_a, m_b, i, i + 1));
        }
        // FFmpeg's AAC encoder settles into slightly different noise from each start; a wrong join
        // shows as a click of the signal's own size, far above this margin.
        EXPECT_LE(nearPeak, 1.25 * elsewherePeak + 1e-6) << "a click where the pieces meet";
    }
}

// Silence, then a burst that starts exactly where the second piece starts: nothing of it may leak
// into the silence before (a piece's encoder that saw it too early, or a join one frame off).
TEST_P(SplitJoin, TransientAtTheJoin)
{
    const Codec codec = GetParam();
    // The source is at 44.1 kHz; Opus encodes at 48 kHz.
    const double at = double(pieceLength(codec)) / codec.rate;
    const long n = std::lround(at * kRate);
    const std::string burst = "if(gte(n\\," + std::to_string(n) + ")*lt(n\\," + std::to_string(n + 2000) +
                              ")\\,0.8*sin(2*PI*3000*t)\\,0)";
    ASSERT_NO_FATAL_FAILURE(convertBoth(signal(dir.path(), "burst", burst)));
    ASSERT_EQ(m_b.size(), m_a.size());
    const size_t join = size_t(pieceLength(codec));
    const size_t quietEnd = join - size_t(2 * codec.frameSize);
    double quietOne = 0, quietSplit = 0;
    for (size_t i = 0; i < quietEnd * 2; ++i) {
        quietOne = std::max(quietOne, double(std::abs(m_a[i])));
        quietSplit = std::max(quietSplit, double(std::abs(m_b[i])));
    }
    EXPECT_LE(quietSplit, quietOne + 1e-4);
    double burstPeak = 0;
    for (size_t i = join * 2; i < (join + 1024) * 2; ++i)
        burstPeak = std::max(burstPeak, double(std::abs(m_b[i])));
    EXPECT_GT(burstPeak, 0.4) << "the burst is missing after the join";
}

INSTANTIATE_TEST_SUITE_P(Codecs, SplitJoin, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<Codec>& info) {
                             return std::string(info.param.name);
                         });

// Error power against the source in 50 ms blocks, in dB.
std::vector<double> blockErrors(const std::vector<float>& decoded, const std::vector<float>& source)
{
    constexpr size_t kBlock = kRate / 20;
    std::vector<double> errors;
    for (size_t at = 0; (at + kBlock) * 2 <= std::min(decoded.size(), source.size()); at += kBlock) {
        double sum = 0;
        for (size_t i = at * 2; i < (at + kBlock) * 2; ++i)
            sum += double(decoded[i] - source[i]) * double(decoded[i] - source[i]);
        errors.push_back(10 * std::log10(sum / (2 * kBlock) + 1e-20));
    }
    return errors;
}

// A piece's AAC encoder that has not settled writes bursts of distortion for seconds after the
// piece starts. Two FM voices, a chirp every 5 s and low-passed noise, in pieces of 15 s: the
// pieces from 15 s on start on encoders of their own, and their blocks must come out as good as
// the one encoder's. Two encoders of different history never write the same stream, so single
// blocks differ either way; a fresh encoder shows as many more worse blocks than better ones.
TEST(SplitAac, NoDistortionWhileAPieceSettles)
{
    testmedia::TempDir dir;
    const fs::path input = dir.path() / "music.wav";
    const std::string voices =
        "aevalsrc=exprs=0.25*sin(2*PI*220*t+3*sin(2*PI*3*t))+0.2*sin(2*PI*330*t+2*sin(2*PI*0.5*t))"
        "+0.2*sin(2*PI*(200+1500*mod(t\\,5))*mod(t\\,5))*lt(mod(t\\,5)\\,0.4)"
        "|0.2*sin(2*PI*277*t+3*sin(2*PI*2*t))+0.25*sin(2*PI*440*t+2*sin(2*PI*0.7*t)):s=44100:d=36";
    ASSERT_TRUE(testmedia::makeWithFfmpeg(
        {"-f", "lavfi", "-i", voices, "-f", "lavfi", "-i", "anoisesrc=d=36:a=0.08:r=44100:c=pink:seed=7",
         "-filter_complex",
         "[1]lowpass=f=3000,aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0", "-c:a",
         "pcm_s16le", input.string()},
        input));
    const std::string options = "-c:a aac -b:a 128k";
    const RunOutcome single = convert(input, dir.path() / "one.m4a", options, false);
    ASSERT_TRUE(single.finished) << single.error;
    const RunOutcome pieces =
        convert(input, dir.path() / "split.m4a", options, true, nullptr, {}, 15'000'000);
    ASSERT_TRUE(pieces.finished) << pieces.error;
    ASSERT_EQ(pieces.workers, 2) << "the task did not split";

    const std::vector<float> source = decode(input);
    const std::vector<double> one = blockErrors(decode(dir.path() / "one.m4a"), source);
    const std::vector<double> split = blockErrors(decode(dir.path() / "split.m4a"), source);
    ASSERT_EQ(split.size(), one.size());
    ASSERT_GE(one.size(), size_t(700));
    // From the second piece's start to before the last frames, whose flush differs anyway.
    int worse = 0, better = 0;
    double oneSum = 0, splitSum = 0;
    for (size_t b = 15 * 20; b < one.size() - 2; ++b) {
        worse += split[b] > one[b] + 3;
        better += split[b] < one[b] - 3;
        oneSum += std::pow(10, one[b] / 10);
        splitSum += std::pow(10, split[b] / 10);
    }
    EXPECT_LE(10 * std::log10(splitSum / oneSum), 1.0);
    EXPECT_LE(worse, 2 * better + 5) << worse << " blocks 3 dB worse, " << better << " better";
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t be32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

// The FLAC stream header describes the whole file: the same as one encoder writes, and its MD5 is
// the one of the samples a decoder gets back, which are the source's.
TEST(SplitFlac, HeaderAndSamplesOfTheWholeFile)
{
    testmedia::TempDir dir;
    const fs::path input = signal(dir.path(), "sweep", "0.7*sin(2*PI*(50+1500*t)*t)");
    const RunOutcome single = convert(input, dir / "one.flac", "-c:a flac", false);
    const RunOutcome pieces = convert(input, dir / "split.flac", "-c:a flac", true);
    ASSERT_TRUE(single.finished && pieces.finished) << single.error << pieces.error;
    ASSERT_EQ(pieces.workers, 2);
    const std::string one = readFile(dir / "one.flac"), split = readFile(dir / "split.flac");
    ASSERT_EQ(split.substr(0, 4), "fLaC");
    const std::string info = split.substr(8, 34);
    EXPECT_EQ(info, one.substr(8, 34));
    const uint64_t total = uint64_t(uint8_t(info[13]) & 0x0f) << 32 | be32(info, 14);
    EXPECT_EQ(total, uint64_t(std::llround(kSeconds * kRate)));

    const auto samples = [](const fs::path& file) {
        return testmedia::runProgram({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "s16le", "-"});
    };
    const std::string decoded = samples(dir / "split.flac");
    EXPECT_EQ(decoded, samples(input)) << "not bit-exact";
    uint8_t md5[16];
    av_md5_sum(md5, reinterpret_cast<const uint8_t*>(decoded.data()), int(decoded.size()));
    EXPECT_EQ(info.substr(18, 16), std::string(reinterpret_cast<const char*>(md5), 16));
}

// A renumbered frame must pass a decoder's CRC checks: its CRC-16 is worked out from the old one,
// so it is checked here against one computed over the whole new frame, for numbers that keep,
// lengthen and shorten the header, and for the header fields that follow the number.
TEST(SplitFlac, RenumberedFrameKeepsItsCrcs)
{
    struct Case {
        bool variable;
        uint8_t blockRate; // block size and rate codes
        std::vector<uint8_t> oldNumber, extra;
        uint64_t number; // the frame's, or its first sample's
        std::vector<uint8_t> newNumber;
    };
    const Case cases[] = {
        {false, 0xb9, {0x05}, {}, 7, {0x07}},
        {false, 0xb9, {0x05}, {}, 200, {0xc3, 0x88}},
        {false, 0xb9, {0xc4, 0xac}, {}, 2, {0x02}},
        {false, 0x7c, {0x05}, {0x11, 0xff, 0x2c}, 70000, {0xf0, 0x91, 0x85, 0xb0}},
        {true, 0x69, {0x00}, {0x0f}, 70000, {0xf0, 0x91, 0x85, 0xb0}},
    };
    const AVCRC* crc8 = av_crc_get_table(AV_CRC_8_ATM);
    const AVCRC* crc16 = av_crc_get_table(AV_CRC_16_ANSI);
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = {0xff, uint8_t(0xf8 | (c.variable ? 1 : 0)), c.blockRate, 0x18};
        frame.insert(frame.end(), c.oldNumber.begin(), c.oldNumber.end());
        frame.insert(frame.end(), c.extra.begin(), c.extra.end());
        frame.push_back(uint8_t(av_crc(crc8, 0, frame.data(), frame.size())));
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245u + 12345u;
            frame.push_back(uint8_t(seed >> 16));
        }
        const uint16_t oldCrc = uint16_t(av_crc(crc16, 0, frame.data(), frame.size()));
        frame.push_back(uint8_t(oldCrc & 0xff)); // the table's CRC comes out byte-swapped
        frame.push_back(uint8_t(oldCrc >> 8));

        // A fixed block size numbers frames, a variable one samples: the other number must not show.
        const uint64_t frameNumber = c.variable ? 17 : c.number, firstSample = c.variable ? c.number : 999999;
        const auto header =
            engine::pipeline::split::renumberFlacFrame(frame.data(), frame.size(), frameNumber, firstSample);
        ASSERT_TRUE(header);
        std::vector<uint8_t> out(header->bytes.begin(), header->bytes.begin() + ptrdiff_t(header->size));
        out.insert(out.end(), frame.begin() + ptrdiff_t(header->oldSize), frame.end() - 2);
        const uint16_t crc = uint16_t(av_crc(crc16, 0, out.data(), out.size()));
        SCOPED_TRACE(c.number);
        EXPECT_EQ(header->crc, uint16_t(crc << 8 | crc >> 8));
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 4 + ptrdiff_t(c.newNumber.size())),
                  c.newNumber);
        EXPECT_EQ(header->bytes[header->size - 1], av_crc(crc8, 0, out.data(), header->size - 1));
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4 + ptrdiff_t(c.newNumber.size()),
                                       out.begin() + ptrdiff_t(header->size) - 1),
                  c.extra);
    }
    const uint8_t notAFrame[16] = {0x12, 0x34};
    EXPECT_FALSE(engine::pipeline::split::renumberFlacFrame(notAFrame, sizeof notAFrame, 1, 1));
}

// The MP3's info frame counts the frames and bytes that follow it and gives the delay and padding
// that bring the decoded length back to the source's.
TEST(SplitMp3, InfoFrameDescribesTheWholeStream)
{
    testmedia::TempDir dir;
    const fs::path input = signal(dir.path(), "sine", "0.5*sin(2*PI*440*t)");
    const RunOutcome pieces = convert(input, dir / "split.mp3", "-c:a libmp3lame -b:a 192k", true);
    ASSERT_TRUE(pieces.finished) << pieces.error;
    ASSERT_EQ(pieces.workers, 2);
    const std::string file = readFile(dir / "split.mp3");
    size_t at = 0;
    if (file.compare(0, 3, "ID3") == 0)
        at = 10 + (size_t(file[6] & 0x7f) << 21 | size_t(file[7] & 0x7f) << 14 | size_t(file[8] & 0x7f) << 7 |
                   size_t(file[9] & 0x7f));
    const size_t streamStart = at;
    const std::string tag = file.substr(at + 36, 4); // MPEG-1 stereo: 4 bytes header, 32 side information
    ASSERT_TRUE(tag == "Info" || tag == "Xing") << tag;
    const uint32_t frames = be32(file, at + 44), bytes = be32(file, at + 48);
    const uint32_t delayPadding = be32(file, at + 36 + 120 + 20) & 0xffffff;
    const int delay = int(delayPadding >> 12), padding = int(delayPadding & 0xfff);

    // Walk the frames after the info frame.
    size_t count = 0;
    auto first = engine::pipeline::split::parseMp3Frame(reinterpret_cast<const uint8_t*>(file.data() + at),
                                                        file.size() - at);
    ASSERT_TRUE(first);
    for (at += engine::pipeline::split::mp3InfoFrameSize(*first); at + 4 <= file.size(); ++count) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data() + at);
        ASSERT_EQ(p[0], 0xff) << "no frame at byte " << at;
        static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        at += size_t(144000 * kbps[p[2] >> 4] / kRate + ((p[2] >> 1) & 1));
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(frames, count);
    EXPECT_EQ(bytes, file.size() - streamStart);
    EXPECT_EQ(delay, 576); // LAME's own delay, the decoder's 529 samples not counted
    EXPECT_EQ(int64_t(frames) * 1152 - delay - padding, std::llround(kSeconds * kRate));
}

// A stop while the pieces are being encoded ends the task without an output or a temporary file.
TEST(SplitStop, StopInTheMiddleLeavesNothing)
{
    testmedia::TempDir dir;
    const fs::path input = testmedia::sineWav(dir.path(), 30.0);
    engine::pipeline::RunControl control;
    bool stopped = false;
    const RunOutcome outcome = convert(input, dir / "out.mp3", "-c:a libmp3lame -b:a 192k", true, &control,
                                       [&](const engine::ProgressInfo& p) {
                                           if (p.currentDuration > 0 && !stopped) {
                                               stopped = true;
                                               control.stop();
                                           }
                                       });
    ASSERT_EQ(outcome.workers, 2);
    ASSERT_TRUE(stopped) << "the run ended before any progress";
    EXPECT_FALSE(outcome.finished);
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the output or its temporary file was left behind";
}

// MPEG-1 layer III frames at 128 kbit/s, 44.1 kHz stereo, no CRC (417 bytes, 381 of main data
// area), whose side information says where their main data begins and how long it is. The area
// is filled with `fill`, so that the bytes a frame takes from the reservoir can be traced.
engine::pipeline::split::Mp3Frame fakeFrame(int mainDataBegin, int mainDataBytes, uint8_t fill)
{
    std::vector<uint8_t> bytes(417, fill);
    bytes[0] = 0xff;
    bytes[1] = 0xfb;
    bytes[2] = 0x90;
    bytes[3] = 0x00;
    std::vector<bool> bits;
    const auto put = [&](uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
    };
    put(uint64_t(mainDataBegin), 9);
    put(0, 3 + 8);
    // Four granule-channels; the first carries all the main data.
    for (int i = 0; i < 4; ++i) {
        put(i == 0 ? uint64_t(mainDataBytes) * 8 : 0, 12);
        put(0, 47);
    }
    for (size_t i = 0; i < 32; ++i) {
        uint8_t byte = 0;
        for (size_t b = 0; b < 8; ++b)
            byte = uint8_t(byte << 1 | (bits[i * 8 + b] ? 1 : 0));
        bytes[4 + i] = byte;
    }
    auto frame = engine::pipeline::split::parseMp3Frame(bytes.data(), bytes.size());
    EXPECT_TRUE(frame);
    EXPECT_EQ(frame->mainDataBegin, mainDataBegin);
    EXPECT_EQ(frame->mainDataBytes, mainDataBytes);
    return *frame;
}

// The `count` bytes of main data areas that lie before frame `index`'s own.
std::vector<uint8_t> reservoirBefore(const std::vector<engine::pipeline::split::Mp3Frame>& frames,
                                     size_t index, int count)
{
    std::vector<uint8_t> area;
    for (size_t i = 0; i < index; ++i)
        area.insert(area.end(), frames[i].bytes.begin() + frames[i].dataStart, frames[i].bytes.end());
    return std::vector<uint8_t>(area.end() - count, area.end());
}

// A join must leave the first kept frame of the next piece reading, from the reservoir, the very
// bytes its own encoder put there: copied into the unused end of the previous piece, later when
// there is no room at the planned frame, or into a frame widened to a higher bit rate.
TEST(SplitMp3, JoinCarriesTheReservoirAcross)
{
    using engine::pipeline::split::Mp3Frame;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> prev; // main data begin and size of each frame
        std::vector<std::pair<int, int>> next;
        size_t moved;
        bool widened;
    };
    const Case cases[] = {
        {"room at the planned frame",
         {{0, 300}, {0, 200}, {0, 381}},
         {{0, 381}, {0, 381}, {150, 300}, {0, 100}},
         0,
         false},
        {"room one frame later",
         {{0, 381}, {0, 381}, {0, 200}, {0, 381}},
         {{0, 381}, {0, 381}, {100, 381}, {0, 300}},
         1,
         false},
        {"room only in a wider frame",
         {{0, 381}, {0, 381}, {0, 381}},
         {{0, 381}, {0, 300}, {81, 300}, {100, 381}},
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Mp3Frame> prev, next;
        for (const auto& [begin, size] : c.prev)
            prev.push_back(fakeFrame(begin, size, 0x11));
        uint8_t fill = 0x40;
        for (const auto& [begin, size] : c.next)
            next.push_back(fakeFrame(begin, size, fill++));
        const size_t prevJoin = 2, nextJoin = 2;
        const auto moved = engine::pipeline::split::joinMp3(prev, prevJoin, next, nextJoin, 2);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, c.moved);
        ASSERT_EQ(prev.size(), prevJoin + *moved);
        EXPECT_EQ(prev.back().bytes.size() > 417, c.widened);
        const size_t first = nextJoin + *moved;
        const int need = next[first].mainDataBegin;
        EXPECT_EQ(reservoirBefore(prev, prev.size(), need), reservoirBefore(next, first, need));
        // Nothing the previous piece's own frames use was overwritten.
        for (size_t i = 0; i < prev.size(); ++i)
            for (int b = 0; b < prev[i].mainDataBytes - prev[i].mainDataBegin && b < prev[i].dataBytes(); ++b)
                ASSERT_EQ(prev[i].bytes[size_t(prev[i].dataStart + b)], 0x11) << "frame " << i;
    }
}

} // namespace
