#pragma once

#include "DecoderThreadCounts.h"
#include "TimingBounds.h"

#include <QList>

// The 4K clips a case runs on: 8-bit H.264, 8-bit HEVC and 10-bit HEVC. A
// sanitizer build leaves the 10-bit one out: its pictures go through our own
// conversion, which the instrumentation slows so much that a loaded machine
// starves it past the engine's own waits. The sanitizers still check that
// conversion on the smaller 10-bit clips.
inline QList<char const*> FourKMedia()
{
    if (TimingBounds::SANITIZED)
    {
        return {"numbered_4k.mp4", "numbered_4k_hevc.mp4"};
    }
    return {"numbered_4k.mp4", "numbered_4k_hevc.mp4", "numbered_4k_hevc10.mp4"};
}

// A 4K clip at a decoder thread count.
struct FourKRow
{
    char const* media;
    int threads;
};

// The 4K rows of a case that plays or exports through the whole engine:
// every decoder thread count once, the clips taking turns; with
// largestOnEveryClip, also the largest count, where the codec holds back the
// most pictures of the cache, on every clip. Each such row decodes dozens of
// 4K pictures in real time: the full clip-by-count matrix stays with the
// decoder's own reserve case (tst_videodecoder.cpp,
// CodecThreadsLeaveTheCacheRoomToPlay).
inline QList<FourKRow> FourKRows(bool largestOnEveryClip)
{
    QList<char const*> const media = FourKMedia();
    QList<int> const counts = DecoderThreadCounts::Each();
    QList<FourKRow> rows;
    for (int i = 0; i < counts.size(); ++i)
    {
        rows.append({media.at(i % media.size()), counts.at(i)});
    }
    if (largestOnEveryClip)
    {
        for (int i = 0; i < media.size(); ++i)
        {
            if (i != (counts.size() - 1) % media.size())
            {
                rows.append({media.at(i), counts.constLast()});
            }
        }
    }
    return rows;
}
