// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's preview and the trim window it hands its volume to, driven as a user drives them.
// This edition hides the preview panel, so its buttons are pressed through the panel itself.

#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "core/program.h"
#include "editing/clip_form.h"
#include "engine/player/player.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "preview/player_widget.h"
#include "preview/preview_panel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace wavelorn;

namespace {

constexpr int64_t kSecond = 1000000;

// One second in the units that TrimmedLength holds, so 2 * kSecond is the two seconds typed into
// the trim window's end field.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

} // namespace

// Every test builds a fresh main form, but all of them share one temporary home folder and one
// opener for the life of the test object.
class PreviewWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    testing::RecordingOpener m_opener;

    // Roots the form at the temporary home and routes its URL opening to m_opener before showing
    // it. Tests that need real painting still wait for the window to be exposed.
    std::unique_ptr<MainForm> makeForm()
    {
        auto form = testing::makeMainForm(m_home.path());
        form->setUrlOpener(&m_opener);
        form->show();
        return form;
    }

    // Clips of the given names (the list titles them by their names) and lengths in the home folder.
    QStringList clips(const QStringList& names, double seconds, bool video = true)
    {
        QStringList files;
        // Sources go under home/sources, which is created on first use; later calls reuse it.
        const std::filesystem::path dir = m_home.filePath(QStringLiteral("sources")).toStdString();
        std::filesystem::create_directories(dir);
        for (const QString& name : names) {
            const std::string file = name.toStdString();
            // Video clips are 160x120, which is the size the snapshot test expects its images to
            // have. Audio clips are sine WAVs of the given length.
            const std::filesystem::path made =
                video ? testmedia::testClip(dir, file, seconds, 160, 120) : testmedia::sineWav(dir, seconds);
            const std::filesystem::path named = dir / file;
            // The generators may choose their own file name, so the file is moved to the requested
            // name, which is the one the list shows.
            if (made != named)
                std::filesystem::rename(made, named);
            files.append(QString::fromStdString(named.string()));
        }
        return files;
    }

    static bool waitForState(const PreviewPanel& panel, engine::PlayState state)
    {
        // Polls the panel's last recorded state for up to 15 seconds. It returns false on timeout
        // so that QVERIFY reports the wait itself.
        return QTest::qWaitFor([&] { return panel.state().lastState() == state; }, 15000);
    }

private slots:
    void trimButtonEditsTheSelectedItemAndTheGridShowsItsLength()
    {
        auto form = makeForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Item 0 is 3 s long and item 1 is 1 s. Selecting item 0 matters because the later check
        // proves the trim window opens on the selection, not on the last item added.
        form->addFiles(clips({"long.wav"}, 3.0, false) + clips({"short.wav"}, 1.0, false));
        Program& p = form->program();
        QCOMPARE(p.media.count(), 2);
        form->listView()->selectItem(0);
        // The volume is the preview's, shared with the editing windows both ways.
        PreviewPanel* preview = form->previewPanel();
        QSignalSpy volumeMoved(form.get(), &MainForm::previewVolumeChanged);
        // A change emits exactly once with the new value and reaches both the panel's slider and
        // the player.
        form->setPreviewVolume(40);
        QCOMPARE(volumeMoved.size(), 1);
        QCOMPARE(volumeMoved.first().first().toInt(), 40);
        QCOMPARE(child<QSlider>(preview, "VolumeTrackBar")->value(), 40);
        QCOMPARE(preview->player().volume(), 40);
        form->setPreviewVolume(40);
        QCOMPARE(volumeMoved.size(), 1); // the same value again tells no one, so two tracks settle
        // The preview plays until the trim window takes over.
        preview->PlayButtonClick();
        QVERIFY(preview->player().isOpen());

        // These are filled inside the watch callback because the trim window is modal, so the
        // click that opens it does not return until it closes.
        bool previewStopped = false;
        QString endShown;
        int volume = -1;
        // Runs when a modal appears and ignores any that is not a trim window. It records what the
        // window opened with, types a 2-second end, and presses the two buttons; the checks below
        // show the new end was applied.
        ModalWatch watch([&](QWidget* modal) {
            auto* clip = dynamic_cast<ClipForm*>(modal);
            if (!clip)
                return;
            previewStopped = !preview->player().isOpen();
            endShown = child<QLineEdit>(clip, "TimeEnd")->text();
            volume = clip->player().volume();
            child<QLineEdit>(clip, "TimeEnd")->setText(QStringLiteral("00:00:02"));
            child<QPushButton>(clip, "spSkinSpeedButton2")->click();
            child<QPushButton>(clip, "spSkinButton4")->click();
        });
        // Opens the trim window from the main form. By the time this returns, the watch has
        // already handled it.
        child<QToolButton>(form.get(), "spSkinSpeedButton4")->click();
        QVERIFY(watch.answered());
        QVERIFY(previewStopped);
        // The 3-second item's full length, so the window opened on item 0.
        QCOMPARE(endShown, QStringLiteral("00:00:03")); // the selected item, not the last added
        QCOMPARE(volume, 40);
        // The typed 00:00:02 becomes 2,000,000, and item 1 keeps its full 1,000,000.
        QCOMPARE(p.media.MediaList[0].Trim.TrimmedLength, 2 * kSecond);
        QCOMPARE(p.media.MediaList[1].Trim.TrimmedLength, 1 * kSecond);
        const QModelIndex length = form->listModel()->index(0, MediaListModel::LengthColumn);
        // The grid's length column shows the trimmed length, not the 3-second source.
        QCOMPARE(length.data().toString(), QStringLiteral("00:00:02"));
    }

    void playWithAnEmptyListOnlyAddsTheHistoryLine()
    {
        auto form = makeForm();
        PreviewPanel* preview = form->previewPanel();
        // The panel is hidden in this edition, so its click slots are called directly.
        QVERIFY(preview->isHidden());
        // Item12 is disabled while the list is empty; once media is added it becomes enabled.
        QVERIFY(!child<QAction>(preview, "Item12")->isEnabled());
        // The baseline is taken so that only the one line added by the click is checked.
        const int lines = form->program().history.lines().size();
        preview->PlayButtonClick();
        QCOMPARE(form->program().history.lines().size(), lines + 1);
        QVERIFY(form->program().history.lines().last().endsWith(
            QStringLiteral("-> Preview Player Play is clicked.")));
        // With nothing to open, the player stays closed, Pause stays hidden, and the placeholder
        // stays up.
        QVERIFY(!preview->player().isOpen());
        QVERIFY(child<QToolButton>(preview, "PauseButton")->isHidden());
        QVERIFY(preview->placeholderShown());
    }

    void pauseThenAnotherItemThenPlayResumesTheFirst()
    {
        auto form = makeForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QStringList files = clips({"first.mp4", "second.mp4"}, 3.0);
        form->addFiles(files);
        QVERIFY(child<QAction>(form->previewPanel(), "Item12")->isEnabled());
        PreviewPanel* preview = form->previewPanel();
        form->listView()->selectItem(0);

        // Play from a stopped state opens the selected item 0.
        preview->PlayButtonClick();
        QVERIFY(waitForState(*preview, engine::PlayState::Play));
        QVERIFY(!child<QToolButton>(preview, "PauseButton")->isHidden());
        QVERIFY(!preview->placeholderShown());
        auto* track = child<QSlider>(preview, "VideoTrackBar");
        auto* playTime = child<QLabel>(preview, "lblPlayTime");
        // Waits for the position slider to leave 0 before checking the time label against the
        // clip's 3-second length.
        QTRY_VERIFY_WITH_TIMEOUT(track->value() > 0, 15000);
        QVERIFY(playTime->text().endsWith(QStringLiteral(" / 00:00:03")));
        QVERIFY(preview->screen()->picturesReceived() > 0);

        preview->PauseButtonClick();
        QVERIFY(waitForState(*preview, engine::PlayState::Pause));
        QVERIFY(child<QToolButton>(preview, "PauseButton")->isHidden());
        // The paused position is recorded before another item is selected.
        const int64_t held = preview->player().position();
        form->listView()->selectItem(1);
        // Play while paused resumes the paused file rather than opening the new selection. The
        // state becomes Resume and playing() still names files[0].
        preview->PlayButtonClick();
        QVERIFY(waitForState(*preview, engine::PlayState::Resume));
        QCOMPARE(preview->playing(), files[0]);
        QVERIFY(!preview->player().paused());
        // The position moving past the held value shows playback continued rather than restarting
        // from 0.
        QTRY_VERIFY_WITH_TIMEOUT(preview->player().position() > held, 15000);

        // After a stop, Play opens the item now selected.
        preview->StopButtonClick();
        // Stop returns the slider to 0, and the label then shows the full length on both sides.
        QCOMPARE(track->value(), 0);
        QCOMPARE(playTime->text(), QStringLiteral("00:00:03 / 00:00:03"));
        QVERIFY(preview->placeholderShown());
        preview->PlayButtonClick();
        QVERIFY(waitForState(*preview, engine::PlayState::Play));
        // Only after a stop does Play pick up the new selection.
        QCOMPARE(preview->playing(), files[1]);
    }

    void snapshotsAreNumberedPerFormatAndNothingIsTakenWhileStopped()
    {
        auto form = makeForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->addFiles(clips({"clip.mp4"}, 2.0));
        const QString folder = m_home.filePath(QStringLiteral("shots"));
        QVERIFY(QDir().mkpath(folder));
        form->program().folders.ScreenShotsPath = folder;
        PreviewPanel* preview = form->previewPanel();
        preview->PlayButtonClick();
        QVERIFY(waitForState(*preview, engine::PlayState::Play));
        preview->PauseButtonClick();
        // A snapshot needs a decoded frame, so the test waits until the paused player holds one.
        QTRY_VERIFY_WITH_TIMEOUT(!preview->player().currentFrame().isNull(), 15000);

        // The first snapshot uses the default format and is named clip_1.jpg.
        preview->SnapshotButtonClick();
        // Triggering Item12 takes another JPEG, clip_2.jpg, going by the listing below. BMP1 then
        // switches the format, and the checks show the format choices exclude each other.
        child<QAction>(preview, "Item12")->trigger();
        child<QAction>(preview, "BMP1")->trigger();
        QVERIFY(child<QAction>(preview, "BMP1")->isChecked());
        QVERIFY(!child<QAction>(preview, "JPEG1")->isChecked());
        // BMP numbering is kept apart from JPEG numbering, so this one is clip_1.bmp.
        preview->SnapshotButtonClick();
        const QStringList taken = QDir(folder).entryList(QDir::Files, QDir::Name);
        // The listing is sorted by name, so clip_1.bmp comes before the two JPEGs.
        QCOMPARE(taken, (QStringList{"clip_1.bmp", "clip_1.jpg", "clip_2.jpg"}));
        // Snapshots keep the clip's 160x120 size in both formats.
        QCOMPARE(QImage(QDir(folder).filePath(QStringLiteral("clip_1.jpg"))).size(), QSize(160, 120));
        QCOMPARE(QImage(QDir(folder).filePath(QStringLiteral("clip_1.bmp"))).size(), QSize(160, 120));

        preview->StopButtonClick();
        {
            // A message would hold the call until the watch answered it.
            ModalWatch watch([](QWidget* modal) { modal->close(); }, 2000);
            preview->SnapshotButtonClick();
            // While stopped, no message appears within 2 seconds and, as the count below shows, no
            // file is written.
            QVERIFY(!watch.answered());
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);

        // A folder that is gone: the message, and the counter stays for the next try.
        preview->PlayButtonClick();
        QVERIFY(waitForState(*preview, engine::PlayState::Play));
        QTRY_VERIFY_WITH_TIMEOUT(!preview->player().currentFrame().isNull(), 15000);
        form->program().folders.ScreenShotsPath = m_home.filePath(QStringLiteral("gone"));
        QString said;
        ModalWatch failure([&](QWidget* modal) {
            // Reads the message text through Qt's own object name for a message box's label.
            said = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            modal->close();
        });
        preview->SnapshotButtonClick();
        QVERIFY(failure.answered());
        QVERIFY(said.startsWith(
            QStringLiteral("Cannot take snapshot.\nMake sure Snapshot Folder is available.")));
        // One BMP was already saved, so the failed attempt names clip_2.bmp.
        QVERIFY(said.contains(QStringLiteral("clip_2.bmp")));
    }

    void aSoundDeviceThatCannotStartIsReportedAndThePicturesPlayOn()
    {
        auto form = makeForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->addFiles(clips({"loud.mp4"}, 2.0));
        PreviewPanel* preview = form->previewPanel();
        QStringList said;
        ModalWatch watch([&](QWidget* modal) {
            for (const QLabel* label : modal->findChildren<QLabel*>())
                said << label->text();
            modal->close();
        });
        // SDL reads the driver's name each time a player brings its sound up.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        preview->PlayButtonClick();
        // The variable is reset right after the click so that later players in the run start with
        // the dummy driver again.
        qputenv("SDL_AUDIODRIVER", "dummy");
        // The failure is shown as a modal message.
        QVERIFY(watch.answered());
        const QString message = said.join(u'\n');
        // The message carries SDL's error text and names the file.
        QVERIFY2(message.contains(QStringLiteral("Error loading SDL library: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("loud.mp4")), qPrintable(message));
        // The player stays open without sound, and pictures still reach the screen.
        QVERIFY(preview->player().isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(preview->screen()->picturesReceived() > 0, 15000);
    }

    void convertStopsThePreview()
    {
        auto form = makeForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->addFiles(clips({"song.wav"}, 2.0, false));
        PreviewPanel* preview = form->previewPanel();
        preview->PlayButtonClick();
        QVERIFY(waitForState(*preview, engine::PlayState::Play));
        // Starting a conversion closes the preview's player and records Stop before the run ends.
        form->StartButtonClick();
        QCOMPARE(form->runPhase(), RunPhase::Running);
        QVERIFY(!preview->player().isOpen());
        QCOMPARE(preview->state().lastState(), engine::PlayState::Stop);
        // The conversion may take up to 60 seconds. When the phase returns to Idle, the item shows
        // 100%.
        QTRY_COMPARE_WITH_TIMEOUT(form->runPhase(), RunPhase::Idle, 60000);
        QCOMPARE(form->program().media.MediaList[0].Progress.text(), QStringLiteral("100%"));
    }
};

int main(int argc, char** argv)
{
    // Set before QApplication is built, because the platform plugin is chosen at construction.
    // Offscreen windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Gives each player a sound driver that can start without a sound device. The sound-device
    // test overrides this only around one click.
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    PreviewWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "preview_window_test.moc"
