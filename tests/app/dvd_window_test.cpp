// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's DVD commands over a DVD folder made at test time, with the real plug-in. The
// engine may not read DVD titles yet: nothing here depends on the thumbnails or on playing a title.

#include "app/dvd_info_form.h"
#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "core/folders.h"
#include "core/program.h"
#include "core/settings.h"
#include "dvd/dvd_fixture.h"
#include "dvd/dvd_plugin.h"
#include "media/dvd_items.h"
#include "media/media_list_view.h"
#include "support/error_reporter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace wavelorn;

// Collects each reported error in two parallel lists, so messages[i] and marks[i] belong to the
// same report; the sound-output test reads them back to check that there was one report and what
// it said.
class RecordingSink : public ErrorSink {
public:
    // Appends instead of replacing, so a second report makes both lists longer and fails the
    // single-entry comparison of the marks.
    void reportError(const QString& message, const QString& mark) override
    {
        messages << message;
        marks << mark;
    }
    QStringList messages;
    QStringList marks;
};

// Qt Test runs the private slots in the order they are declared, and they share one temporary home
// (m_home) and one DVD folder built in initTestCase. Each test makes and drops its own MainForm.
class DvdWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Holds the generated DVD, and also the sine WAV and the empty folder that later tests create
    // inside it.
    testmedia::TempDir m_dir;
    // Path of the two-title DVD folder, set once by initTestCase; when initTestCase skips, Qt Test
    // skips every test, so no test reaches it unset.
    QString m_dvd;

    // Clicks the given button only when the modal widget is a QMessageBox; any other widget is
    // left as it is.
    static void answer(QWidget* modal, QMessageBox::StandardButton button)
    {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(button)->click();
    }

    // findChild searches all descendants by object name; the tests use the result without a null
    // check, so these names must match the ones the form sets.
    template <typename T> static T* child(QObject* parent, const char* name)
    {
        return parent->findChild<T*>(QString::fromLatin1(name));
    }

    static QStringList historyTail(MainForm& form, int count)
    {
        const QStringList& lines = form.program().history.lines();
        return lines.mid(std::max<qsizetype>(0, lines.size() - count));
    }

    // True when some history line ends with "-> " followed by the text, leaving out lines where
    // the arrow is doubled. For example, "... -> Load DVD is clicked." matches the text "Load DVD
    // is clicked.", but "... -> -> Load DVD is clicked." does not.
    static bool hasEntry(MainForm& form, const QString& text)
    {
        for (const QString& line : form.program().history.lines())
            if (line.endsWith(QStringLiteral("-> ") + text) && !line.contains(QStringLiteral("-> -> ")))
                return true;
        return false;
    }

    // A user's screenshot of `widget` when WAVELORN_SCREENSHOTS names a folder.
    static void screenshot(QWidget* widget, const QString& name)
    {
        // When the variable is unset or empty, no image is written, so ordinary runs leave no
        // files behind.
        const QString folder = qEnvironmentVariable("WAVELORN_SCREENSHOTS");
        if (!folder.isEmpty())
            widget->grab().save(QDir(folder).filePath(name));
    }

    // A fresh window over the shared home, shown before the test DVD is opened in it; the caller
    // owns it, and it is destroyed when the test returns.
    std::unique_ptr<MainForm> openedForm()
    {
        auto form = testing::makeMainForm(m_home.path());
        form->show();
        form->openDvdPath(m_dvd);
        return form;
    }

private slots:
    // A non-empty reason from dvdauthorMissing skips the whole case; otherwise one two-title DVD
    // is written under m_dir and shared by every test.
    void initTestCase()
    {
        const std::string missing = testdvd::dvdauthorMissing();
        if (!missing.empty())
            QSKIP(missing.c_str());
        m_dvd = QString::fromStdString(testdvd::makeTwoTitleDvd(m_dir.path()).string());
    }

    // Runs before anything loads the plug-in, which stays loaded for the process.
    void withoutSoundOutputLoadDvdStops()
    {
        RecordingSink sink;
        auto form = testing::makeMainForm(m_home.path(), &sink);
        form->show();
        form->setDvdDrives({m_dvd});
        // An unknown SDL audio driver makes the sound library fail to load while Load DVD runs.
        // The variable goes back to the dummy driver right afterwards, so the tests that follow,
        // which load the plug-in for good, have working sound.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        child<QAction>(form.get(), "LoadDVD1")->trigger();
        qputenv("SDL_AUDIODRIVER", "dummy");

        // A single report, whose mark is the one for a failed sound-library load.
        QCOMPARE(sink.marks, QStringList{QStringLiteral("CLM_SDlLibLoad")});
        QVERIFY2(sink.messages.first().startsWith(QStringLiteral("Error loading SDL library: ")),
                 qPrintable(sink.messages.first()));
        // The sound library's own words, as a line of their own, before the report.
        QVERIFY(form->program().history.lines().contains(
            sink.messages.first().mid(int(qstrlen("Error loading SDL library: ")))));
        // A failed sound start must leave the plug-in unloaded and the list empty.
        QVERIFY(!DVDPlugInLoaded());
        QCOMPARE(form->program().media.count(), 0);
    }

    // The first load of the plug-in, with its line.
    void loadDvdWithOneDriveOpensItAtOnce()
    {
        auto form = testing::makeMainForm(m_home.path());
        form->show();
        // With a single drive, the first entry of the device menu is a "Select DVD Device" submenu
        // whose only item is that drive.
        form->setDvdDrives({m_dvd});
        QAction* select = form->dvdDeviceMenu()->actions().first();
        QCOMPARE(select->text(), QStringLiteral("&Select DVD Device"));
        QCOMPARE(select->menu()->actions().size(), 1);
        QCOMPARE(select->menu()->actions().first()->text(), m_dvd);

        // With one drive, the command opens it at once instead of popping up the device menu, so
        // the menu stays hidden and both titles are listed.
        child<QAction>(form.get(), "LoadDVD1")->trigger();
        QVERIFY(!form->dvdDeviceMenu()->isVisible());
        QCOMPARE(form->program().media.count(), 2);
        QVERIFY(hasEntry(*form, QStringLiteral("Load DVD is clicked.")));
        QVERIFY(hasEntry(*form, QStringLiteral("DVD plug-in v1.0.0.0 is loaded.")));
        // The command stays hidden in this edition.
        QVERIFY(!child<QAction>(form.get(), "LoadDVD1")->isVisible());
    }

    void withoutDrivesTheMenuOffersTheFolder()
    {
        auto form = testing::makeMainForm(m_home.path());
        form->show();
        // With an empty drive list, the first entry becomes a disabled placeholder, while the
        // folder entry stays enabled.
        form->setDvdDrives({});
        const QList<QAction*> items = form->dvdDeviceMenu()->actions();
        QCOMPARE(items.first()->text(), QStringLiteral("No DVD Device found"));
        QVERIFY(!items.first()->isEnabled());
        auto* folder = child<QAction>(form->dvdDeviceMenu(), "OpenDVDFolder");
        QVERIFY(folder && folder->isEnabled());

        // With no drive, the command shows the device menu instead of loading anything; the test
        // hides the menu by hand before it goes on.
        child<QAction>(form.get(), "LoadDVD1")->trigger();
        QVERIFY(form->dvdDeviceMenu()->isVisible());
        form->dvdDeviceMenu()->hide();
        QCOMPARE(form->program().media.count(), 0);

        int asked = 0;
        // The form asks this callback for the folder. The callback counts its calls and returns
        // the test DVD, so the folder entry must ask once and list both titles.
        form->setDvdFolderChooser([&] {
            ++asked;
            return m_dvd;
        });
        folder->trigger();
        QCOMPARE(asked, 1);
        QCOMPARE(form->program().media.count(), 2);
    }

    void openingAFolderListsItsTitles()
    {
        auto form = openedForm();
        const MediaListState& media = form->program().media;
        // DVD mode stores the folder, and the titles are named "Title1" and "Title2" in disc
        // order.
        QVERIFY(media.DVDMode);
        QCOMPARE(media.DVDPath, m_dvd);
        QCOMPARE(media.count(), 2);
        QCOMPARE(media.MediaList[0].Source, QStringLiteral("Title1"));
        QCOMPARE(media.MediaList[1].Source, QStringLiteral("Title2"));
        // Title 1 (3 s) is the longest: checked and selected; the other stays unchecked.
        QVERIFY(media.MediaList[0].Checked);
        QVERIFY(!media.MediaList[1].Checked);
        QCOMPARE(form->listView()->currentItem(), 0);
        // In DVD mode the list uses the DVD context menu, and removing or clearing items is
        // disabled, while Convert stays available.
        QCOMPARE(form->listContextMenu()->objectName(), QStringLiteral("DVDTableContextMenu"));
        QVERIFY(!child<QAction>(form.get(), "ItemRemove")->isEnabled());
        QVERIFY(!child<QAction>(form.get(), "ItemClearAll")->isEnabled());
        QVERIFY(child<QAction>(form.get(), "Convert1")->isEnabled());

        // The selected title's streams, picked from a list.
        auto* audio = child<QComboBox>(form.get(), "cboAudio");
        // Not editable: a stream can only be picked from the list, not typed in.
        QVERIFY(!audio->isEditable());
        // The expected entries come from dvdAudioChoices for the first title's record, so the box
        // must match that function's list exactly, not fixed texts.
        const DvdStreamChoices expected = dvdAudioChoices(*media.MediaList[0].DVDTitleInfo);
        QStringList shown;
        for (int i = 0; i < audio->count(); ++i)
            shown << audio->itemText(i);
        QCOMPARE(shown, expected.entries);
        QCOMPARE(shown.size(), 3); // two streams and "Disable"
        QCOMPARE(audio->currentIndex(), 0);

        // Selecting the second title shows its own.
        form->listView()->selectItem(1);
        // The second title offers two entries, with "Disable" last at index 1, so the box is
        // refilled from the selected title.
        QCOMPARE(audio->count(), 2);
        QCOMPARE(audio->itemText(1), QStringLiteral("Disable"));
        screenshot(form.get(), QStringLiteral("dvd-main-window.png"));

        // The information window, from the context menu and from Properties alike.
        for (const char* command : {"DVD Info", "Properties"}) {
            QString caption, text;
            bool readOnly = false, bothBars = false, resizable = false;
            // Any modal widget that is not the info form is closed, and the captured values stay
            // empty or false, so the comparisons below fail.
            ModalWatch watch([&](QWidget* modal) {
                auto* info = qobject_cast<DVDInfoForm*>(modal);
                // The comma operator calls close() and then returns void from the lambda in one
                // statement.
                if (!info)
                    return modal->close(), void();
                caption = info->windowTitle();
                text = info->memo()->toPlainText();
                readOnly = info->memo()->isReadOnly();
                // Both scroll bars count as allowed when neither policy is ScrollBarAlwaysOff.
                bothBars = info->memo()->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                           info->memo()->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
                // Resizable means the size grip is on and the maximum width is larger than the
                // current width, so the window can grow.
                resizable = info->isSizeGripEnabled() && info->maximumWidth() > info->width();
                screenshot(info, QStringLiteral("dvd-info.png"));
                child<QPushButton>(info, "OKButton")->click();
            });
            // "DVD Info" is expected to be the last action of the list's context menu; Properties
            // goes through the FileInformation2 action.
            if (QString::fromLatin1(command) == QLatin1String("DVD Info"))
                form->listContextMenu()->actions().last()->trigger();
            else
                child<QAction>(form.get(), "FileInformation2")->trigger();
            QVERIFY2(watch.answered() && !watch.timedOut(), command);
            QCOMPARE(caption, QStringLiteral("DVD Info"));
            // The memo shows the lines of dvdInfoText joined with newlines, starting with the
            // title count and the folder path.
            QCOMPARE(text, form->dvdInfoText().join(QLatin1Char('\n')));
            QVERIFY(text.startsWith(QStringLiteral("There are 2 title(s) in ") + m_dvd));
            QVERIFY(text.contains(QStringLiteral("\nTitle #2 Length: 2")));
            QVERIFY(readOnly && bothBars && resizable);
        }
    }

    // The DVD windows in the program's other languages, for a person to look at: longer texts must
    // still fit. Only when WAVELORN_SCREENSHOTS names a folder.
    void screenshotsInTheOtherLanguages()
    {
        if (qEnvironmentVariable("WAVELORN_SCREENSHOTS").isEmpty())
            QSKIP("WAVELORN_SCREENSHOTS names no folder");
        // Languages 1 and 2 are the numbers Program::defaultLanguage gives for Spanish and French;
        // each pass uses its own home, so the languages do not mix.
        for (const auto& [language, suffix] : {std::pair{1, "es"}, std::pair{2, "fr"}}) {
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
            form->openDvdPath(m_dvd);
            // Confirms the form read the stored language, not the system locale.
            QCOMPARE(form->program().settings.language, language);
            QCOMPARE(form->program().media.count(), 2);
            form->listView()->selectItem(0);
            screenshot(form.get(), QStringLiteral("dvd-main-window-%1.png").arg(QLatin1String(suffix)));
            // Same watch pattern as above: the info form is captured and confirmed with OK, and
            // anything else is closed.
            ModalWatch watch([&](QWidget* modal) {
                if (auto* info = qobject_cast<DVDInfoForm*>(modal)) {
                    screenshot(info, QStringLiteral("dvd-info-%1.png").arg(QLatin1String(suffix)));
                    child<QPushButton>(info, "OKButton")->click();
                } else {
                    modal->close();
                }
            });
            form->listContextMenu()->actions().last()->trigger();
            QVERIFY(watch.answered() && !watch.timedOut());
        }
    }

    void streamChoicesReachTheInputString()
    {
        auto form = openedForm();
        MediaListState& media = form->program().media;
        form->listView()->selectItem(0);
        const DvdTitleInfo& info = *media.MediaList[0].DVDTitleInfo;
        // Before any change, the input string carries the first audio stream's ID between commas,
        // so a stream ID that is only a prefix of another does not match.
        QVERIFY(DVDInputString(media, 0).contains(
            QStringLiteral(",AudioID=%1,").arg(info.Info.Audio[0].StreamID)));

        auto* audio = child<QComboBox>(form.get(), "cboAudio");
        // Choosing "Disable", the last entry, writes AudioID 0 into the title's record right away;
        // info refers to that same record, so it sees the change.
        audio->setCurrentIndex(audio->count() - 1); // "Disable"
        QCOMPARE(info.AudioID, 0);
        auto* subtitles = child<QComboBox>(form.get(), "cboSubtitle");
        // Subtitle box index 1 stands for Info.Subtitles[1], whose StreamID becomes the title's
        // SubtitleID.
        subtitles->setCurrentIndex(1);
        QCOMPARE(info.SubtitleID, info.Info.Subtitles[1].StreamID);
        child<QCheckBox>(form.get(), "chkDeinterlace")->click();
        QVERIFY(info.Deinterlace);

        // The expected form is "opendvd:<folder>|Title=1,...", with AudioID and SubtitleID next to
        // each other and Deinterlace last. With a subtitle stream ID of 33, for example, the
        // string must contain ",AudioID=0,SubtitleID=33,".
        const QString input = DVDInputString(media, 0);
        QVERIFY2(input.startsWith(QStringLiteral("opendvd:") + m_dvd + QStringLiteral("|Title=1,")),
                 qPrintable(input));
        QVERIFY2(input.contains(QStringLiteral(",AudioID=0,SubtitleID=%1,").arg(info.SubtitleID)),
                 qPrintable(input));
        QVERIFY2(input.endsWith(QStringLiteral(",Deinterlace=1")), qPrintable(input));

        // The choices are the title's own: back on it, the boxes show them again.
        form->listView()->selectItem(1);
        // The choices are kept per title: after the selection moves away and back, the boxes are
        // filled again from title 1's record.
        form->listView()->selectItem(0);
        QCOMPARE(audio->currentIndex(), audio->count() - 1);
        QCOMPARE(subtitles->currentIndex(), 1);
        QVERIFY(child<QCheckBox>(form.get(), "chkDeinterlace")->isChecked());
    }

    void cancellingTheQuestionKeepsTheFiles()
    {
        auto form = testing::makeMainForm(m_home.path());
        form->show();
        // A one-second sine WAV, added as an ordinary file, so the list is in file mode before the
        // DVD is opened.
        const std::filesystem::path wav = testmedia::sineWav(m_dir.path(), 1.0);
        form->addFiles({QString::fromStdString(wav.string())});
        MediaListState& media = form->program().media;
        QCOMPARE(media.count(), 1);
        const QString source = media.MediaList[0].Source;
        // A file keeps its subtitles: its box takes no choice, as a title's does.
        QVERIFY(!child<QComboBox>(form.get(), "cboSubtitle")->isEnabled());
        QVERIFY(child<QCheckBox>(form.get(), "chkDeinterlace")->isEnabled());

        QString question;
        {
            // Each watch lives in its own block, so it ends before the next one starts. This one
            // keeps the question's text and answers No.
            ModalWatch watch([&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    question = box->text();
                answer(modal, QMessageBox::No);
            });
            form->openDvdPath(m_dvd);
            QVERIFY(watch.answered());
        }
        // Answering No keeps the file, its source and file mode, and the files' context menu stays
        // in place.
        QVERIFY(question.startsWith(QStringLiteral("You are going to open the different type of media.")));
        QCOMPARE(media.count(), 1);
        QCOMPARE(media.MediaList[0].Source, source);
        QVERIFY(!media.DVDMode);
        QCOMPARE(form->listContextMenu()->objectName(), QStringLiteral("VideoFilesTableContextMenu"));

        {
            // Answering Yes replaces the file with the two titles, turns DVD mode on and enables
            // the subtitle box.
            ModalWatch watch([](QWidget* modal) { answer(modal, QMessageBox::Yes); }, 120000);
            form->openDvdPath(m_dvd);
            QVERIFY(watch.answered());
        }
        QVERIFY(media.DVDMode);
        QCOMPARE(media.count(), 2);
        QVERIFY(child<QComboBox>(form.get(), "cboSubtitle")->isEnabled());

        // Files again: the titles and their records go, and so does DVD mode.
        {
            // Adding a file in DVD mode asks again; after Yes, the single entry has no DVD title
            // record.
            ModalWatch watch([](QWidget* modal) { answer(modal, QMessageBox::Yes); }, 120000);
            form->addFiles({QString::fromStdString(wav.string())});
            QVERIFY(watch.answered());
        }
        QVERIFY(!media.DVDMode);
        QCOMPARE(media.count(), 1);
        QVERIFY(!media.MediaList[0].DVDTitleInfo);
    }

    void aFolderWithoutTitlesChangesNothing()
    {
        auto form = openedForm();
        // An empty subfolder of m_dir, so it holds no VIDEO_TS.IFO.
        const QString empty = QString::fromStdString((m_dir.path() / "empty").string());
        QDir().mkpath(empty);
        QString message;
        {
            // Keeps the text of a message box and closes whatever modal widget appears.
            ModalWatch watch([&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    message = box->text();
                modal->close();
            });
            form->openDvdPath(empty);
            QVERIFY(watch.answered());
        }
        // The reason the reader found, not a guess.
        QVERIFY2(message.startsWith(QStringLiteral(
                     "No DVD title(s) found: the folder holds no VIDEO_TS.IFO, so it is no DVD.")),
                 qPrintable(message));
        // The message names the folder that failed.
        QVERIFY(message.contains(empty));
        // A failed open keeps the previous DVD's titles, path and mode.
        QCOMPARE(form->program().media.count(), 2);
        QCOMPARE(form->program().media.DVDPath, m_dvd);
        QVERIFY(form->program().media.DVDMode);
    }
};

// Widgets need a QApplication. The platform defaults to offscreen only when QT_QPA_PLATFORM is
// unset, and SDL uses the dummy audio driver, which is the value the first test also restores.
int main(int argc, char** argv)
{
    // Headless unless a display was asked for (screenshots under xvfb-run).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    DvdWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dvd_window_test.moc"
