// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's windows on a private X server: the hot keys as the server delivers them, a
// recording through the recorder window, the region window and the Record command of the main window.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QComboBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/modal_watch.h"
#include "common/xvfb_server.h"
#include "core/program.h"
#include "recording/capture_frame.h"
#include "recording/hot_keys.h"
#include "recording/rec_form.h"
#include "recording/region_window.h"
#include "support/error_reporter.h"
#include "support/translation.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <X11/keysym.h>

using namespace wavelorn;

namespace {

// A user's screenshot of `widget` when WAVELORN_SCREENSHOTS names a folder.
void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("WAVELORN_SCREENSHOTS");
    if (!folder.isEmpty())
        widget.grab().save(QDir(folder).filePath(name));
}

// Presses Ctrl+Alt+`key` as another client of the server would, through the test extension.
void pressHotKey(KeySym key)
{
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    const KeyCode codes[] = {XKeysymToKeycode(display, XK_Control_L), XKeysymToKeycode(display, XK_Alt_L),
                             XKeysymToKeycode(display, key)};
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, 0);
    for (int i = 2; i >= 0; --i)
        XTestFakeKeyEvent(display, codes[i], False, 0);
    XSync(display, False);
    XCloseDisplay(display);
}

CaptureFrameWidget* captureFrame()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<CaptureFrameWidget*>(window); frame && frame->isVisible())
            return frame;
    return nullptr;
}

// The whole screen, for the capture frame that draws around an area (WAVELORN_SCREENSHOTS as above).
void shoot(const QString& name)
{
    const QString folder = qEnvironmentVariable("WAVELORN_SCREENSHOTS");
    if (!folder.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name));
}

} // namespace

class RecorderX11Test : public QObject {
    Q_OBJECT
private slots:
    void aKeyHeldByAnotherProgramMakesTheHotKeysUnavailable()
    {
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        XGrabKey(other, XKeysymToKeycode(other, XK_d), ControlMask | Mod1Mask, DefaultRootWindow(other), True,
                 GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        GlobalHotKeys keys;
        QVERIFY(!keys.registerKeys());
        XCloseDisplay(other);
        QVERIFY(keys.registerKeys());
    }

    void hotKeysPauseResumeAndStopARegionRecording()
    {
        GlobalHotKeys keys;
        QVERIFY(keys.registerKeys());
        QTemporaryDir folder;
        RecorderSetup setup;
        setup.recordingFolder = [&] { return folder.path(); };
        StandardErrorSink errors;
        RecForm form(setup, errors);
        connect(&keys, &GlobalHotKeys::activated, &form, &RecForm::hotKey);
        form.setRegionChooser([] { return std::optional<RegionRect>(RegionRect{100, 80, 201, 121}); });
        form.findChild<QComboBox*>("spSkinComboBox1")->setCurrentIndex(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        screenshot(form, QStringLiteral("recorder-window.png"));

        // Ctrl+Alt+P before anything records does nothing. The spy is connected after the form, so
        // once it has seen the key the form has handled it.
        QSignalSpy pressed(&keys, &GlobalHotKeys::activated);
        pressHotKey(XK_p);
        QTRY_COMPARE(pressed.count(), 1);
        QCOMPARE(pressed.first().first().toInt(), 1); // pause/resume
        QCOMPARE(form.state(), RecordState::Idle);
        QVERIFY(!captureFrame());

        form.findChild<QPushButton*>("btRecord")->click();
        QCOMPARE(form.state(), RecordState::Recording);
        QTRY_VERIFY_WITH_TIMEOUT(form.recordedSeconds() > 0.4, 15000);
        // The frame stands around the area and flashes once pictures are taken.
        QTRY_VERIFY(captureFrame());
        QCOMPARE(captureFrame()->geometry(), QRect(98, 78, 204, 124));
        QTRY_COMPARE_WITH_TIMEOUT(captureFrame()->colour(), QColor(Qt::blue), 3000);
        shoot(QStringLiteral("capture-frame.png"));

        pressHotKey(XK_p);
        QTRY_COMPARE(form.state(), RecordState::Paused);
        pressHotKey(XK_p);
        QTRY_COMPARE(form.state(), RecordState::Recording);
        pressHotKey(XK_d);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 15000);
        QCOMPARE(form.state(), RecordState::Idle);
        const QFileInfo file(form.recordingFileName());
        QVERIFY2(file.isFile() && file.size() > 0, qPrintable(file.filePath()));
        QVERIFY(file.fileName().startsWith(QStringLiteral("Record ")));
        QTRY_VERIFY(!captureFrame());
    }

    void theRegionWindowReturnsTheDraggedRectangle()
    {
        FreeHandWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), QGuiApplication::primaryScreen()->geometry());
        // Bottom right to top left, as the table of drags covers the other ways.
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(220, 150));
        QTest::mouseMove(&window, QPoint(150, 110));
        QTest::mouseMove(&window, QPoint(120, 90));
        QVERIFY(window.hintText().contains(QStringLiteral("Selected Area : 100 x 60")));
        screenshot(window, QStringLiteral("region-window.png"));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(120, 90));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.region(), (RegionRect{120, 90, 100, 60}));
    }

    // The recorder and the region window in the program's other languages, for a person to look at:
    // longer texts must still fit. Only when WAVELORN_SCREENSHOTS names a folder.
    void screenshotsInTheOtherLanguages()
    {
        if (qEnvironmentVariable("WAVELORN_SCREENSHOTS").isEmpty())
            QSKIP("WAVELORN_SCREENSHOTS names no folder");
        for (const auto& [language, suffix] : {std::pair{1, "es"}, std::pair{2, "fr"}}) {
            Translation translation;
            translation.load(QCoreApplication::applicationDirPath() + QStringLiteral("/languages"), language);
            setCurrentTranslation(&translation);
            {
                QTemporaryDir folder;
                RecorderSetup setup;
                setup.recordingFolder = [&] { return folder.path(); };
                StandardErrorSink errors;
                RecForm form(setup, errors);
                form.show();
                QVERIFY(QTest::qWaitForWindowExposed(&form));
                screenshot(form, QStringLiteral("recorder-window-%1.png").arg(QLatin1String(suffix)));
                FreeHandWindow window;
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(220, 150));
                QTest::mouseMove(&window, QPoint(120, 90));
                screenshot(window, QStringLiteral("region-window-%1.png").arg(QLatin1String(suffix)));
                QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(120, 90));
            }
            setCurrentTranslation(nullptr);
        }
    }

    void theRecordCommandAddsTheRecordingToTheList()
    {
        QTemporaryDir home;
        std::unique_ptr<MainForm> form = testing::makeMainForm(home.path());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(!form->program().HotKeysUnavailable);
        ModalWatch watch(
            [](QWidget* modal) {
                auto* recorder = qobject_cast<RecForm*>(modal);
                QVERIFY(recorder);
                recorder->findChild<QPushButton*>("btRecord")->click();
            },
            30000);
        // Stops once a second is recorded, as Ctrl+Alt+D would.
        QTimer stopper;
        bool stopped = false;
        connect(&stopper, &QTimer::timeout, [&] {
            RecForm* recorder = form->recForm();
            if (!stopped && recorder && recorder->recordedSeconds() >= 1.0) {
                stopped = true;
                form->hotKeyPressed(2);
            }
        });
        stopper.start(20);
        form->RecordButtonClick();
        QVERIFY(watch.answered());
        QVERIFY(!watch.timedOut());
        QVERIFY(stopped);
        const MediaListState& list = form->program().media;
        QCOMPARE(list.count(), 1);
        QVERIFY(list.MediaList[0].Source.endsWith(QStringLiteral(".mp4")));
        QVERIFY(list.MediaList[0].Trim.TrimmedLength > 0);
        form->FormClose();
    }
};

int main(int argc, char** argv)
{
    testmedia::XvfbServer server("640x480x24");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    RecorderX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "recorder_x11_test.moc"
