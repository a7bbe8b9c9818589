// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the catalogue's readers: the same bytes as a profiles file, a formats file,
// a custom profiles file and as value lists and picture sizes.

#include "profiles/catalogue_files.h"
#include "profiles/parameters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace wavelorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = decodeUtf8(bytes);

    ProfilesFileContent profiles;
    (void)parseProfilesText(text, profiles);
    const QList<Format> custom = parseCustomProfilesText(text);
    const QList<Format> formats = formatsFromLines(splitLines(decodeUtf8(scrambleBytes(bytes))));

    // Any row the reader gives must survive the writer and the reader again (only the category is
    // always written as "-1"), unless a value ends in "=", which titles are refused for.
    for (const Format& f : custom) {
        const QString* fields[] = {
            &f.Title,          &f.Description,    &f.Icon,        &f.FormatExt,        &f.IsAudioFormat,
            &f.VideoCodecName, &f.Width,          &f.Height,      &f.KeepOriFrameRate, &f.FrameRate,
            &f.VideoBitRate,   &f.AudioCodecName, &f.SampleRate,  &f.Channel,          &f.AudioBitRate,
            &f.ExtraParam,     &f.VideoCodecs,    &f.Resolutions, &f.FrameRates,       &f.VideoBitRates,
            &f.AudioCodecs,    &f.SampleRates,    &f.Channels,    &f.AudioBitRates};
        if (std::any_of(std::begin(fields), std::end(fields),
                        [](const QString* v) { return v->endsWith(u'='); }))
            continue;
        Format expected = f;
        expected.Category = QStringLiteral("-1");
        if (parseFormatRow(customProfileRow(f)) != expected)
            __builtin_trap();
    }
    for (const QString& line : splitLines(text)) {
        const ValueList list = splitValueList(line);
        if (list.labels.isEmpty())
            __builtin_trap();
        widthOfSize(line);
        heightOfSize(line);
    }
    return int(formats.size() & 0);
}
