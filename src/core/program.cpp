// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/program.h"

#include "engine/library.h"

#include <QFileInfo>
#include <QSettings>
#include <QThread>

namespace wavelorn {

// Only computes folder names from the environment, touching no disk, and installs this program's
// history as the current one.
Program::Program(FolderEnvironment env, std::unique_ptr<SettingsStorage> storage)
    : m_env(std::move(env)), m_storage(std::move(storage))
{
    folders = AppFolders::fromEnvironment(m_env);
    setCurrentHistory(&history);
}

Program::~Program()
{
    // Clears each global pointer only while it still points at this object's member, so one
    // installed by another owner is left in place.
    if (currentTranslation() == &translation)
        setCurrentTranslation(nullptr);
    if (currentHistory() == &history)
        setCurrentHistory(nullptr);
}

// Spanish maps to 1, French to 2, and every other system language to 0.
int Program::defaultLanguage(QLocale::Language systemLanguage)
{
    switch (systemLanguage) {
    case QLocale::Spanish:
        return 1;
    case QLocale::French:
        return 2;
    default:
        return 0;
    }
}

// Order matters: folders are created first so the start-up choices exist, the settings then
// default to those choices so a stored value replaces them and an absent one keeps them, and the
// loaded values are copied back into folders, which later code reads.
void Program::prepareFoldersAndSettings(QLocale::Language systemLanguage, bool makeFolders)
{
    if (makeFolders)
        createAppFolders(folders);
    // idealThreadCount can report -1 when the count is unknown; the clamp keeps at least one CPU.
    CpuCount = std::max(1, QThread::idealThreadCount());

    // Reset so that nothing from an earlier load survives into this one.
    settings = Settings{};
    settings.language = defaultLanguage(systemLanguage);
    settings.OutputPath = folders.OutputPath;
    settings.ScreenShotsPath = folders.ScreenShotsPath;
    settings.TempFilesFolder = folders.TempFilesFolder;
    LoadSettings(*m_storage, settings);
    // A userid of zero after loading marks the first start.
    m_firstStart = settings.userid == 0;

    folders.OutputPath = settings.OutputPath;
    folders.ScreenShotsPath = settings.ScreenShotsPath;
    folders.TempFilesFolder = settings.TempFilesFolder;
}

void Program::loadTranslation()
{
    // Needs prepareFoldersAndSettings first, since both the languages folder and the language
    // index come from it.
    translation.load(folders.LanguagesFolder, settings.language);
    setCurrentTranslation(&translation);
}

QString Program::openDialogFolder() const
{
    const QString stored = settings.OpenVideoDialogPath;
    // The stored dialog folder is used only while it is still a folder; otherwise music, then
    // home.
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    // A folder that is not there would be offered as a file name by the dialog.
    return QFileInfo(m_env.music).isDir() ? m_env.music : m_env.home;
}

void Program::loadCatalogue()
{
    CatalogueSettings cs;
    cs.language = settings.language;
    cs.recentProfileIndex = settings.recentprofileind;
    cs.recentFormatIndex = settings.recentformatind;
    cs.lastEditedProfileIndex = settings.lasteditedprofileind;
    cs.lastEditedFormatIndex = settings.lasteditedformatind;
    const Settings::LastEdited& l = settings.lastEdited;
    // Last-edited values that were never stored become empty strings.
    cs.lastEdited = {l.videocodecname.value_or(QString()), l.videobitrate.value_or(QString()),
                     l.framerate.value_or(QString()),      l.videowidth.value_or(QString()),
                     l.videoheight.value_or(QString()),    l.audiocodecname.value_or(QString()),
                     l.audiobitrate.value_or(QString()),   l.samplerate.value_or(QString()),
                     l.channels.value_or(QString())};
    // Icons are loaded before the profiles; each failure from loading is reported on its own and
    // does not stop the rest.
    catalogue.loadIcons(folders.ProfilesFolder);
    const QList<Failure> failures =
        catalogue.load(folders.ProfilesFolder, folders.AppDataFolder, cs, Translate);
    for (const Failure& failure : failures)
        report(failure.message, failure.mark);
}

bool Program::loadEngine(const QString& reportMark)
{
    // Loading is skipped when the library is already loaded; a failure is reported under the
    // caller's mark, added to the history, and returns false.
    if (engine::avLibLoaded())
        return true;
    if (engine::loadAVLib(folders.LibAVFolder.toStdString()))
        return true;
    const QString error = QString::fromStdString(engine::avLibLastErrMsg());
    report(error, reportMark);
    history.addEntry(error);
    return false;
}

ConversionDefaults Program::conversionDefaults() const
{
    ConversionDefaults d;
    d.outputFolder = folders.OutputPath;
    d.tempFilesFolder = folders.TempFilesFolder;
    d.fallbackFolder = folders.fallbackTempFolder;
    d.cpuCount = CpuCount;
    d.useAllCPUs = settings.UseAllCPUs;
    d.customCPUNumber = settings.CustomCPUNumber;
    d.keepTree = settings.KeepFolderStructure;
    d.namePattern = settings.OutputNamePattern;
    d.skipExisting = settings.SkipExistingOutputs;
    d.keepDates = settings.KeepFileDates;
    d.mirror = settings.Mirror;
    d.mirrorDeletes = settings.MirrorDeletes;
    d.splitLongAudio = settings.SplitLongAudio;
    d.splitImages = settings.SplitCueImages;
    d.loudness = settings.loudness;
    d.library = settings.library;
    return d;
}

ConversionRequest Program::conversionRequest()
{
    return ConversionRequest(media, catalogue, conversionDefaults());
}

void Program::saveSettings()
{
    // Copies the folders back into the settings before saving, the reverse of
    // prepareFoldersAndSettings.
    settings.OutputPath = folders.OutputPath;
    settings.ScreenShotsPath = folders.ScreenShotsPath;
    settings.TempFilesFolder = folders.TempFilesFolder;
    SaveSettingsHooks hooks;
    hooks.reportError = [this](const QString& message, const QString& mark) { report(message, mark); };
    // The catalogue keeps the current format; the settings hold where it sits.
    const FormatPlace current = catalogue.storedCurrent();
    settings.recentprofileind = current.profileIndex;
    settings.recentformatind = current.formatIndex;
    // Custom profiles are written through a hook whose failure is reported rather than stopping
    // the save.
    hooks.writeCustomProfiles = [this] {
        if (const Status saved = catalogue.saveCustomProfiles(folders.AppDataFolder, Translate); !saved)
            report(saved.failure().message, saved.failure().mark);
    };
    SaveSettings(*m_storage, settings, catalogue.Profiles, hooks);
}

void Program::report(const QString& message, const QString& mark)
{
    m_errors->reportError(message, mark);
}

void Program::emptyTempFolder()
{
    tempFiles.removeAll();
}

ReportMailSettings Program::loadReportMailSettings(const QString& path)
{
    ReportMailSettings mail;
    // A missing file gives the default-constructed settings.
    if (!QFileInfo(path).isFile())
        return mail;
    QSettings file(path, QSettings::IniFormat);
    mail.smtpHost = file.value(QStringLiteral("ReportSmtpHost")).toString();
    bool ok = false;
    // The port is read as text and kept only from 1 to 65535, so "0", "70000" or "abc" leave the
    // default port.
    const int port = file.value(QStringLiteral("ReportSmtpPort")).toString().toInt(&ok);
    if (ok && port > 0 && port < 65536)
        mail.smtpPort = port;
    mail.account = file.value(QStringLiteral("ReportAccount")).toString();
    mail.password = file.value(QStringLiteral("ReportPassword")).toString();
    mail.supportAddress = file.value(QStringLiteral("SupportAddress")).toString();
    return mail;
}

} // namespace wavelorn
