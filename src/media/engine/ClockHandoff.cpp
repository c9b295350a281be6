#include "media/engine/ClockHandoff.h"

#include "app/Settings.h"
#include "media/AvHelpers.h"
#include "media/engine/AvManager.h"
#include "media/engine/AvWorkerProperties.h"
#include "media/engine/DecodeTaskChannel.h"
#include "media/engine/PlaybackManager.h"
#include "media/frames/VideoFrame.h"
#include "model/FrameBookmark.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace
{
// Bookmarks-only play holds the clock on a bookmarked frame until its picture
// has been delivered, but never longer than this (microseconds): a picture
// that cannot come must not stop playback.
long long const STEPPED_HOLD_LIMIT = 1000000;
// Above this speed the sound no longer leads the clock: pictures set the pace
// (a free-running fill plays far faster than anyone listens).
float const SOUND_LEADS_MAXIMUM_SPEED = 4.0f;
} // namespace

void ClockHandoff::ForgetPrimaryPicture()
{
    mLastPlaybackFrame = -1;
    mSteppedHoldFrame = -1;
    mPictureAwaited = false;
}

long long ClockHandoff::BookmarkPassedOver(long long from, long long to) const
{
    if (!mEngine.mPrimaryTimeline || to == from)
    {
        return to;
    }
    bool const forward = to > from;
    long long stop = to;
    for (FrameBookmark const* bookmark : mEngine.mPrimaryTimeline->FrameBookmarkList())
    {
        long long const start = mEngine.mPrimaryTimeline->TimeAtFrame(bookmark->timelineFrame, false);
        long long const end = mEngine.mPrimaryTimeline->TimeAtFrame(bookmark->timelineFrame, true);
        // Passed over: the frame's whole span lies between the two times.
        bool const passed = forward ? (from < start && end < to) : (to < start && end < from);
        if (passed && (forward ? start < stop : start > stop))
        {
            stop = start;
        }
    }
    return stop;
}

bool ClockHandoff::SoundLeadsPlayback() const
{
    return mEngine.mPlaybackManager->IsPlaying() && !mEngine.IsSteppedPlayback() &&
           (mEngine.mPlaybackManager->IsPlayForward() || Settings::audioOnBackwardsPlayback) &&
           mEngine.mPlaybackManager->PlaybackSpeed() <= SOUND_LEADS_MAXIMUM_SPEED;
}

bool ClockHandoff::SteppedHoldActive() const
{
    return mSteppedHoldFrame >= 0 && mEngine.IsSteppedPlayback() &&
           AvHelpers::AvGetTime() - mSteppedHoldSince < STEPPED_HOLD_LIMIT;
}

void ClockHandoff::Tick(long long time, bool seek)
{
    if (!mEngine.mPlaybackManager->IsPlaying())
    {
        mEngine.UpdateCachePlans(); // parked inside the range or not
    }
    bool notReady = false;
    // While the sound plays on, pictures a frame or two behind it are not
    // waited for: the decode loop shows its newest and catches up. Further
    // behind, after a seek or a loop's wrap, the clock waits for the
    // pictures of its time (and the sound with it), so that the picture is
    // never far from the number.
    if (!seek && time != mSoughtTime)
    {
        mSoughtByUser = false; // the clock moved on by itself
    }
    bool const soundLeads = !seek && !mSeekUnderway && SoundLeadsPlayback();
    bool audioReady = true;
    bool hasAudio = false;
    bool videoBehind = false;
    bool picturesLate = false;
    if (!soundLeads)
    {
        mPictureReserve.Clear();
    }
    long long const now = AvHelpers::AvGetTime();
    QVarLengthArray<int, 4> moved; // picture loops whose timeline reached a new frame
    for (AvWorkerProperties const* record : std::as_const(mEngine.mWorkers.active))
    {
        // Only the decoded timelines follow the clock: an export moves its
        // private copies itself.
        if (mEngine.IsDecodeTask(record))
        {
            Timeline* timeline = record->task->timeline;
            int const before = timeline->PlaybackFrame();
            timeline->SetPlaybackTime(time);
            bool const audio = record->task->type == AvWorkerTaskType::DecodeAudio;
            bool const ready = audio ? timeline->AudioCacheReady() : timeline->VideoCacheReady();
            if (audio && timeline == mEngine.mPrimaryTimeline)
            {
                hasAudio = true;
                audioReady = ready;
            }
            if (!ready && !audio && soundLeads && !mPictureReserve.Awaited() && PicturesJustBehind(timeline, time))
            {
                videoBehind = true; // the pictures come after: not a reason to wait
            }
            else if (!ready)
            {
                notReady = true;
                picturesLate = picturesLate || (!audio && soundLeads);
                if (seek)
                {
                    emit mEngine.SeekRequested(record->id);
                }
            }
            else if (!audio && soundLeads && PictureReserveHolds(timeline, time, now))
            {
                notReady = true; // the picture is there, the pictures after it not yet
            }
            if (timeline->PlaybackFrame() != before || !mEngine.mPlaybackManager->IsPlaying())
            {
                // A new frame wants showing and frees cache room behind it:
                // the decode loop looks at once rather than at its next round.
                // With the clock stopped the loop sleeps until told, so every
                // move is told. A picture loop is told once it has the clock.
                if (audio)
                {
                    record->task->channel->Post();
                }
                else
                {
                    moved.append(record->id);
                }
            }
        }
        else if (seek && record->task->type == AvWorkerTaskType::AudioOutput)
        {
            emit mEngine.SeekRequested(record->id);
        }
    }
    if (videoBehind && (!hasAudio || !audioReady))
    {
        notReady = true; // without sound to keep, the clock waits for pictures
    }
    if (picturesLate && hasAudio)
    {
        mPictureReserve.PicturesLate();
    }
    else if (!notReady || !hasAudio)
    {
        mPictureReserve.Clear();
    }
    // The time and whether the clock runs on ahead of the pictures reach
    // each picture loop together, before it is woken.
    for (AvWorkerProperties const* record : std::as_const(mEngine.mWorkers.active))
    {
        if (mEngine.IsDecodeTask(record) && record->task->type == AvWorkerTaskType::DecodeVideo)
        {
            bool const ahead = videoBehind && !notReady;
            if (record->task->channel->SetClock({time, ahead}) || moved.contains(record->id))
            {
                record->task->channel->Post();
            }
        }
    }
    if (mEngine.mPrimaryTimeline)
    {
        for (AvWorkerProperties* record : std::as_const(mEngine.mWorkers.active))
        {
            // The viewer moves on to a kept frame that covers the time.
            for (AvWorkerProperties::Span const& kept : record->kept)
            {
                record->shown = kept.Covers(time) ? kept : record->shown;
            }
        }
        // Bookmarks-only play holds the clock on its pictures itself.
        mPictureAwaited = mPictureAwaited && !mEngine.IsSteppedPlayback() && ShownPictureTime(time) != time;
        PublishPlaybackTime();
    }
    if (notReady && seek)
    {
        emit mEngine.SeekInProgress();
    }
    mSeekUnderway = notReady && (seek || mSeekUnderway);
    // The clock stalls until every decode cache holds the time, and on a
    // bookmark in bookmarks-only play until its picture is delivered.
    mEngine.mPlaybackManager->PausePlaybackUpdates(notReady || SteppedHoldActive());
    AvWorkerProperties* audioOutput = mEngine.AudioOutputWorker();
    if (audioOutput && audioOutput->audioPlaybackReady == notReady)
    {
        audioOutput->audioPlaybackReady = !notReady;
        emit mEngine.AudioPlaybackReadyChanged(!notReady);
    }
}

void ClockHandoff::PublishPlaybackTime()
{
    long long const time = DisplayedPlaybackTime();
    emit mEngine.PlaybackTimeChanged(time);
    int const frame = mEngine.mPrimaryTimeline->FrameAtTime(time);
    if (frame != mLastPlaybackFrame)
    {
        mLastPlaybackFrame = frame;
        // The decode loop reads the time when it looks: a bookmarked frame
        // keeps the clock until its picture is out, or the next tick
        // could move on before the loop has seen it.
        bool const hold = mEngine.IsSteppedPlayback() && mEngine.mPrimaryTimeline->FrameBookmarkAt(frame);
        mSteppedHoldFrame = hold ? frame : -1;
        mSteppedHoldSince = hold ? AvHelpers::AvGetTime() : 0;
        emit mEngine.PlaybackFrameChanged(frame);
    }
}

long long ClockHandoff::DisplayedPlaybackTime() const
{
    long long const time = mEngine.PlaybackTime();
    return mPictureAwaited || NumberFollowsPicture() ? ShownPictureTime(time) : time;
}

bool ClockHandoff::NumberFollowsPicture() const
{
    // Bookmarks-only play holds the clock on its pictures itself.
    return mEngine.IsPlaying() && !mEngine.IsSteppedPlayback();
}

long long ClockHandoff::ShownPictureTime(long long time) const
{
    for (AvWorkerProperties const* record : std::as_const(mEngine.mWorkers.active))
    {
        if (mEngine.IsDecodeTask(record) && record->task->type == AvWorkerTaskType::DecodeVideo &&
            record->task->timeline == mEngine.mPrimaryTimeline)
        {
            AvWorkerProperties::Span const shown = record->shown;
            // Within the picture's span, as near the clock as it comes:
            // the time told never goes back while its frame stays.
            return shown.start >= 0 ? std::clamp(time, shown.start, std::max(shown.start, shown.end)) : time;
        }
    }
    return time;
}

bool ClockHandoff::PictureReserveHolds(Timeline const* timeline, long long time, long long now)
{
    bool const forward = mEngine.IsPlayForward();
    PictureReserve::Stretch const stretch {time, forward, mEngine.mPlaybackManager->PlaybackSpeed(),
                                           forward ? mEngine.mPlaybackManager->RangeEndTime()
                                                   : mEngine.mPlaybackManager->RangeStartTime()};
    auto const covers = [timeline](long long reach) { return timeline->VideoCacheReadyAtTime(reach); };
    return mPictureReserve.Holds(stretch, covers, !mEngine.mFillAheadHeld && timeline->CanCacheVideoFrame(), now);
}

bool ClockHandoff::PicturesJustBehind(Timeline const* timeline, long long time) const
{
    // The newest picture lies before the time in the direction of play, in
    // the range being played, and at most a couple of frames from it.
    if (timeline->VideoCacheFrameCount() <= 0)
    {
        return false;
    }
    bool const forward = mEngine.IsPlayForward();
    long long const newest = forward ? timeline->VideoCacheAdjustedEndTime() : timeline->VideoCacheAdjustedStartTime();
    if (forward ? newest >= time : newest <= time)
    {
        return false;
    }
    int const newestFrame = timeline->FrameAtTime(newest);
    if (newestFrame < timeline->FrameAtTime(mEngine.mPlaybackManager->RangeStartTime()) ||
        newestFrame > timeline->FrameAtTime(mEngine.mPlaybackManager->RangeEndTime()))
    {
        return false;
    }
    return std::abs(timeline->FrameAtTime(time) - newestFrame) <= DecodeTaskChannel::PICTURE_LAG_FRAMES;
}

void ClockHandoff::OnVideoFrameChanged(int workerId, std::shared_ptr<VideoFrame> current,
                                       std::shared_ptr<VideoFrame> previous, std::shared_ptr<VideoFrame> next)
{
    AvWorkerProperties* record = mEngine.mWorkers.FindActive(workerId);
    if (!record || !record->task->timeline)
    {
        return; // an ended worker's frames are stale
    }
    if (current && !current->emptyFrame && record->task->timeline == mEngine.mPrimaryTimeline && mEngine.IsPlaying() &&
        mEngine.ActiveLoopState() != LoopState::Off &&
        (current->adjustedEndTime < mEngine.mPlaybackManager->RangeStartTime() ||
         current->adjustedStartTime > mEngine.mPlaybackManager->RangeEndTime()))
    {
        // A picture the fill of the range's start decodes on its way from the
        // key picture before it: looped play never shows one from outside.
        return;
    }
    // Looked up before the clock last moved, the frames may lead with one
    // that no longer covers the playback time while a neighbour does: that
    // neighbour is shown at once, as the viewer would at the clock's next
    // tick, and a capture of this time finds it. (Stepped playback shows
    // only what it was handed.)
    long long const time = mEngine.PlaybackTime();
    auto const covers = [time](std::shared_ptr<VideoFrame> const& frame) {
        return frame && frame->adjustedStartTime <= time && time <= frame->adjustedEndTime;
    };
    if (current && !mEngine.IsPlaying() && !mSeekUnderway && !covers(current) && !covers(previous) && !covers(next) &&
        !current->emptyFrame)
    {
        // Sent while the clock still ran ahead of the pictures, it arrives
        // after the stop: stopped, the picture shown is the one of its time.
        return;
    }
    if (current && !mEngine.IsSteppedPlayback() && !covers(current))
    {
        // A moved-from neighbour is left empty.
        if (covers(next))
        {
            previous = std::exchange(current, std::move(next));
        }
        else if (covers(previous))
        {
            next = std::exchange(current, std::move(previous));
        }
    }
    record->frameStartTime = current ? current->adjustedStartTime : -1;
    record->frameEndTime = current ? current->adjustedEndTime.load() : -1;
    auto const span = [](std::shared_ptr<VideoFrame> const& frame) {
        return frame ? AvWorkerProperties::Span {frame->adjustedStartTime, frame->adjustedEndTime.load()}
                     : AvWorkerProperties::Span {};
    };
    Timeline* timeline = record->task->timeline;
    if (timeline == mEngine.mPrimaryTimeline && mSteppedHoldFrame >= 0)
    {
        // The clock waits on the held frame: a picture covering its time is
        // that frame's (none comes past the end).
        long long const held = timeline->PlaybackTime();
        if (!current || (current->adjustedStartTime <= held && held <= current->adjustedEndTime))
        {
            mSteppedHoldFrame = -1;
        }
    }
    if (current && mEngine.IsSteppedPlayback() && timeline == mEngine.mPrimaryTimeline)
    {
        if (!timeline->FrameBookmarkAt(current->startFrame))
        {
            return;
        }
        // The viewer moves on to a neighbour once the playback time reaches
        // it: only a bookmarked neighbour may be shown, so the bookmarked
        // frame is held until the next one is delivered.
        auto const unmarked = [timeline](std::shared_ptr<VideoFrame> const& frame) {
            return frame && !timeline->FrameBookmarkAt(frame->startFrame);
        };
        if (unmarked(previous))
        {
            previous.reset();
        }
        if (unmarked(next))
        {
            next.reset();
        }
    }
    record->kept[0] = span(current);
    record->kept[1] = span(next);
    record->kept[2] = span(previous);
    record->shown = record->kept[0];
    if (current && current->adjustedStartTime <= time && time <= current->adjustedEndTime)
    {
        mSoughtByUser = false; // the sought picture is out
    }
    emit mEngine.VideoFrameChanged(timeline->OutputId(), std::move(current), std::move(previous), std::move(next));
    if ((mPictureAwaited || NumberFollowsPicture()) && timeline == mEngine.mPrimaryTimeline)
    {
        // The time told follows the picture now on screen: after a seek the
        // sought one (or none at all: past the end) lets it go on to the
        // clock's; while playing it is told as it comes.
        mPictureAwaited = mPictureAwaited && ShownPictureTime(time) != time;
        PublishPlaybackTime();
    }
}

void ClockHandoff::StopOnShownPicture()
{
    // A clock that ran on ahead of the pictures, or waited for those of a
    // wrap, stops on the picture on screen: what a step or a capture goes on
    // from is what the user saw when stopping. A time the user sought stays:
    // its picture is on the way.
    for (AvWorkerProperties const* record : std::as_const(mEngine.mWorkers.active))
    {
        if (!mEngine.IsDecodeTask(record) || record->task->type != AvWorkerTaskType::DecodeVideo ||
            record->task->timeline != mEngine.mPrimaryTimeline)
        {
            continue;
        }
        long long const time = mEngine.PlaybackTime();
        AvWorkerProperties::Span const shown = record->shown;
        if (mSoughtByUser || shown.start < 0 || shown.Covers(time) || shown.start > mEngine.mPrimaryTimeline->EndTime())
        {
            return;
        }
        mEngine.mPlaybackManager->SetPlaybackTime(shown.start, true);
        return;
    }
}

void ClockHandoff::SeekByUser(long long time)
{
    mSoughtByUser = true;
    mSoughtTime = time;
    mPictureAwaited = true;
    mEngine.mPlaybackManager->SetPlaybackTime(time, true);
}
