#pragma once

#include <functional>

// While the sound leads play, pictures a frame or two late are not waited
// for; later than that, the clock stops, and the sound with it, until the
// picture of its time is there. Where pictures come slower than real time,
// going on at once would stop the clock again a frame later, and the sound
// would play in pieces of a frame or two. So a clock that stopped for late
// pictures goes on only once a reserve of play lies ready ahead of it: the
// pictures of RESERVE_USEC of play in the direction of play (cut at the end
// of what it plays), or as many as the cache can take. Play that the decoder
// cannot keep up with then runs in stretches, sound and pictures together,
// and every picture decoded is shown under its own number.
//
// Main thread (the engine front's clock hand-off).
class PictureReserve
{
public:
    // Play (wall time, µs) the pictures ready ahead of the clock must cover.
    static constexpr long long RESERVE_USEC = 400000;
    // The longest wait (µs) for the reserve once the clock's own picture is
    // there: a cache that stops growing short of it never holds play longer.
    static constexpr long long MAXIMUM_WAIT_USEC = 1000000;

    // The clock stopped for a picture later than the pictures just behind.
    void PicturesLate();
    // Play goes on, or was sought, paused or left to pictures alone: no
    // reserve is awaited.
    void Clear();
    bool Awaited() const { return mAwaited; }

    struct Stretch
    {
        long long time = 0;  // the clock's time, whose picture is there
        bool forward = true; // the direction of play
        float speed = 1.0f;
        long long limit = 0; // where play turns or ends: the range's far end
    };
    // Whether the clock waits on at stretch.time: a reserve is awaited, the
    // cache (covers: whether it holds a time) lacks the end of the reserve,
    // it can still take pictures, and the wait has not lasted too long (now:
    // the engine clock, µs).
    bool Holds(Stretch const& stretch, std::function<bool(long long)> const& covers, bool cacheCanGrow,
               long long now);

private:
    bool mAwaited = false;
    long long mWaitSince = -1; // when the clock's own picture was first there
};
