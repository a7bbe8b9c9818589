// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's windows off screen: what needs no X server.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "recording/capture_frame.h"
#include "recording/hot_keys.h"
#include "recording/rec_form.h"
#include "support/error_reporter.h"

using namespace wavelorn;

namespace {

// Exercises the recorder window, the global hot keys and the capture frame with Qt Test where no
// X11 connection is needed. Each slot builds its own RecForm or widget from a RecorderSetup and an
// error sink, so no state passes between slots. CollectingSink, declared here, keeps every
// reported error as "mark: message" in reports, so a slot can count the reports and check their
// text; the other slots report into the shared m_errors. One slot points DISPLAY at a display that
// cannot be reached and puts the old value back once the window has closed.
class CollectingSink : public ErrorSink {
public:
    void reportError(const QString& message, const QString& mark) override
    {
        reports.append(mark + ": " + message);
    }
    QStringList reports;
};

} // namespace

class RecorderWindowTest : public QObject {
    Q_OBJECT
    StandardErrorSink m_errors;

private slots:
    // registerKeys must fail here, and registered() must agree with that failed call rather than
    // report keys as held.
    void hotKeysAreUnavailableWithoutX11()
    {
        GlobalHotKeys keys;
        QVERIFY(!keys.registerKeys());
        QVERIFY(!keys.registered());
    }

    // Runs the next slot twice: once with hot keys reported available and once with them
    // unavailable.
    void hotKeyHintsFollowAvailability_data()
    {
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("available") << false;
        QTest::newRow("unavailable") << true;
    }
    void hotKeyHintsFollowAvailability()
    {
        QFETCH(bool, unavailable);
        RecorderSetup setup;
        setup.hotKeysUnavailable = unavailable;
        // The flag is set on the setup before the form is built; the two hint labels checked below
        // must be hidden exactly when it is true.
        RecForm form(setup, m_errors);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Record Video"));
        QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
        // findChild returns null for an object name the form does not use, so renaming a child in
        // the form shows up here as a crash rather than a failed compare.
        QCOMPARE(form.findChild<QLabel*>("PauseKeyLabel")->isVisible(), !unavailable);
        QCOMPARE(form.findChild<QLabel*>("StopKeyLabel")->isVisible(), !unavailable);
        // Defaults of a fresh form: cursor captured, sound off, webcam panel hidden.
        QVERIFY(form.findChild<QCheckBox*>("chCaptureCursor")->isChecked());
        QVERIFY(!form.findChild<QCheckBox*>("ochRecordAudio")->isChecked());
        QVERIFY(!form.findChild<QWidget*>("WebcamPanel")->isVisible());
    }

    // Without a screen to capture the task ends as it starts: the user is told why and on which
    // file, the window closes and nothing is left for the list.
    void aRecordingThatCannotCaptureEndsWithAReport()
    {
        CollectingSink sink;
        // The old DISPLAY is kept so it can be restored once the window closes; ":none" names no
        // reachable X display, so the capture cannot start.
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":none");
        QTemporaryDir folder;
        RecorderSetup setup;
        // The folder is given as a callable, so the recording's file name is built inside the
        // temporary folder and removed with it.
        setup.recordingFolder = [&] { return folder.path(); };
        RecForm form(setup, sink);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.findChild<QPushButton*>("btRecord")->click();
        // Allows up to 20 seconds for the failed capture to be reported and the window to close
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 20000);
        qputenv("DISPLAY", display);
        QCOMPARE(form.state(), RecordState::Idle);
        QVERIFY(form.recordingFileName().isEmpty());
        QVERIFY(form.findChild<QPushButton*>("btRecord")->isEnabled());
        // Exactly one report, whose mark and text name the exception and whose message names the
        // .mp4 file; QVERIFY2 prints the report if the check fails.
        QCOMPARE(sink.reports.size(), 1);
        QVERIFY2(sink.reports[0].startsWith("CLM_FFVCLException: Recording terminated with exception") &&
                     sink.reports[0].contains(".mp4"),
                 qPrintable(sink.reports[0]));
    }

    void aCancelledRegionKeepsTheAreaAndASelectedOneIsRounded()
    {
        // A default setup: the form starts with a capture area of positive width, kept in before.
        RecForm form(RecorderSetup{}, m_errors);
        const CaptureRect before = form.captureArea();
        QVERIFY(before.CaptureWidth > 0);
        // A chooser that returns no region stands for a cancelled selection, so the area must stay
        // as it was.
        form.setRegionChooser([] { return std::optional<RegionRect>(); });
        form.SelectCaptureArea(RecordSource::PartOfScreen);
        QCOMPARE(form.captureArea().CaptureWidth, before.CaptureWidth);
        // A region of 101 x 51 is evened and raised to the minimum: width 101 becomes 100 and
        // height 51 becomes 64, while left 7 and top 9 pass through.
        form.setRegionChooser([] { return std::optional<RegionRect>(RegionRect{7, 9, 101, 51}); });
        form.SelectCaptureArea(RecordSource::PartOfScreen);
        const CaptureRect after = form.captureArea();
        QCOMPARE(QList<int>({after.CaptureLeft, after.CaptureTop, after.CaptureWidth, after.CaptureHeight}),
                 QList<int>({7, 9, 100, 64}));
        // The webcam leaves the area alone.
        form.SelectCaptureArea(RecordSource::Webcam);
        QCOMPARE(form.captureArea().CaptureWidth, 100);
    }

    void theCaptureFrameIsHollowAndFlashesOnlyOnceStarted()
    {
        engine::capture::CaptureArea area;
        area.x = 10;
        area.y = 20;
        area.width = 100;
        area.height = 50;
        // An area at (10, 20) sized 100 x 50 gets a frame 2 pixels outside it on each side: (8,
        // 18) and 104 x 54.
        CaptureFrameWidget frame(area);
        QCOMPARE(frame.geometry(), QRect(8, 18, 104, 54));
        QVERIFY(frame.windowFlags() & Qt::WindowTransparentForInput);
        QVERIFY(frame.windowFlags() & Qt::WindowStaysOnTopHint);
        // The mask holds only the border: both outer corners (0, 0) and (103, 53) are in it, while
        // (2, 2) just inside and the centre (52, 27) are out, so the captured area shows through.
        QVERIFY(frame.mask().contains(QPoint(0, 0)));
        QVERIFY(frame.mask().contains(QPoint(103, 53)));
        QVERIFY(!frame.mask().contains(QPoint(2, 2)));
        QVERIFY(!frame.mask().contains(QPoint(52, 27)));

        // Before start, flash leaves the frame red; after start, each flash switches the colour,
        // so three flashes give blue, red, blue.
        frame.flash();
        QCOMPARE(frame.colour(), QColor(Qt::red));
        frame.start();
        QList<QColor> seen;
        for (int i = 0; i < 3; ++i) {
            frame.flash();
            seen.append(frame.colour());
        }
        QCOMPARE(seen, QList<QColor>({Qt::blue, Qt::red, Qt::blue}));
    }
};

QTEST_MAIN(RecorderWindowTest)
#include "recorder_window_test.moc"
