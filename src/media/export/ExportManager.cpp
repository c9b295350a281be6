/*
 * Runs one stream of an export per call on the calling thread, feeding raw samples or pictures to
 * an ffmpeg process, then joining the results and moving them into place. Sound comes through a
 * DecodeManager whose ProcessAudioOutput signal calls WriteAudioData. Pictures are decoded on a
 * worker thread that pushes them through an ExportFrameHandoff, while ExportVideo writes them in
 * frame order, moving the timeline one frame ahead as each is written. Each stream, when it
 * completes, calls MarkStreamComplete under a mutex shared by every instance; it tells the side
 * that finished last to merge sound and pictures. Failure and cancel are flags in the shared
 * properties that each step checks through IsStopped; viewer captures take the
 * BeginExportSnapshots, WriteSnapshotFrame and EndExportSnapshots path instead of a timeline.
 */
#include "media/export/ExportManager.h"

#include "app/FileHelpers.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "app/ThreadHandOver.h"
#include "media/AvHelpers.h"
#include "media/engine/DecodeManager.h"
#include "media/export/ExportFrameHandoff.h"
#include "media/export/ExportFrameHandoff.h"
#include "media/export/ExportJournal.h"
#include "media/export/ExportOutputFiles.h"
#include "media/export/ExportProperties.h"
#include "media/export/ExportRecovery.h"
#include "media/export/ExportTargetLock.h"
#include "media/export/ExportWorker.h"
#include "media/export/FileIdentity.h"
#include "media/frames/VideoFrame.h"
#include "model/Timeline.h"
#include "model/VideoStreamInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <charconv>

namespace
{
// Each write asks the timeline for at most this much sound, turned into bytes in the output
// format.
long long const AUDIO_CHUNK_DURATION = 500000; // µs of audio per write
// Paired with two chunks in WriteAudioData: each second of sound written moves the playback time
// on by one second.
long long const TIME_ADVANCE = 1000000;        // µs of playback per second of audio written
// The grace StopExportWorker gives the decode thread before it warns and waits on without limit.
int const VIDEO_THREAD_WAIT_MS = 500;

// Shortest text that reads back as the same float ("25", "23.976", "0.5").
QString ShortestFloat(float value)
{
    char text[64];
    // With no format or precision, to_chars writes the shortest text that reads back as the same
    // float. The text is not null-terminated, so its length comes from ptr.
    std::to_chars_result const result = std::to_chars(text, text + sizeof(text), value);
    return QString::fromLatin1(text, static_cast<qsizetype>(result.ptr - text));
}

// An argument as a shell would need it, for the logged command line only:
// the process itself gets the arguments as a list.
QString QuotedForLog(QString const& argument)
{
    // Arguments made only of these characters are logged as they are; any other is single-quoted,
    // with an inner quote written as '\''. For example, it's becomes 'it'\''s'.
    static QRegularExpression const plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(argument).hasMatch())
    {
        return argument;
    }
    QString quoted = argument;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("'%1'").arg(quoted);
}

long long RawPictureSize(VideoFramePixelFormat format, int width, int height)
{
    switch (format)
    {
    case VideoFramePixelFormat::RGB24:
        return 3LL * width * height;
    case VideoFramePixelFormat::RGBA:
        return 4LL * width * height;
    case VideoFramePixelFormat::YUV420P:
        // Luma at full size plus two chroma planes at half size, rounded up: 5x3 gives 15 + 2*3*2
        // = 27 bytes.
        return static_cast<long long>(width) * height + 2LL * ((width + 1) / 2) * ((height + 1) / 2);
    }
    return 0;
}

// Guards the hand-over between the audio and the video side of an export:
// which one completes last and makes the final file.
QMutex streamEndMutex;

} // namespace

ExportManager::ExportManager(QObject* parent)
    : ExportManager(DecodeSettings::FromSettings(), parent)
{
}

ExportManager::ExportManager(DecodeSettings const& settings, QObject* parent)
    : QObject(parent)
    , mSettings(settings)
    , mProcess(*this)
{
}

ExportManager::~ExportManager()
{
    // A video export still running is stopped first, so its thread is joined and its worker
    // deleted before the process is killed.
    if (mVideoThread)
    {
        StopExportWorker();
    }
    // No ffmpeg outlives the export that started it.
    mProcess.Kill();
    // Null after a finished audio export, since ExportAudio clears it.
    delete mDecodeManager;
}

QString ExportManager::TempRootPath()
{
    QString const path = FileHelpers::GetUserTempDirPath();
    // An empty user temp path falls back to the system temp folder.
    return path.isEmpty() ? QDir::tempPath() : path;
}

// ---- Small helpers ----

QString ExportManager::FfmpegExecutablePath()
{
    return FfmpegExecutablePath(Settings::ffmpegExePath);
}

QString ExportManager::FfmpegExecutablePath(QString const& configured)
{
    // A configured path is used as it is; an empty one means a search of the PATH, which gives an
    // empty string when nothing is found.
    if (!configured.isEmpty())
    {
        return configured;
    }
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString ExportManager::ConcatListLine(QString const& path)
{
    // Inside single quotes nothing is special but the quote itself, which
    // is closed, escaped and opened again.
    QString escaped = path;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("file '%1'\n").arg(escaped);
}

int ExportManager::EvenSize(int size)
{
    // Rounds down to even with at least 2, since yuv420p halves both sides for chroma: 1081 gives
    // 1080, 1 and 0 give 2.
    return std::max(2, size - size % 2);
}

QString ExportManager::ImageFilePath(ExportProperties const* properties, int number)
{
    return ExportOutputFiles::ImageFilePath(properties, number);
}

int ExportManager::EncoderWidth() const
{
    return mEncoderWidth;
}

int ExportManager::EncoderHeight() const
{
    return mEncoderHeight;
}

QString ExportManager::H264Crf() const
{
    // Qualities 0 to 3 map to x264 CRF 18 to 26 (lower is better); any other value, or no
    // properties, gives 20.
    static int const crf[] = {18, 20, 23, 26};
    int const quality = mProperties ? mProperties->h264Quality : -1;
    return QString::number(quality >= 0 && quality < 4 ? crf[quality] : 20);
}

QString ExportManager::H264Preset() const
{
    // Indexes 0 to 5 pick a preset from slowest to fastest; anything else gives medium.
    static char const* const presets[] = {"veryslow", "slow", "medium", "fast", "veryfast", "ultrafast"};
    int const preset = mProperties ? mProperties->h264Preset : -1;
    return QString::fromLatin1(preset >= 0 && preset < 6 ? presets[preset] : "medium");
}

QString ExportManager::H264Profile()
{
    return QStringLiteral("high");
}

bool ExportManager::RestartVideoEncodingRequired(int width, int height, bool linear, VideoFramePixelFormat format,
                                                 bool bt709) const
{
    // The matrix flag counts only for YUV input, the only input whose colours the scaler is told.
    // Example: pictures going from 1920x1080 to 1280x720 end one segment and start the next.
    return !mEncoderRunning || width != mEncoderWidth || height != mEncoderHeight || linear != mEncoderLinear ||
           format != mEncoderPixelFormat || (format == VideoFramePixelFormat::YUV420P && bt709 != mEncoderBt709);
}

bool ExportManager::IsStopped() const
{
    // No properties counts as stopped, so code behind this check may use mProperties.
    return !mProperties || mProperties->failed || mProperties->cancelled;
}

void ExportManager::MarkFailed(QString const& message)
{
    // An empty message marks the failure without logging.
    if (!message.isEmpty())
    {
        LogGeneralMsg(message, true);
    }
    if (mProperties)
    {
        mProperties->failed = true;
    }
}

bool ExportManager::IsNonEmptyFile(QString const& path)
{
    QFileInfo const info(path);
    return info.isFile() && info.size() > 0;
}

bool ExportManager::MarkStreamComplete()
{
    // One mutex for all instances, since the sound and picture sides each run their own manager.
    // If pictures finish first, they clear videoExporting and see audioExporting still set, so
    // they get false; the sound side then gets true and merges.
    QMutexLocker lock(&streamEndMutex);
    if (mEncodingType == DecodeType::Audio)
    {
        mProperties->audioExporting = false;
        return !mProperties->videoExporting;
    }
    mProperties->videoExporting = false;
    return !mProperties->audioExporting;
}

void ExportManager::AddStageProgress()
{
    // The stage is the encoding of the export's streams: each complete
    // stream counts its share.
    float const share = mProperties->noAudio || mProperties->noVideo ? 100.0f : 50.0f;
    mProperties->stageProgress.fetch_add(share);
}

// ---- Logging ----

void ExportManager::LogGeneralMsg(QString const& message, bool isError)
{
    emit ExportLogMsgReceived(message, ExportLoggingMsgType::General, isError);
}

void ExportManager::LogAudioMsg(QString const& message, bool isError)
{
    emit ExportLogMsgReceived(message, ExportLoggingMsgType::Audio, isError);
}

void ExportManager::LogVideoMsg(QString const& message, bool isError)
{
    emit ExportLogMsgReceived(message, ExportLoggingMsgType::Video, isError);
}

void ExportManager::LogFfmpegCmd(QList<QString> const& args, bool general, bool video, bool audio)
{
    // The logged executable is found the same way as the one the process runs, from this export's
    // settings.
    QStringList parts {QuotedForLog(FfmpegExecutablePath(mSettings.ffmpegExePath))};
    for (QString const& argument : args)
    {
        parts << QuotedForLog(argument);
    }
    QString const text = parts.join(QLatin1Char(' '));
    if (general)
    {
        LogGeneralMsg(text, false);
    }
    if (video)
    {
        LogVideoMsg(text, false);
    }
    if (audio)
    {
        LogAudioMsg(text, false);
    }
}

// ---- Processes ----

bool ExportManager::StartEncoder(QList<QString> const& args, DecodeType type)
{
    bool const video = type == DecodeType::Video;
    // The command goes only to the pane of its own stream.
    LogFfmpegCmd(args, false, video, !video);
    if (!mProcess.Start(args))
    {
        MarkFailed(video ? QStringLiteral("Failed to open video file for write")
                         : QStringLiteral("Failed to open audio file for write"));
        return false;
    }
    // Set only once the process has started, so EndEncoder closes only a process that is running.
    mEncoderRunning = true;
    return true;
}

bool ExportManager::EndEncoder(DecodeType type)
{
    // False also when nothing was running; callers then check no output.
    if (!mEncoderRunning)
    {
        return false;
    }
    mEncoderRunning = false;
    // Closing the input ends the stream for ffmpeg, which then finishes its file and exits.
    mProcess.CloseInput();
    if (IsStopped())
    {
        // A stopped export does not wait for a file it will not use.
        mProcess.Kill();
        return false;
    }
    if (!mProcess.WaitForEnd())
    {
        // A cancel ends quietly; for video, the failure is also logged in the video pane.
        if (!mProperties->cancelled)
        {
            if (type == DecodeType::Video)
            {
                LogVideoMsg(QStringLiteral("Failed to close video write channel"), true);
                MarkFailed(QStringLiteral("Failed to close video write channel"));
            }
            else
            {
                MarkFailed(QStringLiteral("Failed to close audio write channel"));
            }
        }
        return false;
    }
    return true;
}

bool ExportManager::ExecuteCmdAndWait(QList<QString> const& args)
{
    // Kept so that RunFinalStep can tell a process that never started from one that failed.
    mProcessStarted = mProcess.Start(args);
    if (!mProcessStarted)
    {
        LogGeneralMsg(QStringLiteral("Timeout starting export process cmd"), true);
        return false;
    }
    // A stop that came during the wait counts as failure even when the process ended well.
    return mProcess.WaitForEnd() && !IsStopped();
}

bool ExportManager::RunFinalStep(QList<QString> const& args, QString const& output, QString const& failure,
                                 QString const& emptyOutput, QString const& startFailure)
{
    if (!ExecuteCmdAndWait(args))
    {
        if (!mProperties->cancelled)
        {
            if (!mProcessStarted && !startFailure.isEmpty())
            {
                LogGeneralMsg(startFailure, true);
            }
            MarkFailed(failure);
        }
        return false;
    }
    // A process that succeeded but wrote an empty or no file still fails the export.
    if (!IsNonEmptyFile(output))
    {
        MarkFailed(emptyOutput);
        return false;
    }
    mProperties->finalProgress = 100.0f;
    return true;
}

// ---- Stream set-up ----

void ExportManager::Initialize(DecodeType type, Timeline* timeline, ExportProperties* properties)
{
    mEncodingType = type;
    mTimeline = timeline;
    mProperties = properties;
    // The export keeps the timeline cache small; pictures ahead of the encoder wait in the
    // hand-off instead.
    timeline->SetCacheSize(Settings::MINIMUM_TIMELINE_CACHE_SIZE);
    if (properties->ignoreRange)
    {
        // A request that starts later (the audio of a stepped capture) keeps
        // its start: the sound must begin with the first captured picture.
        timeline->SetPlaybackRangeByFrame(std::max(0, properties->startFrame), timeline->EndFrame());
    }
    // Ranges are inclusive: the end time is the range's last microsecond.
    mRangeDuration = timeline->PlaybackRangeEnd() - timeline->PlaybackRangeStart() + 1;
    mRangeStartFrame = timeline->PlaybackRangeStartFrame();
    mRangeEndFrame = timeline->PlaybackRangeEndFrame();
    // A negative end frame means the range has no end of its own; the timeline's last frame is
    // used.
    if (mRangeEndFrame < 0)
    {
        mRangeEndFrame = timeline->EndFrame();
    }
    // Both streams start decoding at the range's first frame.
    mCurrentFrame = mRangeStartFrame;
    timeline->SetPlaybackFrame(mCurrentFrame);
    if (type == DecodeType::Video)
    {
        properties->intermediateFiles.clear();
        // The size text used in the image-sequence scale filter, as width:height.
        mScaleSize = QStringLiteral("%1:%2").arg(properties->width).arg(properties->height);
    }
}

// ---- Audio ----

void ExportManager::ExportAudio(Timeline* timeline, ExportProperties* properties)
{
    Initialize(DecodeType::Audio, timeline, properties);
    // Counted in whole samples, without rounding in floating point: a 2.002 s
    // range holds exactly 96096 samples at 48 kHz.
    AudioOutputFormat const& format = mSettings.audioFormat;
    mAudioTotalBytes = mRangeDuration * format.sampleRate / 1000000 * AvHelpers::AudioOutputFrameSize(format);
    // Counted down as writes go through; WriteAudioData stops the decoding when it reaches zero.
    mAudioRemainingBytes = mAudioTotalBytes;
    mAudioChunkSize = AvHelpers::AudioOutputSizeForDuration(AUDIO_CHUNK_DURATION, format);
    mBytesSinceTimeAdvance = 0;
    mAudioPositionSet = false;
    mEncoderRunning = false;
    // Without an audio path no decoder is made, but the completion steps below still run.
    if (properties->finalAudioPath.isEmpty())
    {
        MarkFailed(QStringLiteral("Failed to open audio file for write"));
    }
    if (!IsStopped())
    {
        mDecodeManager = new DecodeManager(mSettings, this);
        connect(mDecodeManager, &DecodeManager::ProcessAudioOutput, this, &ExportManager::WriteAudioData);
        // WriteAudioData runs on each ProcessAudioOutput and stops the decoding once every byte is
        // written, a write fails, the audio stalls or the export stops.
        mDecodeManager->StartDecoding(timeline, DecodeType::Audio, true);
        timeline->ClearAudioCache(true);
        // The loop has unwound: its decoders can go now.
        DecodeManager* finished = mDecodeManager;
        // Cleared before the delete, so WriteAudioData returns at once from here on.
        mDecodeManager = nullptr;
        delete finished;
    }
    // Runs on every path: a stopped export kills the encoder here, and a finished one waits for
    // its file.
    EndAudioEncoding();
    if (!IsStopped())
    {
        AddStageProgress();
    }
    // Called after a failure too, so that the other side's check finds this stream done.
    bool const last = MarkStreamComplete();
    if (properties->videoFromSnapshots)
    {
        // With video from viewer snapshots, the sound side always merges, whatever
        // MarkStreamComplete returned.
        MergeAudioVideo();
    }
    else if (properties->noVideo)
    {
        CreateWav();
    }
    else if (last)
    {
        MergeAudioVideo();
    }
}

void ExportManager::WriteAudioData()
{
    // The slot does nothing once the audio export's decoder has gone.
    if (!mDecodeManager)
    {
        return;
    }
    if (IsStopped())
    {
        mDecodeManager->StopDecoding();
        return;
    }
    if (!mEncoderRunning)
    {
        // The encoder starts at the first signal, and the buffer position is set again from the
        // cache once it is ready.
        mAudioPositionSet = false;
        if (!StartAudioEncoding() || IsStopped())
        {
            mDecodeManager->StopDecoding();
            return;
        }
        mAudioStalled.start();
    }
    // The stall clock starts with the encoder and restarts at each write; more than TIMEOUT_MS
    // without a write fails the export.
    if (mAudioStalled.elapsed() > ExportProcess::TIMEOUT_MS)
    {
        // The decoding gave nothing for too long: no export waits for ever.
        MarkFailed(QStringLiteral("Timeout waiting for audio at %1 us").arg(mTimeline->PlaybackTime()));
        mDecodeManager->StopDecoding();
        return;
    }
    if (!mAudioPositionSet)
    {
        // Until the cache is ready, each signal returns without writing, and a later one tries
        // again.
        if (!mTimeline->AudioCacheReady())
        {
            return;
        }
        mTimeline->ResetAudioBuffer(mAudioBuffer, -1, mSettings.audioFormat);
        mAudioPositionSet = true;
    }
    // Never more than remains, so the last write ends exactly at the byte total.
    long long const wanted = std::min(mAudioRemainingBytes, mAudioChunkSize);
    mTimeline->FillAudioBufferBySize(mAudioBuffer, static_cast<int>(wanted), true, mSettings.audioFormat);
    // Once the cache has reached the timeline end and gives nothing, silence fills the rest chunk
    // by chunk; without it, a range running past the last sound would stall until the timeout.
    if (mAudioBuffer.isEmpty() && wanted > 0 && mTimeline->AudioCacheEndTime() >= mTimeline->EndTime())
    {
        mAudioBuffer.fill('\0', static_cast<qsizetype>(wanted));
    }
    if (!mAudioBuffer.isEmpty())
    {
        qsizetype const written = mAudioBuffer.size();
        bool const ok =
            mProcess.Write(mAudioBuffer.constData(), written, QStringLiteral("Timeout writing audio stream"));
        mAudioBuffer.clear();
        if (!ok)
        {
            mDecodeManager->StopDecoding();
            return;
        }
        mAudioStalled.restart();
        // Example: of 1,000,000 bytes, 250,000 left shows 75 %.
        mAudioRemainingBytes -= written;
        mBytesSinceTimeAdvance += written;
        mProperties->audioProgress = mAudioTotalBytes > 0
                                         ? static_cast<float>(mAudioTotalBytes - mAudioRemainingBytes) /
                                               static_cast<float>(mAudioTotalBytes) * 100.0f
                                         : 100.0f;
        // Move the decode window on as the samples are taken.
        while (mAudioChunkSize > 0 && mBytesSinceTimeAdvance >= 2 * mAudioChunkSize)
        {
            // Every two 0.5 s chunks, one second of sound, moves playback one TIME_ADVANCE on;
            // after three chunks, one advance is made and one chunk carries over.
            mBytesSinceTimeAdvance -= 2 * mAudioChunkSize;
            mTimeline->SetPlaybackTime(mTimeline->PlaybackTime() + TIME_ADVANCE);
        }
    }
    // While bytes remain, the next signal writes on.
    if (mAudioRemainingBytes > 0 && !IsStopped())
    {
        return;
    }
    mDecodeManager->StopDecoding();
}

bool ExportManager::StartAudioEncoding()
{
    // The samples come as the engine makes them, in the task's format: the
    // one the byte counts of the export are taken in.
    AudioOutputFormat const& format = mSettings.audioFormat;
    // Raw samples come on standard input ("-") in the task's rate, channel count and layout, and
    // leave as 192 kbit/s AAC in finalAudioPath.
    QList<QString> const args = {QStringLiteral("-y"),
                                 QStringLiteral("-f"),
                                 AvHelpers::AudioOutputRawFormatName(),
                                 QStringLiteral("-ar"),
                                 QString::number(format.sampleRate),
                                 QStringLiteral("-ac"),
                                 QString::number(format.channelCount),
                                 QStringLiteral("-channel_layout"),
                                 AvHelpers::AudioOutputChannelLayoutName(format.channelCount),
                                 QStringLiteral("-i"),
                                 QStringLiteral("-"),
                                 QStringLiteral("-c:a"),
                                 QStringLiteral("aac"),
                                 QStringLiteral("-b:a"),
                                 QStringLiteral("192k"),
                                 mProperties->finalAudioPath};
    return StartEncoder(args, DecodeType::Audio);
}

void ExportManager::EndAudioEncoding()
{
    // A clean end that left no audio bytes is a failure.
    if (EndEncoder(DecodeType::Audio) && !IsNonEmptyFile(mProperties->finalAudioPath))
    {
        MarkFailed(QStringLiteral("ffmpeg wrote no audio: %1").arg(mProperties->finalAudioPath));
    }
}

void ExportManager::CreateWav()
{
    if (IsStopped())
    {
        return;
    }
    // The encoder pads its last block: the output keeps exactly the samples
    // taken from the timeline.
    long long const samples = mAudioTotalBytes / AvHelpers::AudioOutputFrameSize(mSettings.audioFormat);
    QList<QString> args = {QStringLiteral("-y"), QStringLiteral("-i"), mProperties->finalAudioPath};
    if (samples > 0)
    {
        args << QStringLiteral("-af") << QStringLiteral("atrim=end_sample=%1").arg(samples);
    }
    // Rendered in the temporary folder and only then moved over the output.
    QString const rendered = ExportOutputFiles::RenderedOutputPath(mProperties);
    args << rendered;
    LogFfmpegCmd(args, false, false, true);
    QString const failure = QStringLiteral("Failed to create .wav file");
    // One message for a failed run and an empty file; no separate message for a failure to start.
    if (RunFinalStep(args, rendered, failure, failure))
    {
        MoveToOutput(rendered, QStringLiteral("Failed to create .wav file"));
    }
}

// ---- Video ----

void ExportManager::ExportVideo(Timeline* timeline, ExportProperties* properties)
{
    Initialize(DecodeType::Video, timeline, properties);
    // -1 so that the first encoder run writes segment 0.
    mSegmentCounter = -1;
    mEncoderRunning = false;
    // An image sequence needs no movie path.
    if (!properties->imageSequence && properties->finalVideoPath.isEmpty())
    {
        MarkFailed(QStringLiteral("Failed to open video file for write"));
    }
    if (!IsStopped())
    {
        // Each lambda below holds its own reference, so the hand-off outlives mFrameHandoff's
        // reset for as long as the decode thread can still reach it.
        auto handoff = std::make_shared<ExportFrameHandoff>();
        mFrameHandoff = handoff;
        mVideoWorker = new ExportWorker(timeline, mSettings);
        mVideoThread = new QThread();
        // Queued across threads once the worker has moved, so decoding starts on the worker's
        // thread.
        connect(this, &ExportManager::VideoDecodingReadyWait, mVideoWorker, &ExportWorker::StartVideoDecoding);
        // Direct: the decode loop owns the worker's thread and takes its
        // commands from its channel, which any thread may post to.
        connect(this, &ExportManager::VideoExportEnded, mVideoWorker, &ExportWorker::EndDecoding,
                Qt::DirectConnection);
        // Runs on the decode thread: the frame goes straight into the hand-over,
        // where the decode loop waits while the encoder is behind.
        connect(
            mVideoWorker->DecodeManagerPtr(), &DecodeManager::VideoFrameChanged, mVideoWorker,
            [handoff](std::shared_ptr<VideoFrame> current, std::shared_ptr<VideoFrame>, std::shared_ptr<VideoFrame>) {
                handoff->Push(std::move(current));
            },
            Qt::DirectConnection);
        // Also on the decode thread: every step of the decoding, so that the
        // wait below tells a slow decode (a seek deep into a long GOP of 4K
        // pictures on a busy machine) from a stalled one.
        connect(
            mVideoWorker->DecodeManagerPtr(), &DecodeManager::VideoDecodingAdvanced, mVideoWorker,
            [handoff] { handoff->NoteDecodingAdvanced(); }, Qt::DirectConnection);
        // The last thing the decode thread does. Waiting for a QThread orders
        // nothing the thread sanitizer can see, so the end is handed over
        // explicitly to the thread that then deletes the worker.
        QThread* const thread = mVideoThread;
        connect(
            mVideoThread, &QThread::finished, mVideoThread,
            [handoff, thread] {
                // Runs on the decode thread through the direct connection: a take waiting for a
                // picture sees Ended once the thread is done.
                handoff->End();
                ThreadHandOver::Release(thread);
            },
            Qt::DirectConnection);
        // Moved before start, so the worker's slots run on the new thread from the first event.
        mVideoWorker->moveToThread(mVideoThread);
        mVideoThread->start(QThread::InheritPriority);

        // A failure or a cancel, from whichever thread, closes the hand-off,
        // which ends a wait for a picture at once.
        int const failedWake = properties->failed.AddWake([handoff] { handoff->Close(); });
        int const cancelledWake = properties->cancelled.AddWake([handoff] { handoff->Close(); });

        // Cleared by StopExportWorker, which ends the loop below.
        mVideoExportRunning = true;
        emit VideoDecodingReadyWait();
        // How long the decoding has not moved on: neither a picture handed
        // over nor a step towards one.
        QElapsedTimer idle;
        idle.start();
        // The count seen so far; a change in it means the decoder is busy, not stalled.
        long long advances = handoff->DecodingAdvances();
        // Read once for the whole export.
        int const frameWait = frameWaitMs.load();
        while (mVideoExportRunning)
        {
            long long const time = mTimeline->TimeAtFrame(mCurrentFrame, false);
            // Pictures handed over for frames already written from the cache
            // make room for the decode loop.
            handoff->DropEndingBefore(time);
            // A picture the decode loop already cached for the frame is
            // taken at once, without waiting for the loop to show it.
            std::shared_ptr<VideoFrame> frame = mTimeline->FindVideoFrame(time);
            if (frame && !IsStopped())
            {
                int const before = mCurrentFrame;
                WriteVideoFrame(std::move(frame));
                // If the picture was passed over, the frame did not move and the loop goes on to
                // wait below.
                if (mCurrentFrame != before || !mVideoExportRunning)
                {
                    idle.restart();
                    continue;
                }
            }
            // The wait ends at the idle limit: with a limit of 30,000 ms and 12,000 ms idle, it
            // waits 18,000 ms, and an elapsed limit gives 0.
            int const untilIdleTimeout = static_cast<int>(std::max<qint64>(0, frameWait - idle.elapsed()));
            ExportFrameHandoff::Result const result = handoff->Take(frame, untilIdleTimeout);
            if (result == ExportFrameHandoff::Result::Frame)
            {
                WriteVideoFrame(std::move(frame));
                // The idle clock restarts even when WriteVideoFrame passed the picture over: a
                // picture came.
                idle.restart();
            }
            else if (result == ExportFrameHandoff::Result::Ended)
            {
                // Writing the last frame stops the worker and ends the loop first, so an end seen
                // here means the decoding stopped short of the range.
                if (!IsStopped())
                {
                    MarkFailed(QStringLiteral("Video decoding ended at frame %1 of %2")
                                   .arg(mCurrentFrame)
                                   .arg(mRangeEndFrame));
                }
                StopExportWorker();
            }
            else if (result == ExportFrameHandoff::Result::Closed || IsStopped())
            {
                StopExportWorker();
            }
            else if (long long const now = handoff->DecodingAdvances(); now != advances)
            {
                advances = now;
                idle.restart();
            }
            else if (idle.elapsed() >= frameWait)
            {
                MarkFailed(QStringLiteral("Timeout waiting for video frame %1").arg(mCurrentFrame));
                StopExportWorker();
            }
        }
        // Removed before the hand-off is let go, so a later failure or cancel closes nothing of
        // this export.
        properties->failed.RemoveWake(failedWake);
        properties->cancelled.RemoveWake(cancelledWake);
        mFrameHandoff.reset();
    }
    // Ends the encoder on every path; after a stop it is killed rather than waited for.
    EndVideoEncoding();
    if (!properties->imageSequence && !IsStopped())
    {
        CreateFinalVideoFile();
    }
    if (!IsStopped())
    {
        AddStageProgress();
    }
    // Same hand-over as the sound side: the stream that ends last merges.
    bool const last = MarkStreamComplete();
    if (properties->imageSequence)
    {
        if (!IsStopped())
        {
            MoveImagesToOutput();
        }
    }
    else if (properties->noAudio)
    {
        MoveVideoFileToFinalOutput();
    }
    else if (last)
    {
        MergeAudioVideo();
    }
}

void ExportManager::WriteVideoFrame(std::shared_ptr<VideoFrame> frame)
{
    if (!mVideoExportRunning)
    {
        return;
    }
    if (!frame || IsStopped())
    {
        // A null picture is ignored without moving the frame; a stop ends the worker.
        if (IsStopped())
        {
            StopExportWorker();
        }
        return;
    }
    // Only the picture that covers the frame being written is taken; one
    // the decode loop showed for another time is passed over.
    long long const time = mTimeline->TimeAtFrame(mCurrentFrame, false);
    // Example: a picture from 10 to 50 µs does not cover a frame at 60 µs and is skipped.
    if (frame->adjustedStartTime > time || frame->adjustedEndTime < time)
    {
        return;
    }
    // The decode loop runs one frame ahead of the encoder.
    if (mCurrentFrame < mRangeEndFrame)
    {
        // The decoder starts on the next frame while this one is written; the last frame does not
        // move the timeline.
        mTimeline->SetPlaybackFrame(mCurrentFrame + 1);
        if (mVideoWorker)
        {
            mVideoWorker->DecodeManagerPtr()->Wake();
        }
    }

    int width = 1;
    int height = 1;
    bool linear = false;
    bool bt709 = false;
    float aspect = 1.0f;
    VideoFramePixelFormat format = VideoFramePixelFormat::RGB24;
    // An empty frame keeps the 1×1 RGB24 defaults.
    if (!frame->emptyFrame)
    {
        width = frame->width;
        height = frame->height;
        format = frame->pixelFormat;
        if (frame->streamInfo)
        {
            linear = frame->streamInfo->isLinear;
            bt709 = frame->streamInfo->isBt709;
            // A missing or non-positive sample aspect ratio gives 1.
            aspect = frame->streamInfo->sampleAspectRatio > 0.0f ? frame->streamInfo->sampleAspectRatio : 1.0f;
        }
    }
    if (mEncoderRunning && RestartVideoEncodingRequired(width, height, linear, format, bt709))
    {
        // A new size, format or colour setting ends the segment; a new one starts below under the
        // next counter.
        EndVideoEncoding();
    }
    if (!mEncoderRunning && !IsStopped())
    {
        mEncoderWidth = width;
        mEncoderHeight = height;
        mEncoderLinear = linear;
        mEncoderBt709 = bt709;
        mEncoderPixelFormat = format;
        switch (format)
        {
        case VideoFramePixelFormat::YUV420P:
            mEncoderPixelFormatName = QStringLiteral("yuv420p");
            mEncoderBytesPerPixel = 1;
            break;
        case VideoFramePixelFormat::RGBA:
            mEncoderPixelFormatName = QStringLiteral("rgba");
            mEncoderBytesPerPixel = 4;
            break;
        case VideoFramePixelFormat::RGB24:
            mEncoderPixelFormatName = QStringLiteral("rgb24");
            mEncoderBytesPerPixel = 3;
            break;
        }
        // Numbering type 2 counts from the timeline frame, others from the range start; the offset
        // is added. Range start 100, frame 100, offset 1: type 2 gives 101, others give 1. Set at
        // each encoder start.
        mFirstNumber = mCurrentFrame - (mProperties->imageNumberingType == 2 ? 0 : mRangeStartFrame) +
                       mProperties->imageNumberOffset;
        // A failed start marks the export failed, which the check below sees.
        StartVideoEncoding(linear, aspect);
    }
    if (!IsStopped())
    {
        bool written = false;
        if (frame->emptyFrame)
        {
            written = WriteBlackFrame();
        }
        else if (!frame->packedData || frame->byteSize != RawPictureSize(format, width, height))
        {
            MarkFailed(QStringLiteral("Video frame %1 holds no picture of %2x%3").arg(mCurrentFrame).arg(width).arg(height));
        }
        else
        {
            written = mProcess.Write(reinterpret_cast<char const*>(frame->packedData.get()), frame->byteSize,
                                     QStringLiteral("Timeout writing video stream"));
        }
        // Only images actually written are recorded for the move to the output.
        if (written && mProperties->imageSequence)
        {
            RecordRenderedImage();
        }
        int const span = mRangeEndFrame - mRangeStartFrame;
        // Frames 0 to 100 at frame 25 show 25 %; a single-frame range shows 100 %.
        mProperties->videoProgress = span > 0 ? static_cast<float>(mCurrentFrame - mRangeStartFrame) /
                                                    static_cast<float>(span) * 100.0f
                                              : 100.0f;
    }
    // The last frame of the range ends the export instead of advancing.
    if (mCurrentFrame < mRangeEndFrame && !IsStopped())
    {
        ++mCurrentFrame;
        return;
    }
    StopExportWorker();
}

bool ExportManager::WriteBlackFrame()
{
    // Zero bytes are already black for RGB; YUV black needs luma 16 and chroma 128, and RGBA needs
    // its alpha at 255.
    QByteArray black(static_cast<qsizetype>(RawPictureSize(mEncoderPixelFormat, mEncoderWidth, mEncoderHeight)),
                     '\0');
    if (mEncoderPixelFormat == VideoFramePixelFormat::YUV420P)
    {
        // Black in video range: luma 16, chroma at its middle.
        qsizetype const luma = static_cast<qsizetype>(mEncoderWidth) * mEncoderHeight;
        std::fill(black.begin(), black.begin() + luma, char(16));
        std::fill(black.begin() + luma, black.end(), char(128));
    }
    else if (mEncoderPixelFormat == VideoFramePixelFormat::RGBA)
    {
        for (qsizetype i = 3; i < black.size(); i += 4)
        {
            black[i] = char(255);
        }
    }
    return mProcess.Write(black.constData(), black.size(), QStringLiteral("Timeout writing video stream"));
}

void ExportManager::StopExportWorker()
{
    if (!mVideoThread)
    {
        // Sound and snapshot exports have no thread; only the flag is cleared.
        mVideoExportRunning = false;
        return;
    }
    if (mFrameHandoff)
    {
        // A decode thread waiting to hand a picture over goes on to its stop.
        mFrameHandoff->Close();
    }
    // Directly connected, so EndDecoding runs here and posts the stop to the decode loop.
    emit VideoExportEnded();
    // A thread is never destroyed while it runs: after the usual grace the
    // wait goes on, with a warning.
    if (!mVideoThread->wait(VIDEO_THREAD_WAIT_MS))
    {
        Logger::GetInstance()->Warning("Waiting for the video export decoding to end");
        mVideoThread->wait();
    }
    // Pairs with the Release in the finished handler, which ends the thread's access before the
    // worker and thread are deleted here.
    ThreadHandOver::Acquire(mVideoThread);
    delete mVideoWorker;
    mVideoWorker = nullptr;
    delete mVideoThread;
    mVideoThread = nullptr;
    mVideoExportRunning = false;
}

bool ExportManager::StartVideoEncoding(bool linear, float sampleAspectRatio)
{
    // A missing or non-positive frame rate gives 12.
    float const frameRate = mProperties->frameRate > 0.0f ? mProperties->frameRate : 12.0f;
    // Raw pictures come on standard input in the encoder's pixel format, size and rate.
    QList<QString> args = {QStringLiteral("-y"),
                           QStringLiteral("-f"),
                           QStringLiteral("rawvideo"),
                           QStringLiteral("-pix_fmt"),
                           mEncoderPixelFormatName,
                           QStringLiteral("-s"),
                           QStringLiteral("%1x%2").arg(mEncoderWidth).arg(mEncoderHeight),
                           QStringLiteral("-framerate"),
                           ShortestFloat(frameRate),
                           QStringLiteral("-i"),
                           QStringLiteral("-")};
    // Raw YUV carries no colour tags: the scaler is told the matrix and the
    // (limited) range the pictures were read by, or it would take BT.601
    // for every one of them.
    QString const sourceColours =
        mEncoderPixelFormat == VideoFramePixelFormat::YUV420P
            ? QStringLiteral(":in_color_matrix=%1:in_range=tv").arg(mEncoderBt709 ? "bt709" : "bt601")
            : QString();
    if (mProperties->imageSequence)
    {
        // Rendered in the temporary folder; moved to the output folder once
        // every picture is there.
        QString const pattern = ExportOutputFiles::RenderedImagePattern(mProperties);
        args << QStringLiteral("-start_number") << QString::number(mFirstNumber);
        if (mProperties->imageExtension == QLatin1String("jpg"))
        {
            // For JPEG, qscale 2 is near the top of ffmpeg's quality scale.
            args << QStringLiteral("-qscale:v") << QStringLiteral("2");
        }
        args << QStringLiteral("-vf") << QStringLiteral("scale=%1").arg(mScaleSize) + sourceColours << pattern;
        // Reset per run, so EndVideoEncoding checks only the images of this run.
        mImagesWritten = 0;
        mRunFiles.clear();
    }
    else
    {
        // Each encoder run writes its own numbered segment, listed for the join.
        ++mSegmentCounter;
        QString const segment = QStringLiteral("%1/%2_%3.m4v")
                                    .arg(mProperties->tempDirPath, mProperties->exportName,
                                         QString::number(mSegmentCounter));
        mProperties->intermediateFiles.append(segment);
        int const width = EvenSize(mProperties->width);
        int const height = EvenSize(mProperties->height);
        // The movie is written in the matrix a player (and this one) reads
        // a picture of its size by, whatever its clips were, and tagged so:
        // its segments are joined into one stream of one set of tags.
        QString const matrix = width >= 1280 ? QStringLiteral("bt709") : QStringLiteral("bt601");
        QString const target = QStringLiteral("scale=out_color_matrix=%1:out_range=tv,format=yuv420p").arg(matrix);
        // Fitted inside the target keeping its aspect ratio, then padded to the exact size,
        // centred.
        QString filter = QStringLiteral("scale=w=%1:h=%2:force_original_aspect_ratio=1").arg(width).arg(height);
        if (linear)
        {
            // Brightened in RGB, converted to YUV last.
            filter += QStringLiteral(
                ",lutrgb=r=gammaval(0.45454545):g=gammaval(0.45454545):b=gammaval(0.45454545),%1").arg(target);
        }
        else
        {
            // The source colours belong to this same scale filter, so the scaler reads the input's
            // matrix and writes the target's.
            filter += sourceColours + QStringLiteral(":out_color_matrix=%1:out_range=tv,format=yuv420p").arg(matrix);
        }
        filter += QStringLiteral(",pad=%1:%2:(ow-iw)*0.5:(oh-ih)*0.5").arg(width).arg(height);
        // The source sample aspect ratio is kept in the stream.
        filter += QStringLiteral(",setsar=%1").arg(ShortestFloat(sampleAspectRatio));
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p") << QStringLiteral("-colorspace")
             << (width >= 1280 ? QStringLiteral("bt709") : QStringLiteral("smpte170m")) << QStringLiteral("-color_range")
             << QStringLiteral("tv") << QStringLiteral("-crf") << H264Crf() << QStringLiteral("-preset:v")
             << H264Preset() << QStringLiteral("-profile:v") << H264Profile() << QStringLiteral("-vf") << filter
             << QStringLiteral("-an") << segment;
    }
    return StartEncoder(args, DecodeType::Video);
}

void ExportManager::EndVideoEncoding()
{
    if (!EndEncoder(DecodeType::Video))
    {
        return;
    }
    QList<QString> const written =
        mProperties->imageSequence ? mRunFiles : QList<QString> {mProperties->intermediateFiles.value(mSegmentCounter)};
    for (QString const& path : written)
    {
        if (!IsNonEmptyFile(path))
        {
            MarkFailed(QStringLiteral("ffmpeg wrote no video: %1").arg(path));
            return;
        }
    }
}

void ExportManager::CreateFinalVideoFile()
{
    if (IsStopped())
    {
        return;
    }
    QList<QString> files;
    // Walked backward and prepended, so the list keeps its order; a missing segment is skipped
    // with a warning.
    for (qsizetype i = mProperties->intermediateFiles.size() - 1; i >= 0; --i)
    {
        QString const& path = mProperties->intermediateFiles.at(i);
        if (QFileInfo::exists(path))
        {
            files.prepend(path);
        }
        else
        {
            LogGeneralMsg(QStringLiteral("[WARNING] Intermediate file not found... skipping"), false);
        }
    }
    if (files.size() == 1)
    {
        // A single segment becomes the movie by rename; any file already at the movie path is
        // removed first.
        QFile::remove(mProperties->finalVideoPath);
        if (!QFile::rename(files.first(), mProperties->finalVideoPath))
        {
            LogGeneralMsg(QStringLiteral("Failed to rename final video file"), true);
            MarkFailed(QStringLiteral("Failed to create final video file"));
        }
    }
    else if (files.size() > 1)
    {
        // The list keeps only the segments that exist, the ones joined.
        mProperties->intermediateFiles = files;
        ConcatenateIntermediateVideoFiles();
    }
    else
    {
        LogGeneralMsg(QStringLiteral("No intermediate video files found"), true);
        MarkFailed(QStringLiteral("Failed to create final video file"));
    }
}

void ExportManager::ConcatenateIntermediateVideoFiles()
{
    if (IsStopped())
    {
        return;
    }
    mProperties->concatListPath = QStringLiteral("%1/%2.txt").arg(mProperties->tempDirPath, mProperties->exportName);
    QFile list(mProperties->concatListPath);
    bool written = list.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (QString const& path : std::as_const(mProperties->intermediateFiles))
    {
        // After one failed write the rest are skipped, and the join below is not run.
        written = written && list.write(ConcatListLine(path).toUtf8()) >= 0;
    }
    list.close();
    mProperties->finalProgress = 20.0f;
    if (!written || !QFileInfo::exists(mProperties->concatListPath))
    {
        MarkFailed(QStringLiteral("Failed to concatenate intermediate video files"));
        return;
    }
    // The concat demuxer joins the segments by stream copy, without re-encoding; "-safe 0" lets it
    // take any path.
    QList<QString> const args = {QStringLiteral("-y"),   QStringLiteral("-f"),    QStringLiteral("concat"),
                                 QStringLiteral("-safe"), QStringLiteral("0"),     QStringLiteral("-i"),
                                 mProperties->concatListPath, QStringLiteral("-c"), QStringLiteral("copy"),
                                 mProperties->finalVideoPath};
    LogFfmpegCmd(args, false, true, false);
    QString const failure = QStringLiteral("Failed to concatenate intermediate video files");
    RunFinalStep(args, mProperties->finalVideoPath, failure, failure);
}

void ExportManager::MergeAudioVideo()
{
    if (IsStopped())
    {
        return;
    }
    QString missing;
    // Sound is checked first; only one missing file is logged.
    if (!QFileInfo::exists(mProperties->finalAudioPath))
    {
        missing = QStringLiteral("Audio file for merge not found");
    }
    else if (!QFileInfo::exists(mProperties->finalVideoPath))
    {
        missing = QStringLiteral("Video file for merge not found");
    }
    if (!missing.isEmpty())
    {
        LogGeneralMsg(missing, true);
        MarkFailed(QStringLiteral("Failed to merge audio and video streams"));
        return;
    }
    // Both streams are copied into a rendered file in the temporary folder, the last argument.
    QList<QString> const args = {QStringLiteral("-y"),
                                 QStringLiteral("-i"),
                                 mProperties->finalVideoPath,
                                 QStringLiteral("-i"),
                                 mProperties->finalAudioPath,
                                 QStringLiteral("-c"),
                                 QStringLiteral("copy"),
                                 ExportOutputFiles::RenderedOutputPath(mProperties)};
    LogFfmpegCmd(args, true, false, false);
    QString const rendered = args.constLast();
    if (RunFinalStep(args, rendered, QStringLiteral("Failed to merge audio and video streams"),
                     QStringLiteral("Failed to create final output (audio/video merge)"),
                     QStringLiteral("Failed to start merge audio/video process")))
    {
        MoveToOutput(rendered, QStringLiteral("Failed to create final output (audio/video merge)"));
    }
}

void ExportManager::MoveVideoFileToFinalOutput()
{
    if (IsStopped())
    {
        return;
    }
    // A movie without sound goes straight from the movie path to the output.
    if (MoveToOutput(mProperties->finalVideoPath, QStringLiteral("Failed to move video file to final output")))
    {
        mProperties->finalProgress = 100.0f;
    }
}

bool ExportManager::MoveToOutput(QString const& rendered, QString const& failure)
{
    // A movie or sound file replaces what was there only now that it is
    // complete, in one step.
    QString const& output = mProperties->outputFilePath;
    FileIdentity placed;
    QString reason;
    // The callback records the identity of the file being placed, kept with the output path for
    // later.
    if (!ExportOutputFiles::MoveIntoPlace(
            rendered, output, true, mProperties->exportName,
            [&placed](QString const& source) { placed = FileIdentity::Of(source); }, &reason))
    {
        LogGeneralMsg(QStringLiteral("Failed to move %1 to %2 (%3)").arg(rendered, output, reason), true);
        MarkFailed(QStringLiteral("%1 (%2)").arg(failure, reason));
        return false;
    }
    mProperties->outputFiles.append({output, placed});
    return true;
}

void ExportManager::MoveImagesToOutput()
{
    // Unless the user asked to replace them, a picture that appeared at the
    // output meanwhile stops the move: it is not ours to write over. One
    // that is replaced is first set aside, so that a failure or a cancel
    // can put it back.
    // Each step is written to the journal before it is taken, so that the
    // next start can undo what a killed export left half done.
    QString const keepDirPath = QStringLiteral("%1/%2_replaced").arg(mProperties->tempDirPath, mProperties->exportName);
    QString const& tag = mProperties->exportName;
    if (!mProperties->journal)
    {
        MarkFailed(QStringLiteral("Failed to write export journal: %1")
                       .arg(ExportJournal::PathFor(mProperties->tempDirPath, mProperties->exportName)));
        return;
    }
    ExportJournal& journal = *mProperties->journal;
    for (int const number : std::as_const(mRenderedNumbers))
    {
        QString const rendered = ExportOutputFiles::RenderedImagePath(mProperties, number);
        QString const output = ExportOutputFiles::ImageFilePath(mProperties, number);
        QFileInfo const existing(output);
        // Only with overwrite chosen; a symbolic link at the output is set aside too.
        if (mProperties->overwriteExisting && (existing.isFile() || existing.isSymLink()))
        {
            FileIdentity const identity = FileIdentity::Of(output);
            // The journal entry comes before the step, so a journal that cannot be written stops
            // the move before the step is taken.
            if (!journal.RecordSetAside(output, identity))
            {
                MarkFailed(QStringLiteral("Failed to set aside existing file: %1").arg(output));
                return;
            }
            QString const kept = ExportOutputFiles::SetAside(output, keepDirPath, tag);
            if (kept.isEmpty())
            {
                MarkFailed(QStringLiteral("Failed to set aside existing file: %1").arg(output));
                return;
            }
            // Kept so that a failure or cancel can put the file back.
            mProperties->replacedFiles.append({output, kept, identity});
        }
        FileIdentity placed;
        bool const journalled = journal.RecordMove(output);
        // The reason shown when the journal write failed; MoveIntoPlace replaces it with its own
        // otherwise.
        QString reason = QStringLiteral("the export journal could not be written");
        if (!journalled || !ExportOutputFiles::MoveIntoPlace(
                               rendered, output, false, tag,
                               [&](QString const& source) {
                                   placed = FileIdentity::Of(source);
                                   journal.RecordPlaced(output, placed);
                               },
                               &reason))
        {
            MarkFailed(QStringLiteral("Failed to move image file to output: %1 (%2)").arg(output, reason));
            return;
        }
        // Added after each move, so a failure midway leaves a list of exactly the files placed.
        mProperties->outputFiles.append({output, placed});
    }
    mProperties->finalProgress = 100.0f;
}

// ---- Viewer captures ----

void ExportManager::BeginExportSnapshots(ExportProperties* properties)
{
    mEncodingType = DecodeType::Video;
    mProperties = properties;
    // No timeline or worker: pictures come from WriteSnapshotFrame.
    mScaleSize = QStringLiteral("%1:%2").arg(properties->width).arg(properties->height);
    mEncoderRunning = false;
    mSegmentCounter = -1;
    properties->intermediateFiles.clear();
}

void ExportManager::WriteSnapshotFrame(QImage const& image, int frame)
{
    if (IsStopped())
    {
        return;
    }
    if (!mEncoderRunning)
    {
        // The first picture fixes the encoder; an encoder that ended has
        // marked the request failed, so this is the first picture.
        if (image.isNull())
        {
            // A null first picture starts nothing and is dropped.
            return;
        }
        mRangeStartFrame = frame;
        mEncoderWidth = image.width();
        mEncoderHeight = image.height();
        mEncoderPixelFormat = VideoFramePixelFormat::RGB24;
        mEncoderBytesPerPixel = 3;
        mEncoderPixelFormatName = QStringLiteral("rgb24");
        mEncoderLinear = false;
        mEncoderBt709 = false;
        // Numbering type 2 starts at the captured frame, others at 0; the offset is added.
        mFirstNumber = (mProperties->imageNumberingType == 2 ? frame : 0) + mProperties->imageNumberOffset;
        if (!StartVideoEncoding(false, 1.0f) || IsStopped())
        {
            return;
        }
    }
    // A picture of another size is fitted into the first one's, centred on
    // black: the encoder reads exactly that many bytes per picture.
    QImage picture;
    // A picture of another size is fitted in: a 1280x1024 picture in 1920x1080 is scaled to
    // 1350x1080 and drawn at x = 285.
    if (image.size() == QSize(mEncoderWidth, mEncoderHeight))
    {
        picture = image.convertToFormat(QImage::Format_RGB888);
    }
    else
    {
        picture = QImage(mEncoderWidth, mEncoderHeight, QImage::Format_RGB888);
        picture.fill(Qt::black);
        if (!image.isNull())
        {
            QImage const scaled =
                image.scaled(mEncoderWidth, mEncoderHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&picture);
            painter.drawImage((mEncoderWidth - scaled.width()) / 2, (mEncoderHeight - scaled.height()) / 2, scaled);
        }
    }
    // Copied row by row because QImage pads each scan line to 4 bytes: 1001 pixels are 3003 bytes
    // of picture in a 3004-byte line.
    qsizetype const rowBytes = static_cast<qsizetype>(mEncoderWidth) * 3;
    mSnapshotRow.resize(rowBytes * mEncoderHeight);
    for (int row = 0; row < mEncoderHeight; ++row)
    {
        std::copy_n(reinterpret_cast<char const*>(picture.constScanLine(row)), rowBytes,
                    mSnapshotRow.data() + row * rowBytes);
    }
    if (!mProcess.Write(mSnapshotRow.constData(), mSnapshotRow.size(), QStringLiteral("Timeout writing video stream")))
    {
        return;
    }
    // Only a written picture counts as an image, so the numbers stay in step with the files ffmpeg
    // writes.
    if (mProperties->imageSequence)
    {
        RecordRenderedImage();
    }
}

void ExportManager::RecordRenderedImage()
{
    int const number = mFirstNumber + mImagesWritten++;
    mRunFiles.append(ExportOutputFiles::RenderedImagePath(mProperties, number));
    mRenderedNumbers.append(number);
}

void ExportManager::EndExportSnapshots()
{
    if (!mProperties)
    {
        return;
    }
    // Nothing captured fails the export, unless it was already stopped.
    if (!mEncoderRunning && mSegmentCounter < 0 && mImagesWritten == 0 && !IsStopped())
    {
        MarkFailed(QStringLiteral("No frames were captured for export"));
    }
    EndVideoEncoding();
    if (!mProperties->imageSequence)
    {
        CreateFinalVideoFile();
    }
    if (!IsStopped())
    {
        AddStageProgress();
        if (mProperties->imageSequence)
        {
            MoveImagesToOutput();
        }
        else if (mProperties->noAudio)
        {
            MoveVideoFileToFinalOutput();
        }
    }
    if (IsStopped())
    {
        // A cancel also ends marked failed, so a stopped capture never counts as done.
        mProperties->failed = true;
    }
}
