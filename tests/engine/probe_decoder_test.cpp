// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/probe/decoder.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "common/media_fixtures.h"

using engine::Decoder;
using engine::Image;

namespace {

// Reads the whole file as raw bytes, so the damage tests can edit them in memory.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes back unchanged, in binary mode so no newline translation touches them.
void writeFile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fixtures are made once for the whole suite: ffmpeg runs are the slow part of these tests.
class ProbeDecoderTest : public ::testing::Test {
protected:
    // One directory is shared by every test of the suite: created before the first test and
    // deleted after the last. The raw pointer makes that lifetime explicit.
    static void SetUpTestSuite() { s_dir = new testmedia::TempDir; }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // The failure is an EXPECT, so the path is still returned and the test fails later at loadFile
    // with a message naming the file.
    static std::filesystem::path make(const std::string& name, const std::vector<std::string>& args)
    {
        const auto out = *s_dir / name;
        EXPECT_TRUE(testmedia::makeWithFfmpeg(args, out)) << name;
        return out;
    }
    // A clip of one flat colour, so that picture tests can check pixels.
    static std::filesystem::path colourClip(const std::string& name, const std::string& size,
                                            const std::string& extra = "")
    {
        // A red picture at 25 fps for 2 s, so there are 50 pictures. The -g 10 below puts a key
        // frame every 10 of them, which the seek test relies on.
        std::vector<std::string> args{"-f", "lavfi", "-i",
                                      "color=c=red:size=" + size + ":rate=25:duration=2"};
        // An extra filter, when given, goes in as -vf before the encoder options.
        if (!extra.empty())
            args.insert(args.end(), {"-vf", extra});
        args.insert(args.end(),
                    {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "10"});
        return make(name, args);
    }
    static testmedia::TempDir* s_dir;
    // A fresh Decoder per test, since the fixture is constructed anew for each one.
    Decoder decoder;
};

testmedia::TempDir* ProbeDecoderTest::s_dir = nullptr;

} // namespace

TEST_F(ProbeDecoderTest, FileRecordFromTags)
{
    const auto mp3 = make(
        "tagged.mp3",
        {"-f",        "lavfi",          "-i",        "sine=duration=2",  "-c:a",      "libmp3lame",
         "-b:a",      "128k",           "-metadata", "title=Song Title", "-metadata", "artist=Some Artist",
         "-metadata", "album=An Album", "-metadata", "genre=Jazz",       "-metadata", "date=2019-05-01",
         "-metadata", "track=7/12",     "-metadata", "comment=A remark", "-metadata", "copyright=Nobody"});
    ASSERT_TRUE(decoder.loadFile(mp3.string())) << decoder.lastErrMsg();
    const auto info = decoder.fileStreamInfo();
    // Duration and DurationScaled are in microseconds: 2 s is compared within 60 ms.
    EXPECT_NEAR(static_cast<double>(info.Duration), 2e6, 60e3);
    EXPECT_NEAR(static_cast<double>(info.BitRate), 128e3, 8e3);
    EXPECT_EQ(info.Title, "Song Title");
    EXPECT_EQ(info.Author, "Some Artist");
    EXPECT_EQ(info.Album, "An Album");
    EXPECT_EQ(info.Genre, "Jazz");
    // Year comes from the leading part of the date tag, and Track from the number before the slash
    // in "7/12".
    EXPECT_EQ(info.Year, 2019);
    EXPECT_EQ(info.Track, 7);
    EXPECT_EQ(info.Comment, "A remark");
    EXPECT_EQ(info.Copyright, "Nobody");

    ASSERT_EQ(decoder.streamCount(), 1);
    EXPECT_TRUE(decoder.isAudioStream(0));
    EXPECT_FALSE(decoder.isVideoStream(0));
    const auto a = decoder.audioStreamInfo(0);
    EXPECT_EQ(a.CodecName, "mp3");
    EXPECT_EQ(a.SampleRate, 44100);
    EXPECT_EQ(a.Channels, 1);
    // The stream's bit rate is the exact encoder setting, 128000, while the file's rate above is
    // checked only within 8 kb/s.
    EXPECT_EQ(a.BitRate, 128000);
    EXPECT_NEAR(static_cast<double>(a.DurationScaled), 2e6, 60e3);
    // Out-of-range and wrong-kind questions give empty answers, never a crash.
    EXPECT_FALSE(decoder.isAudioStream(-1));
    EXPECT_FALSE(decoder.isSubtitleStream(1));
    EXPECT_EQ(decoder.videoStreamInfo(0).Width, 0);
    EXPECT_EQ(decoder.audioStreamInfo(5).SampleRate, 0);
}

// The precision of lossless integer sound is the file's; lossy and floating-point sound has none.
TEST_F(ProbeDecoderTest, BitsOfLosslessIntegerSoundOnly)
{
    // The expected bits are 24 for FLAC and ALAC encoded from 32-bit sample formats. The stored
    // precision is reported, not the width of the sample format, and float and lossy files give 0.
    const struct {
        const char* name;
        std::vector<std::string> codec;
        int bits;
    } cases[] = {
        {"s16.wav", {"-c:a", "pcm_s16le"}, 16},
        {"s24.wav", {"-c:a", "pcm_s24le"}, 24},
        {"s24.aiff", {"-c:a", "pcm_s24be"}, 24},
        {"s16.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, 16},
        {"s24.flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 24},
        {"s24.m4a", {"-c:a", "alac", "-sample_fmt", "s32p"}, 24},
        {"f32.wav", {"-c:a", "pcm_f32le"}, 0},
        {"lossy.mp3", {"-c:a", "libmp3lame"}, 0},
    };
    for (const auto& c : cases) {
        // 0.3 s of sine keeps each of the eight encodes short.
        std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        const auto file = make(std::string("bits_") + c.name, args);
        ASSERT_TRUE(decoder.loadFile(file.string())) << c.name << ": " << decoder.lastErrMsg();
        EXPECT_EQ(decoder.audioStreamInfo(0).Bits, c.bits) << c.name;
    }
}

// A song with its cover picture is a sound file, not a video: the cover is no video stream.
TEST_F(ProbeDecoderTest, CoverPictureIsNoVideoStream)
{
    // Two inputs are mapped into one file; the 32x32 picture is marked attached_pic, so it must be
    // reported as a cover, not a video stream.
    const auto mp3 =
        make("cover.mp3", {"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i",
                           "color=c=blue:size=32x32:duration=0.04", "-map", "0", "-map", "1", "-c:a",
                           "libmp3lame", "-c:v", "mjpeg", "-disposition:v", "attached_pic"});
    ASSERT_TRUE(decoder.loadFile(mp3.string())) << decoder.lastErrMsg();
    ASSERT_EQ(decoder.streamCount(), 2);
    EXPECT_TRUE(decoder.isAudioStream(0));
    EXPECT_FALSE(decoder.isVideoStream(1));
    EXPECT_TRUE(decoder.isAttachedPicture(1));
    EXPECT_FALSE(decoder.isAttachedPicture(0));
    // The text description must also mention the cover.
    EXPECT_NE(decoder.fileInfoText().find("attached picture"), std::string::npos);
}

TEST_F(ProbeDecoderTest, StreamRecordsOfAVideoWithTwoAudioTracks)
{
    // The three inputs are mapped in order as streams 0, 1 and 2. setsar=2 gives the video a
    // sample aspect ratio of 2, and the two audio tracks get 2 and 1 channels and languages eng
    // and fra.
    const auto mkv = make("tracks.mkv", {"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=320x240:rate=30000/1001:duration=1",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440:sample_rate=48000:duration=1",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=880:sample_rate=22050:duration=1",
                                         "-map",
                                         "0",
                                         "-map",
                                         "1",
                                         "-map",
                                         "2",
                                         "-vf",
                                         "setsar=2",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-c:a",
                                         "aac",
                                         "-ac:a:0",
                                         "2",
                                         "-ac:a:1",
                                         "1",
                                         "-metadata:s:a:0",
                                         "language=eng",
                                         "-metadata:s:a:1",
                                         "language=fra",
                                         "-metadata",
                                         "title=Two tracks"});
    ASSERT_TRUE(decoder.loadFile(mkv.string())) << decoder.lastErrMsg();
    ASSERT_EQ(decoder.streamCount(), 3);
    EXPECT_TRUE(decoder.isVideoStream(0));
    EXPECT_TRUE(decoder.isAudioStream(1));
    EXPECT_TRUE(decoder.isAudioStream(2));

    const auto v = decoder.videoStreamInfo(0);
    EXPECT_EQ(v.CodecName, "h264");
    EXPECT_EQ(v.Width, 320);
    EXPECT_EQ(v.Height, 240);
    EXPECT_EQ(v.FrameRate.num, 30000);
    EXPECT_EQ(v.FrameRate.den, 1001);
    // AspectRatio is the display ratio: sample aspect 2 times 320/240, which is about 2.667.
    EXPECT_DOUBLE_EQ(v.AspectRatio, 2.0 * 320 / 240);
    EXPECT_EQ(v.PixFmt, AV_PIX_FMT_YUV420P);
    EXPECT_NEAR(static_cast<double>(v.DurationScaled), 1e6, 100e3);

    const auto a0 = decoder.audioStreamInfo(1), a1 = decoder.audioStreamInfo(2);
    EXPECT_EQ(a0.Language, "eng");
    EXPECT_EQ(a0.SampleRate, 48000);
    EXPECT_EQ(a0.Channels, 2);
    EXPECT_EQ(a0.CodecName, "aac");
    // AAC decodes to planar float samples.
    EXPECT_EQ(a0.SampleFormat, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(a1.Language, "fra");
    EXPECT_EQ(a1.SampleRate, 22050);
    EXPECT_EQ(a1.Channels, 1);

    const std::string text = decoder.fileInfoText();
    // Each part must appear in the readable description, covering the file name, container, codec,
    // size, rate, tags and language.
    for (const char* part : {"tracks.mkv", "Matroska", "h264", "320x240", "30000/1001", "48000 Hz",
                             "22050 Hz", "language: fra", "title: Two tracks", "aac"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " missing from:\n" << text;
}

TEST_F(ProbeDecoderTest, CopyToBitmapKeepsColourOrderIn24And32Bits)
{
    const auto clip = colourClip("red.mp4", "64x48");
    ASSERT_TRUE(decoder.loadFile(clip.string())) << decoder.lastErrMsg();
    Image image;
    // Before any decode there is no frame to copy, so the copy fails and leaves the image
    // untouched.
    EXPECT_FALSE(decoder.copyToBitmap(image)) << "nothing decoded yet";
    ASSERT_TRUE(decoder.decode(0)) << decoder.lastErrMsg();
    ASSERT_TRUE(decoder.copyToBitmap(image));
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    // An Image with no depth set receives 24 bits per pixel.
    ASSERT_EQ(image.bitsPerPixel, 24);
    // Row 24, pixel 32 is the middle of the 64x48 picture; at 24 bits the byte order is R, G, B.
    const uint8_t* px = image.row(24) + 32 * 3;
    EXPECT_GT(px[0], 240); // R
    EXPECT_LT(px[1], 16);
    EXPECT_LT(px[2], 16);

    Image image32;
    // Asking for 32 bits gives B, G, R, A byte order with alpha set to opaque.
    image32.bitsPerPixel = 32;
    ASSERT_TRUE(decoder.copyToBitmap(image32));
    const uint8_t* px32 = image32.row(24) + 32 * 4;
    EXPECT_LT(px32[0], 16);  // B
    EXPECT_GT(px32[2], 240); // R
    EXPECT_EQ(px32[3], 255); // opaque
}

TEST_F(ProbeDecoderTest, SeekAndKeyFramesDecodeOnlyIntraFrames)
{
    const auto clip = colourClip("gop10.mp4", "64x48"); // a key frame every 10 frames at 25 fps
    ASSERT_TRUE(decoder.loadFile(clip.string())) << decoder.lastErrMsg();
    // The stream's time base turns each frame's best_effort_timestamp into a frame index at 25
    // fps.
    const AVRational tb = decoder.context()->streams[0]->time_base;
    auto frameNumber = [&] {
        return av_rescale_q(decoder.currentFrame()->best_effort_timestamp, tb, AVRational{1, 25});
    };
    ASSERT_TRUE(decoder.decode(0));
    EXPECT_EQ(frameNumber(), 0);
    ASSERT_TRUE(decoder.decode(0));
    EXPECT_EQ(frameNumber(), 1);
    // After frames 0 and 1, the next key frame is frame 10, because the encode put one every 10.
    ASSERT_TRUE(decoder.decodeNextKeyFrame(0));
    EXPECT_TRUE(decoder.currentFrame()->key_frame);
    EXPECT_EQ(frameNumber(), 10);

    // Seeking lands on the key frame at or before the position.
    ASSERT_TRUE(decoder.seek(1'300'000)); // frame 32.5 -> key frame 30
    ASSERT_TRUE(decoder.decodeNextKeyFrame(0));
    EXPECT_EQ(frameNumber(), 30);

    // To the end and past it: false with words, then a seek makes it decodable again.
    int frames = 0;
    while (decoder.decode(0))
        ++frames;
    // Decoding resumes after key frame 30; a 50-picture clip has frames 31..49 left, which is 19.
    EXPECT_EQ(frames, 19);
    // Reaching the end makes decode false and leaves an error text containing "end".
    EXPECT_NE(decoder.lastErrMsg().find("end"), std::string::npos) << decoder.lastErrMsg();
    // Past the end, asking for a key frame fails as well.
    EXPECT_FALSE(decoder.decodeNextKeyFrame(0));
    // A seek back to 0 makes the decoder usable again.
    ASSERT_TRUE(decoder.seek(0));
    ASSERT_TRUE(decoder.decode(0));
    EXPECT_EQ(frameNumber(), 0);
}

TEST_F(ProbeDecoderTest, AudioDecodesEverySample)
{
    // 0.5 s of mono at 22050 Hz gives 11025 samples in all.
    const auto wav = testmedia::sineWav(s_dir->path(), 0.5, 22050, 1);
    ASSERT_TRUE(decoder.loadFile(wav.string())) << decoder.lastErrMsg();
    int64_t samples = 0;
    while (decoder.decode(0))
        samples += decoder.currentFrame()->nb_samples;
    EXPECT_EQ(samples, 11025);
    Image image;
    // An audio frame cannot be copied into a picture, so the copy returns false.
    EXPECT_FALSE(decoder.copyToBitmap(image)) << "an audio frame is no picture";
}

// A FLAC frame whose sync code is damaged reaches the decoder inside the packet before it; the decoder
// reports it when the next frame is asked for. The frames after it still come.
TEST_F(ProbeDecoderTest, AFrameDamagedInsideAPacketIsSkipped)
{
    const auto flac = make("sync.flac", {"-f", "lavfi", "-i", "sine=f=440:d=4", "-ac", "2", "-c:a", "flac"});
    std::string bytes = readFile(flac);
    std::vector<size_t> syncs;
    // The search starts at byte 100 to pass the stream header, and collects every place holding
    // the two-byte pattern treated as a frame sync code.
    for (size_t i = 100; i + 1 < bytes.size(); ++i)
        if (uint8_t(bytes[i]) == 0xff && uint8_t(bytes[i + 1]) == 0xf8)
            syncs.push_back(i);
    ASSERT_GT(syncs.size(), 10u);
    // Flips the low four bits of the second byte of the middle match, so that frame's sync no
    // longer matches. Frames on either side stay whole.
    bytes[syncs[syncs.size() / 2] + 1] ^= char(0x0f);
    const auto damaged = *s_dir / "sync-damaged.flac";
    writeFile(damaged, bytes);

    ASSERT_TRUE(decoder.loadFile(damaged.string())) << decoder.lastErrMsg();
    int64_t samples = 0;
    while (decoder.decode(0))
        samples += decoder.currentFrame()->nb_samples;
    EXPECT_NE(decoder.lastErrMsg().find("end"), std::string::npos) << decoder.lastErrMsg();
    // Four seconds less the one or two frames of 4096 samples the damage took.
    EXPECT_GE(samples, 4 * 44100 - 2 * 4096);
    EXPECT_LT(samples, 4 * 44100);
}

// One table row: a source size and the placement expected for it in the 50x37 box.
struct FitCase {
    int w, h;
    engine::Placement expected;
};

class ThumbnailFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(ThumbnailFitTest, FitsIntoTheBoxKeepingShape)
{
    const auto& c = GetParam();
    // The side that limits the fit fills the box, and the other side is scaled and centred. For
    // example, 1920x1080 gives a height of 1080*50/1920 = 28.125, so 28, at y = 4. A zero side
    // gives an empty placement.
    const auto p = engine::fitInto(c.w, c.h, 50, 37);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Table, ThumbnailFitTest,
                         ::testing::Values(FitCase{50, 37, {0, 0, 50, 37}},     // the box's own shape
                                           FitCase{320, 240, {1, 0, 49, 37}},   // 4:3: 49.33 -> 49
                                           FitCase{1920, 1080, {0, 4, 50, 28}}, // 16:9: 28.125 -> 28
                                           FitCase{49, 74, {13, 0, 24, 37}},    // 24.5 rounds to even 24
                                           FitCase{98, 74, {1, 0, 49, 37}},     // 49 / 2 = 24.5 -> 24
                                           FitCase{1, 1000, {25, 0, 0, 37}},    // too thin to draw
                                           FitCase{0, 240, {0, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             // Names each instance by its source size, such as 320x240, so a
                             // failure names its row.
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

TEST_F(ProbeDecoderTest, ThumbnailDrawsTheMiddleKeyFrameInABlackBox)
{
    const auto wide = colourClip("wide.mp4", "64x36");
    ASSERT_TRUE(decoder.loadFile(wide.string())) << decoder.lastErrMsg();
    // The thumbnail is made for stream 0, given the file's duration, and drawn into a 50x37 box at
    // 3 bytes per pixel.
    const Image thumb = engine::makeThumbnail(decoder, 0, decoder.fileStreamInfo().Duration);
    ASSERT_EQ(thumb.width, 50);
    ASSERT_EQ(thumb.height, 37);
    // Placed at y = 4, 28 rows high: black bands above and below, red inside.
    EXPECT_EQ(thumb.row(2)[25 * 3], 0);
    EXPECT_GT(thumb.row(18)[25 * 3], 200);
    EXPECT_LT(thumb.row(18)[25 * 3 + 1], 40);
    EXPECT_EQ(thumb.row(34)[25 * 3], 0);
    // Row 4 at column 0 and row 31 at column 49 are the corners of the picture: it spans the full
    // width and starts and ends on those rows.
    EXPECT_GT(thumb.row(4)[0], 200);
    EXPECT_GT(thumb.row(31)[49 * 3], 200);
}

// Every frame of the clip is damaged: the file still loads and its thumbnail stays black.
TEST_F(ProbeDecoderTest, UndecodableVideoGivesABlackThumbnail)
{
    const auto avi = make("mjpeg.avi", {"-f", "lavfi", "-i", "color=c=white:size=64x48:rate=25:duration=0.4",
                                        "-c:v", "mjpeg", "-pix_fmt", "yuvj420p"});
    std::string bytes = readFile(avi);
    // Blank the payload of every video chunk ("00dc" + little-endian size).
    int chunks = 0;
    // Each video chunk is "00dc", then a 4-byte little-endian size, then the payload. The search
    // resumes 8 bytes on, and sizes of 0 or sizes running past the end are skipped.
    for (size_t at = bytes.find("00dc"); at != std::string::npos && at + 8 <= bytes.size();
         at = bytes.find("00dc", at + 8)) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
        const size_t size = b[0] | b[1] << 8 | b[2] << 16 | size_t(b[3]) << 24;
        if (size == 0 || at + 8 + size > bytes.size())
            continue;
        // The payload is zeroed while its size is kept, so the file's structure still parses and
        // only the pictures are lost.
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), size, '\0');
        ++chunks;
    }
    // A 0.4 s clip at 25 fps has 10 pictures; at least 5 blanked chunks show the search worked.
    ASSERT_GE(chunks, 5);
    const auto broken = *s_dir / "broken.avi";
    writeFile(broken, bytes);
    ASSERT_TRUE(decoder.loadFile(broken.string())) << decoder.lastErrMsg();
    ASSERT_TRUE(decoder.isVideoStream(0));
    const Image thumb = engine::makeThumbnail(decoder, 0, decoder.fileStreamInfo().Duration);
    ASSERT_FALSE(thumb.isNull());
    // Every pixel byte is zero: no decoded picture was drawn.
    for (uint8_t b : thumb.pixels)
        ASSERT_EQ(b, 0);
    // The failed decodes still leave an error text behind.
    EXPECT_FALSE(decoder.lastErrMsg().empty());
}

TEST_F(ProbeDecoderTest, LoadFileFailsWithWords)
{
    const auto srt = *s_dir / "words.srt";
    // A subtitle text file: readable, but holding neither sound nor pictures.
    writeFile(srt, "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
    const auto empty = *s_dir / "empty.mp3";
    writeFile(empty, "");
    // The three files fail for different reasons (text only, empty, absent), and in each case the
    // message names the file and the decoder is left with no streams.
    for (const auto& p : {srt, empty, *s_dir / "missing file.mp3"}) {
        EXPECT_FALSE(decoder.loadFile(p.string()));
        EXPECT_NE(decoder.lastErrMsg().find(p.filename().string()), std::string::npos)
            << decoder.lastErrMsg();
        EXPECT_FALSE(decoder.isOpen());
        EXPECT_EQ(decoder.streamCount(), 0);
        // Decoding after a failed load must also fail rather than touch a stale context.
        EXPECT_FALSE(decoder.decode(0));
    }
    // The comma loads the subtitle file again and then reads the message that load left behind.
    EXPECT_NE((decoder.loadFile(srt.string()), decoder.lastErrMsg()).find("no audio or video"),
              std::string::npos);
}

// A cut file that still opens decodes what it holds and then says it has ended.
TEST_F(ProbeDecoderTest, TruncatedVideoDecodesUntilItsEnd)
{
    // +faststart puts the index at the front of the file, so the first half still opens after the
    // cut.
    const auto clip = make("faststart.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
    const std::string bytes = readFile(clip);
    const auto cut = *s_dir / "cut.mp4";
    writeFile(cut, bytes.substr(0, bytes.size() / 2));
    ASSERT_TRUE(decoder.loadFile(cut.string())) << decoder.lastErrMsg();
    int frames = 0;
    // The cap of 100 stops the loop if decode never reports the end.
    while (decoder.decode(0) && frames < 100)
        ++frames;
    EXPECT_GT(frames, 0);
    // 2 s at 25 fps is 50 pictures, so a half file must give fewer.
    EXPECT_LT(frames, 50);
    EXPECT_FALSE(decoder.lastErrMsg().empty());
    const Image thumb = engine::makeThumbnail(decoder, 0, decoder.fileStreamInfo().Duration);
    // A thumbnail is still produced at the box width from what could be decoded.
    EXPECT_EQ(thumb.width, 50);
}
