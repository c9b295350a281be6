/*
 * Plays a frame range of a timeline in a loop at a set speed while parec records what the null
 * sink plays, then reports gaps in that sound, the rate of pictures handed out and an ffmpeg
 * decode rate for the same source. RunSoundBench keeps a fixed order: show the first frame, start
 * MonitorRecording, note how many frames it already holds, connect the counters, play, wait,
 * pause, let the sink drain, then stop the recording. The raw samples then go to FindGaps, which
 * reads them as interleaved 48 kHz stereo floats.
 */
#include "BenchSound.h"

#include "BenchPicture.h"
#include "BenchSession.h"
#include "FfmpegReference.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/engine/LoopState.h"
#include "media/frames/VideoFrame.h"
#include "model/Source.h"
#include "model/Timeline.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

int const SETTLE_TIMEOUT_MS = 60000;
// RATE and CHANNELS must match the --rate and --channels given to parec, since FindGaps turns
// frame counts into milliseconds with them.
int const RATE = 48000;
int const CHANNELS = 2;
// A sample frame is silent when every channel stays below this: a tone never
// does for long (a 440 Hz sine crosses zero in well under a millisecond).
float const SILENCE_LEVEL = 1e-4f;
// Silence shorter than this is not heard as a gap.
double const GAP_MINIMUM_MS = 5.0;

// What the null sink plays, from its monitor source.
class MonitorRecording
{
public:
    // Counts as started only once 4800 bytes have arrived: at 8 bytes per stereo float frame that
    // is 600 frames, 12.5 ms at 48 kHz, so the sink is known to be delivering.
    bool Start()
    {
        // Each chunk parec writes is appended to mData; the whole recording stays in memory until
        // Stop.
        QObject::connect(&mProcess, &QProcess::readyReadStandardOutput, &mProcess,
                         [this] { mData += mProcess.readAllStandardOutput(); });
        mProcess.start("parec", {"--device=nullsink.monitor", "--format=float32le", "--rate=48000",
                                 "--channels=2", "--raw", "--latency-msec=10"});
        return mProcess.waitForStarted(5000) &&
               BenchSession::WaitFor([this] { return mData.size() >= 4800; }, 5000);
    }

    // Bytes divided by 8, so a trailing partial frame is not counted.
    qsizetype Frames() const { return mData.size() / (CHANNELS * static_cast<qsizetype>(sizeof(float))); }

    // Ends parec, collects what it wrote last and copies only whole frames, each frame's channels
    // side by side.
    std::vector<float> Stop()
    {
        mProcess.terminate();
        mProcess.waitForFinished(5000);
        mData += mProcess.readAllStandardOutput();
        std::vector<float> samples(static_cast<size_t>(Frames()) * CHANNELS);
        std::memcpy(samples.data(), mData.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QProcess mProcess;
    QByteArray mData;
};

// Result of FindGaps; count, longestMs and atMs take only silences of at least GAP_MINIMUM_MS.
struct Gaps
{
    int count = 0;
    double longestMs = 0.0;
    double soundMs = 0.0; // from the first sound to the last
    QList<double> atMs;   // where the first few start, from the first sound
};

// Runs of silence between the first sound heard and the last, from frame
// `from` of the recording on.
Gaps FindGaps(std::vector<float> const& samples, qsizetype from)
{
    auto const frames = static_cast<qsizetype>(samples.size()) / CHANNELS;
    auto const silent = [&samples](qsizetype frame) {
        for (int channel = 0; channel < CHANNELS; ++channel)
        {
            if (std::fabs(samples[static_cast<size_t>(frame * CHANNELS + channel)]) >= SILENCE_LEVEL)
            {
                return false;
            }
        }
        return true;
    };
    // Leading and trailing silence are trimmed, so the start-up and the play-out after Pause are
    // not counted as gaps.
    qsizetype first = from;
    while (first < frames && silent(first))
    {
        ++first;
    }
    qsizetype last = frames - 1;
    while (last > first && silent(last))
    {
        --last;
    }
    Gaps gaps;
    gaps.soundMs = static_cast<double>(last - first) * 1000.0 / RATE;
    qsizetype run = 0;
    // Each silent run is measured when the next sounding frame ends it; since last is a sounding
    // frame whenever sound was found, no run is left open. Example: 480 silent frames make 10 ms
    // and count, while 200 frames make about 4.2 ms and are dropped.
    for (qsizetype frame = first; frame <= last; ++frame)
    {
        if (silent(frame))
        {
            ++run;
            continue;
        }
        double const ms = static_cast<double>(run) * 1000.0 / RATE;
        if (ms >= GAP_MINIMUM_MS)
        {
            ++gaps.count;
            gaps.longestMs = std::max(gaps.longestMs, ms);
            if (gaps.atMs.size() < 8)
            {
                // The start is taken from the first sound: a gap that begins at frame first +
                // 24000 is reported at 500 ms.
                gaps.atMs << static_cast<double>(frame - run - first) * 1000.0 / RATE;
            }
        }
        run = 0;
    }
    return gaps;
}

} // namespace

int RunSoundBench(BenchSession& session, Timeline* timeline, int first, int last, float speed, int seconds)
{
    // The range is clamped to the timeline; an empty or reversed result ends the bench with exit
    // code 1, as do the failures below.
    last = std::min(last, timeline->EndFrame());
    first = std::max(first, 0);
    if (first >= last)
    {
        std::fprintf(stderr, "tessarin_bench: the range %d-%d does not fit the %d frames\n", first, last,
                     timeline->FrameCount());
        return 1;
    }
    if (timeline->SourcePtr()->AudioStreamCount() < 1)
    {
        std::fprintf(stderr, "tessarin_bench: the file has no sound\n");
        return 1;
    }
    AvManager& av = session.Av();
    timeline->SetPlaybackRangeByFrame(first, last);
    session.Show(timeline, timeline->TimeAtFrame(first, false), true);
    if (!session.WaitShown(SETTLE_TIMEOUT_MS))
    {
        std::fprintf(stderr, "tessarin_bench: frame %d was not shown\n", first);
        return 1;
    }
    MonitorRecording recording;
    if (!recording.Start())
    {
        std::fprintf(stderr, "tessarin_bench: no recording of the null sink (start "
                             "tests/support/start_audio_server.sh first)\n");
        return 1;
    }
    // Frames recorded before Play are skipped by FindGaps.
    qsizetype const playFrom = recording.Frames();

    int handed = 0;
    int wraps = 0;
    long long previousTime = av.PlaybackTime();
    // Context object of the connections below: when it is destroyed at the end of the function Qt
    // removes them, so the lambdas no longer reach the locals they capture by reference.
    QObject guard;
    // Every new picture the engine delivers is shown (one that fell behind
    // the clock too: the newest stands in for those it passed).
    QObject::connect(&av, &AvManager::VideoFrameChanged, &guard,
                     [&handed, shown = std::shared_ptr<VideoFrame>()](int outputId, std::shared_ptr<VideoFrame> current,
                                                                     std::shared_ptr<VideoFrame>,
                                                                     std::shared_ptr<VideoFrame>) mutable {
                         // Only output 0 counts, and a repeated delivery of the same frame is not
                         // counted again; `shown` persists inside the mutable lambda between
                         // calls.
                         if (outputId == 0 && current && current != shown)
                         {
                             shown = current;
                             ++handed;
                         }
                     });
    QObject::connect(&av, &AvManager::PlaybackTimeChanged, &guard, [&](long long time) {
        // Each backward step of the playback time is counted as one wrap of the loop.
        wraps += time < previousTime ? 1 : 0;
        previousTime = time;
    });
    // The speed is kept within the limits from Settings, and the report prints this clamped value.
    float const clamped = std::clamp(speed, Settings::playbackSpeedMinimum, Settings::playbackSpeedMaximum);
    av.SetLoopState(LoopState::Loop);
    av.SetPlaybackSpeed(clamped);
    QElapsedTimer played;
    played.start();
    av.Play(true, false);
    // Waits out the whole span, as the predicate never holds.
    BenchSession::WaitFor([] { return false; }, seconds * 1000);
    // The time played is taken before Pause, so the 300 ms drain does not lower the picture rate.
    double const playedSeconds = static_cast<double>(played.nsecsElapsed()) / 1e9;
    av.Pause(DecodeBias::None);
    // What the sink still held plays out before the recording ends.
    BenchSession::WaitFor([] { return false; }, 300);
    Gaps const gaps = FindGaps(recording.Stop(), playFrom);
    std::shared_ptr<VideoFrame> const sample = session.Viewer().Shown();
    session.Close();

    Source const& source = *timeline->SourcePtr();
    // The pixel format of the last picture shown picks the format for the ffmpeg reference;
    // without one, yuv420p is used.
    QString const format = sample ? BenchPicture::FormatName(sample->pixelFormat) : QStringLiteral("yuv420p");
    FfmpegReference::DecodeRate const ffmpeg =
        FfmpegReference::MeasureDecodeRate(source, format, Settings::videoDecoderThreadCount);
    double const frameRate = timeline->FrameRateAtFrame(0, 0);
    std::printf("%s: %d frames at %.3f fps, range %d-%d looped at %.2fx for %.1f s, %d wraps\n",
                qPrintable(source.MediaName()), timeline->FrameCount(), frameRate, first, last, clamped,
                playedSeconds, wraps);
    std::printf("  ffmpeg decode     %8.1f fps  (%d frames in %.3f s; %s)\n", ffmpeg.FramesPerSecond(), ffmpeg.frames,
                ffmpeg.seconds, qPrintable(ffmpeg.command));
    // Rate of distinct pictures against what the clock asks for: 24 fps played at 2.00x wants
    // 48.0.
    std::printf("  pictures shown    %8.1f fps  (the clock wants %.1f)\n", handed / playedSeconds, frameRate * clamped);
    QStringList at;
    for (double ms : gaps.atMs)
    {
        at << QString::number(ms, 'f', 0);
    }
    // Start times are listed only when some gap was found, at most eight, rounded to whole
    // milliseconds.
    std::printf("  sound gaps        %d, longest %.1f ms  (over %.0f ms of sound; aim: none)%s\n", gaps.count,
                gaps.longestMs, gaps.soundMs, at.isEmpty() ? "" : qPrintable(", first at ms " + at.join(' ')));
    std::fflush(stdout);
    return 0;
}
