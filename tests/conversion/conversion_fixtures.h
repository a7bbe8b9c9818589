// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/task_builder.h"
#include "profiles/catalogue.h"
#include "support/temp_folder.h"

#include <QStringList>

namespace convtest {

// Answers every convertAgain question with `again` (yes by default) and counts the questions in
// `asked`. Warnings are collected in order instead of being shown, so tests can check them
// afterwards.
struct RecordingQuestions : wavelorn::ConversionQuestions {
    bool again = true;
    int asked = 0;
    QStringList warnings;
    bool convertAgain() override
    {
        ++asked;
        return again;
    }
    void warn(const QString& message) override { warnings << message; }
};

// Profile 0: audio formats (0 MP3, 1 FLAC without a bit rate, 2 M4A, 3 OGG Vorbis). Profile 1: video formats
// (0 MP4 at 29.97 fps, 1 AVI DivX at 12.5 fps, 2 MKV).
inline wavelorn::Catalogue testCatalogue()
{
    using wavelorn::Format;
    // All audio formats share 2 channels at 44100 Hz. An empty rate string, as given for FLAC,
    // leaves AudioBitRate empty.
    auto audio = [](const char* ext, const char* codec, const char* rate) {
        Format f;
        f.FormatExt = QString::fromLatin1(ext);
        f.IsAudioFormat = QStringLiteral("1");
        f.Title = QStringLiteral("Audio ") + QString::fromLatin1(ext);
        f.AudioCodecName = QString::fromLatin1(codec);
        f.Channel = QStringLiteral("2");
        f.SampleRate = QStringLiteral("44100");
        f.AudioBitRate = QString::fromLatin1(rate);
        return f;
    };
    // All video formats use AAC audio at 128000 and are 320x240 at a video bit rate of 1000000.
    // Only extension, title, codec and frame rate differ.
    auto video = [](const char* ext, const char* title, const char* codec, const char* fps) {
        Format f;
        f.FormatExt = QString::fromLatin1(ext);
        f.IsAudioFormat = QStringLiteral("0");
        f.Title = QString::fromLatin1(title);
        f.AudioCodecName = QStringLiteral("aac");
        f.Channel = QStringLiteral("2");
        f.SampleRate = QStringLiteral("44100");
        f.AudioBitRate = QStringLiteral("128000");
        f.VideoCodecName = QString::fromLatin1(codec);
        // The frame rate is written in thousandths, as the comment above lists it: 29970 for 29.97
        // fps and 12500 for 12.5 fps.
        f.FrameRate = QString::fromLatin1(fps);
        f.VideoBitRate = QStringLiteral("1000000");
        f.Width = QStringLiteral("320");
        f.Height = QStringLiteral("240");
        return f;
    };
    wavelorn::Catalogue c;
    wavelorn::Profile a;
    a.Formats = {audio(".mp3", "libmp3lame", "192000"), audio(".flac", "flac", ""),
                 audio(".m4a", "aac", "128000"), audio(".ogg", "libvorbis", "128000")};
    wavelorn::Profile v;
    v.Formats = {video(".mp4", "MP4 H.264", "libx264", "29970"),
                 video(".avi", "AVI - DivX compatible", "mpeg4", "12500"),
                 video(".mkv", "MKV", "libx264", "25000")};
    c.Profiles = {a, v};
    // Called after the profiles are in place. formatAt depends on identically built catalogues
    // receiving the same identities.
    c.identifyFormats();
    return c;
}

// The identity of a format of testCatalogue(): every such catalogue gives its formats the same ones.
inline wavelorn::FormatId formatAt(int profile, int format)
{
    // Builds a whole new catalogue on each call. Its identity can stand for a format of another
    // testCatalogue() only because the identities match between them.
    return testCatalogue().idAt(profile, format);
}

inline wavelorn::MediaFile& addItem(wavelorn::MediaListState& list, const QString& source, int profile,
                                    int format, bool audioOnly = true)
{
    wavelorn::MediaFile& item = list.append();
    item.Source = source;
    // SourceTitleExt is the last path segment, e.g. /tmp/x/a.wav gives a.wav. DestinationTitle
    // drops the last extension only, so song.live.mp3 gives song.live.
    item.SourceTitleExt = source.section(QLatin1Char('/'), -1);
    item.DestinationTitle = item.SourceTitleExt.section(QLatin1Char('.'), 0, -2);
    item.Checked = true;
    item.OutputFormat = formatAt(profile, format);
    item.isSourceAudioFormat = audioOnly;
    // Audio-only items get no picture size. Others get 320x240, the same size as the catalogue's
    // video formats.
    item.SourceWidth = audioOnly ? 0 : 320;
    item.SourceHeight = audioOnly ? 0 : 240;
    // Audio-only sources list track #0 and others track #1, each followed by a "Disable audio"
    // entry.
    item.AudioTracks = {QStringLiteral("Audio Track #%1").arg(audioOnly ? 0 : 1),
                        QStringLiteral("Disable audio")};
    item.Subtitles = {QStringLiteral("Not available")};
    // A window of 1000000, one second in the tests' units, so the item has a length. Request::add
    // replaces it with the whole source.
    item.Trim.TimeEnd = item.Trim.TrimmedLength = 1000000;
    return item;
}

} // namespace convtest
