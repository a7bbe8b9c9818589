// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/catalogue.h"

#include "profiles/catalogue_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <exception>

namespace wavelorn {

namespace {

// The message is translated, the mark stays untranslated Latin-1 text, and the detail is passed as
// it is.
Failure failure(const Translator& tr, const char* message, const char* mark, const QString& detail)
{
    return Failure{translated(tr, QString::fromLatin1(message)), QString::fromLatin1(mark), detail};
}

} // namespace

LastEditedParameters LastEditedParameters::of(const Format& f)
{
    return {f.VideoCodecName, f.VideoBitRate, f.FrameRate,  f.Width,  f.Height,
            f.AudioCodecName, f.AudioBitRate, f.SampleRate, f.Channel};
}

void LastEditedParameters::applyTo(Format& f) const
{
    // Only these nine fields are overwritten; the format's title, category, icon and identity
    // stay.
    f.Width = Width;
    f.Height = Height;
    f.VideoBitRate = VideoBitRate;
    f.FrameRate = FrameRate;
    f.SampleRate = SampleRate;
    f.AudioBitRate = AudioBitRate;
    f.Channel = Channel;
    f.VideoCodecName = VideoCodecName;
    f.AudioCodecName = AudioCodecName;
}

QString Catalogue::profilesFilePath(const QString& profilesFolder, int language)
{
    // Example: folder "/p" and language 2 give "/p/profiles2.dat"; formatsFilePath follows the
    // same pattern.
    return profilesFolder + QStringLiteral("/profiles") + QString::number(language) + QStringLiteral(".dat");
}

QString Catalogue::formatsFilePath(const QString& profilesFolder, int language)
{
    return profilesFolder + QStringLiteral("/formats") + QString::number(language) + QStringLiteral(".dat");
}

QString Catalogue::customProfilesFilePath(const QString& appDataFolder)
{
    return appDataFolder + QStringLiteral("/custom-profiles.dat");
}

void Catalogue::loadIcons(const QString& profilesFolder)
{
    // Earlier icons are dropped; readable .png files are loaded in name order, a file that is not
    // a picture is skipped, and the ID is the name without its four-character extension, so
    // "menucustom.png" gives "menucustom".
    ProfileIcons.clear();
    const QDir dir(profilesFolder + QStringLiteral("/Icons"));
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : files) {
        QImage picture(info.filePath());
        if (picture.isNull())
            continue;
        const QString name = info.fileName();
        ProfileIcons.append({name.left(name.size() - 4), picture});
    }
}

QList<Failure> Catalogue::load(const QString& profilesFolder, const QString& appDataFolder,
                               const CatalogueSettings& settings, const Translator& tr)
{
    OpenFileFilter = buildOpenFileFilter(tr);
    QList<Failure> failed;
    // All four stages run, left to right, whatever the earlier ones returned, so distributeFormats
    // works on whatever did load; each failure is collected, and an empty list means everything
    // loaded.
    const Status stages[] = {
        loadProfiles(profilesFilePath(profilesFolder, settings.language), tr),
        loadFormats(formatsFilePath(profilesFolder, settings.language), tr),
        loadCustomProfiles(customProfilesFilePath(appDataFolder), tr),
        distributeFormats(settings, tr),
    };
    for (const Status& stage : stages)
        if (!stage)
            failed.append(stage.failure());
    return failed;
}

Status Catalogue::loadProfiles(const QString& path, const Translator& tr)
{
    Status result;
    QFile file(path);
    // A file that cannot be opened still ends with the custom profiles group added below.
    if (!file.open(QIODevice::ReadOnly)) {
        result = failure(tr, "Error loading profiles", "CLM_LoadProfiles",
                         path + QStringLiteral(": ") + file.errorString());
    } else {
        const QByteArray bytes = file.readAll();
        QString why;
        if (file.error() != QFileDevice::NoError) {
            why = file.errorString();
        } else {
            // The content starts from the current heights and is taken back even after a parse
            // failure, with whatever profiles it holds by then.
            ProfilesFileContent content{ChooserHeight, ChooserItemHeight, {}};
            if (const Status parsed = parseProfilesText(decodeUtf8(bytes), content); !parsed)
                why = parsed.error().isEmpty() ? QStringLiteral("unreadable") : parsed.error();
            ChooserHeight = content.height;
            ChooserItemHeight = content.itemHeight;
            Profiles.append(content.profiles);
        }
        if (!why.isEmpty())
            result =
                failure(tr, "Error loading profiles", "CLM_LoadProfiles", path + QStringLiteral(": ") + why);
    }
    // The custom profiles group exists whatever the file gave, so its index is always valid.
    Profiles.append({translated(tr, QStringLiteral("Custom Profiles")),
                     QStringLiteral("-1"),
                     QStringLiteral("menucustom"),
                     {}});
    CustomProfilesIndex = int(Profiles.size()) - 1;
    return result;
}

Status Catalogue::loadFormats(const QString& path, const Translator& tr)
{
    const Result<QStringList> lines = readScrambledList(path);
    if (!lines)
        return failure(tr, "Error loading formats", "CLM_LoadFormats", lines.error());
    AllFormats.append(formatsFromLines(*lines));
    return {};
}

Status Catalogue::loadCustomProfiles(const QString& path, const Translator& tr)
{
    // A missing custom profiles file is not a failure: nothing is added.
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(tr, "Error loading custom formats", "CLM_LoadCustomFormats",
                       path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(tr, "Error loading custom formats", "CLM_LoadCustomFormats",
                       path + QStringLiteral(": ") + file.errorString());
    AllFormats.append(parseCustomProfilesText(decodeUtf8(bytes)));
    return {};
}

Status Catalogue::distributeFormats(const CatalogueSettings& settings, const Translator& tr)
{
    try {
        // The current format is cleared first, so identifyFormats falls back to the first format
        // until the remembered one is set below.
        m_current = FormatId();
        // Each format goes, as a copy, to the first profile whose ID equals its Category, and the
        // taken flags keep it out of any later profile with the same ID; custom formats carry
        // Category "-1", the ID of the custom profiles group.
        QList<bool> taken(AllFormats.size(), false);
        for (qsizetype p = 0; p < Profiles.size(); ++p) {
            Profile& profile = Profiles[p];
            profile.Formats.clear();
            for (qsizetype i = 0; i < AllFormats.size(); ++i) {
                if (taken[i] || AllFormats[i].Category != profile.ID)
                    continue;
                taken[i] = true;
                profile.Formats.append(AllFormats[i].copy());
                const qsizetype f = profile.Formats.size() - 1;
                // The remembered edits apply by profile and position within it: with last edited
                // indexes 2 and 0, the first format placed in the third profile gets them.
                if (p == settings.lastEditedProfileIndex && f == settings.lastEditedFormatIndex)
                    settings.lastEdited.applyTo(profile.Formats[f]);
            }
        }
        CustomProfilesIndex = int(Profiles.size()) - 1;
        identifyFormats();
        // A remembered pair that points at no format leaves the first one current.
        const FormatId remembered = idAt(settings.recentProfileIndex, settings.recentFormatIndex);
        m_current = remembered.isValid() ? remembered : idAt(0, 0);
    } catch (const std::exception& e) {
        return failure(tr, "Error initialising profiles", "CLM_InitProfiles",
                       QString::fromLocal8Bit(e.what()));
    }
    return {};
}

Status Catalogue::saveCustomProfiles(const QString& appDataFolder, const Translator& tr) const
{
    // Nothing is written and no failure is reported when the data folder is not a directory or the
    // custom group index is out of range.
    if (!QFileInfo(appDataFolder).isDir() || CustomProfilesIndex < 0 ||
        CustomProfilesIndex >= Profiles.size())
        return {};
    const Status written =
        writeCustomProfilesFile(customProfilesFilePath(appDataFolder), Profiles[CustomProfilesIndex].Formats);
    if (!written)
        return failure(tr, "Error saving custom formats", "CLM_SaveCustomFormats", written.error());
    return {};
}

int Catalogue::findIcon(const QString& id) const
{
    // Case-insensitive; with the icons in name order, the first match wins.
    for (qsizetype i = 0; i < ProfileIcons.size(); ++i)
        if (ProfileIcons[i].ID.compare(id, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QImage Catalogue::iconOrFirst(const QString& id) const
{
    // No icons gives a null image; an unknown id gives the first icon.
    if (ProfileIcons.isEmpty())
        return {};
    const int i = findIcon(id);
    return ProfileIcons[i >= 0 ? i : 0].Picture;
}

void Catalogue::identifyFormats()
{
    // Formats put in by hand may carry identities another catalogue gave, or share one as copies of
    // one format do: new identities start above every identity held, and the second holder of one
    // gets a new one.
    for (const Profile& profile : Profiles)
        for (const Format& format : profile.Formats)
            m_lastId = std::max(m_lastId, format.Id.value());
    // Example: identities 3, 5 and 5 in profile order raise m_lastId to at least 5; the first 5
    // keeps its identity and the second gets the next above m_lastId, 6 when m_lastId was 5.
    QSet<int> held;
    for (Profile& profile : Profiles) {
        for (Format& format : profile.Formats) {
            if (!format.Id.isValid() || held.contains(format.Id.value()))
                format.Id = FormatId(++m_lastId);
            held.insert(format.Id.value());
        }
    }
    // A current format that no longer exists gives way to the first format.
    if (!find(m_current))
        m_current = idAt(0, 0);
}

std::optional<FormatPlace> Catalogue::place(FormatId id) const
{
    // A linear search over every profile in order; the first format holding the identity gives its
    // place.
    if (!id.isValid())
        return std::nullopt;
    for (int p = 0; p < Profiles.size(); ++p)
        for (int f = 0; f < Profiles[p].Formats.size(); ++f)
            if (Profiles[p].Formats[f].Id == id)
                return FormatPlace{p, f};
    return std::nullopt;
}

const Format* Catalogue::find(FormatId id) const
{
    const std::optional<FormatPlace> at = place(id);
    return at ? format(at->profileIndex, at->formatIndex) : nullptr;
}

Format* Catalogue::find(FormatId id)
{
    // Shares the lookup of the const overload; the pointer points into this catalogue's Profiles.
    return const_cast<Format*>(std::as_const(*this).find(id));
}

FormatId Catalogue::resolve(FormatId id) const
{
    // An unknown identity resolves to the first format's, which is invalid when the catalogue has
    // no formats.
    return find(id) ? id : idAt(0, 0);
}

const Format* Catalogue::formatFor(FormatId id) const
{
    return find(resolve(id));
}

FormatId Catalogue::idAt(int profileIndex, int formatIndex) const
{
    const Format* f = format(profileIndex, formatIndex);
    return f ? f->Id : FormatId();
}

FormatId Catalogue::findFormat(const QString& text) const
{
    // Text of the form "profile/format" is tried as an index pair first, so "2/0" is the first
    // format of the third profile when it exists; otherwise the text must equal a title, the first
    // match winning, and none gives an invalid identity.
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() == 2) {
        bool okP = false, okF = false;
        const int p = parts[0].toInt(&okP), f = parts[1].toInt(&okF);
        if (okP && okF && format(p, f))
            return idAt(p, f);
    }
    for (const Profile& profile : Profiles)
        for (const Format& format : profile.Formats)
            if (format.Title == text)
                return format.Id;
    return FormatId();
}

bool Catalogue::setCurrent(FormatId id)
{
    // An unknown identity is refused and the current format stays.
    if (!find(id))
        return false;
    m_current = id;
    return true;
}

FormatPlace Catalogue::storedCurrent() const
{
    return place(m_current).value_or(FormatPlace{});
}

const Format* Catalogue::format(int profileIndex, int formatIndex) const
{
    if (profileIndex < 0 || profileIndex >= Profiles.size())
        return nullptr;
    const QList<Format>& formats = Profiles[profileIndex].Formats;
    if (formatIndex < 0 || formatIndex >= formats.size())
        return nullptr;
    return &formats[formatIndex];
}

Format* Catalogue::format(int profileIndex, int formatIndex)
{
    return const_cast<Format*>(std::as_const(*this).format(profileIndex, formatIndex));
}

ProfileFieldView Catalogue::profileField() const
{
    const std::optional<FormatPlace> at = place(m_current);
    // Without a placed current format the view is empty; each icon falls back to the first icon
    // when its ID is not found.
    if (!at)
        return {};
    const Format& f = Profiles[at->profileIndex].Formats[at->formatIndex];
    return {f.Title, iconOrFirst(Profiles[at->profileIndex].Icon), iconOrFirst(f.Icon)};
}

Status Catalogue::checkTitle(const QString& title, const Translator& tr)
{
    if (title.contains(u'"') || title.contains(u'\r') || title.contains(u'\n'))
        return Failure{
            translated(tr, QStringLiteral("A title cannot contain a double quote or a line break."))};
    // The file's reader finds an attribute by its name, an equals sign and a quote: a title ending in,
    // say, "width=" would be read back as the start of the width attribute.
    if (title.endsWith(u'='))
        return Failure{translated(tr, QStringLiteral("A title cannot end with an equals sign."))};
    return {};
}

SaveAsResult Catalogue::saveProfileAs(const QString& title, const Translator& tr)
{
    SaveAsResult r;
    // An empty title returns the default result with no message and no checks.
    if (title.isEmpty())
        return r;
    r.message = checkTitle(title, tr).error();
    const Format* current = currentFormat();
    // Refused for a bad title, no current format or a custom group index out of range; the message
    // holds the title check's reason, if any.
    if (!r.message.isEmpty() || !current || CustomProfilesIndex < 0 ||
        CustomProfilesIndex >= Profiles.size()) {
        r.outcome = SaveAsResult::Refused;
        return r;
    }
    Format made = current->copy();
    made.Category = QStringLiteral("-1");
    made.Title = title;
    Profiles[CustomProfilesIndex].Formats.append(made);
    // identifyFormats runs after the append, so the new format ends with an identity no other
    // format holds, whatever copy() left on it, and it then becomes current.
    identifyFormats();
    m_current = Profiles[CustomProfilesIndex].Formats.constLast().Id;
    r.outcome = SaveAsResult::Saved;
    r.id = m_current;
    return r;
}

bool Catalogue::removeCustomFormat(FormatId id)
{
    const std::optional<FormatPlace> at = place(id);
    // Only formats of the custom profiles group can be removed; removing the current one makes the
    // first format current.
    if (!at || at->profileIndex != CustomProfilesIndex)
        return false;
    Profiles[CustomProfilesIndex].Formats.removeAt(at->formatIndex);
    if (m_current == id)
        m_current = idAt(0, 0);
    return true;
}

void Catalogue::clampLastEdited(int& profileIndex, int& formatIndex) const
{
    // A profile index past the end becomes -1 and leaves the format index alone (with three
    // profiles, 5 becomes -1); within a valid profile a format index past its end becomes -1;
    // negative indexes are kept.
    if (profileIndex > Profiles.size() - 1)
        profileIndex = -1;
    else if (profileIndex >= 0 && formatIndex > Profiles[profileIndex].Formats.size() - 1)
        formatIndex = -1;
}

} // namespace wavelorn
