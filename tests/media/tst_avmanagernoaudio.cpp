#include "EngineTestRig.h"
#include "support/TimingBounds.h"

#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace EngineTestRig;

// The engine on a machine without any audio server: a movie with sound must
// still play its pictures in time, and the missing device is reported once.
class TestAvManagerNoAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void VideoPlaysWithoutAnAudioServer();
};

void TestAvManagerNoAudio::VideoPlaysWithoutAnAudioServer()
{
    QStringList warnings;
    QObject listening; // goes before what its connections write into
    connect(Logger::GetInstance(), &Logger::WarningLogged, &listening, [&](QString const& line) { warnings << line; });
    Settings::loopState = 1;

    std::unique_ptr<Timeline> movie = SourceTimeline("numbered_av.mp4");
    QVERIFY(movie->SourcePtr()->IsParsed());
    QVERIFY(movie->SourcePtr()->AudioStreamCount() > 0);

    AvManager av;
    EndOfTasks tasks(av);
    ViewerProbe probe(&av, movie.get());
    av.DecodeTimeline(movie.get(), 0, false, true, false);
    av.SetPlaybackTime(0, false, false, true, true);
    QVERIFY(QTest::qWaitFor([&] { return probe.Shows(av.PlaybackTime()); }, 20000));
    // The pictures of the first second and more are cached before play: there
    // the clock has no picture to wait for, only the sound it must not wait on.
    long long const aSecond = 1000000;
    QVERIFY2(QTest::qWaitFor([&] { return movie->VideoCacheCoversTime(aSecond + 200000); },
                             TimingBounds::CONDITION_WAIT_MS),
             "the pictures of the first second were not cached");

    // The wall time from play until the clock tells a time past its first
    // second, read as it tells it.
    QElapsedTimer wall;
    long long wallToASecond = -1;
    long long clockAtASecond = -1;
    QObject timing;
    connect(&av, &AvManager::PlaybackTimeChanged, &timing, [&](long long time) {
        if (clockAtASecond < 0 && time > aSecond)
        {
            wallToASecond = wall.nsecsElapsed() / 1000;
            clockAtASecond = time;
        }
    });
    probe.Reset();
    wall.start();
    av.Play(true, false);
    // It runs past the movie's first second, through twenty pictures
    // (however long a loaded machine takes to hand them over).
    bool const ran = QTest::qWaitFor([&] { return av.PlaybackTime() > aSecond && probe.distinct >= 20; },
                                     TimingBounds::CONDITION_WAIT_MS);
    av.Pause(DecodeBias::None);
    QVERIFY2(ran, qPrintable(QStringLiteral("clock %1 µs, %2 pictures").arg(av.PlaybackTime()).arg(probe.distinct)));
    // The clock does not wait on sound: it follows the wall clock. One that
    // waited on the missing device would not run at all, or run in stalls as
    // long as the device's time-out. A machine that starves the test keeps
    // the clock's ticks apart, and each tick still moves it on by up to a
    // quarter second (PlaybackManager::MAXIMUM_TICK_ELAPSED).
    double const share = 1.0 / TimingBounds::Bound(2.0);
    qInfo("the clock played %lld µs in %lld µs of wall time", clockAtASecond, wallToASecond);
    QVERIFY2(clockAtASecond >= share * static_cast<double>(wallToASecond),
             qPrintable(QStringLiteral("the clock played %1 µs in %2 µs of wall time")
                            .arg(clockAtASecond)
                            .arg(wallToASecond)));
    QVERIFY(QTest::qWaitFor([&] { return probe.Shows(av.PlaybackTime()); }, 20000));
    QVERIFY2(probe.mismatches.isEmpty(), qPrintable(probe.mismatches.join('\n')));
    QCOMPARE(warnings.count(QStringLiteral("Audio output device not found")), 1);

    QVERIFY(tasks.End());
}

int main(int argc, char* argv[])
{
    // No audio server answers at this address.
    qputenv("PULSE_SERVER", "unix:/nonexistent/tessarin-no-audio-server");
    QApplication app(argc, argv);
    TestAvManagerNoAudio test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_avmanagernoaudio.moc"
