// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/io/input.h"

#include <fstream>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/media_fixtures.h"

using engine::io::openInput;
using engine::io::OpenOptions;

namespace {

void writeFile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class InputOpenTest : public ::testing::Test {
protected:
    testmedia::TempDir dir;
};

} // namespace

// Every character that means something to FFmpeg's URL or option syntax is only a character in a file name.
TEST_F(InputOpenTest, OddFileNamesOpenAsPlainFiles)
{
    const auto wav = testmedia::sineWav(dir.path(), 0.5);
    ASSERT_TRUE(std::filesystem::exists(wav));
    const std::string bytes = readFile(wav);
    const std::vector<std::string> names = {"with space.wav", "quo\"te'.wav",
                                            "a,b.wav",        "a:b.wav",
                                            "http:x.wav",     "file:y.wav",
                                            "[bracket].wav",  "semi;colon.wav",
                                            "%d.wav",         "pipe:0.wav",
                                            "concat:a|b.wav", "Ünïcødé файл 音楽.wav",
                                            "-dash.wav",      "subfile,,start,0,end,10,,:z.wav"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto p = dir / name;
        writeFile(p, bytes);
        std::string error;
        auto ctx = openInput(p.string(), {}, error);
        ASSERT_TRUE(ctx) << error;
        EXPECT_TRUE(error.empty());
        ASSERT_EQ(ctx->nb_streams, 1u);
        EXPECT_EQ(ctx->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    }
    // A name that looks like a protocol but names no file must not reach that protocol.
    std::string error;
    EXPECT_FALSE(openInput((dir / "http:missing.wav").string(), {}, error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(openInput("pipe:0", {}, error));
}

// A playlist saved under a media name may not make the demuxer read any other file. The same playlist opened
// with the library's defaults does reach the other file, which proves the fixture is a working playlist.
TEST_F(InputOpenTest, PlaylistsCannotReachOtherFiles)
{
    const auto secret = dir / "secret.ts";
    ASSERT_TRUE(testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "mp2"}, secret));
    const std::string playlist =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:0.5,\n" +
        secret.filename().string() + "\n#EXTINF:0.5,\n" + secret.string() + "\n#EXT-X-ENDLIST\n";
    const auto m3u8 = dir / "list.m3u8";
    writeFile(m3u8, playlist);
    {
        AVFormatContext* bare = nullptr;
        ASSERT_EQ(avformat_open_input(&bare, m3u8.c_str(), av_find_input_format("hls"), nullptr), 0);
        EXPECT_GE(avformat_find_stream_info(bare, nullptr), 0);
        EXPECT_EQ(bare->nb_streams, 1u);
        avformat_close_input(&bare);
    }
    std::string error;
    OpenOptions hls;
    hls.formatName = "hls";
    EXPECT_FALSE(openInput(m3u8.string(), hls, error));
    EXPECT_NE(error.find("list.m3u8"), std::string::npos) << error;

    const auto disguised = dir / "song.mp3";
    writeFile(disguised, playlist);
    EXPECT_FALSE(openInput(disguised.string(), {}, error));
    EXPECT_NE(error.find("song.mp3"), std::string::npos) << error;
    EXPECT_NE(error.find("playlist"), std::string::npos) << error;

    const auto concat = dir / "tune.mp3";
    writeFile(concat, "ffconcat version 1.0\nfile '" + secret.filename().string() + "'\n");
    EXPECT_FALSE(openInput(concat.string(), {}, error));
    EXPECT_NE(error.find("tune.mp3"), std::string::npos) << error;
}

// Files that are not media, or are broken, fail with words naming the file, or open with bounded streams.
TEST_F(InputOpenTest, BrokenAndHostileFilesAreRefusedWithWords)
{
    const auto mp3 = dir / "full.mp3";
    ASSERT_TRUE(
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libmp3lame"}, mp3));
    const auto mp4 = dir / "full.mp4"; // moov at the end: a cut file loses its index
    testmedia::testClip(dir.path(), "full.mp4", 1.0, 160, 120, true);
    const std::string mp4Bytes = readFile(mp4);

    std::mt19937 rng(1234);
    std::string noise(64 * 1024, '\0');
    for (auto& c : noise)
        c = static_cast<char>(rng());

    struct Case {
        std::string name;
        std::string bytes;
        std::string expectWords;
    };
    const std::vector<Case> refused = {
        {"empty.mp3", "", "is empty"},
        {"noise.mp3", noise, "noise.mp3"},
        {"text.wav", "This is not a sound file.\nJust some words in a text file.\n", "text.wav"},
        {"cut.mp4", mp4Bytes.substr(0, mp4Bytes.size() / 2), "cut.mp4"},
        {"nostreams.mp3", ";FFMETADATA1\ntitle=nothing here\n", "no audio, video or subtitle streams"},
        {"huge.y4m", "YUV4MPEG2 W100000 H100000 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(4096, '\x10'),
         "huge.y4m"},
        {"wide.y4m", "YUV4MPEG2 W20000 H16 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(4096, '\x10'),
         "20000 x 16"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name, c.bytes);
        std::string error;
        EXPECT_FALSE(openInput((dir / c.name).string(), {}, error));
        EXPECT_NE(error.find(c.expectWords), std::string::npos) << error;
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }

    // A cut MP3 is still a readable MP3: it opens, and its stream is the one it was.
    writeFile(dir / "cut.mp3", readFile(mp3).substr(0, 5000));
    std::string error;
    auto ctx = openInput((dir / "cut.mp3").string(), {}, error);
    ASSERT_TRUE(ctx) << error;
    EXPECT_EQ(ctx->streams[0]->codecpar->codec_id, AV_CODEC_ID_MP3);

    EXPECT_FALSE(openInput(dir.path().string(), {}, error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
}

// Zeros under an MP3 name: the MP3 parser never finds a frame and would read the whole file in one call.
TEST_F(InputOpenTest, AFileWithoutFramesIsNotReadToItsEnd)
{
    const auto zeros = dir / "zeros.mp3";
    writeFile(zeros, "");
    std::filesystem::resize_file(zeros, 96'000'000); // sparse: costs no disk
    std::string error;
    EXPECT_FALSE(openInput(zeros.string(), {}, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_NE(error.find("zeros.mp3"), std::string::npos) << error;
}

TEST_F(InputOpenTest, FifoIsRefusedInsteadOfBlocking)
{
    const auto fifo = dir / "pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(openInput(fifo.string(), {}, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(InputOpenTest, OptionsAreHonouredOrRefusedByName)
{
    const auto wav = testmedia::sineWav(dir.path(), 0.5);
    const auto ts = dir / "segment.ts";
    ASSERT_TRUE(testmedia::makeWithFfmpeg({"-i", wav.string(), "-c:a", "mp2"}, ts));
    std::string error;
    OpenOptions opts;
    opts.formatName = "wav";
    opts.demuxerOptions = {{"ignore_length", "1"}};
    EXPECT_TRUE(openInput(wav.string(), opts, error)) << error;

    opts.demuxerOptions = {{"no_such_option", "1"}};
    EXPECT_FALSE(openInput(wav.string(), opts, error));
    EXPECT_NE(error.find("no_such_option"), std::string::npos) << error;

    // A caller cannot widen the protocol list.
    const auto m3u8 = dir / "list.m3u8";
    writeFile(m3u8, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\n" + ts.filename().string() +
                        "\n#EXT-X-ENDLIST\n");
    OpenOptions hls;
    hls.formatName = "hls";
    hls.demuxerOptions = {{"protocol_whitelist", "file,http,tcp,crypto,data"}};
    EXPECT_FALSE(openInput(m3u8.string(), hls, error));

    opts.formatName = "no-such-format";
    opts.demuxerOptions.clear();
    EXPECT_FALSE(openInput(wav.string(), opts, error));
    EXPECT_NE(error.find("no-such-format"), std::string::npos) << error;
}

TEST_F(InputOpenTest, AbortFlagCancelsOpening)
{
    const auto wav = testmedia::sineWav(dir.path(), 0.5);
    std::atomic<bool> abort{true};
    OpenOptions opts;
    opts.abort = &abort;
    std::string error;
    EXPECT_FALSE(openInput(wav.string(), opts, error));
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
    abort = false;
    EXPECT_TRUE(openInput(wav.string(), opts, error)) << error;
}

// Pictures are read by a reader that opens the file itself a second time: the guard must let exactly that
// file through, and nothing a picture name's pattern would expand to.
TEST_F(InputOpenTest, SinglePicturesOpenButNamePatternsReachNoOtherFile)
{
    const auto jpg = dir / "cover [1].jpg";
    ASSERT_TRUE(
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=blue:size=32x24", "-frames:v", "1"}, jpg));
    std::string error;
    auto ctx = openInput(jpg.string(), {}, error);
    ASSERT_TRUE(ctx) << error;
    EXPECT_EQ(ctx->streams[0]->codecpar->width, 32);

    std::filesystem::copy_file(jpg, dir / "img000.jpg");
    std::filesystem::copy_file(jpg, dir / "img%03d.jpg");
    ctx = openInput((dir / "img%03d.jpg").string(), {}, error);
    if (ctx) { // if the name is read as a pattern, no frame may come from img000.jpg
        AVPacket* pkt = av_packet_alloc();
        EXPECT_LT(av_read_frame(ctx.get(), pkt), 0);
        av_packet_free(&pkt);
    }
}

// A WAV header may call compressed sound PCM. The reader's look at the data must still find it, however
// large its frames, even though the look is kept short.
TEST_F(InputOpenTest, CompressedSoundUnderAPcmLabelIsFound)
{
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        AVCodecID expected;
    };
    const std::vector<Case> cases = {
        {"mp3-320k",
         {"-c:a", "libmp3lame", "-b:a", "320k", "-f", "mp3", "-id3v2_version", "0"},
         AV_CODEC_ID_MP3},
        {"mp3-64k",
         {"-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3", "-id3v2_version", "0"},
         AV_CODEC_ID_MP3},
        {"mp2-384k", {"-c:a", "mp2", "-b:a", "384k", "-f", "mp2"}, AV_CODEC_ID_MP2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = dir.path() / (std::string(c.name) + ".raw");
        std::vector<std::string> args{"-f",  "lavfi", "-i",  "sine=frequency=440:duration=3",
                                      "-ac", "2",     "-ar", "44100"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        ASSERT_TRUE(testmedia::makeWithFfmpeg(args, raw));
        const std::string data = readFile(raw);
        ASSERT_GT(data.size(), 16'384u); // more than the look takes
        auto le32 = [](uint32_t v) {
            return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        };
        auto le16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
        // 16-bit stereo PCM at 44.1 kHz, says the header.
        const std::string header = "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) +
                                   le16(1) + le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16) +
                                   "data" + le32(uint32_t(data.size()));
        const auto wav = dir.path() / (std::string(c.name) + ".wav");
        writeFile(wav, header + data);

        std::string error;
        const engine::av::InputFormatPtr ctx = openInput(wav.string(), {}, error);
        ASSERT_TRUE(ctx) << error;
        ASSERT_EQ(ctx->nb_streams, 1u);
        EXPECT_EQ(ctx->streams[0]->codecpar->codec_id, c.expected);
    }

    // True PCM stays PCM.
    std::string error;
    const engine::av::InputFormatPtr pcm = openInput(testmedia::sineWav(dir.path(), 1.0).string(), {}, error);
    ASSERT_TRUE(pcm) << error;
    EXPECT_EQ(pcm->streams[0]->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
}
