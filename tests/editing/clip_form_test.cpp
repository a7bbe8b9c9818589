// SPDX-License-Identifier: GPL-3.0-or-later
// The trim window driven as a user drives it, over generated clips and songs.
#include "editing/clip_form.h"

#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "engine/player/player.h"
#include "media/media_item.h"
#include "preview/player_widget.h"
#include "support/error_reporter.h"
#include "support/skin.h"
#include "support/translation.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace wavelorn;

namespace {

// Player positions, durations and trim times are all in microseconds.
constexpr int64_t kSecond = 1000000;

// A missing widget ends the whole run through qFatal, so a renamed object name fails at once
// instead of dereferencing null.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

MediaFile itemFor(const std::filesystem::path& file, int64_t duration)
{
    MediaFile item;
    item.Source = QString::fromStdString(file.string());
    // An untrimmed item: start 0, end at the duration, and a trimmed length equal to the duration.
    // The field order follows the checks on TimeStart, TimeEnd and TrimmedLength below.
    item.Trim = TrimRange{0, duration, duration};
    return item;
}

} // namespace

// QTest runs each private slot as one test. The skin and error sink are shared by every form the
// slots build.
class ClipFormTest : public QObject {
    Q_OBJECT
    testmedia::TempDir m_dir;
    Skin m_skin;
    StandardErrorSink m_errors;

private slots:
    void setStartAfterSeekTypedEndAndOkWriteTheItem()
    {
        const auto clip = testmedia::testClip(m_dir.path(), "trim.mp4", 3.0);
        MediaFile item = itemFor(clip, 3 * kSecond);
        ClipForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QVERIFY(form.player().isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(form.screen()->hasPicture(), 10000);
        // For an untrimmed item, the start and end handles sit at 10 and 474, the two ends of the
        // track.
        QCOMPARE(form.trim().startHandleLeft(), 10);
        QCOMPARE(form.trim().endHandleLeft(), 474);

        form.player().seek(kSecond);
        QTRY_VERIFY_WITH_TIMEOUT(form.lastShownPosition() >= kSecond, 10000);
        // This button sets the start at the shown position, which the wait above put at or after 1
        // s. The start field then reads "00:00:01".
        child<QToolButton>(&form, "spSkinButton1")->click();
        const int64_t start = form.trim().trimStart();
        QVERIFY(start >= kSecond);
        QVERIFY(form.trim().startHandleLeft() > 10);
        QCOMPARE(child<QLineEdit>(&form, "TimeStart")->text(), QStringLiteral("00:00:01"));

        child<QLineEdit>(&form, "TimeEnd")->setText(QStringLiteral("00:00:02"));
        // The typed end takes effect only when this button is clicked. The item still holds 3 s
        // until OK.
        child<QPushButton>(&form, "spSkinSpeedButton2")->click();
        QCOMPARE(form.trim().trimEnd(), 2 * kSecond);
        QVERIFY(form.trim().endHandleLeft() < 474);
        QVERIFY(item.Trim.TimeEnd == 3 * kSecond); // nothing written before OK

        // OK hides the form, writes start, end and their difference as the trimmed length, and
        // stops the player.
        child<QPushButton>(&form, "spSkinButton4")->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(item.Trim.TimeStart, start);
        QCOMPARE(item.Trim.TimeEnd, 2 * kSecond);
        QCOMPARE(item.Trim.TrimmedLength, 2 * kSecond - start);
        QCOMPARE(form.player().state(), engine::PlayState::Stop);
    }

    void cancelAndResetLeaveTheItemAndStopShowsTheDuration()
    {
        const auto clip = testmedia::testClip(m_dir.path(), "cancel.mp4", 2.0);
        MediaFile item = itemFor(clip, 2 * kSecond);
        const TrimRange before = item.Trim;
        ClipForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QTRY_VERIFY_WITH_TIMEOUT(form.lastShownPosition() > 0, 10000);
        // Playback has only just started, so setting the end at the current position gives less
        // than 2 s. The reset button then restores the full duration.
        child<QToolButton>(&form, "spSkinButton3")->click();
        QVERIFY(form.trim().trimEnd() < 2 * kSecond);
        child<QPushButton>(&form, "spSkinButton6")->click();
        QCOMPARE(form.trim().trimEnd(), form.player().durationUs());
        QCOMPARE(form.trim().endHandleLeft(), 474);
        child<QToolButton>(&form, "spSkinButton1")->click();

        // Cancel leaves the item equal to its copy taken before begin, although the start was
        // changed on the form.
        child<QPushButton>(&form, "spSkinButton5")->click();
        QVERIFY(!form.isVisible());
        QVERIFY(item.Trim == before);
        QCOMPARE(form.player().state(), engine::PlayState::Stop);
        QCOMPARE(child<QLabel>(&form, "lblPlayTime")->text(), QStringLiteral("00:00:02 / 00:00:02"));
    }

    void typedTimeThatIsNoTimeOfDayIsRefused()
    {
        const auto clip = testmedia::testClip(m_dir.path(), "typed.mp4", 1.0);
        MediaFile item = itemFor(clip, kSecond);
        ClipForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        const TrimState before = form.trim();
        // "24:00:00" is no time of day. ModalWatch closes the message box this raises, and
        // answered() proves one appeared. The start and its handle stay unchanged.
        child<QLineEdit>(&form, "TimeStart")->setText(QStringLiteral("24:00:00"));
        ModalWatch watch([](QWidget* modal) { modal->close(); });
        child<QPushButton>(&form, "spSkinSpeedButton1")->click();
        QVERIFY(watch.answered());
        QCOMPARE(form.trim().trimStart(), before.trimStart());
        QCOMPARE(form.trim().startHandleLeft(), before.startHandleLeft());
        form.reject();
    }

    void audioItemPlaysWithThePositionMoving()
    {
        const auto song = testmedia::sineWav(m_dir.path(), 3.0);
        MediaFile item = itemFor(song, 3 * kSecond);
        item.isSourceAudioFormat = true;
        ClipForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QVERIFY(form.player().hasAudio());
        QTRY_VERIFY_WITH_TIMEOUT(form.lastShownPosition() > 0, 10000);
        // Two reads that differ show that the position keeps moving for a song, which has no
        // picture.
        const int64_t first = form.lastShownPosition();
        QTRY_VERIFY_WITH_TIMEOUT(form.lastShownPosition() > first, 10000);
        QVERIFY(child<QLabel>(&form, "lblPlayTime")->text().endsWith(QStringLiteral(" / 00:00:03")));
        QVERIFY(!form.screen()->hasPicture());
        form.reject();
    }

    void playTrimmedPartLoopsBackToTheStart()
    {
        const auto clip = testmedia::testClip(m_dir.path(), "loop.mp4", 3.0);
        MediaFile item = itemFor(clip, 3 * kSecond);
        // Start 1 s, end 1.5 s, trimmed length 0.5 s.
        item.Trim = TrimRange{kSecond, 1500000, 500000};
        ClipForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QTRY_VERIFY_WITH_TIMEOUT(form.lastPlayerState() == engine::PlayState::Play, 10000);
        // This button plays only the trimmed span.
        child<QToolButton>(&form, "spSkinButton2")->click();
        QVERIFY(form.playingTrimmedPart());
        // Past the end it jumps back: positions keep coming from inside the span well after the span's
        // length has gone by, and the file never reaches its end.
        QTRY_VERIFY_WITH_TIMEOUT(form.lastShownPosition() >= 1400000, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(form.lastShownPosition() < 1400000 && form.lastShownPosition() >= 900000,
                                 10000);
        QVERIFY(form.player().isOpen());
        QVERIFY(form.lastPlayerState() != engine::PlayState::End);
        form.reject();
    }

    void songShowsItsOutlineWithTheTrimmedPartsShadedAndKeepsIt()
    {
        const auto song = testmedia::sineWav(m_dir.path(), 3.0);
        MediaFile item = itemFor(song, 3 * kSecond);
        item.isSourceAudioFormat = true;
        // Start 1 s and end 2 s on a 3 s song, so the first and last thirds are trimmed off.
        item.Trim = TrimRange{kSecond, 2 * kSecond, kSecond, 3 * kSecond};
        ClipForm form(m_skin, m_errors);
        form.begin(item, item.Source);
        QVERIFY(form.makingWaveform());
        QVERIFY(!form.showsWaveform());
        // The outline is built after begin returns, hence the longer wait. The outline is then
        // stored on the item as peaks.
        QTRY_VERIFY_WITH_TIMEOUT(form.showsWaveform(), 20000);
        QVERIFY(!item.Outline.Peaks.empty());

        // Above the loudest sound the background tells trimmed from kept; through the middle the tone
        // is drawn in the colour of its part.
        const QImage shown = form.waveformView()->grab().toImage();
        const int middle = shown.height() / 2;
        struct Look {
            double at;
            QColor background, sound;
        };
        const QColor shade(0xEC, 0xEE, 0xF2), surface(Qt::white), accent(0x1E, 0x7A, 0x8C),
            grey(0xA4, 0xA9, 0xB2);
        for (const Look& look :
             {Look{0.15, shade, grey}, Look{0.5, surface, accent}, Look{0.85, shade, grey}}) {
            // At 0.15, 0.5 and 0.85 of the width, the samples fall in the first trimmed third, the
            // kept middle and the last trimmed third. Row 2 lies above the loudest sound.
            const int x = int(shown.width() * look.at);
            QCOMPARE(shown.pixelColor(x, 2), look.background);
            QCOMPARE(shown.pixelColor(x, middle), look.sound);
        }
        form.reject();

        // Opened again, the kept outline shows at once; another source is outlined anew.
        form.begin(item, item.Source);
        QVERIFY(form.showsWaveform());
        QVERIFY(!form.makingWaveform());
        form.reject();
        // A new source no longer matches the stored outline, so it is built again.
        item.Source = QString::fromStdString(testmedia::sineWav(m_dir.path(), 2.0).string());
        form.begin(item, item.Source);
        QVERIFY(form.makingWaveform());
        QVERIFY(!form.showsWaveform());
        form.reject();

        // A film shows its pictures, never an outline.
        const auto clip = testmedia::testClip(m_dir.path(), "film.mp4", 1.0);
        MediaFile film = itemFor(clip, kSecond);
        form.begin(film, film.Source);
        QVERIFY(!form.makingWaveform());
        QVERIFY(!form.showsWaveform());
        form.reject();
    }

    void withoutASoundDeviceTheWindowSaysSo()
    {
        const auto song = testmedia::sineWav(m_dir.path(), 2.0);
        MediaFile item = itemFor(song, 2 * kSecond);
        ClipForm form(m_skin, m_errors);
        auto* notice = child<QLabel>(&form, "SoundNotice");
        // The driver name is broken only around begin, so the player opens without sound.
        // Restoring "dummy" lets the next begin open a device.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        form.begin(item, item.Source);
        qputenv("SDL_AUDIODRIVER", "dummy");
        QVERIFY(form.player().isOpen());
        QVERIFY(!form.player().soundOn());
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(),
                 Translate(QStringLiteral("No sound: the sound device could not be opened.")));
        // The tooltip carries the player's own error text.
        QCOMPARE(notice->toolTip(), QString::fromStdString(form.player().soundError()));
        form.reject();

        // With a device again the line goes.
        form.begin(item, item.Source);
        QVERIFY(form.player().soundOn());
        QVERIFY(!notice->isVisible());
        form.reject();
    }

    // Not a check: writes the window in each language and at ratio 2 for a person to look at, when
    // WAVELORN_RENDER_DIR names a folder.
    void renderForALook()
    {
        // This runs only when the variable names a folder. Each language writes a film picture and
        // a song outline.
        const QString dir = qEnvironmentVariable("WAVELORN_RENDER_DIR");
        if (dir.isEmpty())
            QSKIP("WAVELORN_RENDER_DIR is not set");
        const auto clip = testmedia::testClip(m_dir.path(), "look.mp4", 3.0, 640, 360);
        MediaFile item = itemFor(clip, 3 * kSecond);
        item.Trim = TrimRange{500000, 2 * kSecond, 1500000};
        for (int language : {0, 1, 2}) {
            Translation translation;
            translation.load(QStringLiteral(WAVELORN_SOURCE_DIR "/data/languages"), language);
            // The current translation is cleared again before this loop-local Translation goes out
            // of scope.
            setCurrentTranslation(&translation);
            ClipForm form(m_skin, m_errors);
            form.begin(item, item.Source);
            QTRY_VERIFY_WITH_TIMEOUT(form.screen()->hasPicture(), 10000);
            // Pausing keeps the picture still while it is grabbed.
            form.player().pause();
            QVERIFY(form.grab().save(QStringLiteral("%1/trim_%2.png").arg(dir).arg(language)));
            form.reject();
            // A song: its outline with the trimmed-off parts shaded.
            MediaFile song = itemFor(testmedia::sineWav(m_dir.path(), 3.0), 3 * kSecond);
            song.Trim = item.Trim;
            form.begin(song, song.Source);
            QTRY_VERIFY_WITH_TIMEOUT(form.showsWaveform(), 20000);
            QVERIFY(form.grab().save(QStringLiteral("%1/trim_song_%2.png").arg(dir).arg(language)));
            form.reject();
            setCurrentTranslation(nullptr);
        }
    }
};

int main(int argc, char** argv)
{
    // Widgets need a QApplication. qExec then runs the slots in order.
    QApplication app(argc, argv);
    ClipFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "clip_form_test.moc"
