#include "AudioTestRig.h"
#include "support/TimingBounds.h"

#include "media/audio/AudioOutput.h"

#include <QAbstractEventDispatcher>
#include <QtTest>

using namespace AudioTestRig;

// A paused output wakes its thread for nothing: once what it played is heard,
// the sink is suspended, and at last no timer runs on the audio-output
// thread, the sink's own included, until play or a scrub asks for it.
class TestAudioOutputRest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void PlayedOutputRestsWhenPaused();
    void PlayAfterASuspendAsTheSoundRunsOutIsHeard();
};

namespace
{
// Timers the manager and every object under it (the output, its sink) hold
// on the manager's thread.
int RunningTimers(ManagerThread& rig)
{
    int count = 0;
    rig.Run([&] {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
        QObject* manager = rig.Manager();
        QList<QObject*> objects = manager->findChildren<QObject*>();
        objects.prepend(manager);
        for (QObject* object : objects)
        {
            count += static_cast<int>(dispatcher->registeredTimers(object).size());
        }
    });
    return count;
}
} // namespace

void TestAudioOutputRest::PlayedOutputRestsWhenPaused()
{
    Samples audio(static_cast<size_t>(FrameAt(10.0) * CHANNELS), 0.0f);
    AddTone(audio, 440.0, 0.3, 0, Frames(audio));
    auto timeline = MakeTimeline(audio);
    Timeline* played = timeline.get();
    ManagerThread rig;
    AudioOutputManager* manager = rig.Manager();
    auto const state = [&rig] { return rig.Info(QStringLiteral("Audio Output State")); };
    auto const rests = [&rig] {
        return QTest::qWaitFor([&rig] { return RunningTimers(rig) == 0; }, TimingBounds::CONDITION_WAIT_MS);
    };
    rig.Run([=] {
        manager->SetTimeline(played);
        manager->SetAudioPlaybackReady(true);
        manager->UpdateAudioOutputState(false, true, -1, 1.0f);
    });
    // Never played: nothing runs.
    QVERIFY(rests());
    QCOMPARE(state(), QStringLiteral("Stopped"));

    // Plays a moment, then pauses.
    auto const play = [&] {
        rig.Run([=] { manager->UpdateAudioOutputState(true, true, -1, 1.0f); });
        bool const started = QTest::qWaitFor(
            [&] {
                RunClock(played, 1.0, true, 20);
                return state() == QStringLiteral("Active");
            },
            TimingBounds::CONDITION_WAIT_MS);
        RunClock(played, 1.0, true, 200);
        bool const ticked = RunningTimers(rig) > 0;
        rig.Run([=] { manager->UpdateAudioOutputState(false, true, -1, 1.0f); });
        return started && ticked;
    };
    // Paused, the sink is suspended once it played out, and a play soon
    // after resumes it; a longer pause closes its stream.
    QVERIFY(play());
    QVERIFY(QTest::qWaitFor([&] { return state() == QStringLiteral("Suspended"); }, TimingBounds::CONDITION_WAIT_MS));
    QVERIFY(play());
    QVERIFY2(rests(), qPrintable(QStringLiteral("%1 timers still run, the output is %2")
                                     .arg(RunningTimers(rig))
                                     .arg(state())));
    QCOMPARE(state(), QStringLiteral("Stopped"));
    QVERIFY(play());
    QVERIFY(rests());

    // A scrub plays its frame, then the output rests again.
    played->SetPlaybackFrame(40);
    rig.Run([=] {
        manager->ClearAndResetAudioData();
        manager->UpdateAudioOutputState(true, true, 41666, 1.0f);
    });
    QVERIFY(rests());
    QCOMPARE(state(), QStringLiteral("Stopped"));
}

void TestAudioOutputRest::PlayAfterASuspendAsTheSoundRunsOutIsHeard()
{
    // The pause's suspend lands around the moment the stream runs dry: the
    // sound system's thread may then report the drained stream Idle after
    // the suspend, though the server keeps it corked, and its underrun
    // reports come late, after the buffer was filled again. Swept over that
    // moment (120 ms of sound, three times the sink's buffer, the suspend 15
    // to 45 ms after the last write; the resting output suspends it about
    // 20 ms after), every start takes its sound and every play after a
    // suspend is heard.
    // On a quiet machine about one suspend in forty lands where the report
    // overtakes it, fewer under load: a finer sweep, e.g. 300 steps of
    // 0.1 ms, is asked for with TESSARIN_SUSPEND_SWEEP_STEPS.
    AudioOutput output(AudioOutputFormat {RATE, CHANNELS});
    int const bytesPerMs = RATE * CHANNELS * static_cast<int>(sizeof(float)) / 1000;
    Samples tone(static_cast<size_t>(RATE / 10 * CHANNELS), 0.0f);
    AddTone(tone, 440.0, 0.1, 0, Frames(tone));
    QByteArray const piece(reinterpret_cast<char const*>(tone.data()), static_cast<qsizetype>(tone.size() * sizeof(float)));
    // Writes ms milliseconds of the tone as the sink makes room; false when
    // the sink takes no more for seconds (a corked stream never does).
    auto const writeFor = [&](int ms) {
        qsizetype left = static_cast<qsizetype>(ms) * bytesPerMs;
        QElapsedTimer waited;
        waited.start();
        while (left > 0 && waited.elapsed() < TimingBounds::Bound(5000))
        {
            QByteArray const chunk = piece.left(std::min(left, piece.size()));
            left -= std::max(0LL, output.Write(chunk));
            if (left > 0)
            {
                // Nothing tells when the sink has room again: the sound
                // system frees it on its own thread and the sink signals
                // nothing in push mode. Looked at every millisecond (a
                // coarser look starves the sink's 40 ms buffer and the sweep
                // takes five times as long).
                QTest::qWait(1);
            }
        }
        return left <= 0;
    };
    int silent = 0;
    QStringList silences;
    int const steps = qEnvironmentVariableIntValue("TESSARIN_SUSPEND_SWEEP_STEPS") > 0
                          ? qEnvironmentVariableIntValue("TESSARIN_SUSPEND_SWEEP_STEPS")
                          : 40;
    for (int step = 0; step < steps; ++step)
    {
        double const delayMs = 15.0 + step * 30.0 / steps;
        QVERIFY(output.Start());
        QVERIFY2(writeFor(120), qPrintable(QStringLiteral("a started output took no sound for seconds (%1 after "
                                                          "start %2): a late underrun report reset it")
                                               .arg(output.StateStr())
                                               .arg(step)));
        // The sweep's point in time, not a wait for anything: the suspend
        // lands this long after the last write, events kept flowing.
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        while (sinceWrite.nsecsElapsed() < static_cast<qint64>(delayMs * 1e6))
        {
            QCoreApplication::processEvents();
        }
        output.Suspend();
        // The pause itself, as long as a user holds it: the late report it
        // lets in may or may not come, so there is nothing to wait for.
        QTest::qWait(40);
        output.Resume();
        if (!output.IsStarted() && !output.Start())
        {
            QFAIL("the output did not start again after its suspend");
        }
        long long const before = output.ProcessedUSecs();
        bool const heard = writeFor(80) && QTest::qWaitFor([&] { return output.ProcessedUSecs() - before >= 50000; },
                                                            static_cast<int>(TimingBounds::Bound(5000)));
        if (!heard)
        {
            ++silent;
            silences << QString::number(delayMs);
        }
        output.Reset();
    }
    QVERIFY2(silent == 0, qPrintable(QStringLiteral("%1 of %2 plays after a suspend were silent (suspended %3 ms "
                                                    "after the last write)")
                                         .arg(silent)
                                         .arg(steps)
                                         .arg(silences.join(QStringLiteral(", ")))));
}

QTEST_GUILESS_MAIN(TestAudioOutputRest)

#include "tst_audiooutputrest.moc"
