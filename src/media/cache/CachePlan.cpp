/*
 * Builds the cache plan from the clock: a forward loop while playing, or a parked playhead inside
 * a set range with the loop on, gets two looping stretches; every other clock gets the empty plan.
 */
#include "media/cache/CachePlan.h"

#include <algorithm>
#include <limits>

CachePlan CachePlan::For(Clock const& clock)
{
    // A range from 0 to the end time counts as no range.
    bool const rangeSet = clock.rangeStart > 0 || clock.rangeEnd < clock.endTime;
    bool const parkedInRange =
        !clock.playing && rangeSet && clock.rangeStart <= clock.time && clock.time <= clock.rangeEnd;
    bool const loops = (parkedInRange || (clock.playing && clock.forward)) && clock.loopState == LoopState::Loop;
    return loops ? Looping({clock.rangeStart, clock.rangeEnd}) : CachePlan {};
}

CachePlan CachePlan::Looping(LoopRange range)
{
    CachePlan plan;
    if (range.IsSet())
    {
        // For example, range 10 to 50 gives {PLAYHEAD, 50} then {10, PLAYHEAD}.
        plan.mStretches = {Stretch {PLAYHEAD, range.end}, Stretch {range.start, PLAYHEAD}};
        plan.mCount = 2;
    }
    return plan;
}

LoopRange CachePlan::Span() const
{
    long long low = std::numeric_limits<long long>::max();
    long long high = -1;
    for (int i = 0; i < mCount; ++i)
    {
        Stretch const stretch = At(i);
        // PLAYHEAD ends are skipped: that plan spans 10 to 50, and an empty plan gives an unset
        // range.
        low = stretch.start == PLAYHEAD ? low : std::min(low, stretch.start);
        high = stretch.end == PLAYHEAD ? high : std::max(high, stretch.end);
    }
    return high >= 0 && low <= high ? LoopRange {low, high} : LoopRange {};
}

bool CachePlan::SecondStretchMissing(long long time, long long cacheStart, bool cacheCoversTime) const
{
    // Always false with fewer than two stretches.
    return mCount > 1 && cacheStart > At(1).start && Span().Contains(time) && cacheCoversTime;
}

long long CachePlan::SecondStretchStartIn(long long clipStart) const
{
    // For example, a second stretch from 10 within a clip starting at 30 gives 30.
    return std::max(At(1).start, clipStart);
}
