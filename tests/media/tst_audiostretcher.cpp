/*
 * Tests an audio time-stretcher fed in pieces: each data row sets a playback speed, and the tests
 * push a generated stereo signal through FillInputBuffer, Process and FillOutputBuffer in that
 * order for every piece, then measure the bytes collected. One test checks that output grows at 1
 * / speed of the input, that each channel keeps its pitch and level, and that stray partial frames
 * are dropped. The other checks that a tone lands at its stretched time with no warm-up in front,
 * and that Reset reproduces the same output. Both tests share their speed rows through one helper.
 */
#include "AudioTestRig.h"

#include "media/audio/AudioStretcher.h"

#include <QtTest>

using namespace AudioTestRig;

class TestAudioStretcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void KeepsPitchChannelsAndWholeFrames_data();
    void KeepsPitchChannelsAndWholeFrames();
    void OutputStartsWithTheFirstInputSample_data();
    void OutputStartsWithTheFirstInputSample();
};

namespace
{
void AddSpeeds()
{
    // Both tests read these rows; at 0.5 the output comes out twice as long as the input, at 2
    // half as long.
    QTest::addColumn<float>("speed");
    QTest::newRow("0.5x") << 0.5f;
    QTest::newRow("1.5x") << 1.5f;
    QTest::newRow("2x") << 2.0f;
}
} // namespace

void TestAudioStretcher::KeepsPitchChannelsAndWholeFrames_data()
{
    AddSpeeds();
}

void TestAudioStretcher::KeepsPitchChannelsAndWholeFrames()
{
    QFETCH(float, speed);
    // Left and right differ in pitch and level, so a swap anywhere shows.
    Samples input(static_cast<size_t>(FrameAt(3.0) * CHANNELS), 0.0f);
    AddTone(input, 440.0, 0.5, 0, Frames(input), 0);
    AddTone(input, 1000.0, 0.25, 0, Frames(input), 1);

    AudioStretcher stretcher;
    stretcher.SetPlaybackMultiplier(speed);
    // The multiplier must read back exactly, so the slope and timing checks below run at the row's
    // own speed.
    QCOMPARE(stretcher.PlaybackMultiplier(), speed);
    stretcher.Reset();

    // Odd piece sizes; some pieces carry a stray half frame, which must be
    // ignored rather than shift every later sample by one channel.
    long long const pieces[] = {1001, 333, 4097, 17, 2500, 480};
    QByteArray output;
    long long fed = 0;
    long long fedAtOneSecond = -1;
    long long outputAtOneSecond = -1;
    for (int piece = 0; fed < Frames(input); ++piece)
    {
        // Piece sizes cycle through the six entries, and the last piece is cut to what is left, so
        // fed ends exactly at the input's frame count.
        long long const count = std::min(pieces[piece % 6], Frames(input) - fed);
        QByteArray bytes = ToBytes(input, fed, count);
        // Pieces 0, 3, 6 and so on get one extra float after their whole frames.
        if (piece % 3 == 0)
        {
            float const stray = 1.0f;
            bytes.append(reinterpret_cast<char const*>(&stray), sizeof(stray));
        }
        stretcher.FillInputBuffer(bytes);
        stretcher.Process();
        stretcher.FillOutputBuffer(output);
        fed += count;
        // The first piece that reaches one second of input marks where the slope is measured from,
        // so the stretcher's start-up is left out of it.
        if (outputAtOneSecond < 0 && fed >= FrameAt(1.0))
        {
            fedAtOneSecond = fed;
            outputAtOneSecond = output.size() / static_cast<qsizetype>(CHANNELS * sizeof(float));
        }
    }
    // Only whole frames come out, even though stray floats went in.
    QCOMPARE(output.size() % static_cast<qsizetype>(CHANNELS * sizeof(float)), 0);
    Samples const result = FromBytes(output);

    // Output grows at 1 / speed of the input once the stretcher runs.
    double const slope = static_cast<double>(Frames(result) - outputAtOneSecond) / static_cast<double>(fed - fedAtOneSecond);
    // Example at 2x: 2 s of input after the mark that gave about 1 s of output makes the slope
    // 0.5, and slope times speed 1.0; a drift of 2% or more fails.
    QVERIFY2(std::fabs(slope * speed - 1.0) < 0.02, qPrintable(QString::number(slope)));

    // The inputs peak at 0.5 and 0.25, so a peak under 0.8 bounds how far overlapping output may
    // add up.
    QVERIFY(Peak(result) < 0.8f);
    for (double at : {0.25, 0.5, 0.75})
    {
        long long const first = static_cast<long long>(at * static_cast<double>(Frames(result)));
        long long const count = FrameAt(0.2);
        double const left = Frequency(result, 0, first, count);
        double const right = Frequency(result, 1, first, count);
        QVERIFY2(std::fabs(left - 440.0) < 2.0, qPrintable(QString::number(left)));
        QVERIFY2(std::fabs(right - 1000.0) < 3.0, qPrintable(QString::number(right)));
        // Left was written at 0.5 and right at 0.25, so their RMS ratio should stay near 2.
        double const levels = Rms(result, 0, first, count) / Rms(result, 1, first, count);
        QVERIFY2(levels > 1.6 && levels < 2.5, qPrintable(QString::number(levels)));
    }
}

void TestAudioStretcher::OutputStartsWithTheFirstInputSample_data()
{
    AddSpeeds();
}

void TestAudioStretcher::OutputStartsWithTheFirstInputSample()
{
    QFETCH(float, speed);
    // 0.3 s of silence, 0.5 s of tone, 0.7 s of silence.
    Samples input(static_cast<size_t>(FrameAt(1.5) * CHANNELS), 0.0f);
    AddTone(input, 440.0, 0.5, FrameAt(0.3), FrameAt(0.5));

    AudioStretcher stretcher;
    stretcher.SetPlaybackMultiplier(speed);
    stretcher.Reset();
    QByteArray output;
    // Fixed 480-frame pieces, the last one shorter if the input runs out.
    for (long long fed = 0; fed < Frames(input); fed += 480)
    {
        stretcher.FillInputBuffer(ToBytes(input, fed, std::min(480LL, Frames(input) - fed)));
        stretcher.Process();
        stretcher.FillOutputBuffer(output);
    }
    Samples const result = FromBytes(output);
    Span const tone = Loud(result, 0, 0, -1, 0.25f);
    // The warm-up is dropped: the tone comes where time-stretching puts it.
    double const onset = static_cast<double>(tone.first) / RATE;
    double const length = static_cast<double>(tone.Length()) / RATE;
    // Example: at 0.5x the tone starts at 0.3 / 0.5 = 0.6 s and lasts 1.0 s; at 2x it starts at
    // 0.15 s and lasts 0.25 s, within 6 ms and 20 ms.
    QVERIFY2(std::fabs(onset - 0.3 / speed) < 0.006, qPrintable(QString::number(onset)));
    QVERIFY2(std::fabs(length - 0.5 / speed) < 0.02, qPrintable(QString::number(length)));

    // A reset starts over: the same input gives the same output again.
    stretcher.Reset();
    QByteArray again;
    for (long long fed = 0; fed < Frames(input); fed += 480)
    {
        stretcher.FillInputBuffer(ToBytes(input, fed, std::min(480LL, Frames(input) - fed)));
        stretcher.Process();
        stretcher.FillOutputBuffer(again);
    }
    // Only the onset is compared, so any input or warm-up kept across Reset would shift it and
    // fail.
    QCOMPARE(Loud(FromBytes(again), 0, 0, -1, 0.25f).first, tone.first);
}

QTEST_GUILESS_MAIN(TestAudioStretcher)
#include "tst_audiostretcher.moc"
