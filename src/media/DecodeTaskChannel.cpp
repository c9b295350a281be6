/*
 * A mutex-guarded mailbox between the threads that post decode commands and the task that carries
 * them out. Commands are bit flags ORed together, so repeats merge, and Take hands them all over
 * at once and clears them. Every post, and every real change of the clock-stopped or fill-ahead
 * flag, bumps a generation counter and wakes the waiters. A waiter passes the generation it last
 * saw, so a post made between a Take and the wait is not missed.
 */
#include "media/DecodeCommandInbox.h"

#include <chrono>

void DecodeCommandInbox::Post()
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        ++mGeneration;
    }
    // Notifies after the lock is released, so a woken waiter does not block on the mutex at once.
    mPosted.notify_all();
}

void DecodeCommandInbox::Post(DecodeCommand command)
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        // For example, Post(Stop) then Post(UpdateTrack) leaves both bits set and the generation
        // two higher, and one Take returns both.
        mCommands |= static_cast<unsigned>(command);
        ++mGeneration;
    }
    mPosted.notify_all();
}

DecodeCommandInbox::Taken DecodeCommandInbox::Take()
{
    std::lock_guard<std::mutex> const locker(mMutex);
    Taken const taken {mGeneration, mCommands};
    mCommands = 0;
    return taken;
}

unsigned long long DecodeCommandInbox::Generation() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mGeneration;
}

bool DecodeCommandInbox::CommandPending() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mCommands != 0;
}

bool DecodeCommandInbox::DiscardPending() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return Has(mCommands, DecodeCommand::Stop) || Has(mCommands, DecodeCommand::UpdateTrack);
}

bool DecodeCommandInbox::StopPending() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return Has(mCommands, DecodeCommand::Stop);
}

unsigned long long DecodeCommandInbox::WaitForPost(unsigned long long seen, int timeoutMs) const
{
    std::unique_lock<std::mutex> locker(mMutex);
    // Returns the generation whether a post or the timeout ended the wait; the caller compares it
    // with seen.
    mPosted.wait_for(locker, std::chrono::milliseconds(timeoutMs), [this, seen] { return mGeneration != seen; });
    return mGeneration;
}

unsigned long long DecodeCommandInbox::WaitForPost(unsigned long long seen) const
{
    std::unique_lock<std::mutex> locker(mMutex);
    ++mIdleWaiters;
    // Recorded for IdleWaiting, which counts this waiter as idle until the generation moves past
    // seen.
    mIdleSeen = seen;
    mPosted.wait(locker, [this, seen] { return mGeneration != seen; });
    --mIdleWaiters;
    return mGeneration;
}

bool DecodeCommandInbox::IdleWaiting() const
{
    // A waiter already posted to counts as awake, though it may not have
    // run yet.
    std::lock_guard<std::mutex> const locker(mMutex);
    return mIdleWaiters > 0 && mGeneration == mIdleSeen;
}

void DecodeCommandInbox::SetClockStopped(bool stopped)
{
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        // Setting the same value again neither bumps the generation nor wakes anyone.
        if (mClockStopped == stopped)
        {
            return;
        }
        mClockStopped = stopped;
        ++mGeneration;
    }
    mPosted.notify_all();
}

bool DecodeCommandInbox::ClockStopped() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mClockStopped;
}

void DecodeCommandInbox::SetFillAheadHeld(bool held)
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

bool DecodeCommandInbox::FillAheadHeld() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mFillAheadHeld;
}

bool DecodeCommandInbox::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> const locker(mMutex);
    // Reports only a change of aheadOfPictures. This setter neither bumps the generation nor
    // notifies.
    bool const changed = mClock.aheadOfPictures != clock.aheadOfPictures;
    mClock = clock;
    return changed;
}

DecodeCommandInbox::Clock DecodeCommandInbox::CurrentClock() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mClock;
}

bool DecodeCommandInbox::Has(unsigned commands, DecodeCommand command)
{
    return (commands & static_cast<unsigned>(command)) != 0;
}
