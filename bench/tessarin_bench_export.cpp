/*
 * Makes a synthetic H.264 clip with ffmpeg in a temporary folder and opens it as a timeline in the
 * session. It then exports that timeline through the engine and converts the same clip with ffmpeg
 * alone, and prints both times and the peak memory against a budget. The app's temp path is
 * pointed into the same folder, so whatever the export leaves there goes when the folder is
 * removed on return. Resident size is read just before the engine export and the peak just after
 * it, before the ffmpeg reference runs.
 */
#include "BenchExport.h"

#include "BenchMemory.h"
#include "BenchSession.h"
#include "ExportTiming.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/Timeline.h"

#include <QTemporaryDir>

#include <cstdio>

namespace
{

int const WIDTH = 1920;
int const HEIGHT = 1080;
int const FRAME_RATE = 25;
// Beside the export's cache, what the encoder's hand-over, the decoder and
// the libraries may take, at most.
long long const ROOM_BEYOND_CACHE_MB = 300;
// No export of the clip takes anywhere near this long.
int const EXPORT_TIMEOUT_MS = 3600000;

} // namespace

// Returns 0 when both runs succeed and 1 on any failure along the way.
int RunExportBench(BenchSession& session, int seconds)
{
    QTemporaryDir dir;
    if (!dir.isValid())
    {
        std::fprintf(stderr, "tessarin_bench: no temporary folder\n");
        return 1;
    }
    Settings::tempDirPath = dir.filePath("temp");
    QString const source = dir.filePath("h264_1080p.mp4");
    // For example, 10 s at 25 fps gives 250 frames, the count behind both fps figures.
    int const frames = seconds * FRAME_RATE;
    std::printf("export: making %d s of %dx%d H.264 (%d frames) in %s\n", seconds, WIDTH, HEIGHT, frames,
                qPrintable(dir.path()));
    std::fflush(stdout);
    // A keyframe every 50 frames is one every two seconds at 25 fps, with up to three B-frames
    // between references.
    if (!ExportTiming::RunFfmpeg({"-f", "lavfi", "-i", QString("testsrc2=s=%1x%2:r=%3:d=%4").arg(WIDTH).arg(HEIGHT).arg(FRAME_RATE).arg(seconds),
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "50",
                    source}))
    {
        return 1;
    }
    QString error;
    Timeline* timeline = session.AddSource(source, &error);
    if (!timeline)
    {
        std::fprintf(stderr, "tessarin_bench: %s\n", qPrintable(error));
        return 1;
    }
    // Printed only; the ratio below rests on the peak alone.
    long long const residentBefore = BenchMemory::ResidentKilobytes();
    double const ours = ExportTiming::EngineSeconds(session.Av(), timeline, dir.filePath("export.mp4"),
                                                    QSize(WIDTH, HEIGHT), EXPORT_TIMEOUT_MS);
    // A high-water mark for the whole process, so it includes what was already resident before the
    // export.
    long long const peak = BenchMemory::PeakKilobytes();
    // A time of zero or less stands for a failed run.
    if (ours <= 0.0)
    {
        return 1;
    }
    double const reference =
        ExportTiming::FfmpegSeconds(source, dir.filePath("reference.mp4"), QSize(WIDTH, HEIGHT));
    if (reference <= 0.0)
    {
        return 1;
    }
    // A cache minimum of N MB gives a budget of N + 300 MB; the printed ratio is peak MB over
    // this.
    long long const budgetMb = Settings::MINIMUM_TIMELINE_CACHE_SIZE + ROOM_BEYOND_CACHE_MB;
    // For example, 250 frames in 5.0 s is 50 fps; against ffmpeg's 2.5 s the time ratio is 2.00.
    std::printf("  export            %8.1f s  %6.1f fps   ffmpeg %8.1f s  %6.1f fps   time ratio to ffmpeg %.2f\n",
                ours, frames / ours, reference, frames / reference, ours / reference);
    std::printf("  peak memory       %8lld MB (VmHWM; %lld MB resident before the export)   against cache %d MB + "
                "%lld MB = %lld MB: ratio %.2f  (aim <= 1)\n",
                peak / 1024, residentBefore / 1024, Settings::MINIMUM_TIMELINE_CACHE_SIZE, ROOM_BEYOND_CACHE_MB,
                budgetMb, static_cast<double>(peak) / 1024.0 / static_cast<double>(budgetMb));
    std::fflush(stdout);
    return 0;
}
