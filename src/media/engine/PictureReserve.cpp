/*
 * Tracks one wait for a reserve of pictures after a late-picture stop. Holds starts the wait's
 * clock at the first call that finds the clock's own picture there, and drops the wait once the
 * reserve is covered, the cache is full or the limit has passed.
 */
#include "media/engine/PictureReserve.h"

#include <algorithm>

void PictureReserve::PicturesLate()
{
    mAwaited = true;
    mWaitSince = -1;
}

void PictureReserve::Clear()
{
    mAwaited = false;
    mWaitSince = -1;
}

bool PictureReserve::Holds(Stretch const& stretch, std::function<bool(long long)> const& covers, bool cacheCanGrow,
                           long long now)
{
    if (!mAwaited)
    {
        return false;
    }
    if (mWaitSince < 0)
    {
        mWaitSince = now;
    }
    auto const span = static_cast<long long>(static_cast<double>(RESERVE_USEC) * std::max(stretch.speed, 0.0f));
    // Forward at speed 2 from 1,000,000 with limit 1,300,000: span is 800,000, and reach is cut
    // from 1,800,000 to 1,300,000.
    long long const reach = stretch.forward ? std::min(stretch.time + span, std::max(stretch.limit, stretch.time))
                                            : std::max(stretch.time - span, std::min(stretch.limit, stretch.time));
    bool const holds = cacheCanGrow && !covers(reach) && now - mWaitSince < MAXIMUM_WAIT_USEC;
    if (!holds)
    {
        Clear();
    }
    return holds;
}
