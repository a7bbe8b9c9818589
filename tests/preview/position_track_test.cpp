// SPDX-License-Identifier: GPL-3.0-or-later
// The position slider shared by the players, over a bare slider driven through the window system as
// a user drives it, so the slider's own signal order is the one under test.
#define QTEST_QPA_MOUSE_HANDLING
#include "preview/position_track.h"

#include <QApplication>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>
#include <vector>

using namespace wavelorn;

namespace {

// Drives PositionTrack through a real slider inside a shown window and records what its hooks are
// asked to do; times are in millionths of a second. Fixture wires valueForTime and timeForValue to
// map the slider's 0–1000 onto its duration, and it counts seeks and grabs. PositionTrack moves
// the thumb on report() and seeks once a gesture ends. The tests check four things: each gesture
// seeks exactly once, at the thumb's final value; reports never move a thumb the user holds; the
// program placing the thumb never seeks; and Hold decides whether a button held elsewhere also
// holds the thumb.
constexpr int64_t kSecond = 1000000;

class Slider : public QSlider {
public:
    using QSlider::QSlider;
    // Asks the style where it draws the handle, so presses land on the thumb whatever style the
    // platform uses.
    QPoint handleCentre() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).center();
    }
};

// A slider from 0 to 1000 over ten seconds, with every seek and grab written down.
struct Fixture {
    explicit Fixture(PositionTrack::Hold hold = PositionTrack::Hold::Thumb)
    {
        window.resize(420, 80);
        track = new Slider(Qt::Horizontal, &window);
        track->setGeometry(10, 10, 400, 24);
        track->setRange(0, 1000);
        track->setPageStep(100);
        // A widget below the slider, for holding a mouse button down without touching the slider.
        elsewhere = new QWidget(&window);
        elsewhere->setGeometry(10, 40, 400, 30);
        PositionTrack::Hooks hooks;
        // With ten seconds, 4 s maps to 400 and value 600 maps back to 6,000,000; with no duration
        // there is no value, so reports place nothing.
        hooks.valueForTime = [this](int64_t time) -> std::optional<int> {
            if (duration <= 0)
                return std::nullopt;
            return static_cast<int>(time * 1000 / duration);
        };
        hooks.timeForValue = [this](int value) -> std::optional<int64_t> { return value * duration / 1000; };
        hooks.seek = [this](int64_t time) { seeks.push_back(time); };
        hooks.grabbed = [this] { ++grabs; };
        positionTrack = new PositionTrack(track, std::move(hooks), hold);
        window.show();
    }

    // Mirrors timeForValue, so the tests can name the time a seek should carry.
    int64_t timeOf(int value) const { return value * duration / 1000; }

    QWidget window;
    Slider* track = nullptr;
    QWidget* elsewhere = nullptr;
    PositionTrack* positionTrack = nullptr;
    std::vector<int64_t> seeks;
    int grabs = 0;
    // A test sets this to 0 to make valueForTime refuse every time.
    int64_t duration = 10 * kSecond;
};

enum class Gesture { Drag, JumpPress, ClickBeside, PageKey, Wheel };

} // namespace

// Lets QFETCH carry the two enums through the data tables.
Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(PositionTrack::Hold)

class PositionTrackTest : public QObject {
    Q_OBJECT

private slots:
    void eachGestureSeeksOnceWhereItEnds_data()
    {
        QTest::addColumn<Gesture>("gesture");
        // Whether the seek comes while the button is still down (a click beside the thumb pages at
        // once) or only when it is let go (a drag).
        QTest::addColumn<bool>("seeksWhilePressed");
        QTest::addColumn<int>("expectedValue"); // -1: wherever the pointer took the thumb
        QTest::newRow("drag then release") << Gesture::Drag << false << -1;
        QTest::newRow("press that jumps the thumb, then release") << Gesture::JumpPress << false << -1;
        QTest::newRow("click beside the thumb") << Gesture::ClickBeside << true << 600;
        QTest::newRow("page key") << Gesture::PageKey << true << 600;
        // Page steps are 100, so a click beside the thumb and PageUp both reach 600; one wheel
        // notch adds three single steps of 1, giving 503.
        QTest::newRow("wheel") << Gesture::Wheel << true << 503;
    }

    void eachGestureSeeksOnceWhereItEnds()
    {
        QFETCH(Gesture, gesture);
        QFETCH(bool, seeksWhilePressed);
        QFETCH(int, expectedValue);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // setValue is the program placing the thumb, not the user, so no seek may follow.
        f.positionTrack->setValue(500);
        QCOMPARE(f.track->value(), 500);
        QVERIFY2(f.seeks.empty(), "the window moving the thumb does not seek");

        const QPoint thumb = f.track->handleCentre();
        QPoint pointer = thumb;
        switch (gesture) {
        case Gesture::Drag:
            QTest::mousePress(f.track, Qt::LeftButton, {}, pointer);
            QVERIFY(f.positionTrack->dragging());
            // Eight moves of 10 px carry the thumb right of 500 by however many values 80 px
            // covers in this style.
            for (int dx = 10; dx <= 80; dx += 10) {
                pointer = thumb + QPoint(dx, 0);
                QTest::mouseMove(f.track, pointer);
            }
            break;
        case Gesture::JumpPress:
            if (!(f.track->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons) & Qt::MiddleButton))
                QSKIP("this style does not jump the thumb on a middle-button press");
            // Four fifths of the way from the thumb to the slider's right end, so a jump lands
            // well past 500.
            pointer = QPoint(thumb.x() + (f.track->width() - thumb.x()) * 4 / 5, thumb.y());
            QTest::mousePress(f.track, Qt::MiddleButton, {}, pointer);
            QVERIFY(f.positionTrack->dragging());
            break;
        case Gesture::ClickBeside:
            // Near the right end and away from the thumb, so the slider pages by 100 instead of
            // grabbing the thumb.
            pointer = QPoint(f.track->width() - 5, thumb.y());
            QTest::mousePress(f.track, Qt::LeftButton, {}, pointer);
            break;
        case Gesture::PageKey:
            f.track->setFocus();
            QTest::keyPress(f.track, Qt::Key_PageUp);
            break;
        case Gesture::Wheel: {
            // One notch up: the slider moves by its wheel step of three single steps.
            QWheelEvent wheel(QPointF(thumb), f.track->mapToGlobal(QPointF(thumb)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.track, &wheel);
            break;
        }
        }
        // By now only the paging gestures have sought; a drag or a jump waits for its release.
        QCOMPARE(f.seeks.size(), size_t(seeksWhilePressed ? 1 : 0));

        // The wheel needs no release: its one seek came with the event.
        if (gesture == Gesture::Drag || gesture == Gesture::ClickBeside)
            QTest::mouseRelease(f.track, Qt::LeftButton, {}, pointer);
        else if (gesture == Gesture::JumpPress)
            QTest::mouseRelease(f.track, Qt::MiddleButton, {}, pointer);
        else if (gesture == Gesture::PageKey)
            QTest::keyRelease(f.track, Qt::Key_PageUp);
        QVERIFY(!f.positionTrack->dragging());
        const int value = f.track->value();
        if (expectedValue >= 0)
            QCOMPARE(value, expectedValue);
        else
            QVERIFY(value > 500);
        // Exactly one seek, at the thumb's final value: a seek per intermediate move, or a second
        // seek on release, fails here.
        QCOMPARE(f.seeks, std::vector<int64_t>{f.timeOf(value)});
        // The grabbed hook fires only when the pointer takes hold of the thumb itself.
        QCOMPARE(f.grabs, gesture == Gesture::Drag || gesture == Gesture::JumpPress ? 1 : 0);
    }

    void reportsLeaveTheHeldThumbAndMoveItAfterwardsWithoutSeeking()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // With no button down, a report moves the thumb: 2 s of 10 s is 200.
        f.positionTrack->report(2 * kSecond);
        QCOMPARE(f.track->value(), 200);

        const QPoint thumb = f.track->handleCentre();
        QTest::mousePress(f.track, Qt::LeftButton, {}, thumb);
        // The thumb is pressed, so this report is ignored even before the thumb moves.
        f.positionTrack->report(3 * kSecond);
        QCOMPARE(f.track->value(), 200);
        QTest::mouseMove(f.track, thumb + QPoint(60, 0));
        const int dragged = f.track->value();
        QVERIFY(dragged > 200);
        f.positionTrack->report(3 * kSecond);
        QCOMPARE(f.track->value(), dragged);
        QTest::mouseRelease(f.track, Qt::LeftButton, {}, thumb + QPoint(60, 0));
        // The report during the drag did not pull the thumb back, and the single seek carries the
        // dragged position.
        QCOMPARE(f.seeks, std::vector<int64_t>{f.timeOf(dragged)});

        f.positionTrack->report(7 * kSecond);
        QCOMPARE(f.track->value(), 700);
        // A negative time and a file without a duration place nothing.
        f.positionTrack->report(-1);
        QCOMPARE(f.track->value(), 700);
        // valueForTime now returns nothing, so the report places nothing.
        f.duration = 0;
        f.positionTrack->report(kSecond);
        QCOMPARE(f.track->value(), 700);
        // Reports never seek: the one seek is still the drag's.
        QCOMPARE(f.seeks.size(), size_t(1));
    }

    void aButtonHeldElsewhereHoldsTheThumbOnlyWhenAsked_data()
    {
        QTest::addColumn<PositionTrack::Hold>("hold");
        QTest::addColumn<int>("valueWhileHeld");
        QTest::newRow("thumb only") << PositionTrack::Hold::Thumb << 400;
        // With Thumb, a button held over another widget does not stop reports, so 4 s reaches 400;
        // with ThumbOrButton the thumb stays at its starting 0.
        QTest::newRow("thumb or button") << PositionTrack::Hold::ThumbOrButton << 0;
    }

    void aButtonHeldElsewhereHoldsTheThumbOnlyWhenAsked()
    {
        QFETCH(PositionTrack::Hold, hold);
        QFETCH(int, valueWhileHeld);
        Fixture f(hold);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTest::mousePress(f.elsewhere, Qt::LeftButton);
        // Guards that the press registered in the application's button state, so the held case
        // really has a button down.
        QVERIFY(QGuiApplication::mouseButtons().testFlag(Qt::LeftButton));
        f.positionTrack->report(4 * kSecond);
        QCOMPARE(f.track->value(), valueWhileHeld);
        QTest::mouseRelease(f.elsewhere, Qt::LeftButton);
        f.positionTrack->report(4 * kSecond);
        // Once the button is released, the same report moves the thumb under either Hold, and
        // nothing has sought.
        QCOMPARE(f.track->value(), 400);
        QVERIFY(f.seeks.empty());
    }
};

int main(int argc, char** argv)
{
    // Widgets need a QApplication to exist before any test builds one.
    QApplication app(argc, argv);
    PositionTrackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "position_track_test.moc"
