// TESSARIN_TEST: xvfb
#include "../media/EngineTestRig.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "panels/FlatButton.h"
#include "panels/PopUpWidget.h"
#include "window/MonitorComboBox.h"
#include "window/PlaybackControlWidget.h"
#include "window/PlaybackOptionsWidget.h"
#include "window/PlaybackSpeedWidget.h"

#include "model/FrameBookmark.h"

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace EngineTestRig;

namespace
{
// The centre of the play icon is filled; the pause icon has its gap there.
bool ShowsPause(FlatButton* button)
{
    // The button is rendered into an image and only its centre pixel is read. Pause is taken when
    // that pixel is almost transparent (alpha below 60) or has exactly the button's background
    // colour, so the gap counts whether the background is painted or not.
    QImage const image = button->grab().toImage();
    return qAlpha(image.pixel(image.width() / 2, image.height() / 2)) < 60 ||
           image.pixelColor(image.width() / 2, image.height() / 2) == button->palette().color(button->backgroundRole());
}

// Opens the combo's pop-up with a real click and clicks the centre of the given row in the list,
// as a user would.
void ChooseRow(MonitorComboBox* combo, int row)
{
    // A pop-up left over from an earlier choice must report ReadyToReopen before the click below.
    // Otherwise the click may not open it, and the visibility check that follows fails.
    if (combo->PopUp())
    {
        QVERIFY(QTest::qWaitFor([&] { return combo->PopUp()->ReadyToReopen(); }, TimingBounds::CONDITION_WAIT_MS));
    }
    QTest::mouseClick(combo, Qt::LeftButton);
    QVERIFY(combo->PopUp() && combo->PopUp()->isVisible());
    QListWidget* const list = combo->List();
    // The click goes to the list's viewport at the row's visual rectangle, because the viewport is
    // the widget that receives item clicks.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(row)).center());
}

// The first count distinct picture numbers the viewer is handed while the
// loop runs (fewer when playback stalls for 10 s).
QList<int> ShownNumbers(AvManager& av, ViewerProbe& probe, int count)
{
    QList<int> numbers;
    QMetaObject::Connection const connection =
        QObject::connect(&av, &AvManager::PlaybackTimeChanged, &av, [&](long long) {
            if (probe.shown && !probe.shown->emptyFrame && numbers.size() < count)
            {
                int const number = ReadNumber(*probe.shown);
                if (numbers.isEmpty() || numbers.constLast() != number)
                {
                    numbers.append(number);
                }
            }
        });
    // A stall shows as too few numbers: the callers check the count.
    static_cast<void>(QTest::qWaitFor([&] { return numbers.size() >= count; }, TimingBounds::CONDITION_WAIT_MS));
    // The slot captures the local list by reference, so it is disconnected before the list goes
    // out of scope.
    QObject::disconnect(connection);
    return numbers;
}

// The frame playback shows now.
int PlayheadFrame(AvManager const& av, Timeline const& timeline)
{
    // Converts the engine's playback time into a frame number through the timeline.
    return timeline.FrameAtTime(av.PlaybackTime());
}

} // namespace

// Qt Test fixture whose slots all share one timeline, engine, probe and host window, built once in
// initTestCase. init resets speed, loop state, range and position before each slot, and cleanup
// pauses and removes every bookmark after it, so no slot depends on another's leftovers.
class TestPlaybackStrips : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void PlayButtonsPlayPauseAndReverse();
    void ModifierClickPlaysOnlyTheBookmarkedFrames();
    void SpeedRowsReachTheEngineAndMirrorIt();
    void CustomSpeedSendsOnlyWhatIsTyped();
    void LoopRowsDecideTheEndOfPlayback();
    void LeftMousePauseResumesAsPlaybackRan();
    void RequestButtonsEmitTheirRequests();
    void NarrowOptionsStripHidesButtonsAndOverrideIconFollowsTheSpeed();

private:
    // Seeks the engine and blocks until the probe shows the picture at the new time.
    void Seek(int frame);

    std::unique_ptr<Timeline> mTimeline;
    std::unique_ptr<AvManager> mAv;
    std::unique_ptr<ViewerProbe> mProbe;
    // The host owns both strips as Qt children, so mControl and mOptions live exactly as long as
    // mHost.
    std::unique_ptr<QWidget> mHost;
    PlaybackControlWidget* mControl = nullptr;
    PlaybackOptionsWidget* mOptions = nullptr;
};

// Rendering is switched off and latched before the engine is built, and the source must have
// exactly 300 frames because the slots below seek and play within frames 0 to 43.
void TestPlaybackStrips::initTestCase()
{
    Settings::hardwareRenderingEnabled = false;
    Settings::LatchHardwareRendering();
    Settings::loopState = 1;
    mTimeline = SourceTimeline("numbered_gop250.mp4");
    QCOMPARE(mTimeline->FrameCount(), 300);
    mAv = std::make_unique<AvManager>();
    mProbe = std::make_unique<ViewerProbe>(mAv.get(), mTimeline.get());
    // The timeline is loaded into the engine, and the check below confirms that the engine then
    // treats it as the primary timeline.
    mAv->DecodeTimeline(mTimeline.get(), 0, false, true, false);
    QCOMPARE(mAv->PrimaryTimeline(), mTimeline.get());

    mHost = std::make_unique<QWidget>();
    mControl = new PlaybackControlWidget(mAv.get(), nullptr, mHost.get());
    mOptions = new PlaybackOptionsWidget(mAv.get(), nullptr, mHost.get());
    auto* const layout = new QHBoxLayout(mHost.get());
    layout->addWidget(mControl);
    layout->addWidget(mOptions);
    mHost->resize(900, 60);
    mHost->show();
    // Grabs and mouse clicks below need a mapped window, so the test waits for exposure before any
    // slot runs.
    QVERIFY(QTest::qWaitForWindowExposed(mHost.get()));
}

void TestPlaybackStrips::init()
{
    // Each slot starts at normal speed, looping, over the full playback range and with frame 0 on
    // screen.
    mAv->SetPlaybackSpeed(1.0f);
    mAv->SetLoopState(LoopState::Loop);
    mTimeline->SetPlaybackRangeByFrame(0, -1);
    Seek(0);
}

void TestPlaybackStrips::cleanup()
{
    // Left-mouse pause is turned off before the engine is paused, so the next slot never starts
    // with it armed.
    mControl->SetLeftMousePauseEnabled(false);
    mAv->Pause(DecodeBias::None);
    for (FrameBookmark* bookmark : mTimeline->FrameBookmarkList())
    {
        // RemoveFrameBookmark hands back the removed bookmark, and the test deletes it.
        delete mTimeline->RemoveFrameBookmark(bookmark->timelineFrame);
    }
}

void TestPlaybackStrips::Seek(int frame)
{
    mAv->SetPlaybackTime(mTimeline->TimeAtFrame(frame, false), false, false, true, true);
    // The wait ends only once the probe reports the picture for the new time, so the next step
    // starts from a frame that is actually shown.
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()); }, TimingBounds::CONDITION_WAIT_MS));
}

void TestPlaybackStrips::PlayButtonsPlayPauseAndReverse()
{
    QVERIFY(!ShowsPause(mControl->PlayForwardsButton()));
    QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton);
    QVERIFY(mAv->IsPlaying() && mAv->IsPlayForward());
    // The icon change is checked by polling because the button repaints after the click, not
    // during it.
    QVERIFY(QTest::qWaitFor([&] { return ShowsPause(mControl->PlayForwardsButton()); }, TimingBounds::CONDITION_WAIT_MS));
    QVERIFY(!ShowsPause(mControl->PlayBackwardsButton()));
    QCOMPARE(mControl->PlayForwardsButton()->toolTip(), QStringLiteral("Pause"));
    // Ten distinct numbers are asked for but five are enough. A short stall still passes, while a
    // stuck picture or out-of-order frames fail the sort check.
    QList<int> const forward = ShownNumbers(*mAv, *mProbe, 10);
    QVERIFY2(forward.size() >= 5, qPrintable(QString::number(forward.size())));
    QVERIFY(std::is_sorted(forward.cbegin(), forward.cend()));

    // A second click pauses.
    QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton);
    QVERIFY(!mAv->IsPlaying());
    QVERIFY(QTest::qWaitFor([&] { return !ShowsPause(mControl->PlayForwardsButton()); }, TimingBounds::CONDITION_WAIT_MS));
    QCOMPARE(mControl->PlayForwardsButton()->toolTip(), QStringLiteral("Play Forwards"));

    // Playing forwards, the backwards button reverses.
    // (Far enough in that the numbers backwards stay clear of the wrap at frame 0.)
    QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton);
    // Playback runs until frame 30, so ten frames counted backwards from there stay above frame 0.
    QVERIFY(QTest::qWaitFor([&] { return PlayheadFrame(*mAv, *mTimeline) >= 30; }, TimingBounds::CONDITION_WAIT_MS));
    QTest::mouseClick(mControl->PlayBackwardsButton(), Qt::LeftButton);
    QVERIFY(mAv->IsPlaying() && !mAv->IsPlayForward());
    QVERIFY(mControl->IsPlayingBackwards());
    QVERIFY(QTest::qWaitFor([&] { return ShowsPause(mControl->PlayBackwardsButton()); }, TimingBounds::CONDITION_WAIT_MS));
    QVERIFY(!ShowsPause(mControl->PlayForwardsButton()));
    // The picture on screen at the turn may be one the clock had already
    // passed going forwards (a late picture): the numbers are read from the
    // first picture that covers the clock on.
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()); }, TimingBounds::CONDITION_WAIT_MS));
    QList<int> const backward = ShownNumbers(*mAv, *mProbe, 10);
    QVERIFY2(backward.size() >= 5, qPrintable(QString::number(backward.size())));
    // Reverse iterators make this a check that the numbers fall.
    QVERIFY(std::is_sorted(backward.crbegin(), backward.crend()));
    // The probe gathers mismatches for the whole slot, so any wrong picture shown at any point
    // fails here.
    QVERIFY2(mProbe->mismatches.isEmpty(), qPrintable(mProbe->mismatches.join('\n')));
}

void TestPlaybackStrips::ModifierClickPlaysOnlyTheBookmarkedFrames()
{
    for (int frame : {10, 20, 30})
    {
        // A negative result from InsertFrameBookmark fails the test; bookmarks at 10, 20 and 30
        // fall inside the 0 to 40 range set next.
        QVERIFY(mTimeline->InsertFrameBookmark(frame) >= 0);
    }
    mTimeline->SetPlaybackRangeByFrame(0, 40);
    // A plain call of the slot (a shortcut) is never stepped.
    mControl->PlayForwards();
    QVERIFY(mAv->IsPlaying() && !mAv->IsSteppedPlayback());
    // A second call of the same slot pauses, leaving the engine stopped before the stepped run.
    mControl->PlayForwards();
    QVERIFY(!mAv->IsPlaying());

    // The pictures the engine delivers to show: the bookmarked ones only.
    QList<int> shown;
    QMetaObject::Connection const connection = connect(
        mAv.get(), &AvManager::VideoFrameChanged, this,
        [&](int, FramePtr current, FramePtr, FramePtr) {
            if (current && !current->emptyFrame)
            {
                shown.append(ReadNumber(*current));
            }
        });
    // Ctrl-click on the forwards button starts stepped playback, which visits only bookmarked
    // frames.
    QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(mAv->IsPlaying() && mAv->IsSteppedPlayback());
    QVERIFY(QTest::qWaitFor([&] { return shown.contains(30); }, TimingBounds::CONDITION_WAIT_MS));
    disconnect(connection);
    // Every picture delivered up to frame 30 must be a bookmark; any other number fails with that
    // number in the message.
    for (int number : shown)
    {
        QVERIFY2(number == 10 || number == 20 || number == 30, qPrintable(QString::number(number)));
    }
}

void TestPlaybackStrips::SpeedRowsReachTheEngineAndMirrorIt()
{
    MonitorComboBox* const speed = mOptions->SpeedComboBox();
    QSignalSpy rows(speed, &MonitorComboBox::CurrentRowChanged);

    // The rate over a fixed span of frames past the start-up, timed between
    // the engine's own frame changes.
    auto framesPerSecond = [&] {
        constexpr int START_FRAME = 7;
        constexpr int SPAN = 36;
        Seek(0);
        int first = -1;
        int last = -1;
        QElapsedTimer timer;
        qint64 elapsed = 0;
        QMetaObject::Connection const connection =
            connect(mAv.get(), &AvManager::PlaybackTimeChanged, this, [&](long long time) {
                int const frame = mTimeline->FrameAtTime(time);
                // Timing starts only at frame 7, which leaves the start-up frames out of the
                // measurement.
                if (first < 0 && frame >= START_FRAME)
                {
                    first = frame;
                    timer.start();
                }
                else if (first >= 0 && last < 0 && frame >= first + SPAN)
                {
                    last = frame;
                    elapsed = timer.nsecsElapsed();
                }
            });
        QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton);
        bool const measured = QTest::qWaitFor([&] { return last >= 0; }, TimingBounds::CONDITION_WAIT_MS);
        disconnect(connection);
        mAv->Pause(DecodeBias::None);
        return measured && elapsed > 0 ? (last - first) * 1e9 / static_cast<double>(elapsed) : 0.0;
    };
    double const normal = framesPerSecond();
    ChooseRow(speed, 4); // "2.0x"
    QCOMPARE(mAv->PlaybackSpeed(), 2.0f);
    QCOMPARE(speed->CurrentRow(), 4);
    double const doubled = framesPerSecond();
    qInfo("frames per second at 1.0x %.1f, at 2.0x %.1f", normal, doubled);
    // At 2.0x the measured rate must be double the normal rate within 20 percent, so the ratio
    // lies between 1.6 and 2.4.
    QVERIFY2(doubled / normal > 1.6 && doubled / normal < 2.4, qPrintable(QString::number(doubled / normal)));

    // A speed set on the engine selects its row, or "Custom...", silently.
    int const emitted = rows.count();
    // 0.75 has no row of its own, so the combo shows row 5 ("Custom..."), while 0.5 selects row 1.
    // The unchanged spy count shows these engine-driven moves emit no CurrentRowChanged.
    mAv->SetPlaybackSpeed(0.75f);
    QCOMPARE(speed->CurrentRow(), 5);
    mAv->SetPlaybackSpeed(0.5f);
    QCOMPARE(speed->CurrentRow(), 1);
    QCOMPARE(rows.count(), emitted);

    // The toggle and the steps.
    mOptions->SetPlaybackSpeed(1.5f);
    // Speed 0 acts as a toggle. From 1.5 it goes to 1.0, and a second 0 goes back to the last
    // other speed, 1.5.
    mOptions->SetPlaybackSpeed(0.0f);
    QCOMPARE(mAv->PlaybackSpeed(), 1.0f);
    mOptions->SetPlaybackSpeed(0.0f);
    QCOMPARE(mAv->PlaybackSpeed(), 1.5f);
    mOptions->SetPlaybackSpeed(0.5f);
    // Decreasing halves the speed here: 0.5 becomes 0.25. The next step reaches 0, which triggers
    // the toggle and gives 1.0.
    mOptions->DecreasePlaybackSpeed();
    QCOMPARE(mAv->PlaybackSpeed(), 0.25f);
    mOptions->DecreasePlaybackSpeed(); // reaches 0: the toggle, to 1.0
    QCOMPARE(mAv->PlaybackSpeed(), 1.0f);

    // "Custom...": a value typed in the pop-up acts at once; closing selects its row.
    ChooseRow(speed, 5);
    PopUpWidget* const popUp = mOptions->SpeedPopUp();
    QVERIFY(popUp && popUp->isVisible());
    PlaybackSpeedWidget* const custom = mOptions->SpeedWidget();
    QCOMPARE(custom->TimelineFps(), 25.0);
    custom->TypeButton()->click();
    QVERIFY(custom->IsFrameRateMode());
    // In frame-rate mode 12.5 fps on a 25 fps timeline means 12.5 / 25 = 0.5x, which is applied at
    // once and shown as "0.50x".
    custom->SpinBox()->setValue(12.5);
    QCOMPARE(mAv->PlaybackSpeed(), 0.5f);
    QCOMPARE(custom->ValueLabel()->text(), QStringLiteral("0.50x"));
    popUp->close();
    QCOMPARE(speed->CurrentRow(), 1);

    // At 1.0, "Custom..." closed without a change selects "Source" again.
    mAv->SetPlaybackSpeed(1.0f);
    // The pop-up just closed must be ready to reopen before "Custom..." is chosen again.
    QVERIFY(QTest::qWaitFor([&] { return popUp->ReadyToReopen(); }, TimingBounds::CONDITION_WAIT_MS));
    ChooseRow(speed, 5);
    QVERIFY(popUp->isVisible());
    popUp->close();
    QCOMPARE(speed->CurrentRow(), 2);
    QCOMPARE(mAv->PlaybackSpeed(), 1.0f);
    // A timeline rate of 0 is not kept; the widget falls back to 24 fps.
    custom->SetTimelineFps(0.0);
    QCOMPARE(custom->TimelineFps(), 24.0);
}

void TestPlaybackStrips::CustomSpeedSendsOnlyWhatIsTyped()
{
    // A strip of its own: its pop-up is built by the first choice of "Custom...".
    auto* const options = new PlaybackOptionsWidget(mAv.get(), nullptr, mHost.get());
    // The scope guard deletes the extra strip on every exit, including a failed check, so later
    // slots see only the original strips in the host.
    auto const removeStrip = qScopeGuard([options] { delete options; });
    mHost->layout()->addWidget(options);
    QTRY_VERIFY(options->isVisible());
    QSignalSpy speeds(mAv.get(), &AvManager::PlaybackSpeedChanged);
    ChooseRow(options->SpeedComboBox(), 5);
    PopUpWidget* const popUp = options->SpeedPopUp();
    QVERIFY(popUp && popUp->isVisible());
    QCOMPARE(mAv->PlaybackSpeed(), 1.0f);
    popUp->close();
    QCOMPARE(options->SpeedComboBox()->CurrentRow(), 2);
    // Opening and closing "Custom..." without typing must leave the engine's speed untouched and
    // emit no PlaybackSpeedChanged.
    QCOMPARE(speeds.count(), 0);
    // Nothing but 1.0 was ever asked for: the toggle from 1.0 stays there.
    options->SetPlaybackSpeed(0.0f);
    QCOMPARE(mAv->PlaybackSpeed(), 1.0f);

    // Frames per second on a 23.976 fps timeline: the box shows 23.98, which
    // is no change the user made; reopening sends nothing, typing does.
    PlaybackSpeedWidget speed;
    QSignalSpy values(&speed, &PlaybackSpeedWidget::ValueChanged);
    speed.SetMultiplier(1.0);
    // 24000 / 1001 is about 23.976 fps, which the box rounds to 23.98 in frame-rate mode.
    speed.SetTimelineFps(24000.0 / 1001.0);
    speed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&speed));
    QTest::mouseClick(speed.TypeButton(), Qt::LeftButton);
    QVERIFY(speed.IsFrameRateMode());
    speed.hide();
    // Hiding and showing again acts as a reopen. No value may be emitted even though the shown
    // 23.98 differs from the exact rate.
    speed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&speed));
    QCOMPARE(values.count(), 0);
    QCOMPARE(speed.Multiplier(), 1.0);
    // Key clicks reach the spin box only when its window is active.
    speed.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&speed));
    speed.SpinBox()->selectAll();
    QTest::keyClicks(speed.SpinBox(), QStringLiteral("12"));
    QVERIFY(!values.isEmpty());
    // Typing 12 fps emits the multiplier 12 / 23.976, about 0.5005, computed from the exact rate
    // and not the rounded one.
    QCOMPARE(values.last().at(0).toDouble(), 12.0 / (24000.0 / 1001.0));
}

void TestPlaybackStrips::LoopRowsDecideTheEndOfPlayback()
{
    MonitorComboBox* const loop = mOptions->LoopComboBox();
    // Row 1 matches the Loop state set in init. The comparison after the toggle relies on row
    // indices equal to the LoopState values.
    QCOMPARE(loop->CurrentRow(), 1);
    // A toggle on the engine moves the row, silently.
    QSignalSpy rows(loop, &MonitorComboBox::CurrentRowChanged);
    mAv->ToggleLoopState();
    QCOMPARE(loop->CurrentRow(), static_cast<int>(mAv->ActiveLoopState()));
    QCOMPARE(rows.count(), 0);

    ChooseRow(loop, 0); // "Play Once"
    QCOMPARE(mAv->ActiveLoopState(), LoopState::Off);
    // With looping off and range 0 to 20, playback from frame 10 must stop by itself exactly at
    // frame 20, the range end.
    mTimeline->SetPlaybackRangeByFrame(0, 20);
    Seek(10);
    QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !mAv->IsPlaying(); }, TimingBounds::CONDITION_WAIT_MS));
    QVERIFY(QTest::qWaitFor([&] { return !ShowsPause(mControl->PlayForwardsButton()); }, TimingBounds::CONDITION_WAIT_MS));
    QCOMPARE(mTimeline->FrameAtTime(mAv->PlaybackTime()), 20);

    ChooseRow(loop, 1); // "Loop"
    QCOMPARE(mAv->ActiveLoopState(), LoopState::Loop);
    Seek(15);
    bool wrapped = false;
    long long last = mAv->PlaybackTime();
    QMetaObject::Connection const connection = connect(mAv.get(), &AvManager::PlaybackTimeChanged, this,
                                                       [&](long long time) {
                                                           // A wrap shows as a time smaller than the previous
                                                           // one, which only a loop back to the range start can
                                                           // produce here.
                                                           wrapped = wrapped || time < last;
                                                           last = time;
                                                       });
    QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return wrapped; }, TimingBounds::CONDITION_WAIT_MS));
    QVERIFY(mAv->IsPlaying());
    disconnect(connection);
}

void TestPlaybackStrips::LeftMousePauseResumesAsPlaybackRan()
{
    // Not playing: nothing to pause.
    mControl->SetLeftMousePauseEnabled(true);
    // Enabling while nothing plays is refused, and the flag stays off.
    QVERIFY(!mControl->IsLeftMousePauseEnabled());

    // A separate window far from the strips receives the held left button, so the press touches no
    // playback control.
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.move(1000, 500);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));

    for (bool stepped : {false, true})
    {
        if (stepped)
        {
            // The second pass adds bookmarks so that stepped playback has frames to visit; cleanup
            // removes them after the slot.
            for (int frame : {10, 20, 30})
            {
                mTimeline->InsertFrameBookmark(frame);
            }
        }
        QTest::mouseClick(mControl->PlayForwardsButton(), Qt::LeftButton,
                          stepped ? Qt::ControlModifier : Qt::NoModifier);
        QVERIFY(mAv->IsPlaying());
        QCOMPARE(mAv->IsSteppedPlayback(), stepped);

        // The button is pressed before enabling, because enabling while playing pauses at once, as
        // the next checks require.
        QTest::mousePress(&elsewhere, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        mControl->SetLeftMousePauseEnabled(true);
        QVERIFY(mControl->IsLeftMousePauseEnabled());
        QVERIFY(!mAv->IsPlaying());
        // The buttons keep showing playback, and clicks on them do nothing.
        QVERIFY(ShowsPause(mControl->PlayForwardsButton()));
        mControl->PlayBackwards();
        QVERIFY(!mAv->IsPlaying());
        // Proves that nothing resumes while the button is held: the pause polls
        // the buttons every 10 ms and signals nothing while it holds, so the
        // test lets several polls pass.
        QTest::qWait(50);
        QVERIFY(!mAv->IsPlaying());

        // The release ends the pause at the next poll: before a timer set
        // off with the release, five polls long, runs out. The event loop
        // runs the timers that fell due in the order they fell due, however
        // late a loaded machine lets it run them: the order tells what the
        // poll did, not how fast the machine is.
        bool ranOut = false;
        bool resumedBefore = false;
        QTimer fivePolls;
        fivePolls.setSingleShot(true);
        fivePolls.setTimerType(Qt::PreciseTimer);
        connect(&fivePolls, &QTimer::timeout, this, [&] {
            ranOut = true;
            resumedBefore = mAv->IsPlaying();
        });
        QTest::mouseRelease(&elsewhere, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        // 50 ms is five of the 10 ms polls. The timer starts right after the release, so its
        // timeout records whether playback had already resumed.
        fivePolls.start(50);
        QVERIFY(QTest::qWaitFor([&] { return ranOut; }, TimingBounds::CONDITION_WAIT_MS));
        QVERIFY2(resumedBefore, "still paused five polls after the release");
        QVERIFY(!mControl->IsLeftMousePauseEnabled());
        // Playback resumes with its direction and its stepped mode as they were before the pause.
        QVERIFY(mAv->IsPlayForward());
        QCOMPARE(mAv->IsSteppedPlayback(), stepped);
        QVERIFY(ShowsPause(mControl->PlayForwardsButton()));
        // Paused here, so the stepped pass starts from a stopped engine.
        mAv->Pause(DecodeBias::None);
    }
}

void TestPlaybackStrips::RequestButtonsEmitTheirRequests()
{
    // Pairs each button with the signal it must emit, using a pointer to member that QSignalSpy
    // accepts.
    struct Row
    {
        FlatButton* button;
        void (PlaybackControlWidget::*signal)();
    };
    QList<Row> const rows {
        {mControl->PreviousFrameButton(), &PlaybackControlWidget::FrameStepBackwardRequested},
        {mControl->NextFrameButton(), &PlaybackControlWidget::FrameStepForwardRequested},
        {mControl->PreviousBookmarkButton(), &PlaybackControlWidget::SeekPreviousBookmarkOrEditRequested},
        {mControl->NextBookmarkButton(), &PlaybackControlWidget::SeekNextBookmarkOrEditRequested},
        {mControl->RangeStartToCurrentButton(), &PlaybackControlWidget::RangeStartToCurrentRequested},
        {mControl->RangeEndToCurrentButton(), &PlaybackControlWidget::RangeEndToCurrentRequested},
    };
    for (Row const& row : rows)
    {
        QSignalSpy spy(mControl, row.signal);
        QTest::mouseClick(row.button, Qt::LeftButton);
        // Each click must emit its signal exactly once.
        QCOMPARE(spy.count(), 1);
    }
    for (bool range : {true, false})
    {
        Settings::playbackControlsSeekRangeStartEnd = range;
        // The tooltips are refreshed after the setting changes, since the tooltip check below
        // reads the new text.
        mControl->UpdateToolTips();
        // With the setting on, the start and end buttons ask for the range ends; with it off, they
        // ask for the timeline ends.
        QSignalSpy start(mControl, range ? &PlaybackControlWidget::SeekRangeStartRequested
                                         : &PlaybackControlWidget::SeekTimelineStartRequested);
        QSignalSpy end(mControl, range ? &PlaybackControlWidget::SeekRangeEndRequested
                                       : &PlaybackControlWidget::SeekTimelineEndRequested);
        QTest::mouseClick(mControl->GoToStartButton(), Qt::LeftButton);
        QTest::mouseClick(mControl->GoToEndButton(), Qt::LeftButton);
        QCOMPARE(start.count(), 1);
        QCOMPARE(end.count(), 1);
        QCOMPARE(mControl->GoToStartButton()->toolTip(),
                 range ? QStringLiteral("Go to Range Start") : QStringLiteral("Go to Start"));
    }
    // The global setting is put back to true after the loop ends on false.
    Settings::playbackControlsSeekRangeStartEnd = true;
}

void TestPlaybackStrips::NarrowOptionsStripHidesButtonsAndOverrideIconFollowsTheSpeed()
{
    // A parentless strip, so its own width alone decides which buttons fit.
    PlaybackOptionsWidget strip(mAv.get(), nullptr);
    strip.resize(300, 34);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QVERIFY(strip.FullscreenButton()->isVisible());
    QVERIFY(strip.ResizeComboBox()->isVisible());
    strip.resize(235, 34);
    // Resizing a shown top-level can apply later, so visibility is checked only once the new width
    // has taken effect.
    QVERIFY(QTest::qWaitFor([&] { return strip.width() == 235; }, TimingBounds::CONDITION_WAIT_MS));
    // At 235 pixels the fullscreen button is hidden first, and at 215 the resize combo follows.
    // Widening back to 300 shows the fullscreen button again.
    QVERIFY(!strip.FullscreenButton()->isVisible());
    QVERIFY(strip.ResizeComboBox()->isVisible());
    strip.resize(215, 34);
    QVERIFY(QTest::qWaitFor([&] { return strip.width() == 215; }, TimingBounds::CONDITION_WAIT_MS));
    QVERIFY(!strip.ResizeComboBox()->isVisible());
    strip.resize(300, 34);
    QVERIFY(QTest::qWaitFor([&] { return strip.FullscreenButton()->isVisible(); }, TimingBounds::CONDITION_WAIT_MS));

    // The speed icon is plain at "Source" and light grey at any other speed.
    auto iconCentre = [&] { return strip.SpeedComboBox()->grab().toImage().pixelColor(12, 13); };
    mAv->SetPlaybackSpeed(1.0f);
    QColor const plain = iconCentre();
    mAv->SetPlaybackSpeed(2.0f);
    // At any speed other than 1.0, the sampled icon pixel takes the combo's highlight colour, and
    // it returns to its plain colour at 1.0.
    QCOMPARE(iconCentre(), MonitorComboBox::HighlightColor());
    mAv->SetPlaybackSpeed(1.0f);
    QCOMPARE(iconCentre(), plain);

    strip.SetFullscreenState(true);
    // Entering full-screen state switches the button's tooltip to the exit text.
    QCOMPARE(strip.FullscreenButton()->toolTip(), QStringLiteral("Exit full screen"));
}

// QTEST_MAIN builds the program's main, which runs every private slot in declaration order with
// init and cleanup around each.
QTEST_MAIN(TestPlaybackStrips)
#include "tst_playbackstrips.moc"
