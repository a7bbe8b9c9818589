// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/library_options.h"
#include "conversion/loudness_options.h"
#include "profiles/format.h"
#include "support/web_links.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace wavelorn {

// Where the settings live. The program stores them in an INI file; tests use the in-memory form.
class SettingsStorage {
public:
    virtual ~SettingsStorage() = default;
    // False when there is nothing readable: every default then stays.
    virtual bool openForRead() = 0;
    virtual bool openForWrite() = 0;
    // The stored value, or nothing when the name is absent.
    virtual std::optional<QVariant> value(const QString& name) const = 0;
    virtual void setValue(const QString& name, const QVariant& value) = 0;
    // Makes the written values durable; false when that failed.
    virtual bool close() = 0;
};

// The INI file of platform.md: one section, decimal integers, flags as 0 and 1.
class IniSettingsStorage : public SettingsStorage {
public:
    // Files bigger than this are not settings and are set aside rather than read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    explicit IniSettingsStorage(QString path);
    ~IniSettingsStorage() override;

    bool openForRead() override;
    bool openForWrite() override;
    std::optional<QVariant> value(const QString& name) const override;
    void setValue(const QString& name, const QVariant& value) override;
    bool close() override;

    const QString& path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QSettings> m_settings;
};

class MemorySettingsStorage : public SettingsStorage {
public:
    bool openForRead() override { return m_readable; }
    bool openForWrite() override { return m_writable; }
    std::optional<QVariant> value(const QString& name) const override;
    void setValue(const QString& name, const QVariant& value) override;
    bool close() override { return !m_failClose; }

    QMap<QString, QVariant> values;
    bool m_readable = true;
    bool m_writable = true;
    bool m_failClose = false;
};

// The user's settings in memory: read once at start-up, written back as a whole at exit.
struct Settings {
    int userid = 0;
    QString OutputPath;
    QString OpenVideoDialogPath;
    int autoupdateyear = 0;
    int autoupdatemonth = 0;
    int autoupdateday = 0;
    bool DonateDialogEnabled = true;
    QString ScreenShotsPath;
    int recentformatind = 2;
    int recentprofileind = 4;
    int language = 0;
    bool UseAllCPUs = true;
    int CustomCPUNumber = 1;
    QString TempFilesFolder;
    int lasteditedformatind = -1;
    int lasteditedprofileind = -1;
    // Outputs of items added with a folder go into the same subfolders below the output folder.
    bool KeepFolderStructure = false;
    // Output names from tags ("{artist}/{album}/{track:02} - {title}"); empty: the items' titles.
    QString OutputNamePattern;
    // Leave out items whose output already exists and is newer than their source.
    bool SkipExistingOutputs = false;
    // Outputs take their source's modification time, so a library's dates survive its conversion.
    bool KeepFileDates = false;
    // Add Folder keeps the output folder a converted copy of the folder: the tree kept, unchanged songs
    // left alone and the outputs of removed songs removed (to the trash, or deleted with MirrorDeletes).
    bool Mirror = false;
    bool MirrorDeletes = false;
    // The start-up update check; a distribution's package, updated by its package manager, turns
    // it off. Check for Updates still asks when chosen.
    bool CheckForUpdates = true;
    // Encode one long sound on every core when nothing else is waiting (audio outputs only).
    bool SplitLongAudio = true;
    // Album images beside a cue sheet (or holding one) load as one item per track.
    bool SplitCueImages = true;
    // Written back only where they differ from the defaults, so that a later version's defaults
    // reach users who never changed them.
    WebAddresses web;

    // The parameters of the last-edited format, as read; applied when the catalogue is distributed.
    struct LastEdited {
        std::optional<QString> videocodecname, videobitrate, framerate, videowidth, videoheight,
            audiocodecname, audiobitrate, samplerate, channels;
    } lastEdited;

    // ReplayGain tags and loudness normalisation of conversions ("ReplayGainMode" 0 off, 1 track,
    // 2 album; "NormalizeLoudness"; "NormalizeTarget" in whole LUFS). Values out of range read as absent.
    LoudnessOptions loudness;

    // What runs write besides their songs ("CopyExtras", "ExtrasPatterns" as "cover.*, *.pdf",
    // "WriteCover", "CoverSize" in pixels, 0 for any; "LossySources" 0 convert, 1 copy, 2 skip;
    // "Playlists" 0 none, 1 per folder, 2 per run). Values out of range read as absent.
    LibraryOptions library;

    // Set when the add-files dialog returned files during this run: the folder of the first file.
    std::optional<QString> addFilesDialogFolder;
};

// Reads each value that exists and has the right type; everything else keeps its default.
void LoadSettings(SettingsStorage& storage, Settings& settings);

struct SaveSettingsHooks {
    // Rewrites the custom profiles file; runs last, whatever happened before.
    std::function<void()> writeCustomProfiles;
    // Reports a failure to write the settings.
    std::function<void(const QString& message, const QString& mark)> reportError;
};

// Writes every setting, checking the last-edited pair against the catalogue first, then the
// custom profiles file.
void SaveSettings(SettingsStorage& storage, Settings& settings, const QList<Profile>& profiles,
                  const SaveSettingsHooks& hooks);

} // namespace wavelorn
