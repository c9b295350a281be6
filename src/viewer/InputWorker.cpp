/*
 * Paces sampling: Run emits SampleDue, then waits on mWake for the interval or until RequestStop,
 * which Shutdown calls, sets the flag and wakes it.
 */
#include "viewer/InputWorker.h"

#include <algorithm>

InputWorker::InputWorker(std::chrono::milliseconds interval)
    : QObject(nullptr)
    , mInterval(std::max(interval, std::chrono::milliseconds(0)))
{
}

void InputWorker::RequestStop()
{
    {
        std::lock_guard<std::mutex> const lock(mMutex);
        mStopRequested.store(true);
    }
    mWake.notify_all();
}

bool InputWorker::IsStopRequested() const
{
    return mStopRequested.load();
}

void InputWorker::Run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mStopRequested.load())
    {
        lock.unlock();
        Q_EMIT SampleDue();
        lock.lock();
        mWake.wait_for(lock, mInterval, [this] { return mStopRequested.load(); });
    }
}

void InputWorker::Shutdown()
{
    RequestStop();
}
