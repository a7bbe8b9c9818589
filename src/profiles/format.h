// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "profiles/format_id.h"

namespace wavelorn {

// The caller's translation of a fixed English text into the interface language. An empty
// translator leaves texts as they are.
using Translator = std::function<QString(const QString&)>;

inline QString translated(const Translator& tr, const QString& text)
{
    return tr ? tr(text) : text;
}

// A format's sample rate or channel value that stands for the source's own ("Original" in the value
// lists): empty, as formats that leave the option out have always stored it, so that a stored value
// means what it meant.
bool isOriginalValue(const QString& value);

// One output preset of the catalogue: the current choice of every output parameter and the
// lists the user may choose from. Every field but AreSettingsChanged is text, as the catalogue
// files and the custom profiles file carry them.
struct Format {
    // Given by the catalogue that holds the format; the default one until then.
    FormatId Id;
    bool AreSettingsChanged = false;
    QString FormatExt;
    QString IsAudioFormat;
    QString Icon;
    QString Category;
    QString Title;
    QString Description;
    QString Resolutions;
    QString FrameRates;
    QString VideoBitRates;
    QString AudioBitRates;
    QString SampleRates;
    QString Channels;
    QString VideoCodecs;
    QString AudioCodecs;
    QString VideoCodecName;
    QString Width;
    QString Height;
    QString KeepOriFrameRate;
    QString FrameRate;
    QString VideoBitRate;
    QString AudioCodecName;
    QString SampleRate;
    QString AudioBitRate;
    QString Channel;
    QString ExtraParam;

    // A copy for another profile: every text field, never the edited mark nor the identity, since the
    // copy is a format of its own.
    Format copy() const
    {
        Format f = *this;
        f.Id = FormatId();
        f.AreSettingsChanged = false;
        return f;
    }

    // "1" marks an audio-only output; anything else (including a text that is no number) is not.
    bool isAudio() const;
    // Video of the mpeg4 encoder in an AVI file is written with the DivX four-character code, which the
    // players of such files look for; a format whose extra parameters name a code of their own (as
    // an Xvid format does) keeps it. Read from the codec and the file type, never from the title,
    // which is translated and which the user may edit.
    bool isDivX() const;

    friend bool operator==(const Format&, const Format&) = default;
};

// One group of formats in the chooser.
struct Profile {
    QString Title;
    QString ID;
    QString Icon;
    QList<Format> Formats;

    friend bool operator==(const Profile&, const Profile&) = default;
};

} // namespace wavelorn
