// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_form.h"

#include "app/load_form.h"
#include "app/main_form_front.h"
#if WAVELORN_ONLINE_FEATURES
#include "app/main_form_update.h"
#endif
#include "conversion/desktop_session.h"
#include "conversion/library_mirror.h"
#include "conversion/run_control.h"
#include "conversion/system_shutdown.h"
#include "core/program.h"
#include "editing/clip_form.h"
#include "editing/crop_form.h"
#include "engine/encoder.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "preview/preview_panel.h"
#include "profiles/param_grid.h"
#include "profiles/settings_form.h"
#include "support/desktop_url_opener.h"
#include "support/error_form.h"
#include "support/error_reporter.h"
#include "support/history.h"
#include "support/log_form.h"
#include "support/qt_dispatcher.h"
#include "support/skin.h"
#include "support/smtp_mailer.h"
#include "support/translation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace wavelorn {

namespace {
// Designed client size in pixels; the width grows to the toolbar's width when that is wider, and
// the menu bar's height is added to the height.
constexpr int kClientWidth = 680;
constexpr int kClientHeight = 400;
// Fixed height of the output settings panel below the list.
constexpr int kBottomPanelHeight = 100;
} // namespace

// All set-up runs in FormCreate, so the window is complete when the constructor returns; `errors`
// may be null, in which case the reporter made in FormCreate becomes the sink.
MainForm::MainForm(std::unique_ptr<Program> program, ErrorSink* errors, QWidget* parent)
    : QMainWindow(parent), m_program(std::move(program)), m_skin(std::make_unique<Skin>()),
      m_mailer(std::make_unique<SmtpMailer>()), m_opener(std::make_unique<DesktopUrlOpener>()),
      m_powerOff(requestPowerOff)
{
    setObjectName(QStringLiteral("MainForm"));
    m_errors = errors;
    // The owned DesktopUrlOpener serves until setUrlOpener replaces it.
    m_urlOpener = m_opener.get();
    FormCreate();
}

MainForm::~MainForm()
{
    // FormClose returns at once when CloseDone is already set, so calling it here after closeEvent
    // or aboutToQuit ran it does nothing the second time.
    FormClose();
    // The run's handlers point into this window; the engine stops before they go.
    if (m_encoder)
        m_encoder->stop(true);
    // The run holds a reference to the engine, so it goes first.
    m_run.reset();
    m_encoder.reset();
    // The list draws from the model and the skin, which go before the window's children do.
    delete m_sgList;
    // Lambdas that test m_sgList, such as the preview's current-item callback, see null from here
    // on instead of a deleted view.
    m_sgList = nullptr;
}

void MainForm::setErrorForm(ErrorForm* form)
{
    m_errorForm = form;
}

void MainForm::setLogForm(LogForm* form)
{
    m_logForm = form;
}

void MainForm::setUrlOpener(UrlOpener* opener)
{
    // Null restores the owned opener, so m_urlOpener is never left null.
    m_urlOpener = opener ? opener : m_opener.get();
}

ErrorForm* MainForm::errorForm()
{
    // A form handed in through setErrorForm wins; otherwise one is made on the first call, owned
    // by this window, and reused after.
    if (m_errorForm)
        return m_errorForm;
    if (!m_ownErrorForm)
        m_ownErrorForm = std::make_unique<ErrorForm>(this);
    return m_ownErrorForm.get();
}

void MainForm::FormCreate()
{
    // The order of steps matters: settings before the reporter, the reporter before the layout,
    // the layout before captions, and the list view before the optional pictures.
    Program& p = *m_program;

    // 1. Hot keys for the recorder.
    p.HotKeysUnavailable = !registerHotKeys();

    // 3-6. Folders, processor count, defaults, stored settings: before the layout, whose panels report
    // through the reporter these give.
    p.prepareFoldersAndSettings();

    // The reporter needs the mail settings and the history; both exist from here on.
    m_reporter = std::make_unique<ErrorReporter>(p.history,
                                                 Program::loadReportMailSettings(p.folders.reportConfigFile),
                                                 *m_mailer, *m_urlOpener, [this] { return errorForm(); });
    // A sink given to the constructor takes precedence; otherwise the reporter is the sink for the
    // program, the panels and the run.
    if (!m_errors)
        m_errors = m_reporter.get();
    // Must precede buildLayout, since the preview panel takes *m_errors when it is made.
    p.setErrorSink(*m_errors);

    // 2. The join question and the fixed layout.
    m_joinQuestion = QStringLiteral("Join all checked music after conversion?");
    buildLayout();
    // The stored output folder fills the field; FormClose writes the field back before saving the
    // settings.
    m_edDestinationFolder->setText(p.folders.OutputPath);

    // 7. A first start would run the updater on another system; nothing to run here.

    // The conversion run and its engine; the engine's events arrive on this thread.
    m_front = std::make_unique<Front>(*this);
    // The dispatcher, parented to this window, is made before the Encoder because the Encoder
    // takes it at construction.
    m_dispatcher = std::make_unique<QtDispatcher>(this);
    m_encoder = std::make_unique<engine::Encoder>(*m_dispatcher);
    m_run = std::make_unique<ConversionRun>(*m_encoder, p.media, p.catalogue, p.tempFiles, *m_front, *m_front,
                                            *m_errors);
    setDesktopSession(std::make_unique<FinishNotifier>(), std::make_unique<SleepInhibitor>());
    m_launcher = std::make_unique<LauncherProgress>();
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(500);
    // The timer only flags the run's progress as needing an update every 500 ms; it is created
    // here but not started.
    connect(m_updateTimer, &QTimer::timeout, this, [this] { m_run->markProgressDirty(); });

    // 8. Translation and captions.
    p.loadTranslation();
    m_joinQuestion = Translate(m_joinQuestion);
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

    // 17. Client size. Captions in a larger font or a longer language widen the window rather than
    // hiding the toolbar's last buttons: Join's button is as wide as the wider of its two captions,
    // so joining never pushes Convert and Stop into the overflow arrow, and the window is never
    // narrower than the whole toolbar.
    int joinWidth = 0;
    // Both captions are measured: if "Unjoin All" needs 96 px and "Join All" 80 px, the minimum
    // becomes 96 and the button keeps that width whichever caption it shows.
    for (const char* caption : {"Un&join All", "&Join All"}) {
        spSkinSpeedButton6->setText(Translate(QString::fromLatin1(caption)));
        joinWidth = std::max(joinWidth, spSkinSpeedButton6->sizeHint().width());
    }
    spSkinSpeedButton6->setMinimumWidth(joinWidth);
    // setJoinCaptions runs after the measuring loop, which left the button with whichever caption
    // it measured last.
    setJoinCaptions();
    // Taken after the join button's minimum width is set, so the toolbar's size hint already
    // includes it.
    setMinimumWidth(HiddenToolbar->sizeHint().width());
    // With a toolbar hint of 720 px the width is 720, otherwise 680; the height is 400 plus the
    // menu bar's height, e.g. 400 + 24 = 424.
    resize(std::max(kClientWidth, HiddenToolbar->sizeHint().width()),
           kClientHeight + menuBar()->sizeHint().height());

    // 18. Catalogue.
    loadCatalogue();
    EnableControls();

    // 19. Engine libraries; without them the window keeps its designed position.
    if (!loadEngineLibraries())
        return;

    // 20.
    centreOnScreen();
}

void MainForm::buildLayout()
{
    buildMenus();
    buildToolbar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The getting-started page is added first and so is current; setUpGridColumns adds the list as
    // the second page, and showOptionalPictures switches to it when there is no picture.
    m_listPages = new QStackedWidget(central);
    m_listPages->setObjectName(QStringLiteral("ListPages"));
    m_gettingStarted = new QLabel(m_listPages);
    m_gettingStarted->setObjectName(QStringLiteral("GettingStartedPanel"));
    m_gettingStarted->setAlignment(Qt::AlignCenter);
    m_gettingStarted->setAutoFillBackground(true);
    m_listPages->addWidget(m_gettingStarted);
    layout->addWidget(m_listPages, 1);

    // The preview sits in the right-hand panel, which this edition keeps hidden.
    m_preview = new PreviewPanel(m_program->media, *m_errors, central);
    m_preview->hide();
    // The callbacks check m_sgList because the view is made later, in setUpGridColumns, and is
    // deleted before the window's children.
    m_preview->setCurrentItem([this] { return m_sgList ? m_sgList->currentItem() : -1; });
    m_preview->setEngineCheck([this] {
        // The engine is loaded on demand through the named entry; only success is cached, so a
        // failed load is tried again on the next check.
        if (!m_engineLoaded)
            m_engineLoaded = m_program->loadEngine(QStringLiteral("CLM_LoadAVLib"));
        return m_engineLoaded;
    });
    m_preview->setDvdInput([this](int row) { return itemInput(row); });
    m_preview->setSnapshotFolder(&m_program->folders.ScreenShotsPath);
    m_preview->setFolderOpener([this](const QString& folder) { openFolder(folder); });
    connect(m_preview, &PreviewPanel::volumeChanged, this, &MainForm::previewVolumeChanged);

    layout->addWidget(buildOutputPanel());
    setCentralWidget(central);
}

void MainForm::buildMenus()
{
    // Gives an action an object name and returns it, so one line both adds and names it.
    auto named = [](QAction* action, const char* name) {
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    // Shortcuts must work although the Edit menu is hidden: the window holds those actions too.
    auto shortcut = [this](QAction* action, const QKeySequence& keys) {
        action->setShortcut(keys);
        // Adding the action to the window as well keeps its shortcut live while its menu is
        // hidden.
        addAction(action);
        return action;
    };

    // Menus and actions start with empty text; translateCaptions fills every caption, so it must
    // run after buildMenus and buildToolbar.
    m_fileMenu = menuBar()->addMenu(QString());
    Openvideo1 = named(m_fileMenu->addAction(QString(), this, &MainForm::AddButtonClick), "Openvideo1");
    shortcut(Openvideo1, QKeySequence::Open);
    AddFolder1 = named(m_fileMenu->addAction(QString(), this, &MainForm::AddFolder1Click), "AddFolder1");
    LoadDVD1 = named(m_fileMenu->addAction(QString(), this, &MainForm::LoadDVD1Click), "LoadDVD1");
    // Hidden items are still made, so translateCaptions and the rest of the window can reach them.
    LoadDVD1->setVisible(false);
    // A build without the online features (a distribution's, updated through its own archive) has
    // neither the download tool nor the update check: no menu item leads to them.
#if WAVELORN_ONLINE_FEATURES
    DownloadfromWeb1 =
        named(m_fileMenu->addAction(QString(), this, &MainForm::DownloadButtonClick), "DownloadfromWeb1");
    DownloadfromWeb1->setVisible(false);
#endif
    RecordVideo1 =
        named(m_fileMenu->addAction(QString(), this, &MainForm::RecordButtonClick), "RecordVideo1");
    RecordVideo1->setVisible(false);
    m_fileMenu->addSeparator();
    FileInformation2 =
        named(m_fileMenu->addAction(QString(), this, &MainForm::FileInformation1Click), "FileInformation2");
    FileInformation2->setEnabled(false);
    m_fileMenu->addSeparator();
    Exit1 = named(m_fileMenu->addAction(QString(), this, &MainForm::Exit1Click), "Exit1");
    shortcut(Exit1, QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_editMenu = menuBar()->addMenu(QString());
    ItemRemove = named(m_editMenu->addAction(QString(), this, &MainForm::Remove1Click), "ItemRemove");
    shortcut(ItemRemove, QKeySequence(Qt::Key_Delete));
    ItemClearAll = named(m_editMenu->addAction(QString(), this, &MainForm::ClearAll1Click), "ItemClearAll");
    ItemRename = named(m_editMenu->addAction(QString(), this, &MainForm::Rename1Click), "ItemRename");
    shortcut(ItemRename, QKeySequence(Qt::Key_F2));
    ClipVideo2 = named(m_editMenu->addAction(QString(), this, &MainForm::ClipButtonClick), "ClipVideo2");
    EditVideo2 = named(m_editMenu->addAction(QString(), this, &MainForm::EditButtonClick), "EditVideo2");
    Joinall1 = named(m_editMenu->addAction(QString(), this, &MainForm::JoinButtonClick), "Joinall1");
    // The Edit menu is hidden; its commands stay reachable through the toolbar, the context menus
    // and the window-level shortcuts.
    m_editMenu->menuAction()->setVisible(false);

    m_actionsMenu = menuBar()->addMenu(QString());
    Convert1 = named(m_actionsMenu->addAction(QString(), this, &MainForm::StartButtonClick), "Convert1");
    Pause1 = named(m_actionsMenu->addAction(QString(), this, &MainForm::PauseBtnClick), "Pause1");
    Stop1 = named(m_actionsMenu->addAction(QString(), this, &MainForm::StopBtnClick), "Stop1");
    ShowConverting1 =
        named(m_actionsMenu->addAction(QString(), this, &MainForm::showConvertingItem), "ShowConverting1");
    shortcut(ShowConverting1, QKeySequence(Qt::CTRL | Qt::Key_G));
    // The run commands start disabled.
    for (QAction* a : {Convert1, Pause1, Stop1, ShowConverting1})
        a->setEnabled(false);
    m_actionsMenu->addSeparator();
    m_afterConversionMenu = m_actionsMenu->addMenu(QString());
    m_afterConversionMenu->menuAction()->setObjectName(QStringLiteral("AfterConversion1"));
    ShutdownComputer1 =
        named(m_afterConversionMenu->addAction(QString(), this, &MainForm::ShutdownComputer1Click),
              "ShutdownComputer1");
    ShutdownComputer1->setCheckable(true);
    OpenOutputFolder1 = named(m_afterConversionMenu->addAction(QString()), "OpenOutputFolder1");
    OpenOutputFolder1->setCheckable(true);
    // Checked before its toggled handler is connected, so this starting state is not pushed into
    // the run's options.
    OpenOutputFolder1->setChecked(true);
    // A run ends with what is checked when it ends: the user may change their mind while it runs.
    connect(ShutdownComputer1, &QAction::toggled, this, [this](bool checked) {
        // m_run does not exist yet while the menus are built, hence the check.
        if (m_run)
            m_run->options().shutDownComputer = checked;
    });
    connect(OpenOutputFolder1, &QAction::toggled, this, [this](bool checked) {
        if (m_run)
            m_run->options().openOutputFolder = checked;
    });
    // Convert and Pause share one key, as they share one toolbar button.
    ConvertPauseShortcut = named(new QAction(this), "ConvertPauseShortcut");
    // Ctrl+Return and Ctrl+Enter on the keypad both trigger the shared action.
    ConvertPauseShortcut->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(ConvertPauseShortcut, &QAction::triggered, this, &MainForm::ConvertPauseClick);
    addAction(ConvertPauseShortcut);

    // F10 opens the menu bar, as elsewhere on the desktop; Qt itself only answers Alt+letter.
    auto* openMenuBar = named(new QAction(this), "OpenMenuBar");
    openMenuBar->setShortcut(QKeySequence(Qt::Key_F10));
    connect(openMenuBar, &QAction::triggered, this, [this] {
        // The first visible and enabled menu opens; with Edit hidden and File visible, File
        // normally opens.
        for (QAction* menu : menuBar()->actions()) {
            if (menu->isVisible() && menu->isEnabled()) {
                menuBar()->setActiveAction(menu);
                return;
            }
        }
    });
    addAction(openMenuBar);

    m_toolsMenu = menuBar()->addMenu(QString());
    Preferences1 =
        named(m_toolsMenu->addAction(QString(), this, &MainForm::Preferences1Click), "Preferences1");
    m_languageMenu = m_toolsMenu->addMenu(QString());
    m_languageMenu->menuAction()->setVisible(false);
    m_toolsMenu->addSeparator();
    EventsLogMenuItem = named(m_toolsMenu->addAction(QString(), this, &MainForm::EventsLogMenuItemClick),
                              "EventsLogMenuItem");
    EventsLogMenuItem->setVisible(false);

    m_helpMenu = menuBar()->addMenu(QString());
    Help2 = named(m_helpMenu->addAction(QString(), this, &MainForm::Help2Click), "Help2");
    Help2->setShortcut(QKeySequence::HelpContents);
    // Hidden in this edition; they open the configured pages all the same.
    const auto openAddress = [this](QString WebAddresses::*address) {
        return [this, address] { m_urlOpener->openUrl(QUrl(m_program->settings.web.*address)); };
    };
    HomePage1 = named(m_helpMenu->addAction(QString(), this, openAddress(&WebAddresses::HomePageAddress)),
                      "HomePage1");
    Support1 = named(m_helpMenu->addAction(QString(), this, openAddress(&WebAddresses::SupportPageAddress)),
                     "Support1");
    for (QAction* a : {HomePage1, Support1})
        a->setVisible(false);
#if WAVELORN_ONLINE_FEATURES
    // The separator is hidden along with the hidden update item it belongs to.
    m_helpMenu->addSeparator()->setVisible(false);
    Checkforupdates1 =
        named(m_helpMenu->addAction(QString(), this, &MainForm::Checkforupdates1Click), "Checkforupdates1");
    Checkforupdates1->setVisible(false);
#endif
    m_helpMenu->addSeparator();
    m_tellAFriendMenu = m_helpMenu->addMenu(QString());
    m_tellAFriendMenu->menuAction()->setObjectName(QStringLiteral("TellaFriend1"));
    OnFacebook1 =
        named(m_tellAFriendMenu->addAction(QString(), this, &MainForm::LikeButtonClick), "OnFacebook1");
    OnTwitter1 =
        named(m_tellAFriendMenu->addAction(QString(), this, &MainForm::TweetButtonClick), "OnTwitter1");
    m_helpMenu->addSeparator();
    About1 = named(m_helpMenu->addAction(QString(), this, &MainForm::About1Click), "About1");

    // The list's context menus: files, and the titles of a DVD.
    m_filesContextMenu = new QMenu(this);
    // The context menus are parented to the window but not added to it, so their actions carry no
    // window shortcuts.
    m_filesContextMenu->setObjectName(QStringLiteral("VideoFilesTableContextMenu"));
    PopRemove = m_filesContextMenu->addAction(QString(), this, &MainForm::Remove1Click);
    PopClearAll = m_filesContextMenu->addAction(QString(), this, &MainForm::ClearAll1Click);
    PopRename = m_filesContextMenu->addAction(QString(), this, &MainForm::Rename1Click);
    m_filesContextMenu->addSeparator();
    PopMoveUp = m_filesContextMenu->addAction(QString(), this, &MainForm::MoveUp1Click);
    PopMoveDown = m_filesContextMenu->addAction(QString(), this, &MainForm::MoveDown1Click);
    m_filesContextMenu->addSeparator();
    PopTrim = m_filesContextMenu->addAction(QString(), this, &MainForm::ClipButtonClick);
    PopEdit = m_filesContextMenu->addAction(QString(), this, &MainForm::EditButtonClick);
    PopJoin = m_filesContextMenu->addAction(QString(), this, &MainForm::JoinButtonClick);
    m_filesContextMenu->addSeparator();
    PopProperties = m_filesContextMenu->addAction(QString(), this, &MainForm::FileInformation1Click);

    m_dvdContextMenu = new QMenu(this);
    m_dvdContextMenu->setObjectName(QStringLiteral("DVDTableContextMenu"));
    DvdPopRename = m_dvdContextMenu->addAction(QString(), this, &MainForm::Rename1Click);
    m_dvdContextMenu->addSeparator();
    DvdPopTrim = m_dvdContextMenu->addAction(QString(), this, &MainForm::ClipButtonClick);
    DvdPopEdit = m_dvdContextMenu->addAction(QString(), this, &MainForm::EditButtonClick);
    DvdPopJoin = m_dvdContextMenu->addAction(QString(), this, &MainForm::JoinButtonClick);
    m_dvdContextMenu->addSeparator();
    DvdPopInfo = m_dvdContextMenu->addAction(QString(), this, &MainForm::DvdInfoClick);
}

void MainForm::buildToolbar()
{
    HiddenToolbar = new QToolBar(this);
    HiddenToolbar->setObjectName(QStringLiteral("HiddenToolbar"));
    HiddenToolbar->setMovable(false);
    HiddenToolbar->setFloatable(false);
    HiddenToolbar->setIconSize(QSize(16, 16));
    HiddenToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // With its toggle action disabled the toolbar cannot be hidden from the window's context menu;
    // setMovable and setFloatable keep it fixed in place.
    HiddenToolbar->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, HiddenToolbar);

    // Makes a text-beside-icon button on the toolbar, connected to a handler that takes no
    // arguments.
    auto button = [this](const char* name, int minimumWidth, void (MainForm::*handler)()) {
        auto* b = new QToolButton(HiddenToolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        // The designed widths were for one font; the captions set the widths here, so none is cut.
        (void)minimumWidth;
        connect(b, &QToolButton::clicked, this, handler);
        HiddenToolbar->addWidget(b);
        return b;
    };
    spSkinSpeedButton1 = button("spSkinSpeedButton1", 80, &MainForm::AddButtonClick);
    spSkinSpeedButton2 = button("spSkinSpeedButton2", 70, &MainForm::Remove1Click);
    spSkinSpeedButton8 = button("spSkinSpeedButton8", 0, &MainForm::Rename1Click);
    HiddenToolbar->addSeparator();
    spSkinSpeedButton4 = button("spSkinSpeedButton4", 0, &MainForm::ClipButtonClick);
    spSkinSpeedButton6 = button("spSkinSpeedButton6", 0, &MainForm::JoinButtonClick);
    spSkinSpeedButton10 = button("spSkinSpeedButton10", 0, &MainForm::EditTagsClick);
    HiddenToolbar->addSeparator();
    spSkinSpeedButton7 = button("spSkinSpeedButton7", 110, &MainForm::ConvertPauseClick);
    spSkinSpeedButton9 = button("spSkinSpeedButton9", 0, &MainForm::StopBtnClick);
}

QWidget* MainForm::buildOutputPanel()
{
    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    // A fixed height, so the list above takes all the remaining space.
    BottomPanel->setFixedHeight(kBottomPanelHeight);
    auto* outer = new QVBoxLayout(BottomPanel);
    outer->setContentsMargins(10, 4, 10, 8);
    outer->setSpacing(4);
    m_bottomCaption = new QLabel(BottomPanel);
    m_bottomCaption->setObjectName(QStringLiteral("BottomPanelCaption"));
    outer->addWidget(m_bottomCaption);

    auto* setpanel = new QGridLayout;
    setpanel->setHorizontalSpacing(10);
    setpanel->setVerticalSpacing(6);
    spSkinStdLabel1 = new QLabel(BottomPanel);
    m_profileField = new QPushButton(BottomPanel);
    m_profileField->setObjectName(QStringLiteral("imgProfileField"));
    m_profileField->setIconSize(QSize(16, 16));
    m_profileField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_profileField, &QPushButton::clicked, this, &MainForm::ProfileFieldClick);
    SettingsButton = new QPushButton(BottomPanel);
    SettingsButton->setObjectName(QStringLiteral("SettingsButton"));
    connect(SettingsButton, &QPushButton::clicked, this, &MainForm::SettingsButtonClick);
    chApplyToAll = new QCheckBox(BottomPanel);
    chApplyToAll->setObjectName(QStringLiteral("chApplyToAll"));
    // Made checked at start without applying anything: the box only acts on the user's checking.
    chApplyToAll->setChecked(true);
    // clicked fires only on user action, never on setChecked, so applyProfileToAll runs only when
    // the user checks the box; unchecking does nothing.
    connect(chApplyToAll, &QCheckBox::clicked, this, [this](bool checked) {
        if (!checked)
            return;
        AddHistoryEntry(QStringLiteral("Apply to All is clicked."));
        m_model->applyProfileToAll();
    });

    spSkinStdLabel2 = new QLabel(BottomPanel);
    m_edDestinationFolder = new QLineEdit(BottomPanel);
    m_edDestinationFolder->setObjectName(QStringLiteral("edDestinationFolder"));
    // Read-only, so the folder changes only through the browse action.
    m_edDestinationFolder->setReadOnly(true);
    // A button of its own beside the field, so that Tab reaches it; Alt+Down in the field opens it too.
    m_browseFolderAction = new QAction(
        QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon)),
        QString(), m_edDestinationFolder);
    m_browseFolderAction->setObjectName(QStringLiteral("BrowseFolder"));
    m_browseFolderAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    // WidgetShortcut limits Alt+Down to while the field has focus.
    m_browseFolderAction->setShortcutContext(Qt::WidgetShortcut);
    m_edDestinationFolder->addAction(m_browseFolderAction);
    connect(m_browseFolderAction, &QAction::triggered, this, &MainForm::BrowseFolderClick);
    m_browseFolderButton = new QToolButton(BottomPanel);
    m_browseFolderButton->setObjectName(QStringLiteral("BrowseFolderButton"));
    // The button shares the action, so its icon and tooltip follow the action's.
    m_browseFolderButton->setDefaultAction(m_browseFolderAction);
    m_browseFolderButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Strong focus lets Tab land on the button.
    m_browseFolderButton->setFocusPolicy(Qt::StrongFocus);
    FindTargetButton = new QPushButton(BottomPanel);
    FindTargetButton->setObjectName(QStringLiteral("FindTargetButton"));
    connect(FindTargetButton, &QPushButton::clicked, this, &MainForm::FindTargetButtonClick);
    chShutDownPC = new QCheckBox(BottomPanel);
    chShutDownPC->setObjectName(QStringLiteral("chShutDownPC"));
    // The box drives the menu item; the comparison avoids setting an unchanged state, and the
    // item's toggled handler then passes the choice on to the run.
    connect(chShutDownPC, &QCheckBox::toggled, this, [this](bool checked) {
        if (ShutdownComputer1->isChecked() != checked)
            ShutdownComputer1->setChecked(checked);
    });

    cboAudio = new QComboBox(BottomPanel);
    cboAudio->setObjectName(QStringLiteral("cboAudio"));
    cboSubtitle = new QComboBox(BottomPanel);
    cboSubtitle->setObjectName(QStringLiteral("cboSubtitle"));
    chkDeinterlace = new QCheckBox(BottomPanel);
    chkDeinterlace->setObjectName(QStringLiteral("chkDeinterlace"));
    // The audio, subtitle and deinterlace controls are built and connected but kept hidden.
    for (QWidget* w : std::initializer_list<QWidget*>{cboAudio, cboSubtitle, chkDeinterlace})
        w->hide();
    connect(cboAudio, &QComboBox::currentIndexChanged, this, &MainForm::cboAudioChange);
    connect(cboSubtitle, &QComboBox::currentIndexChanged, this, &MainForm::cboSubtitleChange);
    connect(chkDeinterlace, &QCheckBox::clicked, this, &MainForm::chkDeinterlaceClick);

    // Row 0: profile label, profile field, Advanced and Apply to all; row 1: folder label, folder
    // field with its browse button, Open and Shutdown PC; column 1 takes the spare width.
    setpanel->addWidget(spSkinStdLabel1, 0, 0);
    setpanel->addWidget(m_profileField, 0, 1);
    setpanel->addWidget(SettingsButton, 0, 2);
    setpanel->addWidget(chApplyToAll, 0, 3);
    setpanel->addWidget(spSkinStdLabel2, 1, 0);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(2);
    folderRow->addWidget(m_edDestinationFolder, 1);
    folderRow->addWidget(m_browseFolderButton);
    setpanel->addLayout(folderRow, 1, 1);
    spSkinStdLabel1->setBuddy(m_profileField);
    spSkinStdLabel2->setBuddy(m_edDestinationFolder);
    setpanel->addWidget(FindTargetButton, 1, 2);
    setpanel->addWidget(chShutDownPC, 1, 3);
    setpanel->setColumnStretch(1, 1);
    outer->addLayout(setpanel);
    outer->addStretch(1);
    return BottomPanel;
}

void MainForm::translateCaptions()
{
    // Translates a Latin-1 literal.
    auto t = [](const char* text) { return Translate(QString::fromLatin1(text)); };
    m_fileMenu->setTitle(t("&File"));
    Openvideo1->setText(t("&Add File(s)"));
    AddFolder1->setText(t("Add F&older..."));
    LoadDVD1->setText(t("&Load DVD"));
#if WAVELORN_ONLINE_FEATURES
    DownloadfromWeb1->setText(t("&Download Video"));
#endif
    RecordVideo1->setText(t("&Record Video"));
    FileInformation2->setText(t("&Properties"));
    Exit1->setText(t("E&xit"));
    m_editMenu->setTitle(t("&Edit"));
    ItemRemove->setText(t("&Remove Selected"));
    ItemClearAll->setText(t("&Clear All Items"));
    ItemRename->setText(t("Re&name Selected"));
    ClipVideo2->setText(t("&Trim Selected..."));
    EditVideo2->setText(t("&Edit Selected..."));
    Joinall1->setText(t("&Join Checked Items"));
    m_actionsMenu->setTitle(t("&Actions"));
    // The menu shows the key that Convert shares with Pause; the key itself belongs to one action of
    // its own, so that no two actions claim it.
    const QString convertKey = ConvertPauseShortcut->shortcut().toString(QKeySequence::NativeText);
    // The tab puts the shared key in the menu's shortcut column without giving Convert1 a shortcut
    // of its own.
    Convert1->setText(t("&Convert Checked Item(s)") + u'\t' + convertKey);
    Pause1->setText(t("&Pause Checked Item(s)"));
    Stop1->setText(t("&Stop Checked Item(s)"));
    ShowConverting1->setText(t("S&how the Item Being Converted"));
    m_afterConversionMenu->setTitle(t("&After Conversion"));
    ShutdownComputer1->setText(t("&Shutdown Computer"));
    OpenOutputFolder1->setText(t("&Open Output Folder"));
    m_toolsMenu->setTitle(t("&Tools"));
    Preferences1->setText(t("&Preferences"));
    m_languageMenu->setTitle(t("&Language"));
    EventsLogMenuItem->setText(t("&History Log"));
    m_helpMenu->setTitle(t("&Help"));
    Help2->setText(t("&Online Guide"));
    HomePage1->setText(t("&Home Page"));
    Support1->setText(t("&Support"));
#if WAVELORN_ONLINE_FEATURES
    Checkforupdates1->setText(t("Check for &Updates"));
#endif
    m_tellAFriendMenu->setTitle(t("&Tell a Friend"));
    OnFacebook1->setText(t("On &Facebook"));
    OnTwitter1->setText(t("On &Twitter"));
    About1->setText(t("&About"));

    PopRemove->setText(t("&Remove"));
    PopClearAll->setText(t("&Clear All"));
    PopRename->setText(t("Re&name"));
    PopMoveUp->setText(t("Move &Up"));
    PopMoveDown->setText(t("Move &Down"));
    PopTrim->setText(t("&Trim Video..."));
    PopEdit->setText(t("&Edit Video..."));
    PopJoin->setText(t("&Join All"));
    PopProperties->setText(t("&Properties"));
    DvdPopRename->setText(t("Re&name"));
    DvdPopTrim->setText(t("&Trim Video..."));
    DvdPopEdit->setText(t("&Edit Video..."));
    DvdPopJoin->setText(t("&Join All"));
    DvdPopInfo->setText(t("D&VD Info"));
    // The device menu exists only after buildDvdDeviceMenu, which FormCreate calls after the first
    // translateCaptions.
    if (m_dvdDeviceMenu)
        fillDvdDeviceMenu(m_dvdDrives);

    spSkinSpeedButton1->setText(t("A&dd Files"));
    spSkinSpeedButton2->setText(t("Re&move"));
    spSkinSpeedButton8->setText(t("Re&name"));
    spSkinSpeedButton4->setText(t("T&rim"));
    spSkinSpeedButton6->setText(t("&Join All"));
    spSkinSpeedButton10->setText(t("Ed&it Tags"));
    spSkinSpeedButton7->setText(t("&Convert / Pause"));
    spSkinSpeedButton9->setText(t("&Stop"));
    // The tooltip is the caption without its mnemonic plus the key, e.g. "Add File(s) (Ctrl+O)".
    spSkinSpeedButton1->setToolTip(withoutMnemonic(Openvideo1->text()) + QStringLiteral(" (") +
                                   Openvideo1->shortcut().toString(QKeySequence::NativeText) + u')');
    spSkinSpeedButton7->setToolTip(withoutMnemonic(spSkinSpeedButton7->text()) + QStringLiteral(" (") +
                                   ConvertPauseShortcut->shortcut().toString(QKeySequence::NativeText) +
                                   u')');

    m_bottomCaption->setText(t("Output Settings"));
    spSkinStdLabel1->setText(t("&Profile:"));
    SettingsButton->setText(t("Ad&vanced..."));
    chApplyToAll->setText(t("Appl&y to all"));
    spSkinStdLabel2->setText(t("Fo&lder:"));
    m_browseFolderAction->setText(t("Choose the output folder"));
    m_browseFolderAction->setToolTip(t("Choose the output folder") + QStringLiteral(" (") +
                                     m_browseFolderAction->shortcut().toString(QKeySequence::NativeText) +
                                     u')');
    m_browseFolderButton->setAccessibleName(t("Choose the output folder"));
    m_profileField->setAccessibleDescription(t("Opens the list of output formats."));
    FindTargetButton->setText(t("&Open"));
    chShutDownPC->setText(t("Shutdo&wn PC"));
    chkDeinterlace->setText(t("Deinterlace"));
    // The preview panel sets its own captions.
    m_preview->translate();
}

void MainForm::showOptionalPictures()
{
    const Program& p = *m_program;
    const QPixmap gettingStarted = m_skin->gettingStarted(p.settings.language);
    // The surface colour is painted behind the picture because the label fills its background.
    if (!gettingStarted.isNull()) {
        QPalette palette = m_gettingStarted->palette();
        palette.setColor(QPalette::Window, m_skin->colours().surface);
        m_gettingStarted->setPalette(palette);
        m_gettingStarted->setPixmap(gettingStarted);
    } else {
        m_gettingStarted->hide();
        // Needs the list view already made, which setUpGridColumns does earlier in FormCreate.
        m_listPages->setCurrentWidget(m_sgList);
    }
    m_preview->applySkin(*m_skin);
}

void MainForm::centreOnScreen()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->geometry();
    // Screen and window are halved and rounded apiece: a 1920 × 1080 screen and a 680 × 424 window
    // give 960 − 340 = 620 and 540 − 212 = 328, added to the screen's origin so other screens work
    // too.
    const int left =
        static_cast<int>(std::lrint(area.width() / 2.0)) - static_cast<int>(std::lrint(width() / 2.0));
    const int top =
        static_cast<int>(std::lrint(area.height() / 2.0)) - static_cast<int>(std::lrint(height() / 2.0));
    move(area.left() + left, area.top() + top);
}

void MainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, as on restoring a minimised window;
    // only the program's own show runs FormShow.
    if (!event->spontaneous())
        FormShow();
}

void MainForm::FormShow()
{
    fillProfileSettings();
    // The profile settings refresh on every show; everything after this check runs only once.
    if (m_program->UpdateCheckStarted)
        return;
#if WAVELORN_ONLINE_FEATURES
    startUpdateCheck();
#endif
    m_program->UpdateCheckStarted = true;
    startGridLineTimer();
    AddHistoryEntry(QStringLiteral("Program is started and shown."));
    if (!m_pendingFiles.isEmpty()) {
        // After the window is on screen, so that the loading window has its parent to stand on.
        QTimer::singleShot(0, this, [this] {
            // The names are taken and the list emptied in one step, so they are loaded once.
            const QStringList names = std::exchange(m_pendingFiles, {});
            addFiles(names, MediaOrigin::Drop);
        });
    }
}

void MainForm::addFilesLater(const QStringList& names)
{
    // Collects files until the first show; FormShow loads them.
    m_pendingFiles += names;
}

void MainForm::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    // The close is always accepted; nothing asks the user to confirm.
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
    // Set before any step, so a second call from aboutToQuit or the destructor returns at once.
    p.CloseDone = true;
    setAcceptDrops(false);
    stopPreviewPlayer();
    // A run still going ends here, so that nothing writes into the folders being emptied.
    if (m_encoder && m_run && m_run->running())
        m_run->Stop();
    // The system may sleep again even when the run's last event never comes.
    if (m_sleepInhibitor)
        m_sleepInhibitor->release();
    // The field goes back into the folders before saveSettings, so the chosen folder is what gets
    // stored.
    p.folders.OutputPath = m_edDestinationFolder->text();
    p.saveSettings();
    p.emptyTempFolder();
    unregisterHotKeys();
    p.media.Thumbnails.clear();
    releaseSkin();
#if WAVELORN_ONLINE_FEATURES
    // A check still running gives up; its worker is joined when the window goes.
    if (m_updateCheck)
        m_updateCheck->Abort();
    releaseDownloadLibrary();
#endif
}

void MainForm::EventsLogMenuItemClick()
{
    // Without a log form given by the caller, a temporary one lives only until this method
    // returns.
    std::unique_ptr<LogForm> own;
    LogForm* form = m_logForm;
    if (!form) {
        own = std::make_unique<LogForm>(this);
        form = own.get();
    }
    form->showHistory(m_program->history);
}

// The skin's style sheet and pictures; what the folder lacks keeps the designed look.
void MainForm::loadSkin()
{
    Program& p = *m_program;
    m_skin->load(p.folders.SkinFolder);
    // The style sheet is applied to the whole application, and only when the skin has one;
    // otherwise the current style stays.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        app && !m_skin->styleSheet().isEmpty())
        app->setStyleSheet(m_skin->styleSheet());
    // Each toolbar button is paired with an index into the skin's small toolbar icons.
    const std::pair<QToolButton*, int> pictures[] = {
        {spSkinSpeedButton1, 0}, {spSkinSpeedButton2, 1},  {spSkinSpeedButton8, 4}, {spSkinSpeedButton4, 3},
        {spSkinSpeedButton6, 5}, {spSkinSpeedButton10, 9}, {spSkinSpeedButton7, 6}, {spSkinSpeedButton9, 7},
    };
    for (const auto& [button, index] : pictures)
        button->setIcon(m_skin->smallToolbarIcon(index));
    // The File menu's Add item shares the Add button's icon.
    Openvideo1->setIcon(m_skin->smallToolbarIcon(0));
}

void MainForm::releaseSkin() {}

// The media list: its model over the program's list, and the view that draws it.
void MainForm::setUpGridColumns()
{
    Program& p = *m_program;
    m_model = std::make_unique<MediaListModel>(p.media, p.catalogue);
    // The view is parented to the stacked widget and becomes its second page.
    m_sgList = new MediaListView(*m_skin, m_listPages);
    m_sgList->setObjectName(QStringLiteral("sgList"));
    m_sgList->setAccessibleName(Translate(QStringLiteral("Files to convert")));
    m_sgList->setAccessibleDescription(
        Translate(QStringLiteral("Space checks or unchecks the selected file; F2 renames it.")));
    m_sgList->setListModel(m_model.get());
    m_listPages->addWidget(m_sgList);
    m_sgList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sgList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // No menu is shown on an empty list or while a run is in any phase but Idle.
        if (m_program->media.count() == 0 || m_runPhase != RunPhase::Idle)
            return;
        // The click position is in viewport coordinates and is mapped to the screen for popup.
        listContextMenu()->popup(m_sgList->viewport()->mapToGlobal(pos));
    });
    connect(m_sgList, &MediaListView::removeRequested, this, &MainForm::Remove1Click);
    // Checking or unchecking rows re-evaluates which commands are enabled.
    connect(m_sgList, &MediaListView::checksChanged, this, &MainForm::EnableControls);
    connect(m_sgList, &MediaListView::currentItemChanged, this, &MainForm::gridSelectionChanged);
}

// Profiles, formats, custom profiles and the current profile; each stage reports its own failure.
void MainForm::loadCatalogue()
{
    m_program->loadCatalogue();
    showProfileField();
}

// The media engine; on failure the program stays open without it.
bool MainForm::loadEngineLibraries()
{
    // The native filters are part of the engine itself; nothing is registered at run time.
    m_engineLoaded = m_program->loadEngine();
    return m_engineLoaded;
}

// The profile settings window follows the current format; it is made on the first call, after the
// catalogue was loaded.
void MainForm::fillProfileSettings()
{
    // Made on the first call only; later calls just refresh the form and the grid.
    if (!m_settingsForm) {
        m_settingsForm = std::make_unique<SettingsForm>(m_program->catalogue, *m_errors, this);
        connect(m_settingsForm.get(), &SettingsForm::parametersStored, this,
                &MainForm::profileParametersStored);
        m_settingsForm->setSaveAs([this](const Format& edited) { return saveProfileAs(edited); });
        // The grid shares the settings form's model, and both report stored parameters to the same
        // slot.
        m_paramGrid = new ParamGrid(m_program->catalogue, m_settingsForm->model(), this);
        m_paramGrid->hide();
        connect(m_paramGrid, &ParamGrid::parameterStored, this, &MainForm::profileParametersStored);
    }
    m_settingsForm->fillProfileSettings();
    m_paramGrid->refresh();
}

// The list draws its own lines as part of each paint; nothing to time.
void MainForm::startGridLineTimer()
{
    // A single repaint of the list's viewport is all that is needed.
    m_sgList->viewport()->update();
}

void MainForm::stopPreviewPlayer()
{
    m_preview->stopIfActive();
}

int MainForm::previewVolume() const
{
    return m_preview->volume();
}

void MainForm::setPreviewVolume(int volume)
{
    m_preview->setVolume(volume);
}

} // namespace wavelorn
