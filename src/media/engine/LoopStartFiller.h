#pragma once

#include "media/cache/LoopStartFill.h"
#include "media/engine/DecodeManager.h"

#include <memory>

class Clip;
struct VideoFrame;

// The decode loop's side of the loop start fill (see LoopStartFill): while
// the clock loops a range whose start the cache lacks (or is parked inside
// it), with the cache already at the range end and room in the budget for
// the whole range, what lies from the range start up to the cache start is
// decoded and put in front of the cache, the playhead left where it is, so
// that the first wrap finds it there. Pictures are decoded forward from the
// range start and placed as each comes, the range start first; sound is
// decoded backward from the cache start. Part of DecodeManager, whose
// decoders, timeline and cache it drives.
//
// Belongs to the decode thread, as every field of its DecodeManager does; no
// lock guards it.
class LoopStartFiller
{
public:
    using ClipDecoder = DecodeManager::ClipDecoder;

    explicit LoopStartFiller(DecodeManager& decoder)
        : mDecoder(decoder)
    {
    }

    // What the fill is at.
    LoopStartFill& State() { return mState; }
    LoopStartFill const& State() const { return mState; }

    // The clip such a fill of this loop's kind would decode in, when one is
    // wanted now (LoopStartFill::WantedClip, while the clock plays forward
    // with no seek under way), with target the timeline time it would fill
    // down to; null otherwise.
    Clip* WantedClip(long long& target) const;
    // Turns the running clip loop to such a fill, the one place a fill
    // starts; false when none is wanted, it lies in another clip or there is
    // no room for it.
    bool Start(ClipDecoder decoder);
    // Takes the fill under way one decode further, and ends it once it
    // reached the cache (or the file ran out).
    void Step(ClipDecoder decoder);
    // A picture of the fill: into the lead run in front of the cache.
    void CacheFrame(Clip* clip, std::shared_ptr<VideoFrame> frame);

private:
    bool StartPictureFill(Clip* clip, long long target);
    bool StartSoundFill(Clip* clip, long long target);
    // No seek came, and the clock still loops forward within the range with
    // the cache (or what the fill brings) holding its time.
    bool GoesOn() const;
    // Ends the fill under way and puts the decoder back to decoding forward
    // from the cache end (or ends the clip loop when that lies past it).
    void End(ClipDecoder decoder);
    // A partial fill's pictures become the cache, the decoder going on.
    void Promote();

    DecodeManager& mDecoder;
    // The fill of the loop range's start in front of the cache, with its
    // held picture.
    LoopStartFill mState;
};
