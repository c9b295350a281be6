/*
 * Drives the playback clock through its range, loop modes, speed and range limits and paused
 * updates, checking its time and the signals it sends. Each test sets an end time and a range,
 * places the time, starts play and then moves the clock on with Tick, which sleeps before calling
 * UpdatePlaybackTime so that wall time has passed. The loop mode is the global
 * Settings::loopState, shared by every test, which init resets before each one. Play's first
 * argument picks the direction, as PlayAtRangeEndRestartsAtRangeStart shows, and its second asks
 * for stepped playback.
 */
#include "media/engine/PlaybackManager.h"

#include "app/Settings.h"
#include "media/AvHelpers.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

class TestPlaybackManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void LoopJumpsToRangeStart();
    void LoopDuringSteppedPlaybackUsesSteppedStart();
    void PingPongReversesAndKeepsPlaying();
    void LoopOffStopsAtRangeEnd();
    void PlayAtRangeEndRestartsAtRangeStart();
    void SeekBeyondEndWhilePaused();
    void SpeedIsClamped();
    void RangeIsClampedAndNeverInverted();
    void LoopStateRepairAndToggle();
    void PausedUpdatesHoldTimeAndDoNotLeapAfterwards();
    void PlaysBackwardsAtSpeed();

private:
    // Returns the time read just before the clock reads its own.
    static long long Tick(PlaybackManager& clock, int milliseconds = 2)
    {
        // The clock follows the wall clock: time must pass between ticks,
        // and there is nothing to wait for but that time.
        QThread::msleep(milliseconds);
        long long const before = AvHelpers::AvGetTime();
        clock.UpdatePlaybackTime();
        return before;
    }
};

// Runs before every test, so a test that changes the loop state or the seek setting leaves no
// trace in the next. The tests that set no loop state rely on 1, the mode that jumps back to the
// range start.
void TestPlaybackManager::init()
{
    Settings::loopState = 1;
    Settings::pausePlaybackOnSeek = false;
}

void TestPlaybackManager::LoopJumpsToRangeStart()
{
    PlaybackManager clock;
    clock.SetEndTime(1000000);
    clock.SetPlaybackRange(100000, 200000);
    // 1000 µs before the range end: 5 ms of play passes 200000, and the clock lands exactly on the
    // range start rather than carrying the overshoot past it.
    clock.SetPlaybackTime(199000, true);
    clock.Play(true, false);
    QSignalSpy times(&clock, &PlaybackManager::PlaybackTimeChanged);
    Tick(clock, 5);
    QCOMPARE(clock.PlaybackTime(), 100000LL);
    QCOMPARE(times.last().at(1).toBool(), true);
    QVERIFY(clock.IsPlaying());
}

void TestPlaybackManager::LoopDuringSteppedPlaybackUsesSteppedStart()
{
    PlaybackManager clock;
    clock.SetEndTime(1000000);
    clock.SetPlaybackRange(100000, 200000);
    // The stepped start lies inside the range, and with stepped play the loop goes back to 150000
    // instead of the range start of 100000.
    clock.StepSteppedPlaybackRangeStartTime(150000);
    clock.SetPlaybackTime(199000, true);
    clock.Play(true, true);
    QVERIFY(clock.IsSteppedPlayback());
    Tick(clock, 5);
    QCOMPARE(clock.PlaybackTime(), 150000LL);
}

void TestPlaybackManager::PingPongReversesAndKeepsPlaying()
{
    // In mode 2 the clock stops at the range end, sends a single state change of (true, false),
    // keeps playing and then moves back below 200000.
    Settings::loopState = 2;
    PlaybackManager clock;
    clock.SetEndTime(1000000);
    clock.SetPlaybackRange(0, 200000);
    clock.SetPlaybackTime(199000, true);
    clock.Play(true, false);
    QSignalSpy states(&clock, &PlaybackManager::PlaybackStateChanged);
    Tick(clock, 5);
    QCOMPARE(clock.PlaybackTime(), 200000LL);
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).toBool(), true);
    QCOMPARE(states.at(0).at(1).toBool(), false);
    QVERIFY(clock.IsPlaying());
    Tick(clock, 3);
    QVERIFY(clock.PlaybackTime() < 200000LL);
}

void TestPlaybackManager::LoopOffStopsAtRangeEnd()
{
    // Mode 0 clamps the time to the range end and stops play, with a single state change of
    // (false, true).
    Settings::loopState = 0;
    PlaybackManager clock;
    clock.SetEndTime(1000000);
    clock.SetPlaybackRange(0, 200000);
    clock.SetPlaybackTime(199000, true);
    clock.Play(true, false);
    QSignalSpy states(&clock, &PlaybackManager::PlaybackStateChanged);
    Tick(clock, 5);
    QCOMPARE(clock.PlaybackTime(), 200000LL);
    QVERIFY(!clock.IsPlaying());
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).toBool(), false);
    QCOMPARE(states.at(0).at(1).toBool(), true);
}

void TestPlaybackManager::PlayAtRangeEndRestartsAtRangeStart()
{
    PlaybackManager clock;
    clock.SetEndTime(1000000);
    clock.SetPlaybackRange(100000, 200000);
    // Playing forward from the range end restarts at its start; later, playing backward from the
    // range start jumps to the range end.
    clock.SetPlaybackTime(200000, true);
    QSignalSpy times(&clock, &PlaybackManager::PlaybackTimeChanged);
    clock.Play(true, false);
    QCOMPARE(clock.PlaybackTime(), 100000LL);
    QCOMPARE(times.first().at(1).toBool(), true);
    clock.Pause();
    QVERIFY(!clock.IsPlaying());
    clock.SetPlaybackTime(100000, true);
    clock.Play(false, false);
    QCOMPARE(clock.PlaybackTime(), 200000LL);
}

void TestPlaybackManager::SeekBeyondEndWhilePaused()
{
    PlaybackManager clock;
    clock.SetEndTime(500000);
    clock.ResetPlaybackRange();
    // Before the clock has played, a time past the end of 500000 reads back as 0; after a Play and
    // a Pause the same time clamps to 500000. With loop mode 0, -10 clamps to 0.
    clock.SetPlaybackTime(600000, true);
    QCOMPARE(clock.PlaybackTime(), 0LL);

    clock.Play(false, false);
    clock.Pause();
    clock.SetPlaybackTime(600000, true);
    QCOMPARE(clock.PlaybackTime(), 500000LL);

    Settings::loopState = 0;
    clock.SetPlaybackTime(-10, true);
    QCOMPARE(clock.PlaybackTime(), 0LL);
    clock.SetPlaybackTime(600000, true);
    QCOMPARE(clock.PlaybackTime(), 500000LL);
}

void TestPlaybackManager::SpeedIsClamped()
{
    PlaybackManager clock;
    QSignalSpy speeds(&clock, &PlaybackManager::PlaybackSpeedChanged);
    // Speeds clamp to 4.0 from above and 0.1 from below.
    clock.SetPlaybackSpeed(10.0f);
    QCOMPARE(clock.PlaybackSpeed(), 4.0f);
    clock.SetPlaybackSpeed(0.01f);
    QCOMPARE(clock.PlaybackSpeed(), 0.1f);
    clock.SetPlaybackSpeed(0.1f);
    QCOMPARE(speeds.size(), 3);
}

void TestPlaybackManager::RangeIsClampedAndNeverInverted()
{
    PlaybackManager clock;
    clock.SetEndTime(50);
    // Each end is clamped into 0 to the end time. An inverted range keeps its clamped start and
    // raises its end to it: (80, 10) gives 50 to 50, and (30, 10) gives 30 to 30.
    clock.SetPlaybackRange(-5, 100);
    QCOMPARE(clock.RangeStartTime(), 0LL);
    QCOMPARE(clock.RangeEndTime(), 50LL);
    clock.SetPlaybackRange(80, 10);
    QCOMPARE(clock.RangeStartTime(), 50LL);
    QCOMPARE(clock.RangeEndTime(), 50LL);
    clock.SetPlaybackRange(30, 10);
    QCOMPARE(clock.RangeStartTime(), 30LL);
    QCOMPARE(clock.RangeEndTime(), 30LL);
    QSignalSpy ranges(&clock, &PlaybackManager::PlaybackRangeChanged);
    clock.SetPlaybackRange(30, 10);
    QCOMPARE(ranges.size(), 0);
    clock.SetEndTime(-20);
    QCOMPARE(clock.EndTime(), 0LL);
}

void TestPlaybackManager::LoopStateRepairAndToggle()
{
    PlaybackManager clock;
    // An unknown stored mode reads as Off and is written back as 0. Toggling from 7 gives 1, and
    // toggling then cycles 1, 2, 0. SetLoopState with an unknown value stores 0.
    Settings::loopState = 7;
    QCOMPARE(clock.ActiveLoopState(), LoopState::Off);
    QCOMPARE(Settings::loopState, 0);
    Settings::loopState = 7;
    clock.ToggleLoopState();
    QCOMPARE(Settings::loopState, 1);
    clock.ToggleLoopState();
    QCOMPARE(Settings::loopState, 2);
    clock.ToggleLoopState();
    QCOMPARE(Settings::loopState, 0);
    clock.SetLoopState(static_cast<LoopState>(5));
    QCOMPARE(Settings::loopState, 0);
}

void TestPlaybackManager::PausedUpdatesHoldTimeAndDoNotLeapAfterwards()
{
    PlaybackManager clock;
    clock.SetEndTime(10000000);
    clock.ResetPlaybackRange();
    clock.SetPlaybackTime(1000000, true);
    clock.Play(true, false);
    // While updates are paused the ticks hold the time at 1000000. After resuming, the advance may
    // not exceed the wall time since the last paused tick, so no time from the pause is carried
    // over.
    clock.PausePlaybackUpdates(true);
    Tick(clock, 30);
    // Read before the clock reads it at the last paused tick: what the next
    // tick may count is at most what passes from here on.
    long long const lastPausedTick = Tick(clock, 30);
    QCOMPARE(clock.PlaybackTime(), 1000000LL);
    clock.PausePlaybackUpdates(false);
    Tick(clock, 2);
    long long const sinceLastPausedTick = AvHelpers::AvGetTime() - lastPausedTick;
    long long const advance = clock.PlaybackTime() - 1000000;
    QVERIFY(advance > 0);
    QVERIFY2(advance <= sinceLastPausedTick,
             qPrintable(QStringLiteral("moved %1 us after a pause, %2 us since its last tick")
                            .arg(advance)
                            .arg(sinceLastPausedTick)));
}

void TestPlaybackManager::PlaysBackwardsAtSpeed()
{
    PlaybackManager clock;
    clock.SetEndTime(10000000);
    clock.ResetPlaybackRange();
    clock.SetPlaybackTime(5000000, true);
    clock.SetPlaybackSpeed(2.0f);
    clock.Play(false, false);
    // Each tick moves the time back by twice the time since the tick before
    // (at most MAXIMUM_TICK_ELAPSED), however late the tick comes: measured
    // here beside the clock, so the load on the machine cannot change what
    // is expected.
    long long credited = 0;
    long long last = AvHelpers::AvGetTime();
    for (int tick = 0; tick < 5; ++tick)
    {
        Tick(clock, 20);
        long long const now = AvHelpers::AvGetTime();
        // Each tick's wall time is capped exactly as the clock caps it. For example, 20 ms ticks
        // under the cap credit about 20000 µs each, so the clock moves back by twice that.
        credited += std::min(now - last, PlaybackManager::MAXIMUM_TICK_ELAPSED);
        last = now;
    }
    long long const moved = 5000000 - clock.PlaybackTime();
    // The clock reads the time a few microseconds before or after this test does.
    QVERIFY2(std::abs(moved - 2 * credited) <= 2000,
             qPrintable(QStringLiteral("moved back %1 us in %2 us of play at 2x").arg(moved).arg(credited)));
    clock.Pause();
}

QTEST_GUILESS_MAIN(TestPlaybackManager)
#include "tst_playbackmanager.moc"
