// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user drives it: menus, the list's commands and a whole conversion.

#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "conversion/run_control.h"
#include "core/media_paths.h"
#include "core/program.h"
#include "core/folders.h"
#include "core/settings.h"
#include "editing/crop_form.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "support/error_reporter.h"
#include "support/file_names.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QToolButton>

#include <cstdio>

using namespace wavelorn;

namespace {

// Presses the button of a message box that answers the way `button` says.
void answer(QWidget* modal, QMessageBox::StandardButton button)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        box->button(button)->click();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    std::unique_ptr<MainForm> makeForm()
    {
        auto form = testing::makeMainForm(m_home.path());
        form->setUrlOpener(&m_opener);
        form->setPowerOff([this] {
            ++m_powerOffs;
            return Status{};
        });
        return form;
    }

    // Sound files of the given lengths, made once per test in the home folder.
    QStringList sounds(const QStringList& names, double seconds = 1.0)
    {
        QStringList files;
        const std::filesystem::path dir = m_home.filePath(QStringLiteral("sources")).toStdString();
        std::filesystem::create_directories(dir);
        for (const QString& name : names) {
            const std::filesystem::path wav = testmedia::sineWav(dir, seconds);
            const std::filesystem::path named = dir / name.toStdString();
            std::filesystem::rename(wav, named);
            files.append(QString::fromStdString(named.string()));
        }
        return files;
    }

    template <typename T> static T* child(QObject* parent, const char* name)
    {
        return parent->findChild<T*>(QString::fromLatin1(name));
    }

    static QStringList titles(const MainForm& form)
    {
        QStringList out;
        for (const MediaFile& item : const_cast<MainForm&>(form).program().media.MediaList)
            out.append(item.DestinationTitle);
        return out;
    }

    testing::RecordingOpener m_opener;
    int m_powerOffs = 0;

    // The tests share one home: a test that converts leaves no output and no opened folder behind.
    void forgetRun(Program& p)
    {
        QDir out(p.folders.OutputPath);
        for (const QString& name : out.entryList(QDir::Files | QDir::Hidden))
            out.remove(name);
        m_opener.opened.clear();
        m_powerOffs = 0;
    }

private slots:
    void startStateOfTheCommands()
    {
        auto form = makeForm();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        for (const char* disabled : {"Convert1", "Pause1", "Stop1", "FileInformation2"})
            QVERIFY2(!child<QAction>(form.get(), disabled)->isEnabled(), disabled);
        for (const char* hidden : {"LoadDVD1", "RecordVideo1", "EventsLogMenuItem", "HomePage1", "Support1"})
            QVERIFY2(!child<QAction>(form.get(), hidden)->isVisible(), hidden);
        // A build without the online features has no menu item that leads to them.
        for (const char* online : {"DownloadfromWeb1", "Checkforupdates1"}) {
            auto* action = form->findChild<QAction*>(QLatin1String(online));
            QVERIFY2(WAVELORN_ONLINE_FEATURES ? action && !action->isVisible() : !action, online);
        }
        for (const char* shown : {"Openvideo1", "Exit1", "Preferences1", "Help2", "About1"})
            QVERIFY2(child<QAction>(form.get(), shown)->isVisible(), shown);
        QVERIFY(!child<QAction>(form.get(), "ShutdownComputer1")->isChecked());
        QVERIFY(child<QAction>(form.get(), "OpenOutputFolder1")->isChecked());
        QVERIFY(child<QCheckBox>(form.get(), "chApplyToAll")->isChecked());
        QVERIFY(child<QToolButton>(form.get(), "spSkinSpeedButton1")->isEnabled());
        QVERIFY(!child<QToolButton>(form.get(), "spSkinSpeedButton2")->isEnabled());
        QCOMPARE(child<QToolButton>(form.get(), "spSkinSpeedButton7")->text(),
                 QStringLiteral("&Convert / Pause"));

        // "Shutdown PC" and the Actions menu item follow each other both ways.
        auto* box = child<QCheckBox>(form.get(), "chShutDownPC");
        auto* item = child<QAction>(form.get(), "ShutdownComputer1");
        box->click();
        QVERIFY(item->isChecked());
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!box->isChecked());

        // Edit Tags has nothing to edit in an empty list: it is off, as the other item commands are.
        QVERIFY(!child<QToolButton>(form.get(), "spSkinSpeedButton10")->isEnabled());
    }

    void listCommandsKeepOrderAndJoinUnjoin()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QStringList files = sounds({"one.wav", "two.wav", "three.live.wav"});
        form->addFiles(files);
        Program& p = form->program();
        QCOMPARE(p.media.count(), 3);
        QCOMPARE(titles(*form), (QStringList{"one", "two", "three.live"}));
        QVERIFY(child<QAction>(form.get(), "Convert1")->isEnabled());
        QCOMPARE(form->listView()->currentItem(), 2); // the last added is selected

        // Move first up and last down do nothing; a middle item moves.
        form->listView()->selectItem(0);
        form->MoveUp1Click();
        QCOMPARE(titles(*form), (QStringList{"one", "two", "three.live"}));
        form->listView()->selectItem(2);
        form->MoveDown1Click();
        QCOMPARE(titles(*form), (QStringList{"one", "two", "three.live"}));
        form->listView()->selectItem(1);
        form->MoveDown1Click();
        QCOMPARE(titles(*form), (QStringList{"one", "three.live", "two"}));
        QCOMPARE(form->listView()->currentItem(), 2);

        // Join gives every item one title; unjoin brings back the file names.
        {
            ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::Yes); });
            form->JoinButtonClick();
            QVERIFY(watch.answered());
        }
        QVERIFY(p.media.JoinAllVideos);
        QCOMPARE(titles(*form), QStringList(3, MediaListState::joinedTitle()));
        QCOMPARE(child<QToolButton>(form.get(), "spSkinSpeedButton6")->text(), QStringLiteral("Un&join All"));
        {
            ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::Yes); });
            form->JoinButtonClick();
            QVERIFY(watch.answered());
        }
        QVERIFY(!p.media.JoinAllVideos);
        QCOMPARE(titles(*form), (QStringList{"one", "three.live", "two"}));

        // Removing the middle item keeps the others in order; removing the only one clears the list.
        // The Edit menu is hidden, but its keys work.
        form->listView()->selectItem(1);
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_Delete);
        QCOMPARE(titles(*form), (QStringList{"one", "two"}));
        form->listView()->selectItem(0);
        form->Remove1Click();
        QCOMPARE(titles(*form), (QStringList{"two"}));
        form->listView()->selectItem(0);
        form->Remove1Click();
        QCOMPARE(p.media.count(), 0);
        QVERIFY(p.history.lines().last().endsWith(QStringLiteral("-> Clear all items")));
        QVERIFY(!child<QAction>(form.get(), "Convert1")->isEnabled());
        QVERIFY(!child<QToolButton>(form.get(), "spSkinSpeedButton2")->isEnabled());
    }

    void headerCheckBoxDecidesConvert()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->addFiles(sounds({"a.wav", "b.wav"}));
        QVERIFY(child<QAction>(form.get(), "Convert1")->isEnabled());
        QHeaderView* header = form->listView()->horizontalHeader();
        const QPoint box(header->sectionViewportPosition(0) + 14, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
        QVERIFY(!form->program().media.MediaList[0].Checked);
        QVERIFY(!form->program().media.MediaList[1].Checked);
        QVERIFY(!child<QAction>(form.get(), "Convert1")->isEnabled());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
        QVERIFY(child<QAction>(form.get(), "Convert1")->isEnabled());
    }

    // The join and the header's box follow the list whatever changed it: Clear All ends the join, a
    // run unchecks what it converted, and later items do not leave the header claiming otherwise.
    void joinAndHeaderFollowTheList()
    {
        auto form = makeForm();
        Program& p = form->program();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* joinButton = child<QToolButton>(form.get(), "spSkinSpeedButton6");
        form->addFiles(sounds({"a.wav", "b.wav"}));
        {
            ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::Yes); });
            form->JoinButtonClick();
        }
        QCOMPARE(joinButton->text(), QStringLiteral("Un&join All"));
        form->ClearAll1Click();
        QVERIFY(!p.media.JoinAllVideos);
        QCOMPARE(joinButton->text(), QStringLiteral("&Join All"));
        form->addFiles(sounds({"c.wav"}));
        QCOMPARE(titles(*form), QStringList{"c"});

        // A run of one checked item is no join: the caption says so after the run.
        form->addFiles(sounds({"d.wav"}));
        {
            ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::Yes); });
            form->JoinButtonClick();
        }
        form->listView()->selectItem(1);
        form->listModel()->toggleChecked(1);
        QVERIFY(!p.media.MediaList[1].Checked);
        QVERIFY(!form->listModel()->allChecked());
        // The after-conversion choices are read when the run ends, not when it starts.
        m_opener.opened.clear();
        m_powerOffs = 0;
        form->StartButtonClick();
        QCOMPARE(form->runPhase(), RunPhase::Running);
        child<QCheckBox>(form.get(), "chShutDownPC")->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->runPhase(), RunPhase::Idle, 30000);
        QCOMPARE(p.media.MediaList[0].Progress.text(), QStringLiteral("100%"));
        QCOMPARE(m_powerOffs, 1);
        QVERIFY(m_opener.opened.isEmpty());
        m_powerOffs = 0;
        child<QCheckBox>(form.get(), "chShutDownPC")->click();
        QVERIFY(!p.media.JoinAllVideos);
        QCOMPARE(joinButton->text(), QStringLiteral("&Join All"));

        // Nothing is checked now; an added item is, and the header shows that not all are. One click
        // on it checks them all.
        form->addFiles(sounds({"e.wav"}));
        QVERIFY(p.media.MediaList[2].Checked);
        QVERIFY(!form->listModel()->allChecked());
        QCOMPARE(form->listModel()->headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
        QHeaderView* header = form->listView()->horizontalHeader();
        const QPoint box(header->sectionViewportPosition(0) + 14, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
        for (const MediaFile& item : p.media.MediaList)
            QVERIFY(item.Checked);
        QVERIFY(form->listModel()->allChecked());
        form->ClearAll1Click();
        QVERIFY(form->listModel()->allChecked());

        // Unticking Open Output Folder during a run keeps the folder closed at its end.
        form->addFiles(sounds({"f.wav"}));
        form->StartButtonClick();
        QCOMPARE(form->runPhase(), RunPhase::Running);
        child<QAction>(form.get(), "OpenOutputFolder1")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(form->runPhase(), RunPhase::Idle, 30000);
        QCOMPARE(p.media.MediaList[0].Progress.text(), QStringLiteral("100%"));
        QVERIFY(m_opener.opened.isEmpty());
        QCOMPARE(m_powerOffs, 0);
        forgetRun(p);
    }

    // A video without sound made into a sound format fails by its own fault: no error window with a
    // report to send, but one list of the run's failed files with the reason, beside what converted.
    void filesAtFaultAreListedOnce()
    {
        auto form = makeForm();
        Program& p = form->program();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const std::filesystem::path dir = m_home.filePath(QStringLiteral("clips")).toStdString();
        std::filesystem::create_directories(dir);
        QStringList files;
        for (const char* name : {"silent1.mp4", "silent2.mp4"})
            files << QString::fromStdString(testmedia::testClip(dir, name, 1.0, 160, 120, false).string());
        form->addFiles(files + sounds({"fine.wav"}));
        QCOMPARE(p.media.count(), 3);
        for (MediaFile& item : p.media.MediaList)
            item.OutputFormat = p.catalogue.idAt(0, 0); // MP3
        bool modalSeen = false;
        ModalWatch watch([&](QWidget* modal) {
            modalSeen = true;
            modal->close();
        });
        form->StartButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(form->runPhase(), RunPhase::Idle, 30000);
        QCOMPARE(p.media.MediaList[2].Progress.text(), QStringLiteral("100%"));
        QCOMPARE(p.media.MediaList[0].Progress, ItemStatus::failed());
        QVERIFY(!modalSeen);
        auto* list = form->findChild<QTreeWidget*>(QStringLiteral("FailedFiles"));
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("silent1.mp4"));
        QVERIFY(list->topLevelItem(1)->text(1).contains(QStringLiteral("no sound")));
        forgetRun(p);
    }

    // Ctrl+Return (Convert / Pause) and Ctrl+Q (Exit) reach the window wherever its focus is.
    void windowKeysWorkFromEveryControl()
    {
        auto form = makeForm();
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->addFiles(sounds({"a.wav"}));
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto* convert = child<QAction>(form.get(), "ConvertPauseShortcut");
        auto* exit = child<QAction>(form.get(), "Exit1");
        // The keys are counted here, not acted on: the window stays as it is for the next control.
        QObject::disconnect(convert, &QAction::triggered, form.get(), nullptr);
        QObject::disconnect(exit, &QAction::triggered, form.get(), nullptr);
        int converts = 0;
        int exits = 0;
        connect(convert, &QAction::triggered, this, [&] { ++converts; });
        connect(exit, &QAction::triggered, this, [&] { ++exits; });
        int tried = 0;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus ||
                w->window() != form.get())
                continue;
            w->setFocus(Qt::TabFocusReason);
            if (QApplication::focusWidget() != w)
                continue;
            ++tried;
            const int before = converts;
            const int exitsBefore = exits;
            QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
            QVERIFY2(converts == before + 1,
                     qPrintable(w->objectName() + u' ' + w->metaObject()->className()));
            QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
            QVERIFY2(exits == exitsBefore + 1,
                     qPrintable(w->objectName() + u' ' + w->metaObject()->className()));
        }
        QVERIFY(tried > 5);
    }

    // Whatever the language and the join, Convert and Stop stay on the toolbar, not in its overflow.
    void convertAndStopAlwaysShow()
    {
        for (int language : {0, 1, 2}) {
            QTemporaryDir home;
            {
                const FolderEnvironment env = testing::homeEnvironment(home.path());
                const QString config = AppFolders::fromEnvironment(env).configFile;
                QDir().mkpath(QFileInfo(config).path());
                IniSettingsStorage storage(config);
                QVERIFY(storage.openForWrite());
                storage.setValue(QStringLiteral("language"), language);
                QVERIFY(storage.close());
            }
            auto form = testing::makeMainForm(home.path());
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QCOMPARE(form->program().settings.language, language);
            const QStringList files = sounds({QStringLiteral("j%1.wav").arg(language)});
            form->addFiles(files + files);
            {
                ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::Yes); });
                form->JoinButtonClick();
            }
            QVERIFY(form->program().media.JoinAllVideos);
            form->resize(100, form->height()); // as narrow as the window lets itself be made
            QCoreApplication::processEvents();
            auto* toolbar = child<QToolBar>(form.get(), "HiddenToolbar");
            for (const char* name : {"spSkinSpeedButton7", "spSkinSpeedButton9", "spSkinSpeedButton6"}) {
                auto* b = child<QToolButton>(form.get(), name);
                QVERIFY2(
                    b->isVisible() && toolbar->rect().contains(b->geometry()),
                    qPrintable(QStringLiteral("%1 in language %2").arg(QLatin1String(name)).arg(language)));
            }
        }
    }

    // A file manager drops a file and a folder: the folder adds its media files at every depth, in
    // natural order, and the history counts what else it held. The dropped file's name is in Latin-1,
    // which the URL carries as percent-encoded bytes.
    void droppedFilesAndFoldersAreAdded()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QStringList files = sounds({"single.wav", "track 10.wav", "track 2.wav", "bonus.wav"});
        const QByteArray latin = filenames::toBytes(files[0]).replace("single", "caf\xe9");
        QCOMPARE(::rename(filenames::toBytes(files[0]).constData(), latin.constData()), 0);
        const QDir folder(m_home.filePath(QStringLiteral("album")));
        QVERIFY(folder.mkpath(QStringLiteral("Disc 2")));
        QVERIFY(QFile::rename(files[1], folder.filePath(QStringLiteral("track 10.wav"))));
        QVERIFY(QFile::rename(files[2], folder.filePath(QStringLiteral("track 2.wav"))));
        QVERIFY(QFile::rename(files[3], folder.filePath(QStringLiteral("Disc 2/bonus.wav"))));
        QFile notes(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        QMimeData data;
        data.setUrls({QUrl::fromEncoded("file://" + latin.toPercentEncoding("/")),
                      QUrl::fromLocalFile(folder.path()),
                      QUrl(QStringLiteral("https://example.org/song.mp3"))});
        const QPoint at = form->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        QTRY_COMPARE(form->program().media.count(), 4);
        QCOMPARE(titles(*form),
                 (QStringList{filenames::fromBytes("caf\xe9"), "track 2", "track 10", "bonus"}));
        QCOMPARE(filenames::toBytes(form->program().media.MediaList[0].Source), latin);
        QCOMPARE(form->program().media.MediaList[3].RelativePath, QStringLiteral("Disc 2/bonus.wav"));
        QVERIFY(form->program().media.MediaList[0].RelativePath.isEmpty());
        QVERIFY(form->program().history.lines().join(u'\n').contains(
            QStringLiteral("Files skipped in the added folders (not media): 1")));
        QVERIFY(child<QAction>(form.get(), "Convert1")->isEnabled());
    }

    // The history is hidden: what an added folder held and the list does not show is counted in the
    // window, and the next adding that leaves nothing out takes the line away.
    void addFolderShowsWhatWasLeftOut()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QDir folder(m_home.filePath(QStringLiteral("mixed")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QVERIFY(QFile::rename(sounds({"good.wav"})[0], folder.filePath(QStringLiteral("good.wav"))));
        for (const char* name : {"broken.mp3", "notes.txt"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("no sound in here");
        }
        QVERIFY(!form->findChild<QStatusBar*>(QStringLiteral("LoadStatusBar")));

        // The loading window is modal too: only the message about the broken file is answered.
        QStringList messages;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, [&messages] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer.start(10);
        form->setFolderChooser([&] { return folder.path(); });
        child<QAction>(form.get(), "AddFolder1")->trigger();
        answerer.stop();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QStringLiteral("broken.mp3")), qPrintable(messages[0]));
        QCOMPARE(titles(*form), QStringList{"good"});

        auto* bar = child<QStatusBar>(form.get(), "LoadStatusBar");
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->currentMessage(), QStringLiteral("1 file(s) in the added folders left out (not media); "
                                                       "1 file(s) left out (cannot be read)"));

        form->addFiles(sounds({"clean.wav"}));
        QCOMPARE(form->program().media.count(), 2);
        QVERIFY(!bar->isVisible());
    }

    // File -> Add Folder..., right after Add File(s), adds what the chosen folder holds below it.
    void addFolderCommand()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QStringList files = sounds({"deep.wav"});
        const QDir root(m_home.filePath(QStringLiteral("library")));
        QVERIFY(root.mkpath(QStringLiteral("Artist/Album")));
        QVERIFY(QFile::rename(files[0], root.filePath(QStringLiteral("Artist/Album/deep.wav"))));

        const QList<QAction*> fileMenu = form->menuBar()->actions().first()->menu()->actions();
        QAction* addFolder = child<QAction>(form.get(), "AddFolder1");
        QCOMPARE(fileMenu.indexOf(addFolder), fileMenu.indexOf(child<QAction>(form.get(), "Openvideo1")) + 1);
        QCOMPARE(addFolder->text(), QStringLiteral("Add F&older..."));

        QString chosen;
        form->setFolderChooser([&] { return chosen; });
        addFolder->trigger(); // cancelled
        QCOMPARE(form->program().media.count(), 0);
        chosen = root.path();
        addFolder->trigger();
        QTRY_COMPARE(form->program().media.count(), 1);
        QCOMPARE(form->program().media.MediaList[0].RelativePath, QStringLiteral("Artist/Album/deep.wav"));
        QVERIFY(form->program().history.lines().join(u'\n').contains(
            QStringLiteral("-> Add Folder is clicked.")));
    }

    // Stop ends the run: the unfinished items show "Cancelled", nothing claims success, and the
    // after-conversion choices are not acted on.
    void stopCancelsAndShutdownWaitsForASuccessfulEnd()
    {
        m_powerOffs = 0;
        auto form = makeForm();
        Program& p = form->program();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->addFiles(sounds({"long.wav"}, 600.0));
        QCOMPARE(p.media.count(), 1);
        child<QCheckBox>(form.get(), "chShutDownPC")->click();
        form->StartButtonClick();
        QCOMPARE(form->runPhase(), RunPhase::Running);
        QVERIFY(child<QToolButton>(form.get(), "spSkinSpeedButton9")->isEnabled());
        child<QToolButton>(form.get(), "spSkinSpeedButton9")->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->runPhase(), RunPhase::Idle, 30000);
        QCOMPARE(p.media.MediaList[0].Progress.text(), QStringLiteral("Cancelled"));
        QVERIFY(!p.history.lines().join(u'\n').contains(QStringLiteral("Conversion successfully done.")));
        QVERIFY(p.history.lines().join(u'\n').contains(QStringLiteral("-> Stop is clicked.")));
        QVERIFY(QDir(p.folders.OutputPath).entryList(QDir::Files | QDir::Hidden).isEmpty());

        // With the box still checked, a run that ends well powers off and does not open the folder.
        m_opener.opened.clear();
        form->addFiles(sounds({"short.wav"}));
        form->listView()->selectItem(1);
        QVERIFY(p.media.MediaList[1].Checked);
        form->StartButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(form->runPhase(), RunPhase::Idle, 30000);
        QCOMPARE(p.media.MediaList[1].Progress.text(), QStringLiteral("100%"));
        QCOMPARE(m_powerOffs, 1);
        QVERIFY(m_opener.opened.isEmpty());
        m_powerOffs = 0;
    }

    // A song cannot be cropped: Edit says so and points to Trim, and no crop window is made.
    void editOnASongWarnsAndOpensNothing()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->addFiles(sounds({"song.wav"}));
        QTRY_COMPARE(form->program().media.count(), 1);
        QVERIFY(form->program().media.MediaList[0].isSourceAudioFormat);
        QString shown;
        ModalWatch watch([&shown](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                shown = box->text();
            modal->close();
        });
        form->EditButtonClick();
        QVERIFY(watch.answered());
        QCOMPARE(shown, QStringLiteral("Can't edit audio formats. You can click \"Trim\" button."));
        QVERIFY(form->program().history.lines().last().endsWith(QStringLiteral("-> Edit is clicked.")));
        QVERIFY(!form->cropForm());
    }

    // Edit on a video opens the crop window modally on the selected item; OK writes it.
    void editOnAVideoCropsTheSelectedItem()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const std::filesystem::path dir = m_home.filePath(QStringLiteral("videos")).toStdString();
        std::filesystem::create_directories(dir);
        form->addFiles({QString::fromStdString(testmedia::testClip(dir, "clip.mp4", 2.0).string())});
        QTRY_COMPARE(form->program().media.count(), 1);
        QVERIFY(!form->program().media.MediaList[0].isSourceAudioFormat);
        // The crop window's volume track and the preview's are one volume.
        form->setPreviewVolume(50);
        bool modal = false;
        int volumeShown = -1;
        ModalWatch watch([&](QWidget* window) {
            modal = window->objectName() == QStringLiteral("CropForm") && window->isModal();
            if (auto* volume = window->findChild<QSlider*>(QStringLiteral("VolumeTrackBar"))) {
                volumeShown = volume->value();
                volume->setValue(70);
            }
            if (auto* width = window->findChild<QSpinBox*>(QStringLiteral("edWidth")))
                width->setValue(200);
            if (auto* ok = window->findChild<QPushButton*>(QStringLiteral("spSkinButton4")))
                ok->click();
        });
        form->EditButtonClick();
        QVERIFY(watch.answered());
        QVERIFY(modal);
        QCOMPARE(form->program().media.MediaList[0].Edits.CropRight, 120);
        QCOMPARE(volumeShown, 50);
        QCOMPARE(form->previewVolume(), 70);
        form->setPreviewVolume(30);
        QCOMPARE(form->cropForm()->volume(), 30);
    }

    // F2 opens the title in place; Enter gives the item the typed title.
    void renameInPlace()
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->addFiles(sounds({"old name.wav"}));
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F2);
        auto* editor = form->listView()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("New name"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(titles(*form), QStringList{"New name"});
        QVERIFY(form->program().history.lines().join(u'\n').contains(
            QStringLiteral("-> Rename selected is clicked")));
    }

    // The command line's files, Ctrl+Return, and a whole run: pause, resume, both at 100% and on disk.
    void commandLineFilesConvertWithCtrlReturn()
    {
        auto form = makeForm();
        Program& p = form->program();
        const QStringList files = sounds({"first.wav", "second.wav"}, 8.0);
        form->addFilesLater(filesFromArguments(QStringList{"wavelorn"} + files));
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTRY_COMPARE_WITH_TIMEOUT(p.media.count(), 2, 20000);
        // The offscreen platform has no window manager to give the window back its activation.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
        // The engine's events reach the window through its event loop, so the run is still going here.
        QCOMPARE(form->runPhase(), RunPhase::Running);
        {
            QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
            QCOMPARE(form->runPhase(), RunPhase::Paused);
            QVERIFY(child<QAction>(form.get(), "Convert1")->isEnabled());
            QVERIFY(!child<QAction>(form.get(), "Pause1")->isEnabled());
            QVERIFY(p.history.lines().last().endsWith(QStringLiteral("-> Pause is clicked.")));
            // The title carries the run's percentage while it goes on.
            QVERIFY2(form->windowTitle().contains(u'%'), qPrintable(form->windowTitle()));
            QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
            QVERIFY(p.history.lines().join(u'\n').contains(QStringLiteral("-> Resume is clicked.")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(form->runPhase(), RunPhase::Idle, 60000);
        for (const MediaFile& item : p.media.MediaList) {
            QCOMPARE(item.Progress.text(), QStringLiteral("100%"));
            QVERIFY(!item.Checked);
        }
        const QHash<int, QString> outputs = form->conversion().outputs();
        QCOMPARE(outputs.size(), 2);
        for (const QString& output : outputs)
            QVERIFY2(QFileInfo(output).size() > 1000, qPrintable(output));
        QVERIFY(p.history.lines().join(u'\n').contains(QStringLiteral("-> Conversion successfully done.")));
        QVERIFY(!child<QAction>(form.get(), "Convert1")->isEnabled());
        // The status line sums up the whole run; the title is the program's again.
        auto* status = child<QLabel>(form.get(), "RunStatus");
        QVERIFY(status && status->isVisible());
        QVERIFY2(status->text().startsWith(QStringLiteral("2 of 2 files done; 100%")),
                 qPrintable(status->text()));
        QCOMPARE(form->windowTitle(), QStringLiteral("Wavelorn"));
        QCOMPARE(m_opener.opened.size(), 1); // the output folder, once
        QCOMPARE(m_powerOffs, 0);
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
