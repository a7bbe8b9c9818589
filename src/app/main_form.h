// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/command_state.h"
#include "media/media_loader_kind.h"
#include "profiles/format_id.h"
#include "support/result.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace engine {
class Encoder;
}

namespace wavelorn {

class ConversionRequest;
class ConversionRun;
class LibraryMirror;
struct MirrorPlan;
class DesktopUrlOpener;
class ErrorForm;
class ErrorReporter;
class ErrorSink;
class FailedFilesForm;
struct FileFailure;
class FinishNotifier;
class LauncherProgress;
class LoadForm;
class LogForm;
class MediaListModel;
class MediaListView;
class ParamGrid;
class PreviewPanel;
class ProForm;
class Program;
class SleepInhibitor;
class ClipForm;
class CropForm;
class QtDispatcher;
class SettingsForm;
class Skin;
struct Format;
class SmtpMailer;
class UrlOpener;
#if WAVELORN_ONLINE_FEATURES
class UpdateCheck;
class DownloaderLibrary;
class UpdaterForm;
#endif
class RecForm;
class GlobalHotKeys;

// The main window: the media list, the output settings and the commands. It owns the program state
// and runs the start-up, first-show and closing steps; the commands forward to the plain classes
// (loader, list operations, conversion run) and show what they report.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    // Failures go to `errors` when given, else to the window's own reporter, which shows them and
    // offers to mail a report.
    explicit MainForm(std::unique_ptr<Program> program, ErrorSink* errors = nullptr,
                      QWidget* parent = nullptr);
    ~MainForm() override;

    Program& program() { return *m_program; }
    // The error and events windows are made by the program entry after the main window; until
    // then an error during start-up brings up its own error window.
    void setErrorForm(ErrorForm* form);
    void setLogForm(LogForm* form);
    ErrorForm* errorForm();

    // The closing steps; run at most once, however the program ends.
    void FormClose();

    // Files named on the command line: added as dropped files are, once the window is shown.
    void addFilesLater(const QStringList& names);
    // Loads `names` (folders add their media files) as dropped files are loaded.
    void addFiles(const QStringList& names, MediaOrigin origin = MediaOrigin::Drop);

    // Tests replace what leaves the program: the folder opener and the power-off request.
    void setUrlOpener(UrlOpener* opener);
    void setPowerOff(std::function<Status()> powerOff) { m_powerOff = std::move(powerOff); }
    // The end-of-run notification and the sleep inhibitor (tests give them a private bus).
    void setDesktopSession(std::unique_ptr<FinishNotifier> notifier,
                           std::unique_ptr<SleepInhibitor> inhibitor);
    // The add-files dialog; tests give the names it returns (an empty list cancels).
    void setFileChooser(std::function<QStringList()> chooser) { m_chooseFiles = std::move(chooser); }
    // The add-folder dialog; tests give the folder it returns (empty cancels).
    void setFolderChooser(std::function<QString()> chooser) { m_chooseFolder = std::move(chooser); }
    // The recorder window, made by the first Record command.
    RecForm* recForm() const { return m_recForm; }
    // A hot key as the system delivers it (1 pause/resume, 2 stop); the recorder acts on it.
    void hotKeyPressed(int id);
    // The DVD folder dialog of the device menu; tests give the folder it returns (empty cancels).
    void setDvdFolderChooser(std::function<QString()> chooser) { m_chooseDvdFolder = std::move(chooser); }

    // Opens the DVD at `path` (a drive or a folder holding VIDEO_TS): its titles replace the list.
    void openDvdPath(const QString& path);
    // The device menu offers `drives` instead of the system's (tests; the menu is otherwise built
    // once at start-up).
    void setDvdDrives(const QStringList& drives);
    QMenu* dvdDeviceMenu() const { return m_dvdDeviceMenu; }
    // The context menu the list shows now: the DVD one while it holds DVD titles.
    QMenu* listContextMenu() const;
    // The information text of the DVD the list holds.
    const QStringList& dvdInfoText() const;

    QLineEdit* edDestinationFolder() const { return m_edDestinationFolder; }
    bool engineLoaded() const { return m_engineLoaded; }
    MediaListView* listView() const { return m_sgList; }
    MediaListModel* listModel() const { return m_model.get(); }
    ConversionRun& conversion() { return *m_run; }
    // The request Convert hands to the run: the program's defaults with the output folder field.
    ConversionRequest conversionRequest();
    RunPhase runPhase() const { return m_runPhase; }
    const Skin& skin() const { return *m_skin; }
    SettingsForm* settingsForm() const { return m_settingsForm.get(); }
    // The trim window, made the first time it is shown.
    ClipForm* clipForm() const { return m_clipForm.get(); }
    CropForm* cropForm() const { return m_cropForm.get(); }
    ParamGrid* paramGrid() const { return m_paramGrid; }
    // The preview of the right-hand panel, which this edition's layout keeps hidden.
    PreviewPanel* previewPanel() const { return m_preview; }
    // The preview's volume (0 to 128), which the trim and crop windows' players take.
    int previewVolume() const;

signals:
    // The preview's volume track moved (by the user or through setPreviewVolume).
    void previewVolumeChanged(int volume);

public slots:
    void setPreviewVolume(int volume);
    // File
    void AddButtonClick();
    void AddFolder1Click();
    void FileInformation1Click();
    void LoadDVD1Click();
    void DvdInfoClick();
    void Exit1Click();
    // Edit and the list
    void Remove1Click();
    void ClearAll1Click();
    void Rename1Click();
    void MoveUp1Click();
    void MoveDown1Click();
    void ClipButtonClick();
    void EditButtonClick();
    void JoinButtonClick();
    void EditTagsClick();
    // Actions
    void StartButtonClick();
    void PauseBtnClick();
    void StopBtnClick();
    void ConvertPauseClick();
    void ShutdownComputer1Click();
    // Output settings
    void SettingsButtonClick();
    void FindTargetButtonClick();
    void BrowseFolderClick();
    void ProfileFieldClick();
    void cboAudioChange(int index);
    void cboSubtitleChange(int index);
    void chkDeinterlaceClick(bool checked);
    // Tools and Help
    void Preferences1Click();
    void EventsLogMenuItemClick();
    void Help2Click();
    void LikeButtonClick();
    void TweetButtonClick();
    void About1Click();
    // Record: the recorder window, then its recording into the list.
    void RecordButtonClick();
#if WAVELORN_ONLINE_FEATURES
    void Checkforupdates1Click();
    // Download: the download tool, then its files into the list.
    void DownloadButtonClick();

public:
    // The download tool: given the folder to download into, the tool's result text, or nothing when
    // it returned false. Tests give their own; by default the tool library is loaded and run.
    using DownloadTool = std::function<std::optional<QString>(const QString& folder)>;
    void setDownloadTool(DownloadTool tool)
    {
        m_downloadTool = std::move(tool);
    }
    // The update check, which the first show starts (its settings come from the program's).
    UpdateCheck& updateCheck();
    UpdaterForm* updaterForm() const
    {
        return m_updaterForm;
    }
#endif

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Front;
    friend class Front;
#if WAVELORN_ONLINE_FEATURES
    class UpdateFront;
#endif

    void FormCreate();
    void FormShow();
    void FormCloseQuery();

    void buildLayout();
    void buildMenus();
    void buildToolbar();
    QWidget* buildOutputPanel();
    void translateCaptions();
    void showOptionalPictures();
    void centreOnScreen();

    // Steps filled in by the subsystems that own them.
    bool registerHotKeys();
    void unregisterHotKeys();
    void loadSkin();
    void releaseSkin();
    void setUpGridColumns();
    void buildDvdDeviceMenu();
    void fillDvdDeviceMenu(const QStringList& drives);
    bool loadDvdLibraries();
    void chooseDvdFolder();
    // The audio, subtitle and deinterlace controls as the item at `row` has them.
    void showItemControls(int row);
    // What the players and editors open for the item at `row`: its file, or its DVD title's input.
    QString itemInput(int row) const;
    void loadCatalogue();
    bool loadEngineLibraries();
    void fillProfileSettings();
    void profileParametersStored();
    bool saveProfileAs(const Format& edited);
#if WAVELORN_ONLINE_FEATURES
    void startUpdateCheck();
    void configureUpdateCheck();
    void releaseDownloadLibrary();
#endif
    void startGridLineTimer();
    void stopPreviewPlayer();

    // The loading window over `names`, then what every adding path does after it, the status line
    // included: what the loader could not read, and what the folders walked before left out
    // (`notMedia` files, `unreadableFolders`).
    void loadNames(const QStringList& names, bool checkEngine, const QStringList& relativePaths = {},
                   int notMedia = 0, int unreadableFolders = 0);
    // Loads what `names` come to, folders walked down to their last subfolder, with a history line
    // for what the folders held besides media.
    void loadMediaPaths(const QStringList& names, bool checkEngine);
    // Add Folder with the Mirror preference: the counts to convert, skip and remove, a question
    // before anything is removed, then the new and changed files loaded and converted.
    void mirrorFolder(const QString& folder);
    // The end of a mirror run: the record completed and, when the user agreed, the removals.
    void finishMirror();
    // The status line after an adding: how many files and folders were left out and why; hidden when
    // none was.
    void showLeftOut(int notMedia, int unreadableFiles, int unreadableFolders);
    // Sets every command's enabled state from the list and the run.
    void EnableControls();
    void selectRow(int index);
    void gridSelectionChanged(int index);
    void showProfileField();
    void chooseFormat(FormatId format);
    void customFormatRenamed();
    void customFormatRemoved();
    void setJoinCaptions();
    int selectedItem() const;
    void openFolder(const QString& folder);
    void runStateChanged(RunPhase phase);
    // The files the last run wrote or left out besides its conversions, in the status bar.
    void showLibraryFiles();
    void runFinished();
    bool shutDown();
    // The whole run in the status line, the window's title and the task-bar entry.
    void showRunProgress();
    void showConvertingItem();

    std::unique_ptr<Program> m_program;
    std::unique_ptr<Skin> m_skin;
    std::unique_ptr<SmtpMailer> m_mailer;
    std::unique_ptr<DesktopUrlOpener> m_opener;
    UrlOpener* m_urlOpener = nullptr;
    std::unique_ptr<ErrorReporter> m_reporter;
    // The injected sink, or the reporter.
    ErrorSink* m_errors = nullptr;
    std::unique_ptr<ErrorForm> m_ownErrorForm;
    ErrorForm* m_errorForm = nullptr;
    LogForm* m_logForm = nullptr;
    std::unique_ptr<Front> m_front;
    std::unique_ptr<QtDispatcher> m_dispatcher;
    std::unique_ptr<engine::Encoder> m_encoder;
    std::unique_ptr<ConversionRun> m_run;
    // The mirror under way, from Add Folder to the end of its run; null otherwise.
    std::unique_ptr<LibraryMirror> m_mirror;
    std::unique_ptr<MirrorPlan> m_mirrorPlan;
    bool m_mirrorRemoves = false;
    // The files this run could not convert by their own fault, listed together at its end.
    std::vector<FileFailure> m_runFailures;
    FailedFilesForm* m_failedFilesForm = nullptr;
    std::unique_ptr<FinishNotifier> m_notifier;
    std::unique_ptr<SleepInhibitor> m_sleepInhibitor;
    std::unique_ptr<LauncherProgress> m_launcher;
    QLabel* m_runStatus = nullptr;
    std::unique_ptr<MediaListModel> m_model;
    std::unique_ptr<SettingsForm> m_settingsForm;
    std::unique_ptr<ClipForm> m_clipForm;
    std::unique_ptr<CropForm> m_cropForm;
    // The parameter grid of the right-hand panel, which this edition's layout keeps hidden.
    ParamGrid* m_paramGrid = nullptr;
    LoadForm* m_loadForm = nullptr;
    RecForm* m_recForm = nullptr;
    GlobalHotKeys* m_hotKeys = nullptr;
    ProForm* m_proForm = nullptr;
    std::function<Status()> m_powerOff;
    std::function<QStringList()> m_chooseFiles;
    std::function<QString()> m_chooseFolder;
    std::function<QString()> m_chooseDvdFolder;
    QStringList m_pendingFiles;
#if WAVELORN_ONLINE_FEATURES
    DownloadTool m_downloadTool;
    std::unique_ptr<UpdateFront> m_updateFront;
    std::unique_ptr<UpdateCheck> m_updateCheck;
    UpdaterForm* m_updaterForm = nullptr;
    // The download tool library, loaded by the first Download command and kept until the close.
    std::unique_ptr<DownloaderLibrary> m_downloader;
#endif

    QString m_joinQuestion;
    bool m_engineLoaded = false;
    RunPhase m_runPhase = RunPhase::Idle;
    QTimer* m_updateTimer = nullptr;

    // Menus and their items.
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QMenu* m_afterConversionMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_tellAFriendMenu = nullptr;
    QMenu* m_filesContextMenu = nullptr;
    QMenu* m_dvdContextMenu = nullptr;
    // Load DVD's menu: the drives, or a disabled line saying there is none, and the folder choice.
    QMenu* m_dvdDeviceMenu = nullptr;
    QAction* m_selectDvdDevice = nullptr;
    QStringList m_dvdDrives;
    QAction* Openvideo1 = nullptr;
    QAction* AddFolder1 = nullptr;
    QAction* LoadDVD1 = nullptr;
#if WAVELORN_ONLINE_FEATURES
    QAction* DownloadfromWeb1 = nullptr;
#endif
    QAction* RecordVideo1 = nullptr;
    QAction* FileInformation2 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* ItemRemove = nullptr;
    QAction* ItemClearAll = nullptr;
    QAction* ItemRename = nullptr;
    QAction* ClipVideo2 = nullptr;
    QAction* EditVideo2 = nullptr;
    QAction* Joinall1 = nullptr;
    QAction* Convert1 = nullptr;
    QAction* Pause1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* ShutdownComputer1 = nullptr;
    QAction* OpenOutputFolder1 = nullptr;
    QAction* ShowConverting1 = nullptr;
    QAction* Preferences1 = nullptr;
    QAction* EventsLogMenuItem = nullptr;
    QAction* Help2 = nullptr;
    QAction* HomePage1 = nullptr;
    QAction* Support1 = nullptr;
#if WAVELORN_ONLINE_FEATURES
    QAction* Checkforupdates1 = nullptr;
#endif
    QAction* OnFacebook1 = nullptr;
    QAction* OnTwitter1 = nullptr;
    QAction* About1 = nullptr;
    QAction* ConvertPauseShortcut = nullptr;
    // The file list's context menu items.
    QAction* PopRemove = nullptr;
    QAction* PopClearAll = nullptr;
    QAction* PopRename = nullptr;
    QAction* PopMoveUp = nullptr;
    QAction* PopMoveDown = nullptr;
    QAction* PopTrim = nullptr;
    QAction* PopEdit = nullptr;
    QAction* PopJoin = nullptr;
    QAction* PopProperties = nullptr;
    QAction* DvdPopRename = nullptr;
    QAction* DvdPopTrim = nullptr;
    QAction* DvdPopEdit = nullptr;
    QAction* DvdPopJoin = nullptr;
    QAction* DvdPopInfo = nullptr;

    // The small toolbar.
    QToolBar* HiddenToolbar = nullptr;
    QToolButton* spSkinSpeedButton1 = nullptr;  // Add Files
    QToolButton* spSkinSpeedButton2 = nullptr;  // Remove
    QToolButton* spSkinSpeedButton8 = nullptr;  // Rename
    QToolButton* spSkinSpeedButton4 = nullptr;  // Trim
    QToolButton* spSkinSpeedButton6 = nullptr;  // Join All
    QToolButton* spSkinSpeedButton10 = nullptr; // Edit Tags
    QToolButton* spSkinSpeedButton7 = nullptr;  // Convert / Pause
    QToolButton* spSkinSpeedButton9 = nullptr;  // Stop

    // The list area and the output settings panel.
    QStackedWidget* m_listPages = nullptr;
    QLabel* m_gettingStarted = nullptr;
    PreviewPanel* m_preview = nullptr;
    MediaListView* m_sgList = nullptr;
    QWidget* BottomPanel = nullptr;
    QLabel* m_bottomCaption = nullptr;
    QLabel* spSkinStdLabel1 = nullptr;
    QPushButton* m_profileField = nullptr;
    QPushButton* SettingsButton = nullptr;
    QCheckBox* chApplyToAll = nullptr;
    QLabel* spSkinStdLabel2 = nullptr;
    QLineEdit* m_edDestinationFolder = nullptr;
    QAction* m_browseFolderAction = nullptr;
    QToolButton* m_browseFolderButton = nullptr;
    QPushButton* FindTargetButton = nullptr;
    QCheckBox* chShutDownPC = nullptr;
    // The item's audio track, subtitles and deinterlacing: hidden in this edition, kept in step with
    // the selected item so that the editors and DVD titles can show them.
    QComboBox* cboAudio = nullptr;
    QComboBox* cboSubtitle = nullptr;
    QCheckBox* chkDeinterlace = nullptr;
    // Above 0 while the program itself fills those controls: their change handlers do nothing then.
    int FChanging = 0;
};

} // namespace wavelorn
