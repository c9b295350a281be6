#pragma once

#include "media/engine/PictureReserve.h"

#include <memory>

class AvManager;
class Timeline;
struct VideoFrame;

// The engine front's clock hand-off: hands each tick of the playback clock to
// the timelines being decoded, stalls the clock while a cache does not hold
// its time, and tells the viewers the time and the pictures to show. Part of
// AvManager, whose tasks, primary timeline and clock it reads and whose
// signals it emits. Main thread only.
class ClockHandoff
{
public:
    explicit ClockHandoff(AvManager& engine)
        : mEngine(engine)
    {
    }

    // The clock moved (seek: by a jump rather than a tick).
    void Tick(long long time, bool seek);
    // A video decode task delivered the pictures around the clock's time.
    void OnVideoFrameChanged(int workerId, std::shared_ptr<VideoFrame> current, std::shared_ptr<VideoFrame> previous,
                             std::shared_ptr<VideoFrame> next);
    // The primary timeline is about to change: nothing shown or held is its.
    void ForgetPrimaryPicture();
    // See AvManager::DisplayedPlaybackTime.
    long long DisplayedPlaybackTime() const;
    // The start of the primary timeline's bookmarked frame nearest to from
    // whose whole span lies between the times from and to, in either
    // direction; to itself when there is none.
    long long BookmarkPassedOver(long long from, long long to) const;
    // Pausing: the clock goes back to the picture on screen when it was not
    // that picture's time.
    void StopOnShownPicture();
    // The user's seek: the time told stays on the picture on screen until
    // the sought one comes, and a pause meanwhile stays on the sought time.
    void SeekByUser(long long time);

private:
    bool SteppedHoldActive() const;
    // Whether the sound is heard while playing now: forward (or backward when
    // the settings ask for it), not bookmarks-only, at a speed the stretcher
    // plays. Pictures a frame or two behind then do not hold the clock.
    bool SoundLeadsPlayback() const;
    // The newest cached picture of a timeline lies a frame or two before the
    // time, in the range being played: the clock need not wait for it.
    bool PicturesJustBehind(Timeline const* timeline, long long time) const;
    // Whether the time told follows the picture on screen: while playing.
    bool NumberFollowsPicture() const;
    // The start of the primary timeline's picture on screen when it does not
    // cover time; time otherwise, and without one.
    long long ShownPictureTime(long long time) const;
    // The clock, whose picture on timeline is there, waits on for the
    // pictures after it (PictureReserve).
    bool PictureReserveHolds(Timeline const* timeline, long long time, long long now);
    // Tells the displayed time, and its frame when that changed.
    void PublishPlaybackTime();

    AvManager& mEngine;

    // Every field below belongs to the main thread and is guarded by it alone.

    int mLastPlaybackFrame = -1;
    // Bookmarks-only play: the bookmarked frame the clock waits on until its
    // picture is delivered (-1 for none) and since when (AvGetTime).
    int mSteppedHoldFrame = -1;
    long long mSteppedHoldSince = 0;
    // A seek found a decode cache without its time, and no tick since found
    // every cache ready: the clock waits for the pictures of the new time.
    bool mSeekUnderway = false;
    // The clock stands on a time the user sought, not a loop's wrap, and its
    // picture has not been delivered yet.
    bool mSoughtByUser = false;
    // That time: the clock's ticks while it waits for the picture repeat it.
    long long mSoughtTime = -1;
    // The user sought the clock's time and the picture on screen does not
    // cover it yet: the time told stays on that picture. A newer seek takes
    // over; a picture covering the clock's time, a null delivery (past the
    // end), no picture at all or a new primary timeline ends it.
    bool mPictureAwaited = false;
    // A clock that stopped for late pictures while the sound played goes on
    // once a reserve of them is ready.
    PictureReserve mPictureReserve;
};
