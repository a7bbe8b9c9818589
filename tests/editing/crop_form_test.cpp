// SPDX-License-Identifier: GPL-3.0-or-later
// The crop and effects window driven as a user drives it, over generated clips.
#include "editing/crop_form.h"

#include "common/media_fixtures.h"
#include "editing/crop_previews.h"
#include "engine/player/player.h"
#include "media/media_item.h"
#include "support/error_reporter.h"
#include "support/history.h"
#include "support/skin.h"
#include "support/translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>

using namespace wavelorn;

namespace {

// Looks a widget up by object name anywhere below parent. A missing name stops the whole run
// through qFatal instead of failing one case, and the message carries the name that was not found.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Only the source path is set, so every edit field starts at its default and each test sets just
// the fields it needs before begin().
MediaFile itemFor(const std::filesystem::path& file)
{
    MediaFile item;
    item.Source = QString::fromStdString(file.string());
    return item;
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    // The position is in the widget's own coordinates, and the global one is mapped from it.
    // sendEvent delivers at once, so the handle has already reacted when this returns and the next
    // check can read the result.
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags a handle by `by` from its marked point, as the handle's own mouse events report it.
void dragHandle(QWidget* handle, QPoint by)
{
    // The press lands on the handle's marked point, kHandleCentre in from its corner. The move
    // carries the held left button and the release clears it, the same sequence a real drag
    // produces.
    const QPoint grab(CropState::kHandleCentre, CropState::kHandleCentre);
    sendMouse(handle, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, grab + by, Qt::NoButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, grab + by, Qt::LeftButton, Qt::NoButton);
}

// The luma-ish brightness of the picture's centre pixel.
int centreGrey(const engine::Image& frame)
{
    // The middle row and column come from integer halving, so a 320 x 240 frame reads pixel (160,
    // 120).
    const uint8_t* pixel = frame.row(frame.height / 2) + (frame.width / 2) * frame.bytesPerPixel();
    // The first three bytes are averaged in whatever order they come. That is enough for a grey
    // picture whose channels are alike, and an effect that brightens all of them moves this
    // number.
    return (pixel[0] + pixel[1] + pixel[2]) / 3;
}

// Keeps each report in arrival order as a (message, mark) pair, so a test can count them and check
// which part raised each one.
struct RecordingSink : ErrorSink {
    void reportError(const QString& message, const QString& mark) override
    {
        reports.append({message, mark});
    }
    QList<QPair<QString, QString>> reports;
};

} // namespace

class CropFormTest : public QObject {
    Q_OBJECT
    testmedia::TempDir m_dir;
    Skin m_skin;
    // The sink for the tests that do not inspect errors. openAndApplyFailuresAreReported hands its
    // own recording sink to the form instead.
    StandardErrorSink m_errors;

    // A flat grey picture: every frame alike, so a change of its pixels is the filters' doing.
    std::filesystem::path greyClip()
    {
        const auto grey = m_dir / "grey.mp4";
        // lavfi's color source gives 4 seconds at 25 frames a second of 320 x 240 grey, encoded
        // with libx264 in yuv420p.
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=320x240:r=25:d=4", "-pix_fmt",
                                   "yuv420p", "-c:v", "libx264", grey.string()},
                                  grey);
        return grey;
    }

    // A 3-second 640 x 480 clip. At that size the source panel scales by 222 / 480 = 0.4625 and
    // centres the 296-wide picture with 11.5 pixels of margin, which the handle positions below
    // rely on.
    std::filesystem::path clip640() { return testmedia::testClip(m_dir.path(), "crop.mp4", 3.0, 640, 480); }

private slots:
    void uncroppedItemShowsTheFullFrameAndAHandleDragCrops()
    {
        MediaFile item = itemFor(clip640());
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        // begin() opens both players: sourcePlayer shows the file as it is, and outputPlayer
        // carries the edits.
        QVERIFY(form.sourcePlayer().isOpen());
        QVERIFY(form.outputPlayer().isOpen());
        // An item with no stored crop starts with the whole 640 x 480 frame selected.
        QCOMPARE(form.edits(), (CropEdits{0, 0, 640, 480}));
        QCOMPARE(form.crop().videoRect(), (VideoRect{12, 0, 308, 222}));
        QWidget* leftTop = child<QWidget>(&form, "szLeftTop");
        // A handle sits kHandleCentre up and left of its marked point, so the picture's top left
        // corner (12, 0) puts this handle at (8, -4).
        QCOMPARE(leftTop->pos(), QPoint(8, -4));
        QCOMPARE(form.outputView()->outputLayout()->frame, QRect(12, 0, 296, 222));
        // Both views need a decoded picture and the form must report playing before the drag. Each
        // wait polls for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(form.sourceView()->hasPicture() && form.outputView()->hasPicture(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(form.lastPlayerState() == engine::PlayState::Resume, 10000);

        dragHandle(leftTop, QPoint(40, 30));
        // The marked point moves with the handle, from (12, 0) to (52, 30).
        QCOMPARE(leftTop->pos(), QPoint(48, 26));
        // Centre (52, 30) back in source pixels: (52 - 11.5) / 0.4625 and 30 / 0.4625.
        QCOMPARE(form.edits(), (CropEdits{88, 65, 552, 415}));
        // The other handles follow the moved edges: the left bottom one takes the new left edge,
        // and the right top one takes the new top edge.
        QCOMPARE(child<QWidget>(&form, "szLeftBottom")->x(), 48);
        QCOMPARE(child<QWidget>(&form, "szRightTop")->y(), 26);
        const OutputLayout layout = *form.outputView()->outputLayout();
        // The output view enlarges the selection to fill its frame. The whole picture it is cut
        // from therefore starts above and to the left of the view and is wider than the panel.
        QVERIFY(layout.picture.x() < 0 && layout.picture.y() < 0);
        QVERIFY(layout.picture.width() > CropState::kPanelWidth);

        // Narrowing the selection to nothing stops at the minimum gap.
        QWidget* rightMiddle = child<QWidget>(&form, "szRightMiddle");
        // The 250-pixel pull would take the handle from 304 to 54, which is inside the minimum gap
        // from the left edge at 48, so the handle is held at that gap.
        dragHandle(rightMiddle, QPoint(-250, 0));
        QCOMPARE(rightMiddle->x(), leftTop->x() + CropState::kMinimumGap);
        // Handle drags change only the form's own selection. The item is written by Apply alone.
        QVERIFY(item.Edits == MediaEdits{}); // nothing reaches the item before Apply
        form.reject();
    }

    // A 16:9 picture stored as 720×576 (a DVD title's shape) is shown and cropped at 16:9, not 5:4.
    void nonSquarePixelsAreShownAtTheirDisplayAspect()
    {
        // setdar marks the stored 720 x 576 pixels for display at 16:9.
        const std::filesystem::path wide = m_dir.path() / "wide.mkv";
        testmedia::makeWithFfmpeg(
            {"-f", "lavfi", "-i", "testsrc=s=720x576:r=25:d=2", "-vf", "setdar=16/9", "-c:v", "mpeg2video"},
            wide);
        MediaFile item = itemFor(wide);
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QVERIFY(form.sourcePlayer().isOpen());
        // The selection stays in stored pixels even though the picture is shown wider.
        QCOMPARE(form.edits(), (CropEdits{0, 0, 720, 576}));
        const VideoRect shown = form.crop().videoRect();
        const double aspect = double(shown.right - shown.left) / (shown.bottom - shown.top);
        // The tolerance of 0.05 allows for the shown rect being rounded to whole panel pixels.
        QVERIFY2(std::abs(aspect - 16.0 / 9.0) < 0.05, qPrintable(QString::number(aspect)));
        form.reject();
    }

    void applyWritesTheItemAndCancelChangesNothing()
    {
        MediaFile item = itemFor(clip640());
        // A stored volume, used below to show that checking the flip leaves the volume alone while
        // it clears the contrast.
        item.Edits.Volume = 150;
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QTRY_VERIFY_WITH_TIMEOUT(form.sourceView()->hasPicture(), 10000);

        // Checking the flip with a picture shown clears what was set before it.
        child<QSlider>(&form, "tbContrast")->setValue(25);
        child<QCheckBox>(&form, "chFlipVertical")->setChecked(true);
        QCOMPARE(child<QSlider>(&form, "tbContrast")->value(), 0);
        QCOMPARE(child<QSpinBox>(&form, "spinVolume")->value(), 150);

        // The size is typed as position and extent, but the item stores margins. Apply turns 10 +
        // 300 into a right margin of 640 - 310 = 330, and 20 + 200 into a bottom margin of 480 -
        // 220 = 260.
        child<QSpinBox>(&form, "edLeft")->setValue(10);
        child<QSpinBox>(&form, "edTop")->setValue(20);
        child<QSpinBox>(&form, "edWidth")->setValue(300);
        child<QSpinBox>(&form, "edHeight")->setValue(200);
        // Index 3 is the 16:9 entry of the aspect list, which Apply stores as it is.
        child<QComboBox>(&form, "cmbAspectRatio")->setCurrentIndex(3);
        child<QSlider>(&form, "tbBrightness")->setValue(30);
        // Typing one key into the text field is enough to check its box.
        QTest::keyClick(child<QLineEdit>(&form, "edTextOverlay"), Qt::Key_A);
        QVERIFY(child<QCheckBox>(&form, "chText")->isChecked());
        // The handles follow the typed values: (10 * s + mx) - 4.
        QCOMPARE(child<QWidget>(&form, "szLeftTop")->pos(), QPoint(12, 5));
        // Nothing has reached the item yet, so it still holds its stored values.
        QVERIFY(item.Edits.CropLeft == 0 && !item.Edits.FlipVertical);

        // spSkinButton1 applies the edits and leaves the window open, as the next check shows.
        child<QPushButton>(&form, "spSkinButton1")->click();
        QVERIFY(form.isVisible());
        QCOMPARE(item.Edits.CropLeft, 10);
        QCOMPARE(item.Edits.CropTop, 20);
        QCOMPARE(item.Edits.CropRight, 330);
        QCOMPARE(item.Edits.CropBottom, 260);
        QCOMPARE(item.Edits.AspectRatio, 3);
        QVERIFY(item.Edits.FlipVertical);
        QCOMPARE(item.Edits.Brightness, 30);
        QVERIFY(item.Edits.TextOverlay.Enabled);
        QCOMPARE(item.Edits.TextOverlay.Text, QStringLiteral("a"));

        // The whole frame again is stored as no crop at all.
        child<QSpinBox>(&form, "edLeft")->setValue(0);
        child<QSpinBox>(&form, "edTop")->setValue(0);
        child<QSpinBox>(&form, "edWidth")->setValue(640);
        child<QSpinBox>(&form, "edHeight")->setValue(480);
        // spSkinButton4 writes the item, closes the window and stops both players.
        child<QPushButton>(&form, "spSkinButton4")->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(form.sourcePlayer().state(), engine::PlayState::Stop);
        QCOMPARE(form.outputPlayer().state(), engine::PlayState::Stop);
        QVERIFY(item.Edits.CropLeft == 0 && item.Edits.CropTop == 0 && item.Edits.CropRight == 0 &&
                item.Edits.CropBottom == 0);

        // A second showing loads the stored values; Cancel leaves the item as it was.
        const MediaEdits before = item.Edits;
        // begin() may be called again on a closed form, and it reloads every control from the
        // item.
        form.begin(item, item.Source);
        QCOMPARE(child<QComboBox>(&form, "cmbAspectRatio")->currentIndex(), 3);
        QCOMPARE(child<QSlider>(&form, "tbBrightness")->value(), 30);
        // A stored brightness above zero comes back with its box checked.
        QVERIFY(child<QCheckBox>(&form, "chBrightness")->isChecked());
        child<QSpinBox>(&form, "edLeft")->setValue(100);
        child<QCheckBox>(&form, "chFlipVertical")->setChecked(false);
        // spSkinButton5 closes without writing, so the left edge and flip changed just above are
        // dropped.
        child<QPushButton>(&form, "spSkinButton5")->click();
        QVERIFY(!form.isVisible());
        QVERIFY(item.Edits == before);
    }

    void brightnessTrackChangesTheNextOutputFrameWithoutReopening()
    {
        const auto grey = greyClip();
        MediaFile item = itemFor(grey);
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        // currentFrame() is null until the output player has decoded its first picture.
        QTRY_VERIFY_WITH_TIMEOUT(!form.outputPlayer().currentFrame().isNull(), 10000);
        const int before = centreGrey(form.outputPlayer().currentFrame());
        // The untouched grey must read in the middle band, 100 to 160, so that a brightening past
        // 240 cannot be confused with it.
        QVERIFY(before > 100 && before < 160);
        // Taken before the brightness change as the baseline for the frame-count check below.
        const int64_t shown = form.outputPlayer().framesShown();

        // A drag of the track checks its box.
        auto* track = child<QSlider>(&form, "tbBrightness");
        // The value is set between pressing and releasing the slider, the same sequence a mouse
        // drag makes.
        track->setSliderDown(true);
        track->setValue(100);
        track->setSliderDown(false);
        QVERIFY(child<QCheckBox>(&form, "chBrightness")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(centreGrey(form.outputPlayer().currentFrame()) > 240, 10000);
        // Still the same opening: its count of pictures shown went on instead of starting again.
        QVERIFY(form.outputPlayer().framesShown() > shown);
        // The source player gets none of the effects, so its picture stays grey.
        QVERIFY(centreGrey(form.sourcePlayer().currentFrame()) < 160);

        // Unchecking the box takes the value back to nothing, live as well.
        child<QCheckBox>(&form, "chBrightness")->setChecked(false);
        QCOMPARE(child<QSlider>(&form, "tbBrightness")->value(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(centreGrey(form.outputPlayer().currentFrame()) < 160, 10000);

        // Taking hold of a track while paused plays on, so the effect is seen moving.
        child<QToolButton>(&form, "PauseButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.lastPlayerState() == engine::PlayState::Pause, 10000);
        // Only pressing the slider, with no change of value, is enough both to check the contrast
        // box and to resume playback.
        child<QSlider>(&form, "tbContrast")->setSliderDown(true);
        QVERIFY(child<QCheckBox>(&form, "chContrast")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(form.lastPlayerState() == engine::PlayState::Resume, 10000);
        QVERIFY(!form.outputPlayer().paused());
        form.reject();
    }

    // What the output area shows against what the conversion makes: the crop first, then the flip.
    void outputAreaShowsTheCroppedPartFlippedAsTheConversionDoes()
    {
        // Red over blue on the left, green over white on the right.
        const auto quarters = m_dir / "quarters.mp4";
        // Four 320 x 240 colours are stacked two by two into one 640 x 480 picture.
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i",
                                   "color=c=red:s=320x240:d=3[a];color=c=green:s=320x240:d=3[b];"
                                   "color=c=blue:s=320x240:d=3[c];color=c=white:s=320x240:d=3[d];"
                                   "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack",
                                   "-pix_fmt", "yuv420p", "-c:v", "libx264", quarters.string()},
                                  quarters);
        MediaFile item = itemFor(quarters);
        // A right margin of 320 keeps only the left 320 columns, red above blue.
        item.Edits.CropRight = 320; // the left column
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QTRY_VERIFY_WITH_TIMEOUT(form.outputView()->hasPicture(), 10000);

        struct Case {
            bool flip;
            QRgb top;
            QRgb bottom;
        };
        // The unflipped case runs first and the flipped one second, in the same opened form.
        for (const Case& c :
             {Case{false, qRgb(255, 0, 0), qRgb(0, 0, 255)}, Case{true, qRgb(0, 0, 255), qRgb(255, 0, 0)}}) {
            child<QCheckBox>(&form, "chFlipVertical")->setChecked(c.flip);
            child<QSpinBox>(&form, "edWidth")->setValue(320); // the flip cleared the crop
            const QRect frame = form.outputView()->outputLayout()->frame;
            // The kept 320 x 480 is scaled to the panel's 222 rows, so it is 320 x 222 / 480 = 148
            // wide. Its left margin is (319 - 148) / 2 = 85.5, rounded to 86.
            QCOMPARE(frame, QRect(86, 0, 148, 222));
            // grab() renders the view itself, so the colours checked are what the output area
            // shows on screen.
            const QImage shown = form.outputView()->grab().toImage();
            // A tolerance of 60 on each channel absorbs the colour drift of yuv420p encoding and
            // scaling.
            auto close = [](QRgb a, QRgb b) {
                return std::abs(qRed(a) - qRed(b)) < 60 && std::abs(qGreen(a) - qGreen(b)) < 60 &&
                       std::abs(qBlue(a) - qBlue(b)) < 60;
            };
            const int x = frame.center().x();
            // The samples sit on the frame's centre column, ten rows inside its top and its
            // bottom.
            QVERIFY2(close(shown.pixel(x, frame.top() + 10), c.top), c.flip ? "flipped top" : "top");
            QVERIFY2(close(shown.pixel(x, frame.bottom() - 10), c.bottom),
                     c.flip ? "flipped bottom" : "bottom");
            // The right column stays out of the frame, and beside the frame is black.
            QVERIFY(close(shown.pixel(frame.right() - 3, frame.top() + 10), c.top));
            // Five pixels left of the frame, at row 100, lies in the margin. The margin must be
            // exact black, with no tolerance.
            QCOMPARE(shown.pixel(frame.left() - 5, 100), qRgb(0, 0, 0));
        }
        form.reject();
    }

    // A picture that exists turns its overlay on, and the output player's pictures carry it where
    // the offsets put it, in source pixels; the source's do not.
    void pictureOverlayIsDrawnOnTheOutputPictures()
    {
        const auto grey = greyClip();
        // A flat red 24 x 24 picture, saved next to the clips as a PNG.
        QImage mark(24, 24, QImage::Format_RGB32);
        mark.fill(Qt::red);
        const QString markFile = QString::fromStdString((m_dir / "mark.png").string());
        QVERIFY(mark.save(markFile));
        MediaFile item = itemFor(grey);
        // Stored disabled, at x 100 and y 50 in source pixels.
        item.Edits.PictureOverlay = {false, markFile, 100, 50};
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QVERIFY(child<QCheckBox>(&form, "chPictureOverlay")->isChecked());
        auto red = [](const engine::Image& frame, int x, int y) {
            // A null frame counts as not red, so a wait built on this keeps polling until a
            // picture arrives.
            if (frame.isNull())
                return false;
            const uint8_t* p = frame.row(y) + x * frame.bytesPerPixel(); // B, G, R
            return p[2] > 200 && p[1] < 80 && p[0] < 80;
        };
        // (112, 62) lies inside the mark, which covers x 100 to 123 and y 50 to 73.
        QTRY_VERIFY_WITH_TIMEOUT(red(form.outputPlayer().currentFrame(), 112, 62), 10000);
        const engine::Image output = form.outputPlayer().currentFrame();
        // (90, 62) is left of the mark and (112, 40) is above it. The red is therefore the mark
        // itself, standing where its offsets put it.
        QVERIFY(!red(output, 90, 62) && !red(output, 112, 40));
        QVERIFY(!red(form.sourcePlayer().currentFrame(), 112, 62));

        // Unchecking the box takes the mark out of the output pictures live.
        child<QCheckBox>(&form, "chPictureOverlay")->setChecked(false);
        QTRY_VERIFY_WITH_TIMEOUT(!red(form.outputPlayer().currentFrame(), 112, 62), 10000);
        form.reject();
    }

    // A file that cannot be opened is reported once for each player, naming the file; Apply then has
    // no picture size to measure a crop against and says so, leaving the item alone.
    void overlayFieldsTellWhereTheOverlayLandsAfterTheCrop()
    {
        QImage mark(24, 24, QImage::Format_RGB32);
        mark.fill(Qt::red);
        const QString markFile = QString::fromStdString((m_dir / "landing.png").string());
        QVERIFY(mark.save(markFile));
        MediaFile item = itemFor(clip640());
        // Enabled, at 40, 60 on the uncropped frame.
        item.Edits.PictureOverlay = {true, markFile, 40, 60};
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        // Before any crop, the overlay lands exactly where it was put.
        QCOMPARE(form.overlayLanding(), QStringLiteral("Picture: at 40, 60 on the 640×480 cropped picture"));
        // A crop that cuts off the corner the picture sits in.
        child<QSpinBox>(&form, "edLeft")->setValue(100);
        child<QSpinBox>(&form, "edWidth")->setValue(540);
        QCOMPARE(form.overlayLanding(),
                 QStringLiteral("Picture: outside the 540×480 cropped picture; it will not show"));
        // At x 90 it lands at -10, and its 24 columns reach 14, so part of it shows.
        child<QSpinBox>(&form, "PictureOverlayX")->setValue(90);
        QCOMPARE(form.overlayLanding(),
                 QStringLiteral("Picture: partly outside the 540×480 cropped picture, at -10, 60"));
        child<QCheckBox>(&form, "chPictureOverlay")->setChecked(false);
        // With the overlay off, there is nothing to report.
        QVERIFY(form.overlayLanding().isEmpty());
        form.reject();
    }

    void openAndApplyFailuresAreReported()
    {
        RecordingSink sink;
        ActionHistory history;
        // A local history is made current so the open failure's line can be read from it. It is
        // unset at the end, before the local goes away.
        setCurrentHistory(&history);
        MediaFile item = itemFor(m_dir / "missing.mp4");
        // A stored value, used to show that a failed Apply leaves the item exactly as it was.
        item.Edits.Brightness = 10;
        const MediaEdits before = item.Edits;
        CropForm form(m_skin, sink);
        form.begin(item, item.Source);
        QVERIFY(!form.sourcePlayer().isOpen());
        // There is one report for each player, each marked with its own name, and the first
        // carries the file name.
        QCOMPARE(sink.reports.size(), 2);
        QCOMPARE(sink.reports[0].second, QStringLiteral("CLM_FFPlayer1Open"));
        QCOMPARE(sink.reports[1].second, QStringLiteral("CLM_FFPlayer2Open"));
        QVERIFY(sink.reports[0].first.contains(QStringLiteral("missing.mp4")));
        QVERIFY(history.lines().last().contains(QStringLiteral("missing.mp4")));

        // With no player open, Apply has no frame size to measure the crop against, so it reports
        // an error instead of writing.
        child<QPushButton>(&form, "spSkinButton1")->click();
        QCOMPARE(sink.reports.size(), 3);
        QCOMPARE(sink.reports[2].second, QStringLiteral("CLM_CropSet"));
        QVERIFY(sink.reports[2].first.startsWith(QStringLiteral("Error setting cropped area")));
        QVERIFY(sink.reports[2].first.contains(QStringLiteral("missing.mp4")));
        QVERIFY(item.Edits == before);
        QVERIFY(!form.applied());
        form.reject();
        setCurrentHistory(nullptr);
    }

    void volumeTrackSetsTheSourcePlayerAndTellsTheMainWindow()
    {
        MediaFile item = itemFor(clip640());
        CropForm form(m_skin, m_errors);
        // Attached before setVolume, so every emission from here on is counted.
        QSignalSpy changed(&form, &CropForm::volumeChanged);
        // Set before begin() and handed to the source player as it opens.
        form.setVolume(64);
        form.begin(item, item.Source);
        QCOMPARE(form.sourcePlayer().volume(), 64);
        child<QSlider>(&form, "VolumeTrackBar")->setValue(90);
        QCOMPARE(form.sourcePlayer().volume(), 90);
        QCOMPARE(form.volume(), 90);
        // Two emissions have been seen by the time the track reaches 90, and the last one carries
        // 90.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().first().toInt(), 90);
        // Only the source player is heard; the output player plays muted.
        QVERIFY(form.outputPlayer().muted());
        form.reject();
    }

    void resetAllKeepsVolumeDeinterlaceAndFlip()
    {
        MediaFile item = itemFor(clip640());
        item.Edits.CropLeft = 40;
        item.Edits.CropRight = 40;
        item.Edits.AspectRatio = 1;
        item.Edits.Hue = 40;
        item.Edits.Volume = 250;
        item.Edits.Deinterlace = true;
        item.Edits.FlipVertical = true;
        item.Edits.TextOverlay = {true, QStringLiteral("hello"), 5, 6, {}};
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        // Left and right margins of 40 keep 640 - 80 = 560 columns, starting at column 40.
        QCOMPARE(form.edits(), (CropEdits{40, 0, 560, 480}));
        QTRY_VERIFY_WITH_TIMEOUT(form.sourceView()->hasPicture(), 10000);

        // spSkinButton2 resets the edits. The crop goes back to the whole frame, the aspect to
        // index 0, the effects to zero, and the text overlay is cleared and unchecked.
        child<QPushButton>(&form, "spSkinButton2")->click();
        QCOMPARE(form.edits(), (CropEdits{0, 0, 640, 480}));
        QCOMPARE(child<QComboBox>(&form, "cmbAspectRatio")->currentIndex(), 0);
        QCOMPARE(child<QSlider>(&form, "tbHue")->value(), 0);
        // The hue value goes to zero, but its box stays checked.
        QVERIFY(child<QCheckBox>(&form, "chHue")->isChecked());
        QVERIFY(!child<QCheckBox>(&form, "chText")->isChecked());
        QVERIFY(child<QLineEdit>(&form, "edTextOverlay")->text().isEmpty());
        QCOMPARE(child<QSpinBox>(&form, "TextOverlayX")->value(), 0);
        // Volume, deinterlace and flip lie outside the reset and keep their stored values.
        QCOMPARE(child<QSpinBox>(&form, "spinVolume")->value(), 250);
        QVERIFY(child<QCheckBox>(&form, "chDeinterlace")->isChecked());
        QVERIFY(child<QCheckBox>(&form, "chFlipVertical")->isChecked());

        // Deinterlacing is a filter of the output player's: turning it off opens that player again,
        // and pictures keep coming.
        QVERIFY(
            QString::fromStdString(form.outputPlayer().videoFilters()).endsWith(QStringLiteral(",yadif")));
        child<QCheckBox>(&form, "chDeinterlace")->setChecked(false);
        QVERIFY(
            !QString::fromStdString(form.outputPlayer().videoFilters()).contains(QStringLiteral("yadif")));
        QVERIFY(form.outputPlayer().isOpen());
        // The wait passes once the reopened player has shown a picture.
        QTRY_VERIFY_WITH_TIMEOUT(form.outputPlayer().framesShown() > 0, 10000);
        QVERIFY(!form.outputPlayer().paused());
        form.reject();
    }

    // Not a check: writes the window in each language and at ratio 2 for a person to look at, when
    // WAVELORN_RENDER_DIR names a folder.
    void deinterlaceBoxOfADvdTitleIsTheTitlesOwn()
    {
        MediaFile item = itemFor(clip640());
        // A title's own info carries the deinterlace flag, and the box is loaded from there.
        item.DVDTitleInfo = std::make_unique<DvdTitleInfo>();
        item.DVDTitleInfo->Deinterlace = true;
        CropForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        auto* box = child<QCheckBox>(&form, "chDeinterlace");
        QVERIFY(box->isChecked());
        auto* apply = child<QPushButton>(&form, "spSkinButton1");
        // Checked or not, the title's flag is the one deinterlacer; the edits never add another.
        for (bool checked : {true, false, true}) {
            box->setChecked(checked);
            // Each Apply writes the box to the title's flag and leaves the item's own deinterlace
            // off.
            apply->click();
            QVERIFY(form.applied());
            QCOMPARE(item.DVDTitleInfo->Deinterlace, checked);
            QVERIFY(!item.Edits.Deinterlace);
            // The output filters hold yadif exactly once while the box is checked, and none while
            // it is not.
            QCOMPARE(
                QString::fromStdString(form.outputPlayer().videoFilters()).count(QStringLiteral("yadif")),
                checked ? 1 : 0);
        }
        form.reject();
    }

    void withoutASoundDeviceTheWindowSaysSo()
    {
        MediaFile item = itemFor(testmedia::testClip(m_dir.path(), "sound.mp4", 2.0));
        CropForm form(m_skin, m_errors);
        // Looked up before begin(); the same label is checked after each of the two openings.
        auto* notice = child<QLabel>(&form, "SoundNotice");
        // An unknown SDL audio driver makes the sound fail to open while the picture still opens.
        // The variable is set back straight after begin() so the second opening, and the tests
        // after it, get working sound.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        form.begin(item, item.Source);
        qputenv("SDL_AUDIODRIVER", "dummy");
        QVERIFY(form.sourcePlayer().isOpen());
        QVERIFY(!form.sourcePlayer().soundOn());
        QVERIFY(notice->isVisible());
        QVERIFY(!notice->toolTip().isEmpty());
        form.reject();

        // A second opening with a working driver turns the sound on and hides the notice again.
        form.begin(item, item.Source);
        QVERIFY(form.sourcePlayer().soundOn());
        QVERIFY(!notice->isVisible());
        form.reject();
    }

    void renderForALook()
    {
        // Normal runs skip this; when the variable names a folder, one picture per language is
        // written there.
        const QString dir = qEnvironmentVariable("WAVELORN_RENDER_DIR");
        if (dir.isEmpty())
            QSKIP("WAVELORN_RENDER_DIR is not set");
        MediaFile item = itemFor(testmedia::testClip(m_dir.path(), "look.mp4", 3.0, 640, 360));
        item.Edits.CropLeft = 80;
        item.Edits.CropTop = 40;
        item.Edits.CropRight = 120;
        item.Edits.CropBottom = 60;
        item.Edits.Brightness = 20;
        item.Edits.TextOverlay = {true, QStringLiteral("Wavelorn"), 100, 60, {}};
        // WAVELORN_RENDER_PAGE picks the tab to show. When it is unset, toInt() reads 0 and the
        // first tab is rendered.
        const QString page = qEnvironmentVariable("WAVELORN_RENDER_PAGE");
        for (int language : {0, 1, 2}) {
            // Each language gets its own Translation. It is made current before the form is built
            // so the form's texts come out in that language, and it is unset before it is
            // destroyed at the end of the pass.
            Translation translation;
            translation.load(QStringLiteral(WAVELORN_SOURCE_DIR "/data/languages"), language);
            setCurrentTranslation(&translation);
            CropForm form(m_skin, m_errors);
            form.begin(item, item.Source);
            QTRY_VERIFY_WITH_TIMEOUT(form.outputView()->hasPicture(), 10000);
            form.findChild<QTabWidget*>()->setCurrentIndex(page.toInt());
            // Files are named by page, then language, such as crop_0_2.png for page 0 in language
            // 2.
            QVERIFY(form.grab().save(
                QStringLiteral("%1/crop_%2_%3.png").arg(dir).arg(page.toInt()).arg(language)));
            form.reject();
            setCurrentTranslation(nullptr);
        }
    }
};

int main(int argc, char** argv)
{
    // Widgets need a QApplication. qExec then runs each private slot of the test object as one
    // test.
    QApplication app(argc, argv);
    CropFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "crop_form_test.moc"
