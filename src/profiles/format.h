#pragma once

#include <QString>
#include <QList>

namespace wavelorn {

// One output preset of the catalogue: the current choice of every output parameter and the
// lists the user may choose from. Every field but AreSettingsChanged is text, as the catalogue
// files and the custom profiles file carry them.
struct Format {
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

    // A copy for another profile: every text field, never the edited mark.
    Format copy() const
    {
        Format f = *this;
        f.AreSettingsChanged = false;
        return f;
    }
};

// One group of formats in the chooser.
struct Profile {
    QString Title;
    QString ID;
    QString Icon;
    QList<Format> Formats;
};

} // namespace wavelorn
