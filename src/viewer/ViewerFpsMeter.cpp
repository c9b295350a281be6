/*
 * Measures the displayed video frame rate. IncrementVideoFrameFps is called once for each shown
 * frame. While playback runs, it counts frames, and once a window of more than one second has
 * passed it emits FpsChanged. The emitted value is the count over this instance's nanosecond
 * timer, averaged with the previous reading and capped at the timeline's nominal rate. Stopping
 * emits 0 with the flag set. The counters live in a function-local static shared by every
 * instance.
 */
#include "viewer/ViewerFpsMeter.h"

#include "media/engine/AvManager.h"
#include "model/Timeline.h"

#include <algorithm>

namespace
{

constexpr qint64 FPS_WINDOW_MS = 1000;

// The frame-rate counters are shared by every viewer widget (one exists).
struct FpsCounters
{
    long long frames = 0;
    double lastRaw = 0.0;
    QElapsedTimer window;
};

FpsCounters& Fps()
{
    static FpsCounters counters;
    return counters;
}

} // namespace

ViewerFpsMeter::ViewerFpsMeter(AvManager* avManager, QObject* parent)
    : QObject(parent)
    , avManager(avManager)
{
}

void ViewerFpsMeter::IncrementVideoFrameFps(Timeline* primary)
{
    FpsCounters& fps = Fps();
    // With no running timer or no primary timeline, the call only starts a fresh measurement, and
    // only while playing.
    if (!fpsTimer.isValid() || !primary)
    {
        if (avManager->IsPlaying())
        {
            fps.frames = 0;
            fps.lastRaw = 0.0;
            fps.window.restart();
            fpsTimer.restart();
        }
        return;
    }
    if (!avManager->IsPlaying())
    {
        fpsTimer.invalidate();
        Q_EMIT FpsChanged(0.0f, true);
        return;
    }
    ++fps.frames;
    if (fps.window.elapsed() <= FPS_WINDOW_MS)
    {
        return;
    }
    double const rate = primary->FrameRateAtFrame(primary->PlaybackFrame(), 0);
    double const ns = static_cast<double>(fpsTimer.nsecsElapsed());
    fpsTimer.restart();
    // Frames per second from the mean time per frame. For example, 30 frames in 1e9 ns gives 30.
    double const raw = 1e9 / (ns / static_cast<double>(fps.frames));
    // The previous reading is averaged in only when it was above 95% of the nominal rate. For
    // example, at rate 25 with last 24.5 and raw 23.5, the result is 24.0, and the emitted value
    // is min(25, 25.0) = 25.
    double const smoothed = fps.lastRaw > 0.0 && fps.lastRaw > 0.95 * rate ? (fps.lastRaw + raw) / 2.0 : raw;
    Q_EMIT FpsChanged(static_cast<float>(std::min(rate, smoothed + 1.0)), false);
    fps.lastRaw = raw;
    fps.frames = 0;
    fps.window.restart();
}

void ViewerFpsMeter::ResetFps()
{
    fpsTimer.invalidate();
    Q_EMIT FpsChanged(0.0f, true);
}
