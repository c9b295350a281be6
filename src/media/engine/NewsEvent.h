#pragma once

#include <condition_variable>
#include <mutex>

// An event that threads post to and another waits on: every post raises the
// generation and wakes the waiters, and a waiter that saw one generation
// wakes once it differs. Posted from any thread, waited on by any; guarded by
// its own mutex.
class NewsEvent
{
public:
    void Post();
    unsigned long long Generation() const;
    // Waits until the generation differs from seen or timeoutMs passed;
    // returns the generation then. The limit is a deadline, not a poll: its
    // waiters give a stopping task or a busy worker a bounded time to answer
    // and go on without it (AvManager::WaitForWorkers,
    // ImageSequenceDecoder::WaitForFinishedWork); every post wakes them at once.
    unsigned long long WaitForPost(unsigned long long seen, int timeoutMs) const;

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mPosted;
    unsigned long long mGeneration = 0; // guarded by mMutex
};
