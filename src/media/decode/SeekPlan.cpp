#include "media/decode/SeekPlan.h"

#include "media/decode/VideoDecoder.h"
#include "media/input/NalUnitReader.h"
#include "model/Source.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace
{
// How far the first repeated seek goes back before the last one (µs); each
// further repeat doubles it.
long long const SEEK_BACKOFF_START = 1000000;

// Frames before those a seek keeps in which every picture is decoded: the
// latest of them covers the start of the kept range. Skipping goes by the
// packets' presentation times, so one frame would do in a stream of even
// rate; the second allows for rounding and uneven spacing.
int const SKIP_LEAD_FRAMES = 2;
} // namespace

long long SeekPlan::SkipBefore() const
{
    if (!mDecoder.mStream.skipsNonReference || !skipAllowed || mDecoder.mStream.rewindOnly ||
        mDecoder.mDecoding.skipFrom < 0 || !verified || !mDecoder.mStream.info)
    {
        return -1;
    }
    int const kept = KeptFrames();
    double const margin = (kept + SKIP_LEAD_FRAMES) * mDecoder.mStream.info->frameStep;
    auto const before = static_cast<long long>(static_cast<double>(mDecoder.mWindow.end) - margin);
    return before > mDecoder.mDecoding.skipFrom ? before : -1;
}

int SeekPlan::KeptFrames() const
{
    if (!mDecoder.mDecoding.forward)
    {
        return mDecoder.mWindow.length;
    }
    if (withoutLead)
    {
        return 0;
    }
    int const leading = lead;
    return keepsWindow ? std::max(leading, mDecoder.mWindow.FramesForBudget()) : leading;
}

bool SeekPlan::Deeper()
{
    backoff = backoff > 0 ? 2 * backoff : SEEK_BACKOFF_START;
    if (!mDecoder.SeekStream(std::max(position - backoff, 0LL)))
    {
        // Nothing better can be had from this input: take what comes.
        verified = true;
        return false;
    }
    reseeked = true;
    return true;
}

void SeekPlan::BeforeRefresh(long long presentation, long long decoding, int frames)
{
    // A refresh that begins where decoding begins need not be done by its
    // count, nor by twice it: what it has not reached yet keeps what the
    // pictures before it held, an encoder may leave parts of them to the
    // next refresh, and what they show differs with the codec's threads. A
    // refresh that begins after decoding began, over pictures the codec
    // already has, is done by twice its count (an encoder that refreshes a
    // picture in fewer frames than it has columns of blocks understates
    // it). Decoding therefore starts at the latest key packet whose next key
    // packet's refresh is done by the time decoding reaches the packet it
    // was to start at (or at one that gives exact pictures at once, or at
    // the start), and hands out nothing before that refresh is done.
    double const step = mDecoder.mStream.info->frameStep;
    AVPacket* packet = av_packet_alloc();
    // The refresh after the key packet looked at: at first the one decoding
    // was to start at.
    long long nextDecoding = decoding;
    int nextFrames = frames;
    long long bound = presentation - 1;
    bool positioned = false;
    while (packet && bound > 0 && mDecoder.SeekStream(bound) && !fromStart)
    {
        long long start = 0;
        long long startDecoding = 0;
        if (!mDecoder.ReadStreamPacket(packet) || !mDecoder.PacketTimes(packet, start, startDecoding) ||
            startDecoding >= nextDecoding)
        {
            break; // no earlier key packet
        }
        int const startFrames = mDecoder.RefreshFrames(packet);
        av_packet_unref(packet);
        double const exact = startFrames == 0 ? static_cast<double>(startDecoding)
                                              : static_cast<double>(nextDecoding) + 2.0 * nextFrames * step;
        if (exact <= static_cast<double>(decoding) + step / 2.0)
        {
            positioned = mDecoder.SeekStream(bound);
            mDecoder.mDecoding.exactFrom = positioned && startFrames > 0 ? static_cast<long long>(exact - step / 2.0)
                                                                         : mDecoder.mDecoding.exactFrom;
            break;
        }
        nextDecoding = startDecoding;
        nextFrames = startFrames;
        bound = std::min(start, bound) - 1;
    }
    av_packet_free(&packet);
    if (!positioned && !fromStart)
    {
        mDecoder.SeekStream(0);
    }
    mDecoder.mDecoding.startChecked = true;
}

long long SeekPlan::ClosedKeyPictureTarget(long long target, long long wanted)
{
    // Only a forward seek, whose pictures before the wanted one are a lead
    // to keep at most; a backward window wants the pictures before it.
    if (!mDecoder.mDecoding.forward || keepsWindow || mDecoder.mStream.rewindOnly ||
        mDecoder.KeyPacketsFoundByBytes() || wanted <= target)
    {
        return target;
    }
    AVStream const* stream = mDecoder.mFormatContext->streams[mDecoder.mStream.info->streamIndex];
    NalUnitReader units(stream->codecpar);
    if (!units.IsUsable())
    {
        return target;
    }
    // Where a seek for the wanted picture itself lands (half a frame on, for
    // a key packet indexed at that very time): the key packet at or before it.
    auto const probe = static_cast<long long>(static_cast<double>(wanted) + mDecoder.mStream.info->frameStep / 2.0);
    AVPacket* packet = av_packet_alloc();
    long long presentation = 0;
    long long decoding = 0;
    bool const onClosedKey = packet && mDecoder.SeekStream(probe) && !fromStart && mDecoder.ReadStreamPacket(packet) &&
                             (packet->flags & AV_PKT_FLAG_KEY) &&
                             mDecoder.PacketTimes(packet, presentation, decoding) && presentation > target &&
                             presentation <= wanted && units.Read(packet->data, packet->size).instantRefresh;
    av_packet_free(&packet);
    // The probe moved the input: the seek that follows positions it again.
    mDecoder.mDecoding.atStart = false;
    return onClosedKey ? probe : target;
}

bool SeekPlan::Exact() const
{
    return mDecoder.mStream.intraOnly && mDecoder.mDecoding.forward;
}
