/*
 * Drives the playback clock from a precise 1 ms QTimer. Each tick reads the monotonic clock,
 * advances the time by the elapsed microseconds times the speed, and passes the result through
 * SetPlaybackTime, which keeps it inside bounds and applies the loop state there. While playing,
 * the bounds are the range, whose start is the stepped start in stepped playback; while stopped,
 * they are 0 and the end time. The loop state lives in Settings and is read again at each check,
 * so a change there counts from the next tick.
 */
#include "media/engine/PlaybackManager.h"

#include "app/Settings.h"
#include "media/AvHelpers.h"

#include <algorithm>

PlaybackManager::PlaybackManager(QObject* parent)
    : QObject(parent)
{
    // Runs before any connection can exist, so it only sets the time to 0, which lies inside the
    // empty bounds.
    SetPlaybackTime(0, true);
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(1);
    connect(&mTimer, &QTimer::timeout, this, &PlaybackManager::UpdatePlaybackTime);
}

void PlaybackManager::UpdatePlaybackTime()
{
    long long const now = AvHelpers::AvGetTime();
    // A clock reading earlier than the last tick gives 0; a stall of 2 s gives 250,000 µs, so the
    // time moves by at most 250 ms times the speed.
    long long const elapsed = std::clamp(now - mLastTickTime, 0LL, MAXIMUM_TICK_ELAPSED);
    mLastTickTime = now;

    long long time = mPlaybackTime;
    if (!mUpdatesPaused)
    {
        // The step is truncated toward zero: at speed 0.5, 1001 µs elapsed gives 500 µs.
        auto const step = static_cast<long long>(mSpeed * static_cast<float>(elapsed));
        time += mForward ? step : -step;
        // Play only sets stepped playback when playing forward, so the finder only ever sees from
        // <= to and may pull the time back to a stop between them.
        if (mSteppedPlayback && mSteppedStopFinder)
        {
            time = mSteppedStopFinder(mPlaybackTime, time);
        }
    }
    // With updates paused the time stays put, but it still goes through the bounds check and
    // signals PlaybackTimeChanged.
    SetPlaybackTime(time, false);
}

void PlaybackManager::SetPlaybackTime(long long time, bool seek)
{
    mPlaybackTime = time;

    // The timer is stopped before playing is read below, so a seek that pauses is checked against
    // 0 and the end time, not against the range.
    if (seek && Settings::pausePlaybackOnSeek)
    {
        mSteppedPlayback = false;
        if (mTimer.isActive())
        {
            mTimer.stop();
            Q_EMIT PlaybackStateChanged(false, mForward);
        }
    }

    bool const playing = IsPlaying();
    long long const low = playing ? RangeStartTime() : 0;
    long long const high = playing ? mRangeEnd : mEndTime;
    LoopState const loopState = ActiveLoopState();

    // Inside the bounds there is no loop handling: the time is signalled as given.
    if (time >= low && time <= high)
    {
        Q_EMIT PlaybackTimeChanged(time, seek);
        return;
    }

    // The bound crossed: below low gives low, above high gives high.
    long long const nearer = time < low ? low : high;
    switch (loopState)
    {
    // The time stays at the bound and play turns around; the time is signalled as a seek so
    // listeners jump rather than follow.
    case LoopState::PingPong:
        mPlaybackTime = nearer;
        mForward = !mForward;
        Q_EMIT PlaybackStateChanged(playing, mForward);
        seek = true;
        break;
    case LoopState::Loop:
        // Going forward the time goes to low, going backward to high, whichever bound was crossed.
        mPlaybackTime = mForward ? low : high;
        seek = true;
        break;
    case LoopState::Off:
        mPlaybackTime = nearer;
        // Stopping only matters while playing; a stopped clock is just clamped.
        if (playing)
        {
            mSteppedPlayback = false;
            mTimer.stop();
            Q_EMIT PlaybackStateChanged(false, mForward);
        }
        break;
    }
    Q_EMIT PlaybackTimeChanged(mPlaybackTime, seek);
}

void PlaybackManager::Play(bool forward, bool stepped)
{
    // Stepped playback is kept only for forward play.
    mSteppedPlayback = stepped && forward;

    // Reversing a running clock only signals the new direction; the timer keeps running and the
    // time is not moved.
    if (forward != mForward)
    {
        mForward = forward;
        if (IsPlaying())
        {
            Q_EMIT PlaybackStateChanged(true, mForward);
            return;
        }
    }
    else if (IsPlaying())
    {
        return;
    }

    // Play started at or past the far end first seeks back to the other end; without that, the
    // first tick would cross the bound and the loop state would act at once.
    if (mForward && mPlaybackTime >= mRangeEnd)
    {
        SetPlaybackTime(RangeStartTime(), true);
    }
    else if (!mForward && mPlaybackTime <= RangeStartTime())
    {
        SetPlaybackTime(mRangeEnd, true);
    }

    // Resets the tick base so that the first tick does not count the time spent stopped (at most
    // 250 ms would go through anyway).
    mLastTickTime = AvHelpers::AvGetTime();
    mTimer.start();
    Q_EMIT PlaybackStateChanged(IsPlaying(), mForward);
}

void PlaybackManager::Pause()
{
    mSteppedPlayback = false;
    StopTimer();
}

void PlaybackManager::StopTimer()
{
    if (mTimer.isActive())
    {
        mTimer.stop();
        Q_EMIT PlaybackStateChanged(false, mForward);
    }
}

bool PlaybackManager::IsPlaying() const { return mTimer.isActive(); }
bool PlaybackManager::IsPlayForward() const { return mForward; }
bool PlaybackManager::IsSteppedPlayback() const { return mSteppedPlayback; }
long long PlaybackManager::PlaybackTime() const { return mPlaybackTime; }
long long PlaybackManager::StartTime() const { return 0; }
long long PlaybackManager::EndTime() const { return mEndTime; }
long long PlaybackManager::RangeStartTime() const { return mSteppedPlayback ? mSteppedRangeStart : mRangeStart; }
long long PlaybackManager::RangeEndTime() const { return mRangeEnd; }
float PlaybackManager::PlaybackSpeed() const { return mSpeed; }
bool PlaybackManager::UpdatesPaused() const { return mUpdatesPaused; }

void PlaybackManager::StepSteppedPlaybackRangeStartTime(long long time)
{
    mSteppedRangeStart = time;
}

void PlaybackManager::SetEndTime(long long time)
{
    if (time == mEndTime)
    {
        return;
    }
    // A negative end time is stored as 0; a playback time past the new end is moved in as a seek.
    mEndTime = std::max(time, 0LL);
    Q_EMIT PlaybackEndTimeChanged(mEndTime);
    if (mPlaybackTime > mEndTime)
    {
        SetPlaybackTime(mEndTime, true);
    }
}

void PlaybackManager::SetPlaybackRange(long long start, long long end)
{
    // Clamp the start into the media first, then the end between the start and
    // the end time, so the stored range is never inverted.
    long long const clampedStart = std::clamp(start, 0LL, mEndTime);
    long long const clampedEnd = std::clamp(end, clampedStart, mEndTime);
    // Example: with end time 1000, (500, 100) becomes (500, 500). An unchanged range sends no
    // signal.
    if (clampedStart == mRangeStart && clampedEnd == mRangeEnd)
    {
        return;
    }
    mRangeStart = clampedStart;
    mRangeEnd = clampedEnd;
    Q_EMIT PlaybackRangeChanged(mRangeStart, mRangeEnd);
}

void PlaybackManager::ResetPlaybackRange()
{
    if (mRangeStart == 0 && mRangeEnd == mEndTime)
    {
        return;
    }
    mRangeStart = 0;
    mRangeEnd = std::max(mEndTime, 0LL);
    Q_EMIT PlaybackRangeChanged(mRangeStart, mRangeEnd);
}

void PlaybackManager::SetPlaybackSpeed(float speed)
{
    // Clamped to the limits in Settings; the signal goes out even when the value did not change.
    mSpeed = std::clamp(speed, Settings::playbackSpeedMinimum, Settings::playbackSpeedMaximum);
    Q_EMIT PlaybackSpeedChanged(mSpeed);
}

LoopState PlaybackManager::ActiveLoopState() const
{
    return LoopStateFromSettings();
}

LoopState PlaybackManager::LoopStateFromSettings()
{
    // An out-of-range value is written back to Settings as 0 (Off), so later reads agree.
    if (Settings::loopState < 0 || Settings::loopState > 2)
    {
        Settings::loopState = 0;
    }
    return static_cast<LoopState>(Settings::loopState);
}

void PlaybackManager::SetLoopState(LoopState state)
{
    int const value = static_cast<int>(state);
    Settings::loopState = (value < 0 || value > 2) ? 0 : value;
    Q_EMIT LoopStateChanged(static_cast<LoopState>(Settings::loopState));
}

void PlaybackManager::ToggleLoopState()
{
    // Cycles Off, Loop, PingPong, Off; any other stored value moves to Loop.
    int const next = Settings::loopState == 0 ? 1 : Settings::loopState == 1 ? 2 : Settings::loopState == 2 ? 0 : 1;
    Settings::loopState = next;
    Q_EMIT LoopStateChanged(static_cast<LoopState>(next));
}

void PlaybackManager::SetLoopStateInSettings(LoopState state)
{
    // Stores with neither a range check nor a signal; LoopStateFromSettings corrects an
    // out-of-range value on its next read.
    Settings::loopState = static_cast<int>(state);
}

bool PlaybackManager::IsAutoPlayEnabled() { return Settings::autoPlayEnabled; }
void PlaybackManager::SetAutoPlayEnabled(bool enabled) { Settings::autoPlayEnabled = enabled; }
bool PlaybackManager::IsAudioScrubEnabled() { return Settings::audioScrubEnabled; }
void PlaybackManager::SetAudioScrubEnabled(bool enabled) { Settings::audioScrubEnabled = enabled; }

void PlaybackManager::PausePlaybackUpdates(bool paused)
{
    mUpdatesPaused = paused;
}

void PlaybackManager::SetSteppedStopFinder(SteppedStopFinder finder)
{
    mSteppedStopFinder = std::move(finder);
}
