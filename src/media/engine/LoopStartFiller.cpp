#include "media/engine/LoopStartFiller.h"

#include "media/decode/AudioDecoder.h"
#include "media/decode/VideoDecoder.h"
#include "media/frames/VideoFrame.h"
#include "model/Clip.h"
#include "model/Timeline.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <utility>

Clip* LoopStartFiller::WantedClip(long long& target) const
{
    // Only while playing forward.
    if (mDecoder.mExportMode || !mDecoder.mDecodeTrack || mDecoder.mSeekTarget >= 0 ||
        !mDecoder.mTimeline->IsDecodeForward())
    {
        return nullptr;
    }
    return mState.WantedClip(*mDecoder.mTimeline, *mDecoder.mDecodeTrack, mDecoder.mDecodeType == DecodeType::Video,
                             mDecoder.mSettings.audioFormat, target);
}

bool LoopStartFiller::Start(ClipDecoder decoder)
{
    // Only in the clip the fill needs, while the clip loop follows the
    // clock's forward play.
    long long target = -1;
    Clip* clip = decoder == ClipDecoder::ImageSequence ? nullptr : WantedClip(target);
    if (!clip || clip != mDecoder.mCurrentClip || !mDecoder.DecodesForward())
    {
        return false;
    }
    return decoder == ClipDecoder::Audio ? StartSoundFill(clip, target) : StartPictureFill(clip, target);
}

bool LoopStartFiller::StartPictureFill(Clip* clip, long long target)
{
    if (!mDecoder.mVideoDecoder->IsDecodeForward())
    {
        return false;
    }
    long long const cacheStart = mDecoder.mTimeline->VideoCacheAdjustedStartTime();
    // A fill this cache cannot have is not planned again for it.
    mState.MarkTried(target, cacheStart);
    long long const windowEnd =
        mDecoder.TimelineTimeToSourceTime(clip, mDecoder.mTimeline->VideoCachePacketStartTime() - 1);
    long long const windowStart = mDecoder.TimelineTimeToSourceTime(clip, target);
    double const step = mDecoder.FrameStepOf(clip);
    if (windowEnd < windowStart || step <= 0.0)
    {
        return false;
    }
    auto const frames = static_cast<long long>(std::ceil(static_cast<double>(windowEnd - windowStart + 1) / step));
    // Beside the codec's own pictures going forward. A range the budget
    // cannot hold whole gets what it can of its start (Step).
    bool const whole =
        LoopStartFill::PicturesFit(*mDecoder.mTimeline, frames, mDecoder.mVideoDecoder->HeldPictureBytes());
    // Started: tried again after a turn or a seek cut it short.
    mState.ForgetTried();
    mDecoder.WaitForDecoderWorkers(ClipDecoder::Movie);
    mState.Begin(false, target, !whole);
    mDecoder.mHeldPicture.reset();
    // Forward from the range start: its picture, the one the wrap shows
    // first, is usable as soon as it is decoded, and the others follow it
    // faster than they are played.
    mDecoder.mVideoDecoder->SeekWithoutLead(windowStart);
    mDecoder.mSoughtTime = -1;
    mDecoder.mTimeline->SetVideoCacheReservedSize(mDecoder.mVideoDecoder->HeldPictureBytes());
    // Room for the pictures to come: the frames after the range go.
    mDecoder.EvictAllTheVideoCacheLetsGo();
    return true;
}

bool LoopStartFiller::StartSoundFill(Clip* clip, long long target)
{
    long long const cacheStart = mDecoder.mTimeline->AudioCacheStartTime();
    mState.MarkTried(target, cacheStart);
    mState.Begin(true, target);
    mDecoder.SetDecoderForward(ClipDecoder::Audio, mState.DecodesForward());
    mDecoder.mSeekTime =
        mDecoder.TimelineTimeToSourceTime(clip, cacheStart - 1) + DecodeManager::AUDIO_BACKWARD_START_MARGIN;
    mDecoder.SeekDecoder(ClipDecoder::Audio, mDecoder.AudioDelayedClipSeekTime());
    return true;
}

bool LoopStartFiller::GoesOn() const
{
    return mDecoder.mSeekTarget < 0 && mState.GoesOn(*mDecoder.mTimeline, mDecoder.mDecodeType == DecodeType::Video);
}

void LoopStartFiller::Step(ClipDecoder decoder)
{
    if (!GoesOn())
    {
        End(decoder);
        return;
    }
    bool const audio = decoder == ClipDecoder::Audio;
    if (mState.Partial())
    {
        long long const time = mDecoder.mTimeline->PlaybackTime();
        if (time < mDecoder.mTimeline->VideoCacheAdjustedStartTime() && mDecoder.mTimeline->VideoCacheCoversTime(time))
        {
            Promote();
            return;
        }
        // Room only from pictures the playhead no longer needs: those of
        // the range still to be played stay. The pictures before the target
        // need none.
        if (mState.NearTarget() && !mDecoder.mTimeline->MakeVideoCacheLeadRoom())
        {
            mDecoder.WaitForCommand(mDecoder.SleepVideoMsec());
            return;
        }
    }
    int const status = audio ? mDecoder.DecodeNextOn(decoder) : mDecoder.mVideoDecoder->DecodeNext();
    if (!audio)
    {
        mDecoder.mTimeline->SetVideoCacheReservedSize(mDecoder.mVideoDecoder->HeldPictureBytes());
        if (status == DecodeManager::STATUS_END_REACHED)
        {
            mDecoder.WaitForDecoderWorkers(decoder);
        }
    }
    if (status == DecodeManager::STATUS_END_REACHED || (audio && status == DecodeManager::STATUS_START_REACHED))
    {
        mState.MarkReached();
    }
    long long const cacheStart =
        audio ? mDecoder.mTimeline->AudioCacheStartTime() : mDecoder.mTimeline->VideoCacheAdjustedStartTime();
    if (mState.Reached() || cacheStart <= mState.Target())
    {
        // Done as far as it goes: not tried again from where it got to.
        mState.MarkTried(mState.Target(), cacheStart);
        End(decoder);
    }
}

void LoopStartFiller::Promote()
{
    // The loop wrapped into the pictures a partial fill brought: they become
    // the cache and the decoder, already past them, goes on from there as
    // the clock's forward play. The pictures of the pass before go: they lie
    // after a stretch the cache could not hold, and reaching them again would
    // mean a seek.
    mState.End();
    mState.SetClipOnlyForFill(false);
    mDecoder.mTimeline->PromoteVideoCacheLead();
    mDecoder.mHeldPicture.reset();
    mDecoder.mSoughtTime = -1;
    mDecoder.mTimeline->SetVideoCacheReservedSize(mDecoder.mVideoDecoder->HeldPictureBytes());
}

void LoopStartFiller::End(ClipDecoder decoder)
{
    bool const audio = decoder == ClipDecoder::Audio;
    Clip* clip = mDecoder.mCurrentClip;
    mState.End();
    if (!audio)
    {
        mDecoder.mHeldPicture.reset();
        mDecoder.WaitForDecoderWorkers(ClipDecoder::Movie);
        // Pictures brought that never reached the cache go: the cache is
        // contiguous again.
        mDecoder.mTimeline->DropVideoCacheLead();
        mDecoder.mVideoDecoder->StopDecoding();
    }
    // Back to the clock's forward play, from the cache's end.
    mDecoder.SetDecoderForward(decoder, true);
    bool const cached =
        audio ? mDecoder.mTimeline->AudioCacheFrameCount() > 0 : mDecoder.mTimeline->VideoCacheFrameCount() > 0;
    long long const next = !cached ? mDecoder.mTimeline->PlaybackTime()
                           : audio ? mDecoder.mTimeline->AudioCacheEndTime() + 1
                                   : mDecoder.mTimeline->VideoCachePacketEndTime() + 1;
    if (!clip || mState.ClipOnlyForFill() || next > clip->EndTime())
    {
        // What follows the cache lies past this clip: the main loop goes on
        // from the cache's edge.
        mDecoder.mClipActive = false;
    }
    else if (audio)
    {
        mDecoder.mSeekTime = std::min(mDecoder.TimelineTimeToSourceTime(clip, next), clip->CutOut());
        mDecoder.SeekDecoder(ClipDecoder::Audio, mDecoder.AudioDelayedClipSeekTime());
    }
    else
    {
        mDecoder.SeekDecoder(ClipDecoder::Movie,
                             std::min(mDecoder.TimelineTimeToSourceTime(clip, next), clip->CutOut()));
    }
    if (audio)
    {
        return;
    }
    mDecoder.mTimeline->SetVideoCacheReservedSize(mDecoder.mVideoDecoder->HeldPictureBytes());
    if (!mDecoder.mTimeline->VideoCacheReady())
    {
        // A wrap waited for the fill, which did not bring its time after all.
        mDecoder.Seek();
    }
}

void LoopStartFiller::CacheFrame(Clip* clip, std::shared_ptr<VideoFrame> frame)
{
    long long const cacheStart = mDecoder.mTimeline->VideoCacheAdjustedStartTime();
    if (mState.Reached())
    {
        return;
    }
    if (!frame || frame->emptyFrame)
    {
        mState.MarkReached(); // the file ends before the cache: nothing comes between
        return;
    }
    int const targetIndex = mDecoder.mDecodeTrack->FrameAtTime(mState.Target()) - clip->StartFrame();
    int const index = mDecoder.PictureIndex(clip, *frame);
    if (index >= targetIndex - 1)
    {
        mState.MarkNearTarget();
    }
    if (index < targetIndex)
    {
        // Covers the range start unless a picture starts there.
        mState.Hold(std::move(frame), targetIndex);
        return;
    }
    if (index >= clip->FrameCount() || clip->StartFrame() + index >= mDecoder.mDecodeTrack->FrameAtTime(cacheStart))
    {
        mState.MarkReached();
        if (mState.HasHeld())
        {
            int const heldIndex = mState.HeldIndex();
            mDecoder.PlaceFrame(clip, mState.TakeHeld(), heldIndex, true);
        }
        // Nothing comes between the pictures brought and the cache.
        mDecoder.mTimeline->JoinVideoCacheLead();
        return;
    }
    if (mState.HasHeld() && index > targetIndex)
    {
        int const heldIndex = mState.HeldIndex();
        mDecoder.PlaceFrame(clip, mState.TakeHeld(), heldIndex, true);
    }
    mState.DropHeld();
    mDecoder.PlaceFrame(clip, std::move(frame), index, true);
}
