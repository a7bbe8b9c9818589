#pragma once

// The catalogue of output presets: profiles (groups) holding formats, the profile icons, the
// current format and the add-files filter. Owned by the main window and used on the user-interface
// thread only. It reads nothing from the settings store and reports nothing by itself: callers pass
// the remembered indices in and turn each failed stage into an error report.

#include "profiles/format.h"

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

// The outcome of one loading or saving stage. On failure, `message` (already translated) and
// `mark` are what the caller hands to the error reporter; `detail` names the file and the fault.
struct StageResult {
    bool ok = true;
    QString message;
    QString mark;
    QString detail;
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
    int profileIndex = -1;
    int formatIndex = -1;
};

class Catalogue {
public:
    QList<Profile> Profiles;
    QList<Format> AllFormats;
    QList<ProfileIcon> ProfileIcons;
    int CurrentProfileIndex = 0;
    int CurrentFormatIndex = 0;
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
    // the failed stages are returned in order, for the caller to report.
    QList<StageResult> load(const QString& profilesFolder, const QString& appDataFolder,
                            const CatalogueSettings& settings, const Translator& tr);

    // The four stages on their own. loadProfiles always ends by appending the custom profiles group.
    StageResult loadProfiles(const QString& path, const Translator& tr);
    StageResult loadFormats(const QString& path, const Translator& tr);
    StageResult loadCustomProfiles(const QString& path, const Translator& tr);
    StageResult distributeFormats(const CatalogueSettings& settings, const Translator& tr);

    // Rewrites the custom profiles file from the custom profiles group; writes nothing when the
    // folder does not exist. A failure leaves the previous file whole.
    StageResult saveCustomProfiles(const QString& appDataFolder, const Translator& tr) const;

    // Index of the icon whose ID equals `id` ignoring case, or -1.
    int findIcon(const QString& id) const;
    // The icon for `id`, or the first icon when none matches; null with no icons at all.
    QImage iconOrFirst(const QString& id) const;

    // The format at the pair of indices, or null when the pair points at none.
    const Format* format(int profileIndex, int formatIndex) const;
    Format* format(int profileIndex, int formatIndex);
    // The pair of indices of the format that `text` names: "P/F" (a profile and a format index) or a
    // format's exact title, the first in the catalogue's order. Nothing when no format answers.
    std::optional<std::pair<int, int>> findFormat(const QString& text) const;
    const Format* currentFormat() const { return format(CurrentProfileIndex, CurrentFormatIndex); }
    Format* currentFormat() { return format(CurrentProfileIndex, CurrentFormatIndex); }

    ProfileFieldView profileField() const;

    // A title the custom profiles file can hold: no double quote, no line break, no equals sign at
    // its end. Returns the translated message to show when it cannot, or an empty text.
    static QString titleProblem(const QString& title, const Translator& tr);

    // "Save profile as..." after the title was asked: an empty title cancels, an unusable one is
    // refused with a message; otherwise a copy of the current format joins the custom profiles
    // group under that title and becomes the current format. The caller records the new pair as
    // the remembered one, clears the last-edited pair, points the selected item at it and saves.
    SaveAsResult saveProfileAs(const QString& title, const Translator& tr);

    // Removes format `index` of the custom profiles group and moves the current format the way a
    // media item's pair moves (see remapAfterCustomRemoval). Returns false for a bad index.
    bool removeCustomFormat(int index);

    // How a (profile, format) pair follows the removal of custom format `removedIndex`: the removed
    // one becomes (0, 0), later ones of the group move one place up, others stay.
    static void remapAfterCustomRemoval(int customProfilesIndex, int removedIndex, int& profileIndex,
                                        int& formatIndex);

    // The last-edited pair as the settings may store it: a profile index beyond the catalogue
    // becomes -1, and a format index beyond its profile's formats becomes -1.
    void clampLastEdited(int& profileIndex, int& formatIndex) const;

    // The add-files dialog's filter: display texts and pattern lists separated by "|".
    static QString buildOpenFileFilter(const Translator& tr);
    // The same filter as Qt's file dialogs take it: "Text (*.a *.b)" per entry.
    static QStringList qtNameFilters(const QString& openFileFilter);
};

} // namespace wavelorn
