// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/size_estimate.h"

#include "media/output_sound.h"

#include <optional>

namespace wavelorn {

namespace {

// The integer value of a bit-rate text, or nothing when the text is not an integer.
std::optional<qint64> bitRate(const QString& text, bool& valid)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        valid = false;
    return v;
}

// The bits a second of CD sound (44.1 kHz, stereo, 16 bits), for which the compressing lossless
// formats state their bit rate.
constexpr double kCdBitRate = 44100.0 * 2 * 16;

// Lossless sound takes room in step with its rate, channels and precision: PCM exactly so, the
// compressing encoders in step with the rate they state for CD sound. Lossy sound, and sound whose
// rate or channels are not known, keeps the format's stated rate.
double audioBitRate(double stated, const OutputSound& sound)
{
    if (!sound.Lossless || sound.SampleRate <= 0 || sound.Channels <= 0)
        return stated;
    const double pcm = double(sound.SampleRate) * sound.Channels * (sound.Bits > 0 ? sound.Bits : 16);
    return sound.Uncompressed ? pcm : stated * pcm / kCdBitRate;
}

} // namespace

void EstimateItemSize(MediaFile& item, const Format& format)
{
    const int64_t seconds = item.Trim.TrimmedLength / 1000000;
    bool valid = true;
    double size = 0.0;
    if (const auto v = bitRate(format.VideoBitRate, valid))
        size += (static_cast<double>(*v) / 1000.0 / 8.0) * static_cast<double>(seconds);
    if (const auto a = bitRate(format.AudioBitRate, valid)) {
        const double rate =
            audioBitRate(static_cast<double>(*a), resolveOutputSound(format, item.chosenSound()));
        size += (rate / 1000.0 / 8.0) * static_cast<double>(seconds);
    }
    if (valid)
        item.EstimatedSize = size / 1024.0;
}

QString sizeText(double megabytes)
{
    return QString::number(megabytes, 'f', 2) + QStringLiteral(" MB");
}

} // namespace wavelorn
