/*
 * Frees engine memory on the main thread a piece at a time. Frames a cleared cache deferred go
 * into two lists, dropped at most FRAME_BATCH per call, with a single-shot timer rearming the next
 * batch until both are empty. Then the idle timer starts, and on timeout the buffer pool and
 * picture arena give memory back only if still idle. Objects handed over wait with the ids of
 * their tasks and are deleted once none of those ids runs.
 */
#include "media/engine/EngineMemory.h"

#include "media/frames/AudioFrame.h"
#include "media/frames/PictureArena.h"
#include "media/frames/VideoFrame.h"
#include "media/frames/VideoFrameBufferPool.h"
#include "model/Timeline.h"

#include <utility>

namespace
{
int const FRAME_BATCH_INTERVAL_MS = 10;
int const FRAME_BATCH = 100;
} // namespace

EngineMemory::EngineMemory(std::function<bool()> tasksIdle, QObject* parent)
    : QObject(parent)
    , mTasksIdle(std::move(tasksIdle))
{
    mFrameBatchTimer.setSingleShot(true);
    mFrameBatchTimer.setInterval(FRAME_BATCH_INTERVAL_MS);
    connect(&mFrameBatchTimer, &QTimer::timeout, this, &EngineMemory::ReleaseFrameBatch);
    mIdleTimer.setSingleShot(true);
    mIdleTimer.setInterval(IDLE_MEMORY_RELEASE_MS);
    connect(&mIdleTimer, &QTimer::timeout, this, &EngineMemory::ReleaseIfStillIdle);
}

void EngineMemory::TakeDeferredFrames(Timeline* timeline, bool video)
{
    if (video ? !timeline->HasDeferredVideoCache() : !timeline->HasDeferredAudioCache())
    {
        return;
    }
    if (video)
    {
        timeline->AppendDeferredVideoCacheAndClear(mVideoFramesToRelease);
    }
    else
    {
        timeline->AppendDeferredAudioCacheAndClear(mAudioFramesToRelease);
    }
    // The first batch goes at once; the rest follows on the batch timer.
    ReleaseFrameBatch();
}

void EngineMemory::DropFrames()
{
    // No further batch runs, and the idle wait is not started from here.
    mFrameBatchTimer.stop();
    mVideoFramesToRelease.clear();
    mAudioFramesToRelease.clear();
}

void EngineMemory::ReleaseWhenUnused(QObject* object, QSet<int> workerIds)
{
    mPendingReleases.append({object, std::move(workerIds)});
}

void EngineMemory::ReleaseUnused(QSet<int> const& running)
{
    QList<QObject*> released;
    // Backward, so that takeAt does not shift the entries still to be visited; an entry with no
    // ids never intersects and is deleted on the first call.
    for (int i = static_cast<int>(mPendingReleases.size()) - 1; i >= 0; --i)
    {
        if (!mPendingReleases.at(i).workerIds.intersects(running))
        {
            released.append(mPendingReleases.takeAt(i).object);
        }
    }
    qDeleteAll(released);
}

QList<QObject*> EngineMemory::TakeKept()
{
    QList<QObject*> kept;
    for (PendingRelease const& pending : std::as_const(mPendingReleases))
    {
        kept.append(pending.object);
    }
    // The caller now owns the objects returned; this list no longer deletes them.
    mPendingReleases.clear();
    return kept;
}

bool EngineMemory::Idle() const
{
    return mTasksIdle() && mVideoFramesToRelease.isEmpty() && mAudioFramesToRelease.isEmpty();
}

void EngineMemory::ReleaseWhenIdle()
{
    // Once nothing decodes and no frame waits to be released, the pictures'
    // memory goes back to the system rather than staying resident, after a
    // while in which nothing started again.
    if (Idle())
    {
        // Single-shot: each call while idle starts the wait over from its full length.
        mIdleTimer.start();
    }
}

void EngineMemory::ReleaseIfStillIdle()
{
    // Checked again: a task may have started, or frames arrived, during the wait.
    if (Idle())
    {
        VideoFrameBufferPool::Shared()->Trim();
        PictureArena::Instance().ReleaseRetained();
    }
}

void EngineMemory::ReleaseFrameBatch()
{
    // Video goes first from one shared budget. Example: 150 video and 30 audio frames; the first
    // call drops 100 video, the next drops 50 video and 30 audio, then starts the idle wait.
    int budget = FRAME_BATCH;
    while (budget > 0 && !mVideoFramesToRelease.isEmpty())
    {
        mVideoFramesToRelease.removeFirst();
        --budget;
    }
    while (budget > 0 && !mAudioFramesToRelease.isEmpty())
    {
        mAudioFramesToRelease.removeFirst();
        --budget;
    }
    if (!mVideoFramesToRelease.isEmpty() || !mAudioFramesToRelease.isEmpty())
    {
        mFrameBatchTimer.start();
        return;
    }
    ReleaseWhenIdle();
}
