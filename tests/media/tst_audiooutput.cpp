#include "AudioTestRig.h"
#include "support/TimingBounds.h"

#include "app/Settings.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/AudioOutputTimeline.h"
#include "media/AvHelpers.h"

#include <QAudio>
#include <QtTest>

using namespace AudioTestRig;

// Plays generated audio from a timeline's cache through the null sink of the
// test audio server and checks what its monitor captured. Timing bounds are
// wider in the sanitizer builds (TimingBounds); what is heard, its pitch and
// order, and how much the server holds are checked alike in every build.
class TestAudioOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void TonePlaysAtItsPitchAndLength_data();
    void TonePlaysAtItsPitchAndLength();
    void AudioFollowsTheClock_data();
    void AudioFollowsTheClock();
    void SoundAfterAPauseStartsWithThePicture();
    void BackwardPlayFollowsTheSetting_data();
    void BackwardPlayFollowsTheSetting();
    void VolumeAndMuteGains();
    void LevelsComeThroughTheCommands();
    void FrameScrubPlaysOneFrame();
    void TicksRestWhilePaused();
    void HandedOverTimelineMayBeDeletedAtOnce();
    void ResetAsTheSoundRunsOutLeavesTheOutputStopped();
    void OutputDeletedAsTheSoundRunsOutTakesNoLateNews();
    void OutputPlaysAndStops();
    void ProgramThatPlayedSoundEndsWithItsStatus();

private:
    // Plays the timeline from a time for a while at a speed, then pauses and
    // lets the sink run out. tick, when given, runs about every 10 ms. A play
    // during which the machine starved the process is played again, a few
    // times at most; mWorstStall keeps the last play's stall (ms).
    Samples Play(Timeline* timeline, long long from, double speed, bool forward, int wallMs,
                 std::function<void(ManagerThread&)> const& tick = {}, double* clockStart = nullptr,
                 CaptureTimes* times = nullptr);
    Samples PlayOnce(Timeline* timeline, long long from, double speed, bool forward, int wallMs,
                     std::function<void(ManagerThread&)> const& tick, double* clockStart, CaptureTimes* times);
    // The sound of the last take had a gap the machine made: the audio
    // thread wrote late or the server ran out, or the clock itself stalled.
    bool Starved() const;
    // Runs a take, again while the machine starved it, three times at most;
    // false when a take could not capture.
    bool TakeUntilNotStarved(std::function<bool()> const& take);
    // Adds what the rig's manager counted of late writes and underruns, and
    // how long the server waited for a processor.
    void NoteStarvation(ManagerThread& rig, ServerWaitProbe const& server);

    double mWorstStall = 0.0;
    // Of the last take: the manager's late writes, and the underruns the
    // server reported while it played.
    int mLateWrites = 0;
    int mUnderruns = 0;
    double mServerWaitShare = 0.0;
};

// The checks of a play that the machine starved each time would measure the
// machine: they are skipped, saying so.
#define SKIP_IF_STARVED()                                                                                         \
    do                                                                                                            \
    {                                                                                                             \
        if (Starved())                                                                                            \
        {                                                                                                         \
            QSKIP(qPrintable(QStringLiteral("the machine starved the sound in every try: %1 late writes, "      \
                                            "%2 underruns, the server waiting %3 % of the time, "                 \
                                            "the clock stalled up to %4 ms")                                      \
                                 .arg(mLateWrites)                                                                \
                                 .arg(mUnderruns)                                                                 \
                                 .arg(mServerWaitShare * 100.0, 0, 'f', 0)                                        \
                                 .arg(mWorstStall, 0, 'f', 0)));                                                  \
        }                                                                                                         \
    } while (false)

bool TestAudioOutput::Starved() const
{
    return mLateWrites > 0 || mUnderruns > 0 || mServerWaitShare > STARVED_WAIT_SHARE || mWorstStall > STARVED_MS;
}

void TestAudioOutput::NoteStarvation(ManagerThread& rig, ServerWaitProbe const& server)
{
    AudioOutputManager* manager = rig.Manager();
    rig.Run([&] {
        mLateWrites += manager->LateWriteCount();
        mUnderruns += manager->UnderrunsWhilePlayingCount();
    });
    mServerWaitShare = std::max(mServerWaitShare, server.WaitShare());
}

void TestAudioOutput::init()
{
    mWorstStall = 0.0;
    mLateWrites = 0;
    mUnderruns = 0;
    mServerWaitShare = 0.0;
    Settings::volume = 100;
    Settings::muted = false;
    Settings::audioOnBackwardsPlayback = false;
}

bool TestAudioOutput::TakeUntilNotStarved(std::function<bool()> const& take)
{
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        mWorstStall = 0.0;
        mLateWrites = 0;
        mUnderruns = 0;
        mServerWaitShare = 0.0;
        if (!take())
        {
            return false;
        }
        qInfo("try %d: %d late writes, %d underruns, the server waiting %.0f %% of the time, the clock stalled up "
              "to %.0f ms",
              attempt, mLateWrites, mUnderruns, mServerWaitShare * 100.0, mWorstStall);
        if (!Starved())
        {
            break;
        }
    }
    return true;
}

Samples TestAudioOutput::Play(Timeline* timeline, long long from, double speed, bool forward, int wallMs,
                              std::function<void(ManagerThread&)> const& tick, double* clockStart,
                              CaptureTimes* times)
{
    Samples captured;
    TakeUntilNotStarved([&] {
        captured = PlayOnce(timeline, from, speed, forward, wallMs, tick, clockStart, times);
        return true;
    });
    return captured;
}

Samples TestAudioOutput::PlayOnce(Timeline* timeline, long long from, double speed, bool forward, int wallMs,
                                  std::function<void(ManagerThread&)> const& tick, double* clockStart,
                                  CaptureTimes* times)
{
    ManagerThread rig;
    Capture capture;
    if (!capture.Start())
    {
        return {};
    }
    ServerWaitProbe const server;
    timeline->SetPlaybackTime(from);
    AudioOutputManager* manager = rig.Manager();
    rig.Run([=] {
        manager->SetTimeline(timeline);
        manager->SetAudioPlaybackReady(true);
        manager->UpdateAudioOutputState(true, forward, -1, static_cast<float>(speed));
    });
    double const started = RunClock(
        timeline, speed, forward, wallMs,
        [&rig, &tick] {
            if (tick)
            {
                tick(rig);
            }
        },
        &mWorstStall);
    rig.Run([=] { manager->UpdateAudioOutputState(false, forward, -1, static_cast<float>(speed)); });
    // What is still queued in the sink plays out in real time before the
    // capture ends: a fixed time by design.
    QTest::qWait(200);
    if (clockStart)
    {
        *clockStart = started;
    }
    Samples captured = capture.Stop();
    NoteStarvation(rig, server);
    if (times)
    {
        *times = capture.Times();
    }
    return captured;
}

void TestAudioOutput::TonePlaysAtItsPitchAndLength_data()
{
    QTest::addColumn<double>("speed");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("0.5x") << 0.5;
    QTest::newRow("2x") << 2.0;
}

void TestAudioOutput::TonePlaysAtItsPitchAndLength()
{
    QFETCH(double, speed);
    // 0.6 s of 440 Hz from 0.4 s, silence around it.
    Samples audio(static_cast<size_t>(FrameAt(2.0) * CHANNELS), 0.0f);
    AddTone(audio, 440.0, 0.3, FrameAt(0.4), FrameAt(0.6));
    auto timeline = MakeTimeline(audio);

    Samples const captured =
        Play(timeline.get(), 200000, speed, true, static_cast<int>((0.8 / speed + 0.3) * 1000.0));
    QVERIFY2(!captured.empty(), "no capture: is the test audio server running?");
    SKIP_IF_STARVED();
    Span const tone = Loud(captured, 0, 0, -1, 0.1f);
    double const length = static_cast<double>(tone.Length()) / RATE;
    QVERIFY2(std::fabs(length - 0.6 / speed) < TimingBounds::Bound(0.025), qPrintable(QString::number(length)));
    long long const middle = tone.first + tone.Length() / 5;
    for (int channel = 0; channel < CHANNELS; ++channel)
    {
        double const pitch = Frequency(captured, channel, middle, tone.Length() * 3 / 5);
        QVERIFY2(std::fabs(pitch - 440.0) < 3.0, qPrintable(QString::number(pitch)));
    }
}

void TestAudioOutput::AudioFollowsTheClock_data()
{
    QTest::addColumn<double>("speed");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("0.5x") << 0.5;
    QTest::newRow("2x") << 2.0;
}

void TestAudioOutput::AudioFollowsTheClock()
{
    QFETCH(double, speed);
    // A long run, e.g. 60 s, is asked for with TESSARIN_AUDIO_SYNC_SECONDS.
    double const seconds = qEnvironmentVariableIsSet("TESSARIN_AUDIO_SYNC_SECONDS")
                               ? qEnvironmentVariable("TESSARIN_AUDIO_SYNC_SECONDS").toDouble()
                               : 4.0;
    // A 10 ms click every half second of timeline time.
    double const audioSeconds = seconds * speed + 1.0;
    Samples audio(static_cast<size_t>(FrameAt(audioSeconds) * CHANNELS), 0.0f);
    for (double at = 0.5; at < audioSeconds; at += 0.5)
    {
        AddTone(audio, 2000.0, 0.5, FrameAt(at), FrameAt(0.01));
    }
    auto timeline = MakeTimeline(audio);

    long long largestPending = 0;
    double clockStart = 0.0;
    CaptureTimes times;
    int ticks = 0;
    long long const from = 250000; // between two clicks
    Samples const captured = Play(
        timeline.get(), from, speed, true, static_cast<int>(seconds * 1000.0),
        [&largestPending, &ticks](ManagerThread& rig) {
            if (++ticks % 10 == 0)
            {
                largestPending = std::max(largestPending, rig.Info(QStringLiteral("Cache Buffer Size")).toLongLong());
            }
        },
        &clockStart, &times);
    QVERIFY2(!captured.empty(), "no capture: is the test audio server running?");

    // Audio taken for the sink is only what the sink takes: a few ticks' worth.
    QVERIFY2(largestPending >= 0 && largestPending < 30000, qPrintable(QString::number(largestPending)));
    SKIP_IF_STARVED();

    // Each click is heard when the clock passes it, give or take one frame
    // (24 fps) over the whole run.
    std::vector<Span> const clicks = Bursts(captured, 0, FrameAt(0.1), 0.1f);
    int const expected = static_cast<int>(seconds * speed / 0.5);
    QVERIFY2(static_cast<int>(clicks.size()) >= expected - 1, qPrintable(QString::number(clicks.size())));
    std::vector<double> lags;
    for (Span const& click : clicks)
    {
        double const heard = times.PlayedAt(click.first);
        // The click nearest to what was heard: timeline time 0.5 k.
        double const timelineTime = from / 1e6 + (heard - clockStart) * speed;
        double const clickTime = std::round(timelineTime / 0.5) * 0.5;
        lags.push_back(heard - (clockStart + (clickTime - from / 1e6) / speed));
    }
    std::sort(lags.begin(), lags.end());
    qInfo("%zu clicks heard %.1f to %.1f ms after the clock", lags.size(), lags.front() * 1000.0,
          lags.back() * 1000.0);
    // One click, the farthest from the others, may be off: a moment the
    // machine kept the audio thread or the server from running, after which
    // the audio finds the clock again. An offset or a drift of the player's
    // own shows in every click after it.
    if (lags.size() >= 5)
    {
        double const median = lags[lags.size() / 2];
        lags.erase(median - lags.front() > lags.back() - median ? lags.begin() : lags.end() - 1);
    }
    double const earliest = lags.front();
    double const latest = lags.back();
    double const frame = TimingBounds::Bound(1.0 / 24.0);
    QVERIFY2(latest - earliest < frame, "audio drifted from the clock");
    QVERIFY2(earliest > -frame && latest < frame, "audio is out of step with the clock");
}

void TestAudioOutput::SoundAfterAPauseStartsWithThePicture()
{
    // A 10 ms click every half second of timeline time.
    Samples audio(static_cast<size_t>(FrameAt(6.0) * CHANNELS), 0.0f);
    for (double at = 0.5; at < 6.0; at += 0.5)
    {
        AddTone(audio, 2000.0, 0.5, FrameAt(at), FrameAt(0.01));
    }
    auto timeline = MakeTimeline(audio);
    Timeline* played = timeline.get();

    // One take: a play, a pause, a play. Taken again, a few times at most,
    // while the machine starved the process.
    struct Take
    {
        std::pair<double, long long> first;
        std::pair<double, long long> second;
        CaptureTimes times;
        Samples captured;
        long long mostHeld = 0;
    };
    auto const takeOnce = [this, played](Take& take) {
        played->SetPlaybackTime(250000);
        ManagerThread rig;
        Capture capture;
        if (!capture.Start())
        {
            return false;
        }
        ServerWaitProbe const server;
        AudioOutputManager* manager = rig.Manager();
        rig.Run([=] {
            manager->SetTimeline(played);
            manager->SetAudioPlaybackReady(true);
        });
        auto const sampleServer = [&take] { take.mostHeld = std::max(take.mostHeld, ServerHeldSound()); };
        auto const play = [&](int wallMs) {
            long long const from = played->PlaybackTime();
            rig.Run([=] { manager->UpdateAudioOutputState(true, true, -1, 1.0f); });
            int ticks = 0;
            double const started = RunClock(
                played, 1.0, true, wallMs,
                [&] {
                    if (++ticks % 20 == 0)
                    {
                        sampleServer();
                    }
                },
                &mWorstStall);
            rig.Run([=] { manager->UpdateAudioOutputState(false, true, -1, 1.0f); });
            return std::make_pair(started, from);
        };

        take.first = play(1000);
        // The pause itself is what is tested: it lasts a fixed time by design,
        // while the server's hold is read now and then.
        QElapsedTimer paused;
        paused.start();
        while (paused.elapsed() < 3000)
        {
            sampleServer();
            QTest::qWait(200);
        }
        take.second = play(1500);
        QTest::qWait(200); // the sink plays out what it still holds, in real time
        take.times = capture.Times();
        take.captured = capture.Stop();
        NoteStarvation(rig, server);
        return true;
    };
    Take take;
    QVERIFY2(TakeUntilNotStarved([&] {
                 take = Take();
                 return takeOnce(take);
             }),
             "no capture: is the test audio server running?");
    auto const& [first, second, times, captured, mostHeld] = take;

    // Each click is heard when the clock passes it, on the first play and
    // after the pause alike.
    std::vector<Span> const clicks = Bursts(captured, 0, FrameAt(0.1), 0.1f);
    int heardFirst = 0;
    int heardSecond = 0;
    double worst = 0.0;
    for (Span const& click : clicks)
    {
        double const heard = times.PlayedAt(click.first);
        bool const afterPause = heard > second.first - 0.5;
        auto const [started, from] = afterPause ? second : first;
        double const timelineTime = from / 1e6 + (heard - started);
        double const clickTime = std::round(timelineTime / 0.5) * 0.5;
        double const lag = heard - (started + (clickTime - from / 1e6));
        qInfo("click at %.1f s heard %.1f ms after the clock%s", clickTime, lag * 1000.0,
              afterPause ? " (after the pause)" : "");
        worst = std::max(worst, std::fabs(lag));
        ++(afterPause ? heardSecond : heardFirst);
    }
    qInfo("most sound held by the server: %.1f ms", static_cast<double>(mostHeld) / 1000.0);
    SKIP_IF_STARVED();
    QVERIFY2(mostHeld > 0, "the player's stream was not found on the server");
    QVERIFY2(mostHeld <= 200000, "the server holds more than 0.2 s of sound");
    QVERIFY2(worst < TimingBounds::Bound(0.04), "sound is out of step with the picture");
    // A sanitizer build starves the audio thread enough to drop a click now
    // and then: there the clicks must be heard on both sides of the pause.
    if (TimingBounds::SANITIZED)
    {
        QVERIFY2(heardFirst >= 1 && heardFirst <= 2 && heardSecond >= 1 && heardSecond <= 3,
                 qPrintable(QStringLiteral("%1 and %2 clicks heard").arg(heardFirst).arg(heardSecond)));
        return;
    }
    QCOMPARE(heardFirst, 2);
    QCOMPARE(heardSecond, 3);
}

void TestAudioOutput::BackwardPlayFollowsTheSetting_data()
{
    QTest::addColumn<bool>("audible");
    QTest::newRow("silent") << false;
    QTest::newRow("reversed") << true;
}

void TestAudioOutput::BackwardPlayFollowsTheSetting()
{
    QFETCH(bool, audible);
    Settings::audioOnBackwardsPlayback = audible;
    // 440 Hz in [0.5, 1.0) s, then 880 Hz in [1.0, 1.5) s.
    Samples audio(static_cast<size_t>(FrameAt(2.0) * CHANNELS), 0.0f);
    AddTone(audio, 440.0, 0.3, FrameAt(0.5), FrameAt(0.5));
    AddTone(audio, 880.0, 0.3, FrameAt(1.0), FrameAt(0.5));
    auto timeline = MakeTimeline(audio);

    Samples const captured = Play(timeline.get(), 1700000, 1.0, false, 1500);
    QVERIFY2(!captured.empty(), "no capture: is the test audio server running?");
    if (!audible)
    {
        QCOMPARE(Peak(captured), 0.0f);
        return;
    }
    SKIP_IF_STARVED();
    Span const sound = Loud(captured, 0, 0, -1, 0.1f);
    double const length = static_cast<double>(sound.Length()) / RATE;
    QVERIFY2(std::fabs(length - 1.0) < TimingBounds::Bound(0.025), qPrintable(QString::number(length)));
    // Backwards the higher tone comes first.
    double const first = Frequency(captured, 0, sound.first + FrameAt(0.1), FrameAt(0.3));
    double const second = Frequency(captured, 1, sound.first + FrameAt(0.6), FrameAt(0.3));
    QVERIFY2(std::fabs(first - 880.0) < 3.0, qPrintable(QString::number(first)));
    QVERIFY2(std::fabs(second - 440.0) < 3.0, qPrintable(QString::number(second)));
}

void TestAudioOutput::VolumeAndMuteGains()
{
    Samples audio(static_cast<size_t>(FrameAt(2.0) * CHANNELS), 0.0f);
    AddTone(audio, 1000.0, 0.2, FrameAt(0.2), FrameAt(1.8));
    auto timeline = MakeTimeline(audio);

    // The level of the steady middle of what was heard.
    auto const level = [this, &timeline](double expectedGain) {
        Samples const captured = Play(timeline.get(), 300000, 1.0, true, 500);
        Span const sound = Loud(captured, 0, 0, -1, static_cast<float>(0.02 * std::max(expectedGain, 0.05)));
        return sound.Length() < FrameAt(0.3) ? 0.0 : Rms(captured, 0, sound.first + FrameAt(0.1), FrameAt(0.2));
    };
    double const reference = level(1.0);
    SKIP_IF_STARVED();
    QVERIFY2(std::fabs(reference - 0.2 / std::sqrt(2.0)) < 0.005, qPrintable(QString::number(reference)));

    // Above 100 % the sink stays at full volume and the samples are boosted.
    Settings::volume = 150;
    double const boosted = level(2.25);
    SKIP_IF_STARVED();
    QVERIFY2(std::fabs(boosted / reference - 2.25) < 0.05, "volume 150 is not a gain of 2.25");

    // Below it the sink's volume follows a logarithmic control.
    Settings::volume = 50;
    double const half = QAudio::convertVolume(0.5, QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale);
    double const lowered = level(half);
    SKIP_IF_STARVED();
    QVERIFY2(std::fabs(lowered / reference - half) < 0.01, "volume 50 is not the logarithmic gain");

    // Muted is silent and never boosted.
    Settings::volume = 150;
    Settings::muted = true;
    QCOMPARE(level(0.0), 0.0);
}

void TestAudioOutput::LevelsComeThroughTheCommands()
{
    Samples audio(static_cast<size_t>(FrameAt(1.5) * CHANNELS), 0.0f);
    AddTone(audio, 1000.0, 0.2, 0, FrameAt(1.5));
    auto timeline = MakeTimeline(audio);

    // The settings the main thread writes while the sound plays do not reach
    // the audio thread: it plays at the copy it was handed. One take: a take
    // again would hand the new task the setting written. A starved take
    // has gaps, not another level.
    Samples const unchanged = PlayOnce(
        timeline.get(), 0, 1.0, true, 600, [](ManagerThread&) { Settings::volume = 150; }, nullptr, nullptr);
    QVERIFY2(!unchanged.empty(), "no capture: is the test audio server running?");
    QVERIFY2(Peak(unchanged) > 0.1f && Peak(unchanged) < 0.3f, qPrintable(QString::number(Peak(unchanged))));
}

void TestAudioOutput::FrameScrubPlaysOneFrame()
{
    Samples audio(static_cast<size_t>(FrameAt(3.0) * CHANNELS), 0.0f);
    AddTone(audio, 440.0, 0.3, 0, Frames(audio));
    auto timeline = MakeTimeline(audio);
    long long const frameDuration = 41666; // 24 fps
    Timeline* played = timeline.get();

    // The steps must stand apart in the capture by more than the gap that
    // splits bursts: each is followed by that much silence, as the sink
    // plays it in real time.
    long long const gap = FrameAt(0.1);
    auto const heardThenQuiet = [gap](Capture const& capture, std::size_t steps) {
        Samples const heard = capture.Peek();
        std::vector<Span> const bursts = Bursts(heard, 0, gap, 0.01f);
        long long const quietFrom = bursts.empty() ? 0 : bursts.back().last;
        return bursts.size() == steps && Frames(heard) - quietFrom > gap * 3 / 2;
    };
    // A step that never plays out is found by the count of steps below.
    auto const waitForQuiet = [&heardThenQuiet](Capture const& capture, std::size_t steps) {
        if (!QTest::qWaitFor([&] { return heardThenQuiet(capture, steps); }, TimingBounds::CONDITION_WAIT_MS))
        {
            qWarning("the capture never held %zu steps and the silence after them", steps);
        }
    };
    auto const takeOnce = [&](Samples& captured) {
        ManagerThread rig;
        Capture capture;
        if (!capture.Start())
        {
            return false;
        }
        ServerWaitProbe const server;
        AudioOutputManager* manager = rig.Manager();
        played->SetPlaybackFrame(24);
        rig.Run([=] {
            manager->SetTimeline(played);
            manager->SetAudioPlaybackReady(true);
            manager->UpdateAudioOutputState(false, true, -1, 1.0f);
        });
        waitForQuiet(capture, 0);
        // A step: the clock seeks, then the engine asks for the frame's audio.
        rig.Run([=] {
            manager->ClearAndResetAudioData();
            manager->UpdateAudioOutputState(true, true, frameDuration, 1.0f);
        });
        waitForQuiet(capture, 1);
        // The next step, at another speed: a scrub is never stretched.
        played->SetPlaybackFrame(25);
        rig.Run([=] {
            manager->ClearAndResetAudioData();
            manager->UpdateAudioOutputState(true, true, frameDuration, 2.0f);
        });
        waitForQuiet(capture, 2);
        captured = capture.Stop();
        NoteStarvation(rig, server);
        return true;
    };
    // A sink left without sound while the machine starved the audio thread
    // or the server skips what comes late: the frame sounds shorter. A sink
    // resumed for the second step starts at once, whatever it holds: what
    // comes after it started must not lose its beginning. Whole, a step is
    // the frame's length to within the few samples of a zero crossing.
    Samples captured;
    QVERIFY2(TakeUntilNotStarved([&] { return takeOnce(captured); }), "no capture: is the test audio server running?");

    std::vector<Span> const steps = Bursts(captured, 0, FrameAt(0.1), 0.01f);
    SKIP_IF_STARVED();
    QCOMPARE(steps.size(), size_t(2));
    for (Span const& step : steps)
    {
        double const length = static_cast<double>(step.Length()) / RATE;
        QVERIFY2(std::fabs(length - frameDuration / 1e6) < 0.0005, qPrintable(QString::number(length)));
    }
}

void TestAudioOutput::TicksRestWhilePaused()
{
    // Paused, with nothing left to write, the output stops its ticks; play
    // and scrubs wake them, and a scrub's rest again once its frame is out.
    Samples audio(static_cast<size_t>(FrameAt(2.0) * CHANNELS), 0.0f);
    AddTone(audio, 440.0, 0.3, 0, Frames(audio));
    auto timeline = MakeTimeline(audio);
    Timeline* played = timeline.get();
    played->SetPlaybackFrame(12);
    ManagerThread rig;
    AudioOutputManager* manager = rig.Manager();
    auto const ticking = [&rig] { return rig.Info(QStringLiteral("Timer Started")) == QStringLiteral("1"); };
    auto const rests = [&] { return QTest::qWaitFor([&] { return !ticking(); }, TimingBounds::CONDITION_WAIT_MS); };

    rig.Run([=] {
        manager->SetTimeline(played);
        manager->SetAudioPlaybackReady(true);
        manager->UpdateAudioOutputState(false, true, -1, 1.0f);
    });
    QVERIFY(rests());

    // Playing, the ticks keep the sink topped up whatever it holds.
    rig.Run([=] { manager->UpdateAudioOutputState(true, true, -1, 1.0f); });
    QVERIFY(ticking());
    rig.Run([=] { manager->UpdateAudioOutputState(true, true, -1, 1.0f); });
    QVERIFY(ticking());
    rig.Run([=] { manager->UpdateAudioOutputState(false, true, -1, 1.0f); });
    QVERIFY(rests());

    // A seek while paused wakes them for a look, and they rest again.
    rig.Run([=] { manager->ClearAndResetAudioData(); });
    QVERIFY(rests());

    // A scrub: its frame is played, then only silence would follow.
    for (int step = 0; step < 2; ++step)
    {
        played->SetPlaybackFrame(13 + step);
        rig.Run([=] {
            manager->ClearAndResetAudioData();
            manager->UpdateAudioOutputState(true, true, 41666, 1.0f);
        });
        QVERIFY(rests());
    }
    // Without a timeline nothing wakes them.
    rig.Run([=] {
        manager->SetTimeline(nullptr);
        manager->UpdateAudioOutputState(true, true, -1, 1.0f);
    });
    QVERIFY(!ticking());
}

void TestAudioOutput::HandedOverTimelineMayBeDeletedAtOnce()
{
    // The engine front switches the played timeline and deletes the previous
    // one at once, while the audio thread keeps topping up the sink from
    // whichever it plays (the sanitizer build catches a read of a deleted
    // one).
    Samples audio(static_cast<size_t>(FrameAt(0.5) * CHANNELS), 0.0f);
    AddTone(audio, 440.0, 0.3, 0, Frames(audio));
    ManagerThread rig;
    AudioOutputManager* manager = rig.Manager();
    auto handover = std::make_shared<AudioOutputTimeline>();
    std::unique_ptr<Timeline> played = MakeTimeline(audio);
    handover->Set(played.get());
    rig.Run([=] {
        manager->SetTimelineHandover(handover);
        manager->SetAudioPlaybackReady(true);
        manager->UpdateAudioOutputState(true, true, -1, 1.0f);
    });
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<Timeline> next = MakeTimeline(audio);
        next->SetPlaybackTime(100000LL * (i % 4));
        handover->Set(next.get());
        played = std::move(next);
        if (i % 10 == 0)
        {
            QMetaObject::invokeMethod(manager, &AudioOutputManager::TakeHandedOverTimeline);
        }
    }
    handover->Set(nullptr);
    played.reset();
    // Without a timeline the output stops its ticks.
    rig.Run([=] { manager->TakeHandedOverTimeline(); });
    QCOMPARE(rig.Info(QStringLiteral("Timer Started")), QStringLiteral("0"));
}

void TestAudioOutput::ResetAsTheSoundRunsOutLeavesTheOutputStopped()
{
    // Once what was written has played, the sink drains its stream; a drain
    // the server finishes just as a reset closes the stream is reported
    // afterwards, as Idle. The output stays stopped until it starts again,
    // and asks the closed stream nothing (the sound library aborts on that).
    // The reset comes a little later each round, across the drain.
    AudioOutput output;
    QByteArray const burst(static_cast<qsizetype>(AvHelpers::AudioOutputSizeForDuration(2000)), '\0');
    int const rounds = 300;
    for (int round = 0; round < rounds; ++round)
    {
        QVERIFY(output.Start());
        output.Write(burst);
        QElapsedTimer waited;
        waited.start();
        while (output.USecsToPlay() > 0 && waited.elapsed() < 2000)
        {
            QCoreApplication::processEvents();
        }
        QElapsedTimer late;
        late.start();
        long long const lateBy = (round % 20) * 125'000LL; // ns
        while (late.nsecsElapsed() < lateBy)
        {
            QCoreApplication::processEvents();
        }
        output.Reset();
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 15)
        {
            QCoreApplication::processEvents();
            QVERIFY2(output.IsStopped(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(output.StateStr())));
            QCOMPARE(output.BytesFree(), 0);
            QCOMPARE(output.Write(burst), 0LL);
        }
    }
}

void TestAudioOutput::OutputDeletedAsTheSoundRunsOutTakesNoLateNews()
{
    // As above, but the output itself goes (as the audio task ends) while the
    // sink runs out: the sound system's thread answers a drain the server
    // finished as the stream closed to the sink that asked for it, which must
    // still be there then. Several outputs play at once, each going a little
    // later than the one before, across the moment its sink runs dry; a sink
    // freed too soon crashes the program.
    // More than the server buffers before it starts playing:
    QByteArray const burst(static_cast<qsizetype>(AvHelpers::AudioOutputSizeForDuration(30000)), '\0');
    int const rounds = 60;
    int const outputs = 16;
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<std::unique_ptr<AudioOutput>> playing;
        std::vector<QElapsedTimer> written(outputs);
        for (int i = 0; i < outputs; ++i)
        {
            playing.push_back(std::make_unique<AudioOutput>());
            QVERIFY(playing.back()->Start());
            written[static_cast<size_t>(i)].start();
            playing.back()->Write(burst);
        }
        int gone = 0;
        while (gone < outputs)
        {
            QCoreApplication::processEvents();
            auto const at = static_cast<size_t>(gone);
            long long const after = 25'000'000LL + ((round * outputs + gone) % 200) * 100'000LL; // ns
            if (written[at].nsecsElapsed() >= after)
            {
                playing[at].reset();
                ++gone;
            }
        }
    }
}

void TestAudioOutput::OutputPlaysAndStops()
{
    AudioOutput output;
    QVERIFY(output.Start());
    Samples tone(static_cast<size_t>(FrameAt(0.02) * CHANNELS), 0.0f);
    AddTone(tone, 440.0, 0.3, 0, Frames(tone));
    QByteArray const bytes = ToBytes(tone, 0, Frames(tone));
    QVERIFY(output.Write(bytes) > 0);
    QVERIFY(QTest::qWaitFor([&output] { return output.USecsToPlay() == 0; }, 5000));
    output.Shutdown();
    QVERIFY(output.IsStopped());
    QCOMPARE(output.Write(bytes), 0LL);
}

void TestAudioOutput::ProgramThatPlayedSoundEndsWithItsStatus()
{
    // A test program whose tests passed, after it played sound, ends with
    // success: the sound library's exit-time teardown aborted such programs
    // now and then. This program's shortest case runs in processes of its own.
    int const runs = 12;
    int failed = 0;
    QString lastError;
    for (int run = 0; run < runs; ++run)
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("OutputPlaysAndStops")});
        QVERIFY(child.waitForFinished(120000));
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        {
            ++failed;
            lastError = QString::fromLocal8Bit(child.readAllStandardError().right(1500));
        }
    }
    QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of %2 ended badly; the last:\n%3").arg(failed).arg(runs).arg(lastError)));
}

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "tst_audiooutput.moc"
