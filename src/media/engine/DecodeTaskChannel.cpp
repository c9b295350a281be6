/*
 * Implements the channel's posts and waits around one mutex and one condition variable. Every post
 * raises the generation under the lock and notifies after the lock is released, and each wait
 * compares the generation with the one its caller last saw. Command bits build up by OR until Take
 * clears them, so one command posted twice before a Take comes out once. The clock-stopped and
 * fill-ahead setters post only on a real change, while SetClock never posts and only reports
 * whether the verdict changed.
 */
#include "media/engine/DecodeTaskChannel.h"

#include <chrono>

void DecodeTaskChannel::Post()
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        ++mGeneration;
    }
    // notify_all, since a timed and an untimed wait share the one condition; notifying outside the
    // lock means a woken thread does not find the mutex still held.
    mPosted.notify_all();
}

void DecodeTaskChannel::Post(DecodeCommand command)
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        // Bits, not a queue: the order of posts is lost, and the loop applies the taken commands
        // in its own order.
        mCommands |= static_cast<unsigned>(command);
        ++mGeneration;
    }
    mPosted.notify_all();
}

DecodeTaskChannel::Taken DecodeTaskChannel::Take()
{
    std::lock_guard<std::mutex> const locker(mMutex);
    // Generation and commands are read under one lock, so a command posted after this Take always
    // raises the generation past the one returned and wakes a later wait.
    Taken const taken {mGeneration, mCommands};
    mCommands = 0;
    return taken;
}

unsigned long long DecodeTaskChannel::Generation() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mGeneration;
}

bool DecodeTaskChannel::CommandPending() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mCommands != 0;
}

bool DecodeTaskChannel::DiscardPending() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return Has(mCommands, DecodeCommand::Stop) || Has(mCommands, DecodeCommand::UpdateTrack);
}

bool DecodeTaskChannel::StopPending() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return Has(mCommands, DecodeCommand::Stop);
}

unsigned long long DecodeTaskChannel::WaitForPost(unsigned long long seen, int timeoutMs) const
{
    std::unique_lock<std::mutex> locker(mMutex);
    // The predicate also returns at once when a post came before the wait began (seen 5,
    // generation already 6), so no post is missed. A timeout returns the unchanged generation,
    // which tells the caller nothing came.
    mPosted.wait_for(locker, std::chrono::milliseconds(timeoutMs), [this, seen] { return mGeneration != seen; });
    return mGeneration;
}

unsigned long long DecodeTaskChannel::WaitForPost(unsigned long long seen) const
{
    std::unique_lock<std::mutex> locker(mMutex);
    ++mIdleWaiters;
    // Recorded for IdleWaiting, which compares it with the generation while this wait sleeps.
    mIdleSeen = seen;
    mPosted.wait(locker, [this, seen] { return mGeneration != seen; });
    --mIdleWaiters;
    return mGeneration;
}

bool DecodeTaskChannel::IdleWaiting() const
{
    // A waiter already posted to counts as awake, though it may not have
    // run yet.
    std::lock_guard<std::mutex> const locker(mMutex);
    // Example: a waiter entered with seen 7; a post makes the generation 8, and this returns false
    // even before the waiter has woken.
    return mIdleWaiters > 0 && mGeneration == mIdleSeen;
}

void DecodeTaskChannel::SetClockStopped(bool stopped)
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        // Setting the same value again raises no generation and wakes no one.
        if (mClockStopped == stopped)
        {
            return;
        }
        mClockStopped = stopped;
        ++mGeneration;
    }
    mPosted.notify_all();
}

bool DecodeTaskChannel::ClockStopped() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mClockStopped;
}

void DecodeTaskChannel::SetFillAheadHeld(bool held)
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        if (mFillAheadHeld == held)
        {
            return;
        }
        mFillAheadHeld = held;
        ++mGeneration;
    }
    mPosted.notify_all();
}

bool DecodeTaskChannel::FillAheadHeld() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mFillAheadHeld;
}

bool DecodeTaskChannel::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> const locker(mMutex);
    // Only the verdict counts as a change: a new time with the same verdict returns false, and
    // nothing is posted either way.
    bool const changed = mClock.aheadOfPictures != clock.aheadOfPictures;
    mClock = clock;
    return changed;
}

DecodeTaskChannel::Clock DecodeTaskChannel::CurrentClock() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mClock;
}

bool DecodeTaskChannel::Has(unsigned commands, DecodeCommand command)
{
    return (commands & static_cast<unsigned>(command)) != 0;
}
