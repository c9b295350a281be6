/*
 * Guards a bounded queue of pictures with one mutex and one condition. Push waits for room and
 * Take waits for a picture, the end or the close; every change that can let either side go on
 * notifies all waiters. Close empties the queue and makes both sides return at once. Pictures
 * taken out under the lock are released only after it is let go.
 */
#include "media/export/ExportFrameHandoff.h"

#include "media/frames/VideoFrame.h"

#include <algorithm>
#include <chrono>

ExportFrameHandoff::ExportFrameHandoff(int depth)
    : mDepth(std::max(depth, 1))
{
}

bool ExportFrameHandoff::Push(std::shared_ptr<VideoFrame> frame)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Waits while the queue holds mDepth pictures. After a close, the picture is not queued; it
    // goes when the parameter goes out of scope.
    mChanged.wait(lock, [this] { return mClosed || mFrames.size() < mDepth; });
    if (mClosed)
    {
        return false;
    }
    mFrames.append(std::move(frame));
    // Wakes a take waiting for a picture.
    mChanged.notify_all();
    return true;
}

void ExportFrameHandoff::End()
{
    std::lock_guard<std::mutex> const lock(mMutex);
    mEnded = true;
    mChanged.notify_all();
}

void ExportFrameHandoff::NoteDecodingAdvanced()
{
    std::lock_guard<std::mutex> const lock(mMutex);
    ++mAdvances;
}

long long ExportFrameHandoff::DecodingAdvances() const
{
    std::lock_guard<std::mutex> const lock(mMutex);
    return mAdvances;
}

ExportFrameHandoff::Result ExportFrameHandoff::Take(std::shared_ptr<VideoFrame>& frame, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return !mFrames.isEmpty() || mEnded || mClosed; });
    // Pictures still queued after End are handed out before Ended is returned. After Close the
    // queue is empty, so Closed comes next.
    if (!mFrames.isEmpty())
    {
        frame = mFrames.takeFirst();
        mChanged.notify_all();
        return Result::Frame;
    }
    if (mClosed)
    {
        return Result::Closed;
    }
    // Timeout only when the wait ran out with nothing queued, not ended and not closed.
    return mEnded ? Result::Ended : Result::Timeout;
}

void ExportFrameHandoff::DropEndingBefore(long long time)
{
    QList<std::shared_ptr<VideoFrame>> released;
    {
        std::lock_guard<std::mutex> const lock(mMutex);
        // The drop stops at the first picture still needed, and at a null one.
        while (!mFrames.isEmpty() && mFrames.first() && mFrames.first()->adjustedEndTime < time)
        {
            released.append(mFrames.takeFirst());
        }
        if (!released.isEmpty())
        {
            // Room was made: a waiting push may go on.
            mChanged.notify_all();
        }
    }
}

void ExportFrameHandoff::Close()
{
    // The queued pictures are swapped into released, so they are destroyed when the method
    // returns, after the lock is let go.
    QList<std::shared_ptr<VideoFrame>> released;
    {
        std::lock_guard<std::mutex> const lock(mMutex);
        mClosed = true;
        released.swap(mFrames);
        mChanged.notify_all();
    }
    // The pictures go back to their pool outside the lock.
}

int ExportFrameHandoff::Count() const
{
    std::lock_guard<std::mutex> const lock(mMutex);
    return static_cast<int>(mFrames.size());
}

int ExportFrameHandoff::Depth() const
{
    return mDepth;
}
