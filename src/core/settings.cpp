// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"

#include "conversion/library_extras.h"

#include "support/translation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <cmath>

namespace wavelorn {

namespace {

// An absent name gives nothing. A stored integer is taken as it is. Any other value is read as
// text, trimmed, and parsed as a decimal number: " 12 " gives 12, while "12a" gives nothing and
// the caller's default stays.
std::optional<int> readInt(const SettingsStorage& s, const QString& name)
{
    const auto v = s.value(name);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::Int)
        return v->toInt();
    bool ok = false;
    const int n = v->toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// A true boolean value is taken as it is. Otherwise the value goes through readInt and any
// non-zero number counts as set, so "2" reads as true. Text that is not a number, such as "yes",
// reads as absent.
std::optional<bool> readFlag(const SettingsStorage& s, const QString& name)
{
    if (const auto v = s.value(name); v && v->typeId() == QMetaType::Bool)
        return v->toBool();
    const auto n = readInt(s, name);
    return n ? std::optional<bool>(*n != 0) : std::nullopt;
}

// A value that cannot become text reads as absent, so the field keeps its default.
std::optional<QString> readText(const SettingsStorage& s, const QString& name)
{
    const auto v = s.value(name);
    if (!v)
        return std::nullopt;
    // An unquoted comma makes the INI reader return a list; the text is what the user wrote.
    if (v->typeId() == QMetaType::QStringList)
        return v->toStringList().join(QLatin1Char(','));
    if (!v->canConvert<QString>())
        return std::nullopt;
    return v->toString();
}

// The target is assigned only when the reader returns a value. A missing or malformed entry
// therefore leaves whatever the caller put there before.
template <typename T, typename Reader>
void readInto(const SettingsStorage& s, const char* name, T& target, Reader reader)
{
    if (auto v = reader(s, QString::fromLatin1(name)))
        target = *v;
}

// These nine names share their order with lastEditedFields and formatField. The loops over nine in
// LoadSettings and SaveSettings pair index i across all three, so adding or moving a name means
// changing all three lists together.
const char* const kLastEditedNames[] = {"videocodecname", "videobitrate", "framerate",
                                        "videowidth",     "videoheight",  "audiocodecname",
                                        "audiobitrate",   "samplerate",   "channels"};

// The index is not checked; callers pass only 0 to 8.
std::optional<QString>* lastEditedFields(Settings::LastEdited& l, int i)
{
    std::optional<QString>* fields[] = {&l.videocodecname, &l.videobitrate, &l.framerate,
                                        &l.videowidth,     &l.videoheight,  &l.audiocodecname,
                                        &l.audiobitrate,   &l.samplerate,   &l.channels};
    return fields[i];
}

// The address settings by name, in the order they are read and written.
struct AddressField {
    const char* name;
    QString WebAddresses::*field;
};
const AddressField kAddressFields[] = {
    {"HomePageAddress", &WebAddresses::HomePageAddress},
    {"SupportPageAddress", &WebAddresses::SupportPageAddress},
    {"GuideAddress", &WebAddresses::GuideAddress},
    {"SupportAddress", &WebAddresses::SupportAddress},
    {"FacebookShareAddress", &WebAddresses::FacebookShareAddress},
    {"TwitterShareAddress", &WebAddresses::TwitterShareAddress},
    {"ShopPageAddress", &WebAddresses::ShopPageAddress},
    {"UpdateInfoAddress", &WebAddresses::UpdateInfoAddress},
};

// The fields follow kLastEditedNames, so SaveSettings writes field i of the format under name i.
// Index 0 is VideoCodecName under "videocodecname", and index 8 is Channel under "channels".
QString formatField(const Format& f, int i)
{
    const QString* fields[] = {&f.VideoCodecName, &f.VideoBitRate, &f.FrameRate,  &f.Width,  &f.Height,
                               &f.AudioCodecName, &f.AudioBitRate, &f.SampleRate, &f.Channel};
    return *fields[i];
}

} // namespace

IniSettingsStorage::IniSettingsStorage(QString path) : m_path(std::move(path)) {}

IniSettingsStorage::~IniSettingsStorage() = default;

// A path that is not a regular file, or that is larger than MaxFileSize, gives false before
// QSettings ever touches it. A parse status other than NoError also gives false. Either way
// LoadSettings reads nothing, and every default stays.
bool IniSettingsStorage::openForRead()
{
    const QFileInfo info(m_path);
    if (!info.isFile() || info.size() > MaxFileSize)
        return false;
    m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    return m_settings->status() == QSettings::NoError;
}

// The parent folder is created first, so a first save into a new folder can succeed.
bool IniSettingsStorage::openForWrite()
{
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    if (info.exists()) {
        // A file the reader could not use would make the writer refuse too; keep it for the user
        // under another name and start a clean one.
        bool unusable = !info.isFile() || info.size() > MaxFileSize;
        if (!unusable) {
            QSettings probe(m_path, QSettings::IniFormat);
            unusable = probe.status() == QSettings::FormatError;
        }
        // The rejected file is renamed to its own path plus ".unreadable-" and the current date
        // and time, down to the second. If that rename fails, the method returns false before
        // anything is written.
        if (unusable) {
            const QString aside = m_path + QStringLiteral(".unreadable-") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            if (!QFile::rename(m_path, aside))
                return false;
        }
    }
    m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    return m_settings->isWritable();
}

// The contains check turns an absent name into nothing rather than an invalid QVariant. Before any
// open, every name reads as absent.
std::optional<QVariant> IniSettingsStorage::value(const QString& name) const
{
    if (!m_settings || !m_settings->contains(name))
        return std::nullopt;
    return m_settings->value(name);
}

// Writes made while no file is open are dropped.
void IniSettingsStorage::setValue(const QString& name, const QVariant& value)
{
    if (m_settings)
        m_settings->setValue(name, value);
}

// The status is checked after sync, so it reflects the flush to disk. Resetting the object means
// later value calls read as absent until the storage is opened again.
bool IniSettingsStorage::close()
{
    if (!m_settings)
        return false;
    m_settings->sync();
    const bool ok = m_settings->status() == QSettings::NoError;
    m_settings.reset();
    return ok;
}

std::optional<QVariant> MemorySettingsStorage::value(const QString& name) const
{
    const auto it = values.constFind(name);
    if (it == values.constEnd())
        return std::nullopt;
    return it.value();
}

// Writing a name that already exists replaces its value.
void MemorySettingsStorage::setValue(const QString& name, const QVariant& value)
{
    values.insert(name, value);
}

// If opening fails, the function returns at once and the whole Settings object keeps its defaults.
void LoadSettings(SettingsStorage& storage, Settings& s)
{
    if (!storage.openForRead())
        return;
    readInto(storage, "userid", s.userid, readInt);
    readInto(storage, "OutputPath", s.OutputPath, readText);
    readInto(storage, "OpenVideoDialogPath", s.OpenVideoDialogPath, readText);
    readInto(storage, "autoupdateyear", s.autoupdateyear, readInt);
    readInto(storage, "autoupdatemonth", s.autoupdatemonth, readInt);
    readInto(storage, "autoupdateday", s.autoupdateday, readInt);
    readInto(storage, "DonateDialogEnabled", s.DonateDialogEnabled, readFlag);
    readInto(storage, "ScreenShotsPath", s.ScreenShotsPath, readText);
    readInto(storage, "recentformatind", s.recentformatind, readInt);
    readInto(storage, "recentprofileind", s.recentprofileind, readInt);
    readInto(storage, "language", s.language, readInt);
    readInto(storage, "UseAllCPUs", s.UseAllCPUs, readFlag);
    readInto(storage, "CustomCPUNumber", s.CustomCPUNumber, readInt);
    readInto(storage, "TempFilesFolder", s.TempFilesFolder, readText);
    readInto(storage, "lasteditedformatind", s.lasteditedformatind, readInt);
    readInto(storage, "lasteditedprofileind", s.lasteditedprofileind, readInt);
    readInto(storage, "KeepFolderStructure", s.KeepFolderStructure, readFlag);
    readInto(storage, "OutputNamePattern", s.OutputNamePattern, readText);
    readInto(storage, "SkipExistingOutputs", s.SkipExistingOutputs, readFlag);
    readInto(storage, "KeepFileDates", s.KeepFileDates, readFlag);
    readInto(storage, "Mirror", s.Mirror, readFlag);
    readInto(storage, "MirrorDeletes", s.MirrorDeletes, readFlag);
    readInto(storage, "SplitLongAudio", s.SplitLongAudio, readFlag);
    readInto(storage, "SplitCueImages", s.SplitCueImages, readFlag);
    // Only the parameters present in the file are set. The others stay empty optionals, so a later
    // step can tell "not stored" apart from an empty string.
    for (int i = 0; i < 9; ++i) {
        if (auto v = readText(storage, QString::fromLatin1(kLastEditedNames[i])))
            *lastEditedFields(s.lastEdited, i) = *v;
    }
    // Only 0, 1 and 2 are accepted. A stored 3 or -1 leaves the default mode.
    if (auto v = readInt(storage, QStringLiteral("ReplayGainMode")); v && *v >= 0 && *v <= 2)
        s.loudness.replayGain = static_cast<ReplayGainMode>(*v);
    readInto(storage, "NormalizeLoudness", s.loudness.normalize, readFlag);
    readInto(storage, "CheckForUpdates", s.CheckForUpdates, readFlag);
    readInto(storage, "CopyExtras", s.library.copyExtras, readFlag);
    // A list with no pattern would copy nothing while the setting says to copy: the defaults stand.
    if (auto v = readText(storage, QStringLiteral("ExtrasPatterns")); v && !parseExtrasPatterns(*v).isEmpty())
        s.library.extrasPatterns = parseExtrasPatterns(*v);
    readInto(storage, "WriteCover", s.library.writeCover, readFlag);
    // Zero means any size. Other sizes must lie within the minimum and maximum cover sizes, or the
    // default stays.
    if (auto v = readInt(storage, QStringLiteral("CoverSize"));
        v && (*v == 0 || (*v >= kMinCoverSize && *v <= kMaxCoverSize)))
        s.library.coverSize = *v;
    if (auto v = readInt(storage, QStringLiteral("LossySources")); v && *v >= 0 && *v <= 2)
        s.library.lossySources = static_cast<LossySourceMode>(*v);
    if (auto v = readInt(storage, QStringLiteral("Playlists")); v && *v >= 0 && *v <= 2)
        s.library.playlists = static_cast<PlaylistMode>(*v);
    // The stored value is a whole number; one outside the LUFS range leaves the default target.
    if (auto v = readInt(storage, QStringLiteral("NormalizeTarget"));
        v && *v >= kMinNormalizeLufs && *v <= kMaxNormalizeLufs)
        s.loudness.normalizeLufs = *v;
    // An empty address would open nothing; it keeps the default.
    for (const AddressField& a : kAddressFields) {
        // Addresses are stored trimmed. One that is empty after trimming leaves the default
        // address in place.
        if (auto v = readText(storage, QString::fromLatin1(a.name)); v && !v->trimmed().isEmpty())
            s.web.*a.field = v->trimmed();
    }
    // The result of close is ignored here, because nothing was written during the read.
    storage.close();
}

// A userid of 0 means none has been assigned yet. A random one is drawn from 0 to 9,999,999 before
// the file is opened, so the id is set in memory even if the write fails.
void SaveSettings(SettingsStorage& storage, Settings& s, const QList<Profile>& profiles,
                  const SaveSettingsHooks& hooks)
{
    if (s.userid == 0)
        s.userid = static_cast<int>(QRandomGenerator::global()->bounded(10000000u));

    // If opening fails, every write is skipped, the error is reported, and the custom profiles
    // file is still written.
    bool ok = storage.openForWrite();
    if (ok) {
        storage.setValue(QStringLiteral("userid"), s.userid);
        storage.setValue(QStringLiteral("OutputPath"), s.OutputPath);
        // The add-files folder is copied into OpenVideoDialogPath only when the dialog returned
        // files during this run. Otherwise the key is not written, and the value already in the
        // file stays.
        if (s.addFilesDialogFolder) {
            s.OpenVideoDialogPath = *s.addFilesDialogFolder;
            storage.setValue(QStringLiteral("OpenVideoDialogPath"), s.OpenVideoDialogPath);
        }
        storage.setValue(QStringLiteral("autoupdateyear"), s.autoupdateyear);
        storage.setValue(QStringLiteral("autoupdatemonth"), s.autoupdatemonth);
        storage.setValue(QStringLiteral("autoupdateday"), s.autoupdateday);
        storage.setValue(QStringLiteral("DonateDialogEnabled"), s.DonateDialogEnabled ? 1 : 0);
        storage.setValue(QStringLiteral("ScreenShotsPath"), s.ScreenShotsPath);
        storage.setValue(QStringLiteral("recentformatind"), s.recentformatind);
        storage.setValue(QStringLiteral("recentprofileind"), s.recentprofileind);
        storage.setValue(QStringLiteral("language"), s.language);
        storage.setValue(QStringLiteral("UseAllCPUs"), s.UseAllCPUs ? 1 : 0);
        storage.setValue(QStringLiteral("CustomCPUNumber"), s.CustomCPUNumber);
        storage.setValue(QStringLiteral("TempFilesFolder"), s.TempFilesFolder);
        storage.setValue(QStringLiteral("KeepFolderStructure"), s.KeepFolderStructure ? 1 : 0);
        storage.setValue(QStringLiteral("OutputNamePattern"), s.OutputNamePattern);
        storage.setValue(QStringLiteral("SkipExistingOutputs"), s.SkipExistingOutputs ? 1 : 0);
        storage.setValue(QStringLiteral("KeepFileDates"), s.KeepFileDates ? 1 : 0);
        storage.setValue(QStringLiteral("Mirror"), s.Mirror ? 1 : 0);
        storage.setValue(QStringLiteral("MirrorDeletes"), s.MirrorDeletes ? 1 : 0);
        storage.setValue(QStringLiteral("SplitLongAudio"), s.SplitLongAudio ? 1 : 0);
        storage.setValue(QStringLiteral("SplitCueImages"), s.SplitCueImages ? 1 : 0);
        storage.setValue(QStringLiteral("ReplayGainMode"), static_cast<int>(s.loudness.replayGain));
        storage.setValue(QStringLiteral("NormalizeLoudness"), s.loudness.normalize ? 1 : 0);
        storage.setValue(QStringLiteral("CheckForUpdates"), s.CheckForUpdates ? 1 : 0);
        storage.setValue(QStringLiteral("CopyExtras"), s.library.copyExtras ? 1 : 0);
        storage.setValue(QStringLiteral("ExtrasPatterns"), extrasPatternText(s.library.extrasPatterns));
        storage.setValue(QStringLiteral("WriteCover"), s.library.writeCover ? 1 : 0);
        storage.setValue(QStringLiteral("CoverSize"), s.library.coverSize);
        storage.setValue(QStringLiteral("LossySources"), static_cast<int>(s.library.lossySources));
        storage.setValue(QStringLiteral("Playlists"), static_cast<int>(s.library.playlists));
        // The target is rounded to a whole number of LUFS, and halves are rounded away from zero:
        // -14.5 is stored as -15.
        storage.setValue(QStringLiteral("NormalizeTarget"),
                         static_cast<int>(std::lround(s.loudness.normalizeLufs)));
        // Addresses equal to the built-in defaults are skipped.
        const WebAddresses defaults;
        for (const AddressField& a : kAddressFields) {
            if (s.web.*a.field != defaults.*a.field)
                storage.setValue(QString::fromLatin1(a.name), s.web.*a.field);
        }

        // A profile index past the end of the list becomes -1: with 5 profiles, an index of 5
        // does. A valid profile index is then used to check the format index against that
        // profile's format count. An out-of-range format index becomes -1, while the profile index
        // is kept.
        if (s.lasteditedprofileind > static_cast<int>(profiles.size()) - 1)
            s.lasteditedprofileind = -1;
        else if (s.lasteditedprofileind >= 0 &&
                 s.lasteditedformatind >
                     static_cast<int>(profiles.at(s.lasteditedprofileind).Formats.size()) - 1)
            s.lasteditedformatind = -1;

        // If either index is negative, both are stored as -1 and the nine parameters are not
        // written, so any older parameters in the file stay. Otherwise the indices are stored,
        // followed by the nine parameters of that format, in the order of kLastEditedNames.
        if (s.lasteditedprofileind < 0 || s.lasteditedformatind < 0) {
            storage.setValue(QStringLiteral("lasteditedformatind"), -1);
            storage.setValue(QStringLiteral("lasteditedprofileind"), -1);
        } else {
            storage.setValue(QStringLiteral("lasteditedformatind"), s.lasteditedformatind);
            storage.setValue(QStringLiteral("lasteditedprofileind"), s.lasteditedprofileind);
            const Format& f = profiles.at(s.lasteditedprofileind).Formats.at(s.lasteditedformatind);
            for (int i = 0; i < 9; ++i)
                storage.setValue(QString::fromLatin1(kLastEditedNames[i]), formatField(f, i));
        }
        // The save succeeds only if close succeeds, since close is what makes the values durable.
        ok = storage.close();
    }
    // The error is reported only when a reporting hook is given. The message goes through
    // Translate first, and the mark is passed unchanged.
    if (!ok && hooks.reportError)
        hooks.reportError(Translate(QStringLiteral("Error writing data to Registry")),
                          QStringLiteral("CLM_RegDataWrite"));
    // The custom profiles are written last, whether or not the settings were saved.
    if (hooks.writeCustomProfiles)
        hooks.writeCustomProfiles();
}

} // namespace wavelorn
