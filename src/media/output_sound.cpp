// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output_sound.h"

#include "engine/options/sound_fit.h"

namespace wavelorn {

namespace {

// Trimmed text as an int, or 0 when it is not one: " 48000 " gives 48000, "abc" gives 0.
int numberOf(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The option value of one parameter: the format's own, or the resolved number where the input's differs.
QString optionValue(const QString& stored, int resolved, int input)
{
    // An explicit value is written exactly as stored, untrimmed.
    if (!isOriginalValue(stored))
        return stored;
    // For "Original", the option is left empty unless the resolved value is known and differs from
    // the input's. For example, resolved 48000 with input 44100 writes "48000".
    return resolved > 0 && resolved != input ? QString::number(resolved) : QString();
}

} // namespace

OutputSound resolveOutputSound(const Format& format, const SourceSound& source)
{
    // With the input the same as the source, an "Original" option appears only where the encoder's
    // fit changed the source's value.
    return resolveOutputSound(format, source, source);
}

OutputSound resolveOutputSound(const Format& format, const SourceSound& source, const SourceSound& input)
{
    const std::string encoder = format.AudioCodecName.trimmed().toStdString();
    const engine::options::SoundFit fit =
        engine::options::fitSound(encoder, {source.SampleRate, source.Channels, source.Bits});
    OutputSound out;
    // An explicit value that is not a number gives 0 here; Bits always comes from the encoder's
    // fit.
    out.SampleRate = isOriginalValue(format.SampleRate) ? fit.shape.sampleRate : numberOf(format.SampleRate);
    out.Channels = isOriginalValue(format.Channel) ? fit.shape.channels : numberOf(format.Channel);
    out.Bits = fit.shape.bits;
    out.Lossless = engine::options::isLosslessEncoder(encoder);
    out.Uncompressed = engine::options::isPcmEncoder(encoder);
    out.ChannelsOption = optionValue(format.Channel, out.Channels, input.Channels);
    out.SampleRateOption = optionValue(format.SampleRate, out.SampleRate, input.SampleRate);
    out.SampleFormatOption = QString::fromStdString(fit.sampleFormat);
    return out;
}

} // namespace wavelorn
