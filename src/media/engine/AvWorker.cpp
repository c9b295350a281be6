/*
 * Carries out one engine task per DoTask call on this worker's thread and reports back through
 * signals tagged with the worker's id. DoTask accepts a task only when the id matches, no task is
 * active and the task is non-null. Parse, decode and export tasks run inside DoTask, then clear
 * the active flag, clear the cache of the decoded type and emit TaskCompleted. An audio-output
 * task keeps its manager and stays active until EndTask, which then emits TaskCompleted. The audio
 * slots forward to that manager and do nothing while none exists.
 */
#include "media/engine/AvWorker.h"

#include "app/Logger.h"
#include "media/audio/AudioOutputManager.h"
#include "media/engine/DecodeManager.h"
#include "media/export/ExportManager.h"
#include "media/export/ExportProperties.h"
#include "media/frames/VideoFrame.h"
#include "media/input/AvParser.h"
#include "model/Source.h"
#include "model/Timeline.h"

AvWorker::AvWorker(int id, QObject* parent)
    : QObject(parent)
    , mId(id)
{
}

int AvWorker::Id() const
{
    return mId;
}

// A -1 id never matches here, so unlike EndTask a broadcast Seek reaches no worker.
bool AvWorker::IsOwnActiveTask(int id) const
{
    return id == mId && mTaskActive && mTask;
}

void AvWorker::DoTask(int id, AvWorkerTask* task)
{
    // A task arriving while another is active is dropped, not queued; an audio-output task keeps
    // the flag set until EndTask, so DoTask refuses everything until then.
    if (id != mId || mTaskActive || !task)
    {
        return;
    }
    mTask = task;
    mTaskActive = true;
    // The model's frame timing read on this thread follows the task's
    // image-sequence rate, not the main thread's setting.
    Source::HandedFrameRate const handedRate(task->settings.imageSequenceFrameRate);
    if (task->type == AvWorkerTaskType::AudioOutput)
    {
        // The audio output lives until the task is ended.
        InitializeAudioOutput();
        return;
    }
    // A task without a timeline skips the work but still completes and emits TaskCompleted below.
    if (task->timeline)
    {
        switch (task->type)
        {
        case AvWorkerTaskType::ParseSource:
            ParseSource();
            break;
        case AvWorkerTaskType::DecodeAudio:
        case AvWorkerTaskType::DecodeVideo:
            DecodeTimeline();
            break;
        case AvWorkerTaskType::ExportAudio:
        case AvWorkerTaskType::ExportVideo:
            ExportTimeline();
            break;
        // Never reached, since audio output returned above; listed so the switch covers every
        // type.
        case AvWorkerTaskType::AudioOutput:
            break;
        }
    }
    mTaskActive = false;
    // Non-immediate clearing, and only for decode tasks; parse and export leave the caches as they
    // are.
    ClearCache(false);
    emit TaskCompleted(mId);
}

void AvWorker::ParseSource()
{
    Source* source = mTask->timeline->SourcePtr();
    if (!source)
    {
        Logger::GetInstance()->Error("Parse source failed. Source timeline is invalid.");
        return;
    }
    AvParser parser(mTask->settings);
    parser.SetVideoTimesFromPackets(mTask->videoTimesFromPackets);
    parser.ParseMedia(source);
    // The restart check is moved onto the task, which outlives the local parser.
    mTask->restartCheck = parser.TakeRestartCheck();
}

void AvWorker::DecodeTimeline()
{
    mDecodeManager = new DecodeManager(mTask->settings, this);
    mDecodeManager->SetTaskChannel(mTask->channel);
    connect(mDecodeManager, &DecodeManager::DecodeTrackUpdated, this, [this] { emit DecodeTrackUpdated(mId); });
    if (mTask->type == AvWorkerTaskType::DecodeVideo)
    {
        connect(mDecodeManager, &DecodeManager::VideoFrameChanged, this, &AvWorker::OnVideoFrameChanged);
        connect(mDecodeManager, &DecodeManager::VideoDecodingAdvanced, this,
                [this] { emit VideoDecodingAdvanced(mId); });
        mDecodeManager->StartDecoding(mTask->timeline, DecodeType::Video, false);
        // Emitted once StartDecoding has returned, with all three frames null, under this worker's
        // id.
        emit VideoFrameChanged(mId, nullptr, nullptr, nullptr);
    }
    else
    {
        mDecodeManager->StartDecoding(mTask->timeline, DecodeType::Audio, false);
    }
    // The loop has unwound: nothing up the stack uses the manager any more.
    // Its shutdown may still let queued calls in, which must not reach it.
    DecodeManager* finished = mDecodeManager;
    mDecodeManager = nullptr;
    delete finished;
}

void AvWorker::ExportTimeline()
{
    ExportProperties* properties = mTask->exportProperties;
    if (!properties)
    {
        // Nothing is exported, yet DoTask still emits TaskCompleted for the task.
        return;
    }
    mExportManager = new ExportManager(mTask->settings, this);
    connect(mExportManager, &ExportManager::ExportLogMsgReceived, this, &AvWorker::ExportLogMsgReceived);
    Timeline* timeline = mTask->timeline;
    if (mTask->type == AvWorkerTaskType::ExportAudio)
    {
        // Only an audio export moves the range start, and only for a non-negative frame; the end
        // is kept. Example: start 120 with range end 500 gives the range 120 to 500.
        if (properties->startFrame >= 0)
        {
            timeline->SetPlaybackRangeByFrame(properties->startFrame, timeline->PlaybackRangeEndFrame());
        }
        mExportManager->ExportAudio(timeline, properties);
        // The exporting flag is cleared only after the export call has returned.
        properties->audioExporting = false;
    }
    else
    {
        mExportManager->ExportVideo(timeline, properties);
        properties->videoExporting = false;
    }
    ExportManager* finished = mExportManager;
    mExportManager = nullptr;
    delete finished;
}

void AvWorker::OnVideoFrameChanged(std::shared_ptr<VideoFrame> current, std::shared_ptr<VideoFrame> previous,
                                   std::shared_ptr<VideoFrame> next)
{
    // The frames are taken by value, so moving them into the re-emitted signal avoids extra
    // reference-count changes.
    emit VideoFrameChanged(mId, std::move(current), std::move(previous), std::move(next));
}

void AvWorker::EndTask(int id)
{
    // -1 addresses every worker. For any type but audio output this only clears the flag, and
    // TaskCompleted comes from DoTask instead.
    if ((id != -1 && id != mId) || !mTaskActive)
    {
        return;
    }
    mTaskActive = false;
    if (mTask && mTask->type == AvWorkerTaskType::AudioOutput)
    {
        ShutdownAudioOutput();
        emit TaskCompleted(mId);
    }
}

void AvWorker::Seek(int id)
{
    // A missing manager means no audio output is running, so there is nothing to reset.
    if (IsOwnActiveTask(id) && mAudioOutputManager)
    {
        mAudioOutputManager->ClearAndResetAudioData();
    }
}

void AvWorker::ClearCache(bool immediate)
{
    // Without a task or a timeline there is no cache to clear.
    if (!mTask || !mTask->timeline)
    {
        return;
    }
    if (mTask->type == AvWorkerTaskType::DecodeVideo)
    {
        mTask->timeline->ClearVideoCache(immediate);
    }
    else if (mTask->type == AvWorkerTaskType::DecodeAudio)
    {
        mTask->timeline->ClearAudioCache(immediate);
    }
}

void AvWorker::InitializeAudioOutput()
{
    // A second call keeps the existing manager and its levels.
    if (!mAudioOutputManager)
    {
        mAudioOutputManager = new AudioOutputManager(mTask->timeline, mTask->settings.audioFormat, this);
        mAudioOutputManager->SetLevels(mTask->audioLevels);
        if (mTask->audioTimeline)
        {
            mAudioOutputManager->SetTimelineHandover(mTask->audioTimeline);
        }
    }
}

void AvWorker::ShutdownAudioOutput()
{
    // Released at once, so that nothing of it reads a timeline after the
    // task has completed.
    delete mAudioOutputManager;
    mAudioOutputManager = nullptr;
}

void AvWorker::SetAudioPlaybackTimeline(Timeline* timeline)
{
    if (!mAudioOutputManager)
    {
        return;
    }
    // mAudioOutputManager exists only after DoTask has set mTask, so mTask is non-null here. With
    // a handed-over audio timeline, the timeline argument is ignored.
    if (mTask->audioTimeline)
    {
        mAudioOutputManager->TakeHandedOverTimeline();
    }
    else
    {
        mAudioOutputManager->SetTimeline(timeline);
    }
}

void AvWorker::UpdateAudioOutputState(bool playing, bool forward, long long duration, float speed)
{
    if (mAudioOutputManager)
    {
        mAudioOutputManager->UpdateAudioOutputState(playing, forward, duration, speed);
    }
}

void AvWorker::SetAudioOutputLevels(AudioOutputLevels levels)
{
    if (mAudioOutputManager)
    {
        mAudioOutputManager->SetLevels(levels);
    }
}

void AvWorker::SetAudioPlaybackReady(bool ready)
{
    if (mAudioOutputManager)
    {
        mAudioOutputManager->SetAudioPlaybackReady(ready);
    }
}

void AvWorker::ResetAudioOutputDevice()
{
    if (mAudioOutputManager)
    {
        mAudioOutputManager->ResetAudioOutputDevice(QString());
    }
}

void AvWorker::LogAudioOutputInfo()
{
    if (mAudioOutputManager)
    {
        mAudioOutputManager->LogInfo();
    }
}
