/*
 * Runs every engine task (audio output, timeline decoding, source parsing, export) on its own
 * QThread with an AvWorker, and keeps each task's AvWorkerProperties record in one of three lists:
 * active while running, expired once asked to end, and detached once left running after a wait
 * timed out. A record leaves expired or detached only when its thread's finished signal reaches
 * FinalThreadCleanup, which deletes it. The manager also decides which decoded timeline is
 * primary, so that it drives the PlaybackManager and the audio output. It passes the play state,
 * decode bias, cache plans and fill-ahead hold to each decode task through its command channel.
 * All of it runs on the thread that owns the manager, and the waits for ending tasks pump this
 * object's queued calls themselves.
 */
#include "media/engine/AvManager.h"

#include "app/Logger.h"
#include "app/Settings.h"
#include "media/AvHelpers.h"
#include "media/cache/CacheBudget.h"
#include "media/cache/CachePlan.h"
#include "media/engine/AvWorker.h"
#include "media/engine/AvWorkerProperties.h"
#include "media/engine/AvWorkerRecords.h"
#include "media/engine/DecodeTaskChannel.h"
#include "media/engine/PlaybackManager.h"
#include "media/export/ExportProperties.h"
#include "media/frames/AudioFrame.h"
#include "media/frames/PictureArena.h"
#include "media/frames/VideoFrame.h"
#include "model/Clip.h"
#include "model/FrameBookmark.h"
#include "model/Source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace
{
// The count of output ids that ReloadTimelines walks, starting at 0.
int const RELOAD_OUTPUT_COUNT = 16;

// Abandoned parses that were still running when their engine went, with the
// objects they write into: never destroyed, as a running thread must not be.
struct LeftRunningTasks
{
    QList<AvWorkerProperties*> records;
    QList<QObject*> objects;
};

LeftRunningTasks& LeftRunning()
{
    // Allocated and never deleted, so neither the list nor what it holds is destroyed during
    // static destruction at exit.
    static auto* tasks = new LeftRunningTasks;
    return *tasks;
}

// Formats a time in µs as seconds in their shortest form followed by the raw value, e.g. 1500000
// gives "1.5 (1500000)".
QString SecondsAndMicroseconds(long long time)
{
    return QStringLiteral("%1 (%2)")
        .arg(QString::number(static_cast<double>(time) / 1e6, 'g', QLocale::FloatingPointShortest))
        .arg(time);
}
} // namespace

// mParses gets a callback that starts a ParseSource task for each parse it lets run. mMemory's
// predicate reports idle once no worker is left, or only the audio output is.
AvManager::AvManager(QObject* parent)
    : QObject(parent)
    , mPlaybackManager(new PlaybackManager(this))
    , mParses(mWorkers, [this](Timeline* timeline) { DoTask(AvWorkerTaskType::ParseSource, timeline); })
    // The audio output stays for the whole session and holds no pictures.
    , mMemory([this] { return TotalWorkerCount() == (AudioOutputWorker() ? 1 : 0); })
{
    // Connections to mParses and the playback manager are made once here and last as long as the
    // manager does.
    connect(&mParses, &SourceParses::RestartFound, this, &AvManager::SourceTimestampRestartFound);
    connect(mPlaybackManager, &PlaybackManager::PlaybackStateChanged, this, &AvManager::OnPlaybackStateChanged);
    connect(mPlaybackManager, &PlaybackManager::PlaybackTimeChanged, this, &AvManager::OnPlaybackTimeChanged);
    connect(mPlaybackManager, &PlaybackManager::PlaybackSpeedChanged, this, &AvManager::OnPlaybackSpeedChanged);
    connect(mPlaybackManager, &PlaybackManager::PlaybackRangeChanged, this, &AvManager::OnPlaybackRangeChanged);
    connect(mPlaybackManager, &PlaybackManager::PlaybackEndTimeChanged, this, &AvManager::OnPlaybackEndTimeChanged);
    connect(mPlaybackManager, &PlaybackManager::LoopStateChanged, this, &AvManager::OnLoopStateChanged);
    // Ticks come far apart when the main thread is slow: bookmarks-only play
    // stops on each bookmarked frame a tick would carry it over, as that frame
    // is all it shows there.
    mPlaybackManager->SetSteppedStopFinder(
        [this](long long from, long long to) { return mClock.BookmarkPassedOver(from, to); });
    // The audio output task starts with the manager and is the only task that ClearAll(false, …)
    // keeps alive.
    DoTask(AvWorkerTaskType::AudioOutput, nullptr);
    // DoTask appends the new record last to mWorkers.active, so the last record is the audio
    // output's.
    mAudioOutputWorkerId = mWorkers.active.constLast()->id;
}

AvManager::~AvManager()
{
    // A thread must never be destroyed while it runs.
    if (TotalWorkerCount() > 0)
    {
        // Ends every task, waiting at most 1000 ms; any task still running after that is moved to
        // mWorkers.detached by LeaveRunning.
        ClearAll(true, 1000);
    }
    // A task left running keeps its thread and what it writes into for the
    // rest of the process.
    QList<AvWorkerProperties*> running;
    // A detached record whose thread has already finished can be deleted now; the others must
    // outlive this object.
    for (AvWorkerProperties* record : std::as_const(mWorkers.detached))
    {
        if (record->thread->isFinished())
        {
            delete record;
        }
        else
        {
            running.append(record);
        }
    }
    mWorkers.detached = running;
    // Called after the finished records are gone, so only the still-running ones keep objects
    // alive.
    ReleaseUnusedObjects();
    if (!running.isEmpty())
    {
        Logger::GetInstance()->Error(
            QStringLiteral("%1 engine tasks still run at exit").arg(running.size()));
        // The records of running threads, and whatever mMemory.TakeKept hands back, go to the
        // process-wide list, so neither a running thread nor what it writes into is freed.
        LeftRunning().records.append(running);
        LeftRunning().objects.append(mMemory.TakeKept());
        // Cleared so that nothing touches the moved records through this object again.
        mWorkers.detached.clear();
    }
}

// ---- Tasks and workers ----

void AvManager::DoTask(AvWorkerTaskType type, Timeline* timeline, ExportProperties* properties)
{
    // The task takes its settings at start (DecodeSettings::FromSettings), so a later change of
    // the settings does not reach a running task.
    auto* task = new AvWorkerTask;
    task->type = type;
    task->timeline = timeline;
    task->exportProperties = properties;
    task->settings = DecodeSettings::FromSettings();
    if (type == AvWorkerTaskType::AudioOutput)
    {
        task->audioTimeline = mAudioTimeline;
        task->audioLevels = AudioOutputLevels::FromSettings();
    }
    else if (type == AvWorkerTaskType::DecodeVideo || type == AvWorkerTaskType::DecodeAudio)
    {
        // A new decode task starts with the current play state, and with the fill-ahead hold only
        // when it decodes video, matching what HoldFillAhead sets on running ones.
        task->channel->SetClockStopped(!mPlaybackManager->IsPlaying());
        task->channel->SetFillAheadHeld(mFillAheadHeld && type == AvWorkerTaskType::DecodeVideo);
    }
    else if (type == AvWorkerTaskType::ParseSource)
    {
        task->videoTimesFromPackets = mParses.VideoTimesFromPackets();
    }
    // Ids only grow within a manager, so an id stays unique even after its record is deleted.
    int const id = mNextWorkerId++;
    auto* thread = new QThread();
    // FinalThreadCleanup reads this property from sender() to find the record.
    thread->setProperty("id", id);
    connect(thread, &QThread::finished, this, &AvManager::FinalThreadCleanup);
    auto* worker = new AvWorker(id);
    // Released on its own thread as that ends.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);

    // TaskStarted goes to every worker still connected to this object, which is why it carries the
    // id.
    connect(this, &AvManager::TaskStarted, worker, &AvWorker::DoTask);
    worker->ConnectCommands(this, *task);
    if (type == AvWorkerTaskType::AudioOutput)
    {
        // The timeline itself is handed over through mAudioTimeline; this
        // call only makes the audio thread take it without waiting for its
        // next tick.
        connect(this, &AvManager::PrimaryTimelineChanged, worker, &AvWorker::SetAudioPlaybackTimeline);
        connect(this, &AvManager::AudioOutputStateUpdated, worker, &AvWorker::UpdateAudioOutputState);
        connect(this, &AvManager::AudioOutputLevelsChanged, worker, &AvWorker::SetAudioOutputLevels);
        connect(this, &AvManager::AudioPlaybackReadyChanged, worker, &AvWorker::SetAudioPlaybackReady);
        connect(this, &AvManager::ResetAudioOutputDeviceRequested, worker, &AvWorker::ResetAudioOutputDevice);
        connect(this, &AvManager::LogAudioOutputInfoRequested, worker, &AvWorker::LogAudioOutputInfo);
    }
    // The worker lives on another thread, so these signals arrive as queued calls on the manager's
    // thread; WaitForWorkers delivers them during a wait.
    connect(worker, &AvWorker::TaskCompleted, this, &AvManager::DeleteWorker);
    connect(worker, &AvWorker::DecodeTrackUpdated, this, &AvManager::OnDecodeTrackUpdateCompleted);
    connect(worker, &AvWorker::VideoFrameChanged, this, &AvManager::OnVideoFrameChanged);
    connect(worker, &AvWorker::VideoDecodingAdvanced, this, &AvManager::OnVideoDecodingAdvanced);
    connect(worker, &AvWorker::ExportLogMsgReceived, this, &AvManager::LogExportMsg);
    // Connected after the queued calls to this object, so that a wait for
    // workers woken here finds them posted.
    std::shared_ptr<NewsEvent> const news = mWorkerNews;
    // This direct connection runs on the worker's thread right after the queued DeleteWorker call
    // has been posted.
    connect(worker, &AvWorker::TaskCompleted, worker, [news] { news->Post(); }, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, [news] { news->Post(); }, Qt::DirectConnection);

    // The worker is moved before the thread starts, so its slots run on that thread from the first
    // event.
    worker->moveToThread(thread);
    thread->start(QThread::InheritPriority);

    // The record is appended to mWorkers.active before TaskStarted is emitted, so a reply from the
    // task always finds it.
    auto* record = new AvWorkerProperties(thread, worker);
    record->task = task;
    mWorkers.active.append(record);
    if (type == AvWorkerTaskType::ExportAudio)
    {
        // Export ids let DeleteWorker and LeaveRunning emit ExportTasksEnded only after both
        // exports have gone.
        mAudioExportWorkerId = id;
    }
    else if (type == AvWorkerTaskType::ExportVideo)
    {
        mVideoExportWorkerId = id;
    }
    emit TaskStarted(id, task);
}

// Handles a task's completion. A detached record only gets its thread stopped. An active one moves
// to mWorkers.expired. An expired one, whether moved here or earlier by EndDecodingTask, then has
// its timeline caches cleared, pending confirmations dropped and its thread quit.
void AvManager::DeleteWorker(int id)
{
    for (AvWorkerProperties const* detached : std::as_const(mWorkers.detached))
    {
        if (detached->id == id)
        {
            // The detached record stays in mWorkers.detached; FinalThreadCleanup deletes it once
            // the thread has finished.
            disconnect(this, nullptr, detached->worker, nullptr);
            detached->thread->quit();
            return;
        }
    }
    int const index = mWorkers.ActiveIndex(id);
    if (index >= 0)
    {
        AvWorkerProperties* record = mWorkers.active.takeAt(index);
        AvWorkerTaskType const type = record->task->type;
        if (type == AvWorkerTaskType::ExportAudio || type == AvWorkerTaskType::ExportVideo)
        {
            (type == AvWorkerTaskType::ExportAudio ? mAudioExportWorkerId : mVideoExportWorkerId) = -1;
            if (mAudioExportWorkerId < 0 && mVideoExportWorkerId < 0)
            {
                mCurrentExport = nullptr;
                emit ExportTasksEnded();
            }
        }
        mWorkers.expired.append(record);
    }
    // Also finds records that EndDecodingTask moved to expired before their task completed.
    AvWorkerProperties* record = mWorkers.FindExpired(id);
    // During ClearAll(true, …) the caches are left as they are: every task is ending together.
    if (record && !mShuttingDownAllWorkers && record->task->timeline)
    {
        Timeline* timeline = record->task->timeline;
        if (record->task->type == AvWorkerTaskType::DecodeVideo)
        {
            timeline->ClearVideoCache(false);
            // The flag tells mMemory that the video frames are meant, matching ClearVideoCache
            // above; the audio branch passes false.
            mMemory.TakeDeferredFrames(timeline, true);
        }
        else if (record->task->type == AvWorkerTaskType::DecodeAudio)
        {
            timeline->ClearAudioCache(false);
            mMemory.TakeDeferredFrames(timeline, false);
        }
    }
    // A worker that ended before confirming its new decode track confirms
    // nothing any more.
    if (mDecodeTrackUpdateWorkerIds.contains(id))
    {
        OnDecodeTrackUpdateCompleted(id);
    }
    // Runs for records found in expired, including records moved there just above.
    QuitThread(id);
    // Once a parse ends, its restart check is handed to mParses, and queued parses may start
    // because this one no longer reads its source.
    if (record && record->task->type == AvWorkerTaskType::ParseSource)
    {
        if (record->task->restartCheck && record->task->timeline)
        {
            mParses.StartRestartCheck(record->task->timeline->SourcePtr(), std::move(record->task->restartCheck));
        }
        mParses.StartPending();
    }
}

// Only expired records are quit here; an id found in no expired record is logged and left alone.
void AvManager::QuitThread(int id)
{
    AvWorkerProperties* record = mWorkers.FindExpired(id);
    if (!record)
    {
        Logger::GetInstance()->Warning(QStringLiteral("Worker id not found (quit worker thread): %1").arg(id));
        return;
    }
    // Nothing more goes to a worker whose thread is ending.
    disconnect(this, nullptr, record->worker, nullptr);
    record->thread->quit();
}

// Runs on the manager's thread when a worker thread finishes. The record is looked up first in
// expired, then in detached. Without a QThread sender the id is -1 and only a warning follows.
void AvManager::FinalThreadCleanup()
{
    auto* thread = qobject_cast<QThread*>(sender());
    int const id = thread ? thread->property("id").toInt() : -1;
    int const index = mWorkers.ExpiredIndex(id);
    if (index >= 0)
    {
        delete mWorkers.expired.takeAt(index);
    }
    else
    {
        auto const detached = std::find_if(mWorkers.detached.cbegin(), mWorkers.detached.cend(),
                                           [id](AvWorkerProperties const* record) { return record->id == id; });
        if (detached == mWorkers.detached.cend())
        {
            Logger::GetInstance()->Warning(QStringLiteral("Worker id not found (on thread finished): %1").arg(id));
            return;
        }
        AvWorkerProperties* record = *detached;
        mWorkers.detached.removeOne(record);
        delete record;
    }
    // A parse may have waited for this task to stop reading its source.
    mParses.StartPending();
    // A wait in progress may still read the timelines of what waits here.
    if (!mWaitingForWorkers)
    {
        ReleaseUnusedObjects();
    }
    // mMemory may now find the engine idle, through the predicate given in the constructor.
    mMemory.ReleaseWhenIdle();
}

// Pumps this object's queued calls (DeleteWorker above all) until done() holds or timeoutMs has
// passed, sleeping on mWorkerNews between checks. Example: with 1000 ms and done() still false at
// 300 ms, the next sleep lasts at most 700 ms. Restart reports from mParses are held for the whole
// wait, and mWaitingForWorkers makes reentrant calls hold back.
template <typename Done>
bool AvManager::WaitForWorkers(Done done, long long timeoutMs)
{
    mWaitingForWorkers = true;
    mParses.HoldRestartsFound(true);
    QElapsedTimer elapsed;
    elapsed.start();
    // Read before the delivery: a call queued after it raises the count.
    unsigned long long seen = mWorkerNews->Generation();
    QCoreApplication::sendPostedEvents(this);
    bool held = done();
    while (!held)
    {
        long long const left = timeoutMs - elapsed.elapsed();
        if (left <= 0)
        {
            break;
        }
        // Returns the generation to wait beyond next, so a post made between the check and the
        // sleep is not missed.
        seen = mWorkerNews->WaitForPost(seen, static_cast<int>(left));
        QCoreApplication::sendPostedEvents(this);
        held = done();
    }
    mWaitingForWorkers = false;
    mParses.HoldRestartsFound(false);
    return held;
}

// Gives up on tasks that did not end in time: every expired record, plus (when all is set) every
// active one except keptId, moves to mWorkers.detached, and this object stops sending to or
// hearing from them. Their threads keep running and FinalThreadCleanup deletes their records when
// they finish.
void AvManager::LeaveRunning(bool all, int keptId)
{
    QList<AvWorkerProperties*> left = mWorkers.expired;
    mWorkers.expired.clear();
    if (all)
    {
        // Walks backwards so that takeAt leaves the indices still to visit unchanged.
        for (int i = static_cast<int>(mWorkers.active.size()) - 1; i >= 0; --i)
        {
            if (mWorkers.active.at(i)->id != keptId)
            {
                left.append(mWorkers.active.takeAt(i));
            }
        }
    }
    for (AvWorkerProperties* record : std::as_const(left))
    {
        // Whatever it still sends is dropped; its thread's end releases it.
        disconnect(this, nullptr, record->worker, nullptr);
        if (record->id == mAudioExportWorkerId || record->id == mVideoExportWorkerId)
        {
            (record->id == mAudioExportWorkerId ? mAudioExportWorkerId : mVideoExportWorkerId) = -1;
            if (mAudioExportWorkerId < 0 && mVideoExportWorkerId < 0)
            {
                mCurrentExport = nullptr;
                emit ExportTasksEnded();
            }
        }
        // A detached task will never confirm a track update, so it must not block
        // UpdatePrimaryDecodeTracks.
        mDecodeTrackUpdateWorkerIds.remove(record->id);
        mWorkers.detached.append(record);
    }
    if (!left.isEmpty())
    {
        Logger::GetInstance()->Error(
            QStringLiteral("%1 engine tasks did not end in time and are left running").arg(left.size()));
    }
}

// Waits up to ENDED_TASKS_TIMEOUT_MS for the expired tasks, then leaves any still running and
// releases what no task uses any more.
void AvManager::WaitForEndedTasks()
{
    if (!WaitForWorkers([this] { return mWorkers.expired.isEmpty(); }, ENDED_TASKS_TIMEOUT_MS))
    {
        LeaveRunning(false, -1);
    }
    ReleaseUnusedObjects();
}

void AvManager::Shutdown()
{
    ClearAll(true, 1000);
}

// Ends every task (all) or every task except the audio output. The playback manager pauses first
// and the decode bias resets. The decoded timelines are read before their records disappear, so
// their outputs can be cleared afterwards. timeoutMs limits the wait, and tasks still running
// after it are left running.
void AvManager::ClearAll(bool all, long long timeoutMs)
{
    mPlaybackManager->Pause();
    SetDecodeBias(DecodeBias::None);
    // Keeps DeleteWorker from clearing the caches of timelines that are all ending.
    mShuttingDownAllWorkers = all;
    mParses.ClearPending();
    QList<Timeline*> const decoded = mWorkers.DecodedTimelines();
    if (mCurrentExport)
    {
        mCurrentExport->cancelled = true;
    }
    if (all)
    {
        // The id -1 reaches every worker at once; partial shutdown names each worker except the
        // audio output.
        emit WorkerShutdownStarted(-1);
    }
    else
    {
        for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
        {
            if (record->id != mAudioOutputWorkerId)
            {
                emit WorkerShutdownStarted(record->id);
            }
        }
    }
    bool const ended = WaitForWorkers(
        [this, all] {
            int const left = TotalWorkerCount();
            // Partial shutdown is done when nothing is left, or only the audio output, which it
            // never ends.
            return all ? left == 0 : left == 0 || (left == 1 && AudioOutputWorker());
        },
        timeoutMs);
    if (!ended)
    {
        // keptId -1 keeps none; otherwise the audio output stays active.
        LeaveRunning(true, all ? -1 : mAudioOutputWorkerId);
    }
    // No output shows the ended timelines any more.
    for (Timeline* timeline : std::as_const(decoded))
    {
        timeline->SetOutputId(-1);
    }
    // With every decode record gone, SetPrimaryTimeline(nullptr) finds no candidate and resets the
    // playback manager to 0.
    SetPrimaryTimeline(nullptr);
    mShuttingDownAllWorkers = false;
    ReleaseUnusedObjects();
    if (all)
    {
        // Only a full shutdown ends the audio output, so only then is its id cleared and mMemory's
        // frames dropped.
        mAudioOutputWorkerId = -1;
        mMemory.DropFrames();
    }
}

AvWorkerProperties* AvManager::AudioOutputWorker() const
{
    // Returns null once the audio output's record has left mWorkers.active, even if its id is
    // still set.
    return mAudioOutputWorkerId >= 0 ? mWorkers.FindActive(mAudioOutputWorkerId) : nullptr;
}

// ---- Parsing ----

void AvManager::ParseSource(Timeline* timeline)
{
    // Only source timelines are parsed; mParses decides when the ParseSource task starts, through
    // the constructor's callback.
    if (!timeline || !timeline->IsSourceTimeline())
    {
        Logger::GetInstance()->Error("Failed to parse source. Invalid source timeline.");
        return;
    }
    mParses.Request(timeline);
}

// Ends the decoding of each given timeline that has an output, clearing that output, then lets
// mMemory free object only after every current worker except the audio output is gone. The release
// is held back during a wait for workers, since that wait may still read these timelines.
void AvManager::ReleaseWhenUnused(QObject* object, QList<Timeline*> const& timelines)
{
    if (!object)
    {
        return;
    }
    for (Timeline* timeline : timelines)
    {
        if (timeline && timeline->OutputId() >= 0)
        {
            EndDecodingTask(timeline->OutputId(), true, true);
        }
    }
    // Any task running now may read the timelines, or the sources their
    // clips share (a decode copy of an edit timeline, an export's copy).
    QSet<int> workerIds = mWorkers.Ids();
    workerIds.remove(mAudioOutputWorkerId);
    mMemory.ReleaseWhenUnused(object, std::move(workerIds));
    if (!mWaitingForWorkers)
    {
        ReleaseUnusedObjects();
    }
}

// ---- Decoding ----

void AvManager::DecodeTimeline(Timeline* timeline, int outputId, bool audio, bool video, bool keepPreviousOutput)
{
    if (!timeline)
    {
        Logger::GetInstance()->Error("Failed to decode timeline. Timeline is NULL.");
        return;
    }
    // Output ids run from 0 to Settings::MAXIMUM_ACTIVE_TIMELINE_VIEWERS - 1; anything else is
    // ignored silently.
    if (outputId < 0 || outputId >= Settings::MAXIMUM_ACTIVE_TIMELINE_VIEWERS)
    {
        return;
    }
    if (mWaitingForWorkers)
    {
        // Called back from a wait for workers: the timelines are being swapped.
        Logger::GetInstance()->Warning(QStringLiteral("Timeline decoding request ignored while tasks end"));
        return;
    }
    // While false, a SetPrimaryTimeline(nullptr) caused by the ending tasks tells listeners that
    // the primary timeline is only being switched.
    mNotSwitchingTimelines = false;
    int const previousOutputId = timeline->OutputId();
    if (previousOutputId >= 0)
    {
        // The old output is blanked only when the timeline moves to another output and the caller
        // did not ask to keep that output.
        EndDecodingTask(previousOutputId, previousOutputId != outputId && !keepPreviousOutput, false);
    }
    // Whatever decodes on the target output ends too, since one output shows one timeline.
    EndDecodingTask(outputId, false, false);
    if (!WaitForWorkers([this] { return mWorkers.expired.isEmpty(); }, ENDED_TASKS_TIMEOUT_MS))
    {
        LeaveRunning(false, -1);
    }
    ReleaseUnusedObjects();
    // Checked after the wait: a task left running for this timeline would still write its caches.
    if (mWorkers.TimelineLeftRunning(timeline))
    {
        // Its old decode task may still write its caches: a second one would
        // write them at the same time.
        mNotSwitchingTimelines = true;
        Logger::GetInstance()->Error(QStringLiteral("Timeline not opened: its last decoding has not ended"));
        return;
    }

    // The tracks and the cache size are set up before any task starts reading them.
    timeline->RefreshClipStartTimes();
    timeline->SetOutputId(outputId);
    emit UpdateAudioOverrideRequested(timeline);
    timeline->UpdateDecodeTracks();
    UpdateTimelineCacheSize(timeline);
    timeline->SetDecodeBias(mDecodeBias);
    timeline->SetCachePlan(CachePlan {});
    // The timeline on the lowest output is primary. Example: with the primary on output 0, a
    // timeline opened on output 1 takes its playback time instead of becoming primary.
    if (mPrimaryTimeline && mPrimaryTimeline->OutputId() < outputId)
    {
        timeline->SetPlaybackTime(mPrimaryTimeline->PlaybackTime());
    }
    else
    {
        SetPrimaryTimeline(timeline);
    }
    mNotSwitchingTimelines = true;
    if (audio)
    {
        DoTask(AvWorkerTaskType::DecodeAudio, timeline);
    }
    if (video)
    {
        DoTask(AvWorkerTaskType::DecodeVideo, timeline);
    }
    // A new plan is built from the current transport state, so the new tasks get one at once.
    UpdateCachePlans();
}

// Moves every decode task shown on outputId from active to expired and asks it to end, without
// waiting. clearOutput also sends a blank frame for video tasks. If any task ended, the timeline
// loses its output and, when it was primary, the next one takes over.
void AvManager::EndDecodingTask(int outputId, bool clearOutput, bool refreshCacheSizes)
{
    Timeline* ended = nullptr;
    // Walks backwards because takeAt removes records during the walk.
    for (int i = static_cast<int>(mWorkers.active.size()) - 1; i >= 0; --i)
    {
        AvWorkerProperties* record = mWorkers.active.at(i);
        if (!IsDecodeTask(record) || record->task->timeline->OutputId() != outputId)
        {
            continue;
        }
        ended = record->task->timeline;
        mWorkers.expired.append(mWorkers.active.takeAt(i));
        if (clearOutput && record->task->type == AvWorkerTaskType::DecodeVideo)
        {
            emit VideoFrameChanged(outputId, nullptr, nullptr, nullptr);
        }
        emit WorkerShutdownStarted(record->id);
    }
    if (ended)
    {
        emit TimelineDecodingEnded(outputId);
        ended->SetOutputId(-1);
        if (ended == mPrimaryTimeline)
        {
            SetPrimaryTimeline(nullptr);
        }
    }
    if (refreshCacheSizes)
    {
        UpdateTimelineCacheSize(nullptr);
    }
}

// Pauses, then restarts the decoding of every output from 0 to RELOAD_OUTPUT_COUNT - 1 that has a
// decode task.
void AvManager::ReloadTimelines()
{
    Pause(DecodeBias::None);
    for (int outputId = 0; outputId < RELOAD_OUTPUT_COUNT; ++outputId)
    {
        ReloadTimeline(outputId);
    }
}

// Restarts a timeline's decoding with the same mix of audio and video tasks it had. The output
// stays the same, so DecodeTimeline keeps the output's picture.
void AvManager::ReloadTimeline(int outputId)
{
    Pause(DecodeBias::None);
    Timeline* timeline = nullptr;
    bool audio = false;
    bool video = false;
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (!IsDecodeTask(record) || record->task->timeline->OutputId() != outputId)
        {
            continue;
        }
        timeline = record->task->timeline;
        (record->task->type == AvWorkerTaskType::DecodeAudio ? audio : video) = true;
    }
    if (timeline)
    {
        DecodeTimeline(timeline, outputId, audio, video, false);
    }
}

void AvManager::RefreshCache()
{
    UpdateTimelineCacheSize(nullptr);
}

void AvManager::UpdateDecodeTracks(Timeline* timeline)
{
    if (!timeline)
    {
        return;
    }
    emit UpdateAudioOverrideRequested(timeline);
    timeline->UpdateDecodeTracks();
}

// Gives every decoded timeline, plus timeline if it is not among them yet, an equal share of the
// cache setting. Example: two decoded timelines and a new one make a count of 3 for
// CacheBudget::TimelineMegabytes. The picture arena may keep freed memory up to count times one
// share's video bytes. When the share shrank, each decode task is asked to trim its cache.
void AvManager::UpdateTimelineCacheSize(Timeline* timeline)
{
    QList<Timeline*> const timelines = mWorkers.DecodedTimelines();
    // timeline counts as one more only when it is not decoded already, so DecodeTimeline's call
    // sizes the caches for the task it is about to start.
    int const count = static_cast<int>(timelines.size()) + (timeline && !timelines.contains(timeline) ? 1 : 0);
    if (count < 1)
    {
        return;
    }
    int const size = CacheBudget::TimelineMegabytes(Settings::cacheSize, count);
    // Every decoded timeline has the same size, so the first one's size gives the size before this
    // call.
    int const sizeBefore = timelines.isEmpty() ? size : timelines.constFirst()->CacheSize();
    // Freed pictures keep their memory for the next ones within what the
    // caches being decoded may hold together (decimal megabytes).
    PictureArena::Instance().SetRetainLimit(static_cast<size_t>(count) *
                                            static_cast<size_t>(CacheBudget::VideoBytes(size)));
    if (timeline)
    {
        timeline->SetCacheSize(size);
    }
    for (Timeline* decoded : std::as_const(timelines))
    {
        decoded->SetCacheSize(size);
    }
    WakeDecodeTasks();
    if (size < sizeBefore)
    {
        for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
        {
            if (IsDecodeTask(record))
            {
                emit RefreshCacheRequested(record->id);
            }
        }
    }
}

// Rebuilds the primary timeline's decode tracks and asks its decode tasks to take them. While any
// task has not confirmed the last update, this call only marks an update as pending. The last
// confirmation runs it again once, so quick edits are merged into one update.
void AvManager::UpdatePrimaryDecodeTracks()
{
    if (!mPrimaryTimeline)
    {
        return;
    }
    if (!mDecodeTrackUpdateWorkerIds.isEmpty())
    {
        mPrimaryDecodeTrackUpdatePending = true;
        return;
    }
    emit UpdateAudioOverrideRequested(mPrimaryTimeline);
    mPrimaryTimeline->UpdateDecodeTracks();
    mPrimaryDecodeTrackUpdatePending = false;
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (IsDecodeTask(record) && record->task->timeline == mPrimaryTimeline)
        {
            mDecodeTrackUpdateWorkerIds.insert(record->id);
            emit DecodeTrackUpdated(record->id);
        }
    }
}

// Called both by a worker's confirmation and by DeleteWorker for a worker that ended without
// confirming.
void AvManager::OnDecodeTrackUpdateCompleted(int id)
{
    mDecodeTrackUpdateWorkerIds.remove(id);
    if (mDecodeTrackUpdateWorkerIds.isEmpty() && mPrimaryDecodeTrackUpdatePending)
    {
        UpdatePrimaryDecodeTracks();
    }
}

// Passing the current primary timeline does nothing; passing null picks the decoded timeline on
// the lowest output, or none. Connections to the old primary are cut and made to the new one, and
// the playback manager takes the new timeline's end, range and time.
void AvManager::SetPrimaryTimeline(Timeline* timeline)
{
    if (timeline && timeline == mPrimaryTimeline)
    {
        return;
    }
    mClock.ForgetPrimaryPicture();
    if (mPrimaryTimeline)
    {
        disconnect(mPrimaryTimeline, &Timeline::EndTimeChanged, mPlaybackManager, &PlaybackManager::SetEndTime);
        disconnect(mPrimaryTimeline, &Timeline::PlaybackRangeChanged, mPlaybackManager,
                   &PlaybackManager::SetPlaybackRange);
        disconnect(mPrimaryTimeline, &Timeline::MasterTrackEdited, this, &AvManager::UpdatePrimaryDecodeTracks);
    }
    if (!timeline)
    {
        // The decoded timeline with the lowest output takes over.
        for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
        {
            Timeline* candidate = IsDecodeTask(record) ? record->task->timeline : nullptr;
            if (candidate && candidate->OutputId() >= 0 && (!timeline || candidate->OutputId() < timeline->OutputId()))
            {
                timeline = candidate;
            }
        }
    }
    Timeline* const previous = mPrimaryTimeline;
    mPrimaryTimeline = timeline;
    // Confirmations pending for the old primary no longer matter.
    mDecodeTrackUpdateWorkerIds.clear();
    mPrimaryDecodeTrackUpdatePending = false;
    if (!timeline)
    {
        // Listeners hear of the change to no timeline only when there was one before.
        if (previous)
        {
            mAudioTimeline->Set(nullptr);
            emit PrimaryTimelineChanged(nullptr, mNotSwitchingTimelines);
        }
        mPlaybackManager->SetPlaybackTime(0, true);
        mPlaybackManager->SetEndTime(0);
        mPlaybackManager->ResetPlaybackRange();
        return;
    }
    connect(timeline, &Timeline::EndTimeChanged, mPlaybackManager, &PlaybackManager::SetEndTime);
    connect(timeline, &Timeline::PlaybackRangeChanged, mPlaybackManager, &PlaybackManager::SetPlaybackRange);
    connect(timeline, &Timeline::MasterTrackEdited, this, &AvManager::UpdatePrimaryDecodeTracks);
    // The playback position is clamped so it never starts past the timeline's end frame.
    if (timeline->PlaybackFrame() >= timeline->EndFrame())
    {
        timeline->SetPlaybackFrame(timeline->EndFrame());
    }
    mAudioTimeline->Set(timeline);
    emit PrimaryTimelineChanged(timeline, false);
    // The last valid time is one µs before the duration.
    mPlaybackManager->SetEndTime(timeline->Duration() - 1);
    mPlaybackManager->SetPlaybackRange(timeline->PlaybackRangeStart(), timeline->PlaybackRangeEnd());
    mPlaybackManager->SetPlaybackTime(timeline->PlaybackTime(), true);
}

// ---- Clock ----

void AvManager::OnPlaybackTimeChanged(long long time, bool seek)
{
    mClock.Tick(time, seek);
}

void AvManager::OnVideoFrameChanged(int workerId, std::shared_ptr<VideoFrame> current,
                                    std::shared_ptr<VideoFrame> previous, std::shared_ptr<VideoFrame> next)
{
    mClock.OnVideoFrameChanged(workerId, std::move(current), std::move(previous), std::move(next));
}

// Holds filling ahead on video decode tasks only, and new video tasks start held (DoTask) until
// ReleaseFillAhead.
void AvManager::HoldFillAhead()
{
    mFillAheadHeld = true;
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (record->task->type == AvWorkerTaskType::DecodeVideo)
        {
            record->task->channel->SetFillAheadHeld(true);
        }
    }
}

void AvManager::ReleaseFillAhead()
{
    // Nothing to release unless a hold was set.
    if (!mFillAheadHeld)
    {
        return;
    }
    mFillAheadHeld = false;
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (IsDecodeTask(record))
        {
            record->task->channel->SetFillAheadHeld(false);
        }
    }
}

// On a pause each decode task first gets the current time as a stopped clock, then the stopped
// state, so it decodes around where playback stopped. The decode bias follows the direction of
// play. The -1 duration differs from PlayCurrentFrameAudio, which passes one frame's length.
void AvManager::OnPlaybackStateChanged(bool playing, bool forward)
{
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (IsDecodeTask(record))
        {
            if (!playing)
            {
                record->task->channel->SetClock({PlaybackTime(), false});
            }
            record->task->channel->SetClockStopped(!playing);
        }
    }
    SetDecodeBias(playing ? (forward ? DecodeBias::PlayForward : DecodeBias::PlayBackward) : DecodeBias::None);
    UpdateCachePlans();
    emit PlaybackStateChanged(playing, forward);
    emit AudioOutputStateUpdated(playing, forward, -1, mPlaybackManager->PlaybackSpeed());
}

void AvManager::OnPlaybackSpeedChanged(float speed)
{
    emit PlaybackSpeedChanged(speed);
    emit AudioOutputStateUpdated(IsPlaying(), IsPlayForward(), -1, speed);
}

void AvManager::OnPlaybackRangeChanged(long long start, long long end)
{
    UpdateCachePlans();
    emit PlaybackRangeChanged(start, end);
}

void AvManager::OnPlaybackEndTimeChanged(long long time)
{
    emit PlaybackEndTimeChanged(time);
}

void AvManager::OnLoopStateChanged(LoopState state)
{
    UpdateCachePlans();
    emit LoopStateChanged(state);
}

// Turns the worker id into the output id it shows; a worker no longer active is ignored.
void AvManager::OnVideoDecodingAdvanced(int workerId)
{
    AvWorkerProperties const* record = mWorkers.FindActive(workerId);
    if (record && record->task->timeline)
    {
        emit VideoDecodingAdvanced(record->task->timeline->OutputId());
    }
}

void AvManager::LogExportMsg(QString const& message, ExportLoggingMsgType type, bool isError)
{
    emit ExportLogMsgReceived(message, type, isError);
}

// ---- Transport ----

void AvManager::SetDecodeBias(DecodeBias bias)
{
    if (bias == mDecodeBias)
    {
        return;
    }
    mDecodeBias = bias;
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (IsDecodeTask(record))
        {
            record->task->timeline->SetDecodeBias(bias);
        }
    }
    WakeDecodeTasks();
}

// True when every decode task of the timeline waits idle on its channel, and also when the
// timeline has no decode task.
bool AvManager::DecodingIdle(Timeline const* timeline) const
{
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (IsDecodeTask(record) && record->task->timeline == timeline && !record->task->channel->IdleWaiting())
        {
            return false;
        }
    }
    return true;
}

void AvManager::WakeDecodeTasks()
{
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (IsDecodeTask(record))
        {
            record->task->channel->Post();
        }
    }
}

// Builds one plan from the transport state and gives it to every decode timeline whose plan
// differs. Every decode task is woken afterwards anyway.
void AvManager::UpdateCachePlans()
{
    CachePlan const plan = CachePlan::For({mPlaybackManager->PlaybackTime(), mPlaybackManager->IsPlaying(),
                                           mPlaybackManager->IsPlayForward(), mPlaybackManager->ActiveLoopState(),
                                           mPlaybackManager->RangeStartTime(), mPlaybackManager->RangeEndTime(),
                                           mPlaybackManager->EndTime()});
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (!IsDecodeTask(record))
        {
            continue;
        }
        Timeline* timeline = record->task->timeline;
        if (timeline->CurrentCachePlan() != plan)
        {
            timeline->SetCachePlan(plan);
            // An idle loop looks again: the plan may want a fill in front.
            record->task->channel->Post();
        }
    }
    WakeDecodeTasks();
}

// The clock holds the picture on screen only when playback was actually running.
void AvManager::Pause(DecodeBias bias)
{
    bool const wasPlaying = IsPlaying();
    mPlaybackManager->Pause();
    if (wasPlaying)
    {
        mClock.StopOnShownPicture();
    }
    SetDecodeBias(bias);
}

// Example: with range [2 s, 5 s), a forward play from 5 s or from 1 s starts at 2 s. A backward
// play from 2 s or from 6 s starts at the range end.
void AvManager::EnterRangeToPlay(bool forward)
{
    // Left to the clock, its first tick would jump into the range as a wrap
    // does: the number would name the range while the picture from outside
    // stays, and a pause would go back out to that picture.
    long long const time = PlaybackTime();
    long long const start = mPlaybackManager->RangeStartTime();
    long long const end = mPlaybackManager->RangeEndTime();
    if (forward && (time < start || time >= end))
    {
        mClock.SeekByUser(start);
    }
    else if (!forward && (time > end || time <= start))
    {
        mClock.SeekByUser(end);
    }
}

// Stepped play applies only forward, and only when the range holds bookmarks. Otherwise play
// starts normally, entering the range first unless playback already runs.
void AvManager::Play(bool forward, bool stepped)
{
    if (!PrimaryTimelineHasClips())
    {
        return;
    }
    bool const steppedHolds = forward && stepped && InitializeSteppedPlayback(-1);
    if (!steppedHolds && !IsPlaying())
    {
        EnterRangeToPlay(forward);
    }
    mPlaybackManager->Play(forward, steppedHolds);
    SetDecodeBias(forward ? DecodeBias::PlayForward : DecodeBias::PlayBackward);
}

void AvManager::TogglePlayPause(bool stepped)
{
    if (IsPlaying())
    {
        Pause(DecodeBias::None);
        return;
    }
    Play(mPlaybackManager->IsPlayForward(), stepped);
}

// Puts playback on a bookmark inside the range, both ends included, with a range end below 0
// meaning the timeline's end frame. The target is the last bookmark at or before the reference
// frame (the current frame when time < 0), or the first bookmark if none comes before it. Example:
// bookmarks 10, 40 and 70 with reference 55 give 40, and with reference 5 give 10. False when the
// range holds no bookmark.
bool AvManager::InitializeSteppedPlayback(long long time)
{
    if (!mPrimaryTimeline)
    {
        return false;
    }
    int const rangeStart = mPrimaryTimeline->PlaybackRangeStartFrame();
    int rangeEnd = mPrimaryTimeline->PlaybackRangeEndFrame();
    if (rangeEnd < 0)
    {
        rangeEnd = mPrimaryTimeline->EndFrame();
    }
    QList<int> frames;
    for (FrameBookmark const* bookmark : mPrimaryTimeline->FrameBookmarkList())
    {
        int const frame = bookmark->timelineFrame;
        if (frame >= rangeStart && frame <= rangeEnd)
        {
            frames.append(frame);
        }
    }
    if (frames.isEmpty())
    {
        return false;
    }
    std::sort(frames.begin(), frames.end());
    int const reference = time < 0 ? mPrimaryTimeline->PlaybackFrame() : mPrimaryTimeline->FrameAtTime(time);
    int target = frames.constFirst();
    for (int frame : std::as_const(frames))
    {
        if (frame <= reference)
        {
            target = frame;
        }
    }
    mPlaybackManager->SetPlaybackTime(mPrimaryTimeline->TimeAtFrame(target, false), true);
    // The stepped range starts at the first bookmark in the range, whichever one playback lands
    // on.
    mPlaybackManager->StepSteppedPlaybackRangeStartTime(mPrimaryTimeline->TimeAtFrame(frames.constFirst(), false));
    return true;
}

void AvManager::SetPlaybackTime(long long time, bool playAudio, bool onlyWhenCached, bool ignoreStepped,
                                bool audioForward)
{
    // With onlyWhenCached, the seek is dropped when any decode task lacks its cache for that time.
    if (onlyWhenCached)
    {
        for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
        {
            if (!IsDecodeTask(record))
            {
                continue;
            }
            Timeline const* timeline = record->task->timeline;
            bool const cached = record->task->type == AvWorkerTaskType::DecodeAudio
                                    ? timeline->AudioCacheReadyAtTime(time)
                                    : timeline->VideoCacheReadyAtTime(time);
            if (!cached)
            {
                return;
            }
        }
    }
    // During stepped play a seek snaps to a bookmark; the clock seeks plainly when stepping is off
    // or ignored, or when no bookmark lies in the range.
    if (ignoreStepped || !IsPlaying() || !IsSteppedPlayback() || !InitializeSteppedPlayback(time))
    {
        mClock.SeekByUser(time);
    }
    if (playAudio)
    {
        PlayCurrentFrameAudio(audioForward);
    }
}

// Scrub audio plays only while paused with scrubbing on, for one frame's length at the current
// frame; a length of 0 or less plays nothing.
void AvManager::PlayCurrentFrameAudio(bool forward)
{
    if (!mPrimaryTimeline || !IsAudioScrubEnabled() || IsPlaying())
    {
        return;
    }
    auto const duration = static_cast<long long>(mPrimaryTimeline->FrameStepAtFrame(mPrimaryTimeline->PlaybackFrame()));
    if (duration > 0)
    {
        emit AudioOutputStateUpdated(true, forward, duration, PlaybackSpeed());
    }
}

void AvManager::SetPlaybackSpeed(float speed)
{
    mPlaybackManager->SetPlaybackSpeed(speed);
}

void AvManager::SetLoopState(LoopState state)
{
    mPlaybackManager->SetLoopState(state);
}

void AvManager::ToggleLoopState()
{
    mPlaybackManager->ToggleLoopState();
}

void AvManager::SetAutoPlayEnabled(bool enabled)
{
    mPlaybackManager->SetAutoPlayEnabled(enabled);
}

void AvManager::SetAudioScrubEnabled(bool enabled)
{
    mPlaybackManager->SetAudioScrubEnabled(enabled);
}

void AvManager::UpdateAudioOutputLevels()
{
    emit AudioOutputLevelsChanged(AudioOutputLevels::FromSettings());
}

void AvManager::UpdateVolume()
{
    UpdateAudioOutputLevels();
    emit AudioOutputStateUpdated(IsPlaying(), IsPlayForward(), -1, PlaybackSpeed());
}

void AvManager::ResetAudioOutputDevice()
{
    emit ResetAudioOutputDeviceRequested();
}

void AvManager::LogCacheStats()
{
    AvWorkerProperties const* audioOutput = AudioOutputWorker();
    QString text = QStringLiteral("\nPlayback Time: %1\nUpdates Paused: %2\nAudio Playback Ready: %3\n")
                       .arg(SecondsAndMicroseconds(PlaybackTime()))
                       .arg(mPlaybackManager->UpdatesPaused() ? 1 : 0)
                       .arg(audioOutput && audioOutput->audioPlaybackReady ? 1 : 0);
    for (AvWorkerProperties const* record : std::as_const(mWorkers.active))
    {
        if (IsDecodeTask(record) && record->task->type == AvWorkerTaskType::DecodeVideo)
        {
            text += record->task->timeline->CacheToString() + QLatin1Char('\n');
        }
    }
    Logger::GetInstance()->Output(text);
    emit LogAudioOutputInfoRequested();
}

// ---- Export ----

void AvManager::StartTimelineExport(ExportProperties* properties)
{
    if (!properties || !properties->timeline)
    {
        return;
    }
    // An export already failed or cancelled reports its end at once; the check further down then
    // does not report it a second time.
    bool const endedAlready = properties->failed || properties->cancelled;
    if (endedAlready)
    {
        emit ExportTasksEnded();
    }
    mCurrentExport = properties;
    // Both flags are up before either task starts: the side that completes
    // last makes the final file.
    bool const audio = !properties->noAudio;
    // A viewer capture starts no video export task; the audio task still runs unless noAudio is
    // set.
    bool const video = !properties->noVideo && !properties->viewerCapture;
    properties->audioExporting = audio;
    properties->videoExporting = video;
    if (audio)
    {
        Timeline* copy = properties->timeline->DuplicateForExport();
        // Only the audio copy is narrowed to start at startFrame.
        if (properties->startFrame >= 0)
        {
            copy->SetPlaybackRangeByFrame(properties->startFrame, copy->PlaybackRangeEndFrame());
        }
        DoTask(AvWorkerTaskType::ExportAudio, copy, properties);
    }
    if (video)
    {
        DoTask(AvWorkerTaskType::ExportVideo, properties->timeline->DuplicateForExport(), properties);
    }
    // When neither task started, no completion will come, so the request ends here.
    if (!IsExporting())
    {
        // Nothing to run: the request ends here.
        mCurrentExport = nullptr;
        if (!endedAlready)
        {
            emit ExportTasksEnded();
        }
    }
}

// ---- Queries ----

long long AvManager::PlaybackRangeStart() const
{
    return mPrimaryTimeline ? mPrimaryTimeline->PlaybackRangeStart() : 0;
}

long long AvManager::PlaybackRangeEnd() const
{
    return mPrimaryTimeline ? mPrimaryTimeline->PlaybackRangeEnd() : 0;
}

bool AvManager::PrimaryTimelineHasClips() const
{
    return mPrimaryTimeline && mPrimaryTimeline->ClipCount() > 0;
}

int AvManager::PrimaryTimelineOutputId() const
{
    return mPrimaryTimeline ? mPrimaryTimeline->OutputId() : -1;
}

Source* AvManager::PrimaryTimelineSourceAtCurrentTime() const
{
    return mPrimaryTimeline ? mPrimaryTimeline->SourceAtPlaybackTime(PlaybackTime()) : nullptr;
}

bool AvManager::IsAudioPlaybackReady() const
{
    AvWorkerProperties const* audioOutput = AudioOutputWorker();
    return audioOutput && audioOutput->audioPlaybackReady;
}

// For each video decode task: once the time lies past that timeline's end, there must be no frame
// (frameStartTime below 0). Otherwise the time must lie within [frameStartTime, frameEndTime].
// Example: a frame from 1.00 s to 1.04 s and a time of 1.05 s give false.
bool AvManager::AllVideoFramesReceivedForCurrentTime() const
{
    long long const time = PlaybackTime();
    for (AvWorkerProperties const* record : mWorkers.active)
    {
        if (!IsDecodeTask(record) || record->task->type != AvWorkerTaskType::DecodeVideo)
        {
            continue;
        }
        if (time > record->task->timeline->EndTime())
        {
            if (record->frameStartTime >= 0)
            {
                return false;
            }
        }
        else if (time < record->frameStartTime || time > record->frameEndTime)
        {
            return false;
        }
    }
    return true;
}

