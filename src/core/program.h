// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/folders.h"
#include "core/settings.h"
#include "conversion/conversion_request.h"
#include "media/dvd_session.h"
#include "media/media_item.h"
#include "profiles/catalogue.h"
#include "support/error_reporter.h"
#include "support/history.h"
#include "support/temp_folder.h"
#include "support/translation.h"

#include <QLocale>

#include <memory>

namespace wavelorn {

// The program's state and the start-up and closing steps that do not need a window, so that
// the main window and the command line run the same road. User-interface thread only.
class Program {
public:
    Program(FolderEnvironment env, std::unique_ptr<SettingsStorage> storage);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The interface language a first start takes from the system: Spanish 1, French 2, else 0.
    static int defaultLanguage(QLocale::Language systemLanguage);

    // Folders, processor count, defaults, then the stored settings over them. A command that only
    // reads (a list of formats) passes `makeFolders` false and leaves the user's folders as they are.
    void prepareFoldersAndSettings(QLocale::Language systemLanguage = QLocale::system().language(),
                                   bool makeFolders = true);
    // Reads the translation of the current language and makes it the program's.
    void loadTranslation();
    // The first start is the one that finds no user id.
    bool isFirstStart() const { return m_firstStart; }
    // The add-files dialog's initial folder: the stored one if it still exists, else My Music.
    QString openDialogFolder() const;

    // Reads the catalogue with the remembered and last-edited choices and reports each failed stage.
    void loadCatalogue();
    // Checks the engine libraries; on failure reports it, adds the history line and returns false.
    bool loadEngine(const QString& reportMark = QStringLiteral("CLM_FFAVLibLoad"));

    // Where the start-up and closing steps report failures: the front end's own sink. Until one is
    // given they go to the standard error stream.
    void setErrorSink(ErrorSink& sink) { m_errors = &sink; }

    // What the settings and folders give a conversion, before a front end's choices for its run.
    ConversionDefaults conversionDefaults() const;
    // A request over the program's list and catalogue, starting from those defaults.
    ConversionRequest conversionRequest();

    // Settings, then the custom profiles file: one operation.
    void saveSettings();
    // Closing step: removes the private folders the runs of this process made for their temporary
    // files; the temporary-files folder itself and everything else in it stay.
    void emptyTempFolder();

    static ReportMailSettings loadReportMailSettings(const QString& path);

    const FolderEnvironment& environment() const { return m_env; }
    SettingsStorage& storage() { return *m_storage; }

    AppFolders folders;
    Settings settings;
    Translation translation;
    ActionHistory history;
    MediaListState media;
    // The DVD the list holds, over `media`.
    DvdSession dvd{media};
    TempFolder tempFiles;
    Catalogue catalogue;
    int CpuCount = 1;
    bool HotKeysUnavailable = false;
    bool UpdateCheckStarted = false;
    bool CloseDone = false;

private:
    void report(const QString& message, const QString& mark);

    FolderEnvironment m_env;
    std::unique_ptr<SettingsStorage> m_storage;
    bool m_firstStart = true;
    StandardErrorSink m_standardErrors;
    ErrorSink* m_errors = &m_standardErrors;
};

} // namespace wavelorn
