// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue of output presets: profiles (groups) holding formats, the profile icons, the
// current format and the add-files filter. Owned by the main window and used on the user-interface
// thread only. It reports nothing by itself: callers turn each failed stage into an error report.
// It alone keeps the current format and what the settings remember of it: callers pass the stored
// pair of indices in when it loads and take storedCurrent() back when they write the settings.

#include "profiles/format.h"
#include "support/result.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace wavelorn {

// A picture for the chooser and the profile field; ID is the file name without ".png".
struct ProfileIcon {
    QString ID;
    QImage Picture;
};

// The parameters of the last-edited format that survive a restart, as the settings hold them.
struct LastEditedParameters {
    QString VideoCodecName;
    QString VideoBitRate;
    QString FrameRate;
    QString Width;
    QString Height;
    QString AudioCodecName;
    QString AudioBitRate;
    QString SampleRate;
    QString Channel;

    static LastEditedParameters of(const Format& format);
    void applyTo(Format& format) const;
};

// What the catalogue takes from the settings while it loads.
struct CatalogueSettings {
    int language = 0;
    int recentProfileIndex = 4;
    int recentFormatIndex = 2;
    int lastEditedProfileIndex = -1;
    int lastEditedFormatIndex = -1;
    LastEditedParameters lastEdited;
};

// What the main window's profile field shows for the current format. The pictures are null when
// there is nothing to show.
struct ProfileFieldView {
    QString title;
    QImage profileIcon;
    QImage formatIcon;
};

struct SaveAsResult {
    enum Outcome { Cancelled, Refused, Saved };
    Outcome outcome = Cancelled;
    QString message; // translated, for Refused
    FormatId id;     // the new format, for Saved
};

// Where a format sits: its profile's index and its own within the profile.
struct FormatPlace {
    int profileIndex = 0;
    int formatIndex = 0;

    friend bool operator==(const FormatPlace&, const FormatPlace&) = default;
};

class Catalogue {
public:
    QList<Profile> Profiles;
    QList<Format> AllFormats;
    QList<ProfileIcon> ProfileIcons;
    int CustomProfilesIndex = -1;
    int ChooserHeight = 0;
    int ChooserItemHeight = 0;
    QString OpenFileFilter;

    static QString profilesFilePath(const QString& profilesFolder, int language);
    static QString formatsFilePath(const QString& profilesFolder, int language);
    static QString customProfilesFilePath(const QString& appDataFolder);

    // Loads every "*.png" of the folder's "Icons" subfolder, in name order; files that are not
    // readable pictures are left out.
    void loadIcons(const QString& profilesFolder);

    // The whole start-up load: the add-files filter, the profiles file, the formats file, the
    // custom profiles file and the distribution. Every stage runs whatever the earlier ones gave;
    // the failed stages are returned in order, for the caller to report. A stage's failure holds its
    // translated message and mark, and in its detail the file and the fault.
    QList<Failure> load(const QString& profilesFolder, const QString& appDataFolder,
                        const CatalogueSettings& settings, const Translator& tr);

    // The four stages on their own. loadProfiles always ends by appending the custom profiles group;
    // distributeFormats gives the formats their identities and makes the remembered pair current.
    Status loadProfiles(const QString& path, const Translator& tr);
    Status loadFormats(const QString& path, const Translator& tr);
    Status loadCustomProfiles(const QString& path, const Translator& tr);
    Status distributeFormats(const CatalogueSettings& settings, const Translator& tr);

    // Rewrites the custom profiles file from the custom profiles group; writes nothing when the
    // folder does not exist. A failure leaves the previous file whole.
    Status saveCustomProfiles(const QString& appDataFolder, const Translator& tr) const;

    // Index of the icon whose ID equals `id` ignoring case, or -1.
    int findIcon(const QString& id) const;
    // The icon for `id`, or the first icon when none matches; null with no icons at all.
    QImage iconOrFirst(const QString& id) const;

    // Gives every format of Profiles that has none yet, or shares one with a format before it, an
    // identity of its own, and makes the first format current when none is. Loading and Save As do it
    // themselves; whoever fills Profiles by hand calls it before handing identities out.
    void identifyFormats();

    // The format an identity names, or null when the catalogue no longer holds it (or never did).
    const Format* find(FormatId id) const;
    Format* find(FormatId id);
    // Where that format sits now, or nothing.
    std::optional<FormatPlace> place(FormatId id) const;
    // The format a media item holding `id` converts to: its own, or the catalogue's first format when
    // its own was removed. The default identity, as a new item holds it, means the first format too.
    const Format* formatFor(FormatId id) const;
    FormatId resolve(FormatId id) const;

    // The format at the pair of indices, or null when the pair points at none.
    const Format* format(int profileIndex, int formatIndex) const;
    Format* format(int profileIndex, int formatIndex);
    // The identity of the format at the pair of indices; the default identity when there is none.
    FormatId idAt(int profileIndex, int formatIndex) const;
    // The format that `text` names: "P/F" (a profile and a format index) or a format's exact title,
    // the first in the catalogue's order. The default identity when no format answers.
    FormatId findFormat(const QString& text) const;

    // The current format: the one new items get and the chooser and the settings window open on.
    FormatId current() const { return m_current; }
    const Format* currentFormat() const { return find(m_current); }
    Format* currentFormat() { return find(m_current); }
    // Makes a format the catalogue holds current; any other identity changes nothing and gives false.
    bool setCurrent(FormatId id);
    // The current format as the settings remember it under "recentprofileind" and "recentformatind":
    // where it sits, or (0, 0) when nothing is current, as the first format.
    FormatPlace storedCurrent() const;

    ProfileFieldView profileField() const;

    // A title the custom profiles file can hold: no double quote, no line break, no equals sign at
    // its end. Fails with the translated message to show when it cannot.
    static Status checkTitle(const QString& title, const Translator& tr);

    // "Save profile as..." after the title was asked: an empty title cancels, an unusable one is
    // refused with a message; otherwise a copy of the current format joins the custom profiles
    // group under that title and becomes the current format. The caller clears the last-edited
    // pair, points the selected item at the new format and saves.
    SaveAsResult saveProfileAs(const QString& title, const Translator& tr);

    // Removes a format of the custom profiles group. The other formats keep their identities, so
    // nothing that holds one needs to follow; when the removed format was current, the first format
    // becomes current, as items that held it now convert to. False when `id` names no custom format.
    bool removeCustomFormat(FormatId id);

    // The last-edited pair as the settings may store it: a profile index beyond the catalogue
    // becomes -1, and a format index beyond its profile's formats becomes -1.
    void clampLastEdited(int& profileIndex, int& formatIndex) const;

    // The add-files dialog's filter: display texts and pattern lists separated by "|".
    static QString buildOpenFileFilter(const Translator& tr);
    // The same filter as Qt's file dialogs take it: "Text (*.a *.b)" per entry.
    static QStringList qtNameFilters(const QString& openFileFilter);

private:
    FormatId m_current;
    // The last identity given; never given again, so a removed format's identity names nothing.
    int m_lastId = 0;
};

} // namespace wavelorn
