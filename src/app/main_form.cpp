#include "app/main_form.h"

#include "app/program.h"
#include "support/desktop_url_opener.h"
#include "support/error_form.h"
#include "support/error_reporter.h"
#include "support/log_form.h"
#include "support/smtp_mailer.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace wavelorn {

namespace {
constexpr int kClientWidth = 680;
constexpr int kClientHeight = 400;
} // namespace

MainForm::MainForm(std::unique_ptr<Program> program, QWidget* parent)
    : QMainWindow(parent), m_program(std::move(program)), m_mailer(std::make_unique<SmtpMailer>()),
      m_opener(std::make_unique<DesktopUrlOpener>())
{
    setObjectName(QStringLiteral("MainForm"));
    FormCreate();
}

MainForm::~MainForm()
{
    FormClose();
    setErrorSink(nullptr);
}

void MainForm::setErrorForm(ErrorForm* form)
{
    m_errorForm = form;
}

void MainForm::setLogForm(LogForm* form)
{
    m_logForm = form;
}

ErrorForm* MainForm::errorForm()
{
    if (m_errorForm)
        return m_errorForm;
    if (!m_ownErrorForm)
        m_ownErrorForm = std::make_unique<ErrorForm>(this);
    return m_ownErrorForm.get();
}

void MainForm::FormCreate()
{
    Program& p = *m_program;

    // 1. Hot keys for the recorder.
    p.HotKeysUnavailable = !registerHotKeys();

    // 2. The join question and the fixed layout.
    m_joinQuestion = QStringLiteral("Join all checked music after conversion?");
    buildLayout();

    // 3-6. Folders, processor count, defaults, stored settings.
    p.prepareFoldersAndSettings();
    m_edDestinationFolder->setText(p.folders.OutputPath);

    // 7. A first start would run the updater on another system; nothing to run here.

    // The reporter needs the mail settings and the history; both exist from here on.
    m_reporter = std::make_unique<ErrorReporter>(p.history,
                                                 Program::loadReportMailSettings(p.folders.reportConfigFile),
                                                 *m_mailer, *m_opener, [this] { return errorForm(); });
    setErrorSink(m_reporter.get());

    // 8. Translation and captions.
    p.loadTranslation();
    translateCaptions();

    // 9. Dropped files.
    setAcceptDrops(true);

    // 10. Skin, title.
    loadSkin();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Wavelorn"));
    setWindowTitle(QStringLiteral("Wavelorn"));

    // 11-13.
    setUpGridColumns();

    // 14. Optional pictures.
    showOptionalPictures();

    // 15-16.
    buildDvdDeviceMenu();

    // 17. Client size.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    // 18. Catalogue.
    loadCatalogue();

    // 19. Engine libraries; without them the window keeps its designed position.
    if (!loadEngineLibraries())
        return;

    // 20.
    centreOnScreen();
}

void MainForm::buildLayout()
{
    m_fileMenu = menuBar()->addMenu(QString());
    // Commands join the menus as their windows are built; a menu item that does nothing is not shown.
    m_propertiesAction = m_fileMenu->addAction(QString());
    m_propertiesAction->setEnabled(false);
    m_fileMenu->addSeparator();
    m_exitAction = m_fileMenu->addAction(QString(), this, &MainForm::Exit1Click);
    m_exitAction->setObjectName(QStringLiteral("Exit1"));

    m_actionsMenu = menuBar()->addMenu(QString());
    m_convertAction = m_actionsMenu->addAction(QString());
    m_pauseAction = m_actionsMenu->addAction(QString());
    m_stopAction = m_actionsMenu->addAction(QString());
    for (QAction* a : {m_convertAction, m_pauseAction, m_stopAction})
        a->setEnabled(false);

    m_toolsMenu = menuBar()->addMenu(QString());
    m_eventsLogAction = m_toolsMenu->addAction(QString(), this, &MainForm::EventsLogMenuItemClick);
    m_eventsLogAction->setObjectName(QStringLiteral("EventsLogMenuItem"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_gettingStarted = new QLabel(central);
    m_gettingStarted->setObjectName(QStringLiteral("GettingStartedPanel"));
    m_gettingStarted->setAlignment(Qt::AlignCenter);
    m_previewPicture = new QLabel(central);
    m_previewPicture->setObjectName(QStringLiteral("PreviewPicture"));
    auto* pictures = new QHBoxLayout;
    pictures->addWidget(m_gettingStarted, 1);
    pictures->addWidget(m_previewPicture);
    layout->addLayout(pictures, 1);

    auto* output = new QFormLayout;
    m_profileLabel = new QLabel(central);
    m_outputLabel = new QLabel(central);
    m_edDestinationFolder = new QLineEdit(central);
    m_edDestinationFolder->setObjectName(QStringLiteral("edDestinationFolder"));
    m_profileCaption = new QLabel(central);
    output->addRow(m_profileCaption, m_profileLabel);
    output->addRow(m_outputLabel, m_edDestinationFolder);
    layout->addLayout(output);
    setCentralWidget(central);
}

void MainForm::translateCaptions()
{
    m_fileMenu->setTitle(Translate(QStringLiteral("File")));
    m_propertiesAction->setText(Translate(QStringLiteral("Properties")));
    m_exitAction->setText(Translate(QStringLiteral("Exit")));
    m_actionsMenu->setTitle(Translate(QStringLiteral("Actions")));
    m_convertAction->setText(Translate(QStringLiteral("Convert")));
    m_pauseAction->setText(Translate(QStringLiteral("Pause")));
    m_stopAction->setText(Translate(QStringLiteral("Stop")));
    m_toolsMenu->setTitle(Translate(QStringLiteral("Tools")));
    m_eventsLogAction->setText(Translate(QStringLiteral("History Log")));
    m_outputLabel->setText(Translate(QStringLiteral("Output folder:")));
    m_profileCaption->setText(Translate(QStringLiteral("Profile")) + QLatin1Char(':'));
}

void MainForm::showOptionalPictures()
{
    const Program& p = *m_program;
    const QString gettingStarted =
        p.folders.SkinFolder + QStringLiteral("/gettingstarted%1.bmp").arg(p.settings.language);
    if (QFileInfo(gettingStarted).isFile())
        m_gettingStarted->setPixmap(QPixmap(gettingStarted));
    else
        m_gettingStarted->hide();
    const QString preview = p.folders.SkinFolder + QStringLiteral("/preview.bmp");
    if (QFileInfo(preview).isFile())
        m_previewPicture->setPixmap(QPixmap(preview));
    else
        m_previewPicture->hide();
}

void MainForm::centreOnScreen()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->geometry();
    const int left =
        static_cast<int>(std::lrint(area.width() / 2.0)) - static_cast<int>(std::lrint(width() / 2.0));
    const int top =
        static_cast<int>(std::lrint(area.height() / 2.0)) - static_cast<int>(std::lrint(height() / 2.0));
    move(area.left() + left, area.top() + top);
}

void MainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void MainForm::FormShow()
{
    fillProfileSettings();
    if (m_program->UpdateCheckStarted)
        return;
    startUpdateCheck();
    m_program->UpdateCheckStarted = true;
    startGridLineTimer();
    AddHistoryEntry(QStringLiteral("Program is started and shown."));
}

void MainForm::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();
    FormClose();
}

void MainForm::FormCloseQuery()
{
    AddHistoryEntry(QStringLiteral("Program is closed."));
}

void MainForm::FormClose()
{
    Program& p = *m_program;
    if (p.CloseDone)
        return;
    p.CloseDone = true;
    setAcceptDrops(false);
    stopPreviewPlayer();
    p.folders.OutputPath = m_edDestinationFolder->text();
    p.saveSettings();
    p.emptyTempFolder();
    unregisterHotKeys();
    p.media.Thumbnails.clear();
    releaseSkin();
    releaseDownloadLibrary();
}

void MainForm::Exit1Click()
{
    AddHistoryEntry(QStringLiteral("File -> Exit is chosen"));
    close();
}

void MainForm::EventsLogMenuItemClick()
{
    std::unique_ptr<LogForm> own;
    LogForm* form = m_logForm;
    if (!form) {
        own = std::make_unique<LogForm>(this);
        form = own.get();
    }
    form->showHistory(m_program->history);
}

// Hot keys are the recorder's; until it registers them they are unavailable.
bool MainForm::registerHotKeys()
{
    return false;
}

void MainForm::unregisterHotKeys() {}

// The skin's style sheet and pictures.
void MainForm::loadSkin() {}

void MainForm::releaseSkin() {}

// The media list and parameter grid columns.
void MainForm::setUpGridColumns() {}

// Optical drives for Load DVD.
void MainForm::buildDvdDeviceMenu() {}

// Profiles, formats, custom profiles and the current profile; each stage reports its own failure.
void MainForm::loadCatalogue()
{
    m_program->loadCatalogue();
    const ProfileFieldView view = m_program->catalogue.profileField();
    m_profileLabel->setText(view.title);
}

// The media engine; on failure the program stays open without it.
bool MainForm::loadEngineLibraries()
{
    // The native filters are part of the engine itself; nothing is registered at run time.
    m_engineLoaded = m_program->loadEngine();
    return m_engineLoaded;
}

// The profile settings window follows the current format.
void MainForm::fillProfileSettings() {}

// The check for a newer version, once per run.
void MainForm::startUpdateCheck() {}

// The timer that paints the media grid's lines.
void MainForm::startGridLineTimer() {}

void MainForm::stopPreviewPlayer() {}

void MainForm::releaseDownloadLibrary() {}

} // namespace wavelorn
