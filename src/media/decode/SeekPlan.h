#pragma once

class VideoDecoder;

// A video decoder's seek under way, and where it goes: how far before the
// wanted picture it lands, which pictures it may skip decoding fully or
// must keep, and how it goes further back when it landed too late. Part of
// VideoDecoder, whose stream, input and backward window it reads.
//
// time is the time whose picture the seek must deliver; verified turns true
// once a sound picture at or before it (or any picture after a seek to the
// start) came out.
//
// Belongs to the one thread that drives its decoder, as every field of the
// decoder does (see VideoDecoder); no lock guards it.
class SeekPlan
{
public:
    explicit SeekPlan(VideoDecoder& decoder)
        : mDecoder(decoder)
    {
    }

    // Where a seek may stop decoding non-reference pictures (µs), -1 nowhere.
    long long SkipBefore() const;
    // Pictures kept before the end of what is decoded: the seek target's
    // leading pictures forwards, the window backwards.
    int KeptFrames() const;
    // Whether a seek lands on the wanted picture itself, with no margin.
    bool Exact() const;
    // The margin a forward seek takes before the wanted time (target) is for
    // the pictures a key picture just after it reorders ahead of itself. A
    // key picture that starts a closed GOP (an IDR, a BLA) at or before the
    // wanted time has none: decoding starts at it, not a whole GOP earlier.
    // Returns the time to seek to (which may lie after the wanted time: the
    // seek lands on the key picture); target where no such picture lies
    // between.
    long long ClosedKeyPictureTarget(long long target, long long wanted);
    // The last seek landed after the picture it was for: go further back.
    // False when the input cannot seek there.
    bool Deeper();
    // Decoding was to start at a gradual refresh of frames frames
    // (presentation and decoding times given): its pictures may be inexact
    // long after its recovery point says, and they are what the refresh
    // fixes. The input is positioned at the latest key packet from which
    // decoding has gone through a whole refresh of its own by the time it
    // reaches the given one, or else at the start; the pictures before that
    // refresh is done are not handed out (DecodingState::exactFrom).
    void BeforeRefresh(long long presentation, long long decoding, int frames);

    long long time = 0;
    long long position = 0;
    long long backoff = 0;
    bool fromStart = true;
    bool verified = true;
    bool reseeked = false;
    // Cleared for the rest of a seek that found skipping unsafe.
    bool skipAllowed = true;
    // The forward seek keeps no leading pictures (SeekWithoutLead).
    bool withoutLead = false;
    // SetSeekKeepsBackwardWindow.
    bool keepsWindow = false;
    // Pictures a forward seek keeps before its target, and the shortest
    // backward window: the setting's, or fewer where that many leave the
    // codec no frame threads (BoundCodecThreads).
    int lead = 24;

private:
    VideoDecoder& mDecoder;
};
