#pragma once

#include <QList>

#include <memory>

class VideoDecoder;
struct AVPacket;
struct VideoFrame;

// A video decoder's backward window: the pictures up to end in presentation
// order, handed out latest first, and how long the next window may be. Part
// of VideoDecoder, whose stream, seek and memory budget it reads.
//
// Belongs to the one thread that drives its decoder, as every field of the
// decoder does (see VideoDecoder); no lock guards it.
class BackwardWindow
{
public:
    explicit BackwardWindow(VideoDecoder& decoder)
        : mDecoder(decoder)
    {
    }

    // Backwards: the packet lies past the window (its decoding time is after
    // the window's end, so every picture after it is too) and what the codec
    // holds can be drained instead of decoding further packets.
    bool PacketPast(AVPacket const* packet);
    // The longest backward window the budget allows.
    int FramesForBudget() const;
    // Where the backward window of an intra-only stream before the picture
    // at start is sought: each picture decodes on its own and a seek lands
    // on the one asked for, so the window starts at its own first picture.
    // It is twice as long as the one handed out before it, up to the length
    // the budget allows: after a seek the first pictures come soon, and
    // then the frame threads decode long runs.
    long long IntraOnlySeekTime(long long start) const;
    // Before and after a backward window is decoded: sets its length.
    void Start();
    void Finish();

    long long end = 0;
    QList<std::shared_ptr<VideoFrame>> frames;
    // The window up to end is still being decoded.
    bool unfinished = false;
    // The codec was drained at the end of the window: nothing more is
    // sent to it before the next seek.
    bool drained = false;
    // Decoding time (µs) of the last packet read since the last seek, -1
    // before the first or after one without.
    long long lastDecodeTime = -1;
    // Pictures a window keeps at most; changed between windows only.
    int length = 0;
    // Pictures of the longest window since the stream was opened.
    qsizetype longest = 0;
    int count = 0;
    // PrepareBackwardWindow set the length of the next window.
    bool prepared = false;

private:
    VideoDecoder& mDecoder;
};
