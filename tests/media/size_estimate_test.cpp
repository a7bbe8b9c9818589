// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/size_estimate.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

// Checks EstimateItemSize, which sets an item's EstimatedSize from its trimmed length and the
// format's bit-rate strings, and also checks titleFromFileName. The expected sizes are bits per
// second times whole seconds, divided by 8, then 1000, then 1024. For example, 1,128,000 bit/s
// over 200 s gives 27.5390625, which sizeText shows as "27.54 MB". Lengths are in millionths of a
// second and are cut down to whole seconds before multiplying. The lossless cases show the stated
// audio rate being replaced, or rescaled, from the source track's sample rate, channels and bits.
TEST(EstimateItemSize, FromBitRatesAndWholeSeconds)
{
    // One row per length: the rates are strings as a format carries them, and shown is the rounded
    // text that sizeText makes of the estimate.
    const struct {
        int64_t length;
        const char *video, *audio;
        const char* shown;
    } cases[] = {
        {200000000, "1000000", "128000", "27.54 MB"},
        {60000000, "", "128000", "0.94 MB"},
        {59900000, "", "128000", "0.92 MB"}, // 59.9 s counts as 59 s, not 0.94 MB
        {0, "1000000", "128000", "0.00 MB"},
    };
    // An empty video rate adds nothing: 128000 bit/s over 60 s gives 0.9375, shown as "0.94 MB",
    // and a zero length gives zero whatever the rates.
    for (const auto& c : cases) {
        MediaFile item;
        item.Trim.TrimmedLength = c.length;
        Format f;
        f.VideoBitRate = QString::fromLatin1(c.video);
        f.AudioBitRate = QString::fromLatin1(c.audio);
        EstimateItemSize(item, f);
        EXPECT_EQ(sizeText(item.EstimatedSize), QString::fromLatin1(c.shown)) << c.length;
    }
    // The text rounds to two places, so the first row is checked again as an exact double.
    MediaFile item;
    item.Trim.TrimmedLength = 200000000;
    Format f;
    f.VideoBitRate = QStringLiteral("1000000");
    f.AudioBitRate = QStringLiteral("128000");
    EstimateItemSize(item, f);
    EXPECT_DOUBLE_EQ(item.EstimatedSize, 27.5390625);
}

TEST(EstimateItemSize, NonNumericRateLeavesTheEstimate)
{
    MediaFile item;
    item.Trim.TrimmedLength = 60000000;
    // A value set beforehand must survive: "128k" is not read as a number, so the estimate is left
    // as it was rather than recomputed or set to zero.
    item.EstimatedSize = 3.5;
    Format f;
    f.AudioBitRate = QStringLiteral("128k");
    EstimateItemSize(item, f);
    EXPECT_EQ(item.EstimatedSize, 3.5);
}

TEST(EstimateItemSize, LosslessSoundTakesRoomForItsResolvedRateChannelsAndBits)
{
    // hiRes is 96000 Hz, 6 channels and 24 bits, so its PCM room is 96000 × 6 × 24 = 13,824,000
    // bit/s; unknown is value-initialised.
    const SourceSound hiRes{96000, 6, 24}, unknown{};
    // Empty rate and channel strings fall back to the source sound, and a PCM codec's name gives
    // the bits, so pcm_s16le over hiRes is 96000 × 6 × 16. For flac and alac the stated rate is
    // scaled by the resolved room over 1,411,200 (44100 × 2 × 16): alac at 48000 Hz mono from
    // 16-bit sound gives 900000 × 768000 / 1411200.
    const struct {
        const char* codec;
        const char* rate;
        const char* channels;
        const char* stated;
        SourceSound sound;
        double bitRate;
    } cases[] = {
        // PCM takes exactly its samples' room.
        {"pcm_s24le", "", "", "2304000", hiRes, 96000.0 * 6 * 24},
        {"pcm_s16le", "", "", "1411200", hiRes, 96000.0 * 6 * 16},
        {"pcm_s16le", "44100", "2", "1411200", hiRes, 1411200},
        {"pcm_s24le", "48000", "2", "2304000", unknown, 2304000},
        // The compressing encoders in step with the rate they state for CD sound.
        {"flac", "", "", "900000", hiRes, 900000.0 * (96000.0 * 6 * 24) / 1411200},
        {"alac", "48000", "1", "900000", {44100, 2, 16}, 900000.0 * 48000 / 44100 / 2},
        {"flac", "44100", "2", "900000", unknown, 900000},
        // An unknown rate or channel count, and lossy sound, keep the stated rate.
        {"flac", "", "", "900000", unknown, 900000},
        {"libmp3lame", "", "", "320000", hiRes, 320000},
    };
    for (const auto& c : cases) {
        MediaFile item;
        item.Trim.TrimmedLength = 8000000;
        // The track list and its one source sound are what the estimate resolves empty rate and
        // channel settings against.
        item.AudioTracks = {QStringLiteral("Audio Track #0"), QStringLiteral("Disable audio")};
        item.AudioTrackSounds = {c.sound};
        Format f;
        f.AudioCodecName = QString::fromLatin1(c.codec);
        f.SampleRate = QString::fromLatin1(c.rate);
        f.Channel = QString::fromLatin1(c.channels);
        f.AudioBitRate = QString::fromLatin1(c.stated);
        EstimateItemSize(item, f);
        // The eight seconds cancel the division by 8, so the expected size is the resolved bit
        // rate / 1000 / 1024.
        EXPECT_NEAR(item.EstimatedSize, c.bitRate * 8 / 8 / 1000 / 1024, 1e-9)
            << c.codec << " \"" << c.rate << "\" \"" << c.channels << "\" " << c.sound.SampleRate;
    }
}

TEST(MediaItem, TitleFromFileNameCutsOnlyTheLastExtension)
{
    EXPECT_EQ(titleFromFileName(QStringLiteral("my.song.flac")), QStringLiteral("my.song"));
    // A name whose only dot leads it keeps that dot: it is not taken as an extension.
    EXPECT_EQ(titleFromFileName(QStringLiteral(".hidden")), QStringLiteral(".hidden"));
}
