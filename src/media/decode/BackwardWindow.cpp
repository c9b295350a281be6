#include "media/decode/BackwardWindow.h"

#include "media/cache/CacheBudget.h"
#include "media/decode/VideoDecoder.h"
#include "media/frames/VideoFrame.h"
#include "model/Source.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <utility>

bool BackwardWindow::PacketPast(AVPacket const* packet)
{
    long long const previous = lastDecodeTime;
    lastDecodeTime = -1;
    if (mDecoder.mDecoding.forward || mDecoder.mStream.rewindOnly || packet->dts == AV_NOPTS_VALUE ||
        !mDecoder.mStream.info)
    {
        return false;
    }
    long long const offset = mDecoder.mStream.info->StartOffset();
    long long const decodeTime =
        av_rescale_q_rnd(packet->dts, mDecoder.mStream.timeBase, AV_TIME_BASE_Q, AV_ROUND_DOWN) - offset;
    lastDecodeTime = decodeTime;
    // Only once a sound picture came since the seek (until then a seek that
    // landed too late must show itself through the pictures decoded), and
    // only where the decoding times run on evenly: a corrupt one says nothing.
    double const step = mDecoder.mStream.info->frameStep;
    if (!mDecoder.mSeek.verified || mDecoder.mDecoding.skipFrom < 0 || previous < 0 || decodeTime <= previous ||
        static_cast<double>(decodeTime - previous) > 2.0 * step)
    {
        return false;
    }
    // A picture is never shown before it is decoded: one frame step of slack
    // for timestamps rounded apart. An intra-only picture is shown at its
    // own packet's time, rounded as the packet's: none.
    double const slack = mDecoder.mStream.intraOnly ? 0.0 : step;
    return static_cast<double>(decodeTime) > static_cast<double>(end) + slack;
}

int BackwardWindow::FramesForBudget() const
{
    int const shortest = mDecoder.mSeek.lead;
    long long const pictureBytes = mDecoder.PictureBytesEstimate();
    if (mDecoder.mStream.intraOnly || mDecoder.mMemory.budget <= 0 || pictureBytes <= 0)
    {
        return shortest;
    }
    // The codec's pictures, in its own format, and the window's end.
    long long const held = mDecoder.CodecHeldPictures() * mDecoder.DecoderPictureBytes() + pictureBytes;
    bool const firstBesideCached = count == 0 && mDecoder.mMemory.cacheKept > 0;
    return CacheBudget::BackwardWindowPictures(mDecoder.mMemory.budget, mDecoder.mMemory.cacheKept, held, pictureBytes,
                                               firstBesideCached, shortest);
}

long long BackwardWindow::IntraOnlySeekTime(long long start) const
{
    double const step = mDecoder.mStream.info ? mDecoder.mStream.info->frameStep : 0.0;
    if (step <= 0.0)
    {
        return start - AvDecoderBase::DECODE_BACKWARD_SEEK_OFFSET;
    }
    auto const handedOut = static_cast<long long>(static_cast<double>(end - start) / step) + 1;
    long long const pictures = std::clamp<long long>(2 * handedOut, 2, FramesForBudget());
    // Seek keeps two frames of margin before the time asked for.
    return start - 1 - static_cast<long long>(static_cast<double>(pictures - 2) * step);
}

void BackwardWindow::Start()
{
    // The window's codec, whose pictures count in its room from now on.
    mDecoder.ChooseDecodingContext();
    int const most = FramesForBudget();
    // Twice the longest window so far: key pictures cut the windows of short
    // GOPs, whose room the cache then keeps. Not after the first window only:
    // a file often ends on part of a GOP.
    length = count >= 2 ? static_cast<int>(std::clamp<qsizetype>(2 * longest, 1, most)) : most;
    length = std::max(length, mDecoder.mSeek.lead);
}

void BackwardWindow::Finish()
{
    qsizetype pictures = 0;
    for (std::shared_ptr<VideoFrame> const& frame : std::as_const(frames))
    {
        pictures += frame ? 1 : 0;
    }
    longest = std::max(longest, pictures);
    ++count;
}
