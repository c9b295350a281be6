/*
 * Counts posts under one mutex and wakes the waiters after letting it go; a waiter compares the
 * count with the one it last saw, so a post between two checks is never lost.
 */
#include "media/engine/NewsEvent.h"

#include <chrono>

void NewsEvent::Post()
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        ++mGeneration;
    }
    mPosted.notify_all();
}

unsigned long long NewsEvent::Generation() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mGeneration;
}

unsigned long long NewsEvent::WaitForPost(unsigned long long seen, int timeoutMs) const
{
    std::unique_lock<std::mutex> locker(mMutex);
    // The predicate returns at once when the generation already differs, and it rides out spurious
    // wakes; on a timeout the unchanged generation comes back.
    mPosted.wait_for(locker, std::chrono::milliseconds(timeoutMs), [this, seen] { return mGeneration != seen; });
    return mGeneration;
}
