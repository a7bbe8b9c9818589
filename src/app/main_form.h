#pragma once

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

namespace wavelorn {

class ErrorForm;
class LogForm;
class Program;
class ErrorReporter;
class SmtpMailer;
class DesktopUrlOpener;

// The main window: owns the program state and runs the start-up, first-show and closing steps.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(std::unique_ptr<Program> program, QWidget* parent = nullptr);
    ~MainForm() override;

    Program& program() { return *m_program; }
    // The error and events windows are made by the program entry after the main window; until
    // then an error during start-up brings up its own error window.
    void setErrorForm(ErrorForm* form);
    void setLogForm(LogForm* form);
    ErrorForm* errorForm();

    // The closing steps; run at most once, however the program ends.
    void FormClose();

    QLineEdit* edDestinationFolder() const { return m_edDestinationFolder; }
    bool engineLoaded() const { return m_engineLoaded; }

public slots:
    void Exit1Click();
    void EventsLogMenuItemClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery();

    void buildLayout();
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
    void loadCatalogue();
    bool loadEngineLibraries();
    void fillProfileSettings();
    void startUpdateCheck();
    void startGridLineTimer();
    void stopPreviewPlayer();
    void releaseDownloadLibrary();

    std::unique_ptr<Program> m_program;
    std::unique_ptr<SmtpMailer> m_mailer;
    std::unique_ptr<DesktopUrlOpener> m_opener;
    std::unique_ptr<ErrorReporter> m_reporter;
    std::unique_ptr<ErrorForm> m_ownErrorForm;
    ErrorForm* m_errorForm = nullptr;
    LogForm* m_logForm = nullptr;

    QString m_joinQuestion;
    bool m_engineLoaded = false;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QAction* m_propertiesAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_convertAction = nullptr;
    QAction* m_pauseAction = nullptr;
    QAction* m_stopAction = nullptr;
    QAction* m_eventsLogAction = nullptr;
    QLabel* m_gettingStarted = nullptr;
    QLabel* m_previewPicture = nullptr;
    QLabel* m_profileCaption = nullptr;
    QLabel* m_profileLabel = nullptr;
    QLabel* m_outputLabel = nullptr;
    QLineEdit* m_edDestinationFolder = nullptr;
};

} // namespace wavelorn
