/*
 * Tests the video and audio caches of a Timeline built over a faked parsed movie, so no real
 * decoding is involved. `init` gives every test a fresh timeline, and the tests feed it frames
 * made by the fixtures. Audio blocks come from `NumberedBlock`, which marks each sample frame with
 * its own index, so a byte comparison shows exactly which sample frames a read returned.
 * `ResetAudioBuffer` places the audio read position and `FillAudioBufferBySize` or
 * `FillAudioBufferByDuration` moves it forward or backward. Other tests cover readiness queries,
 * deferred release after clearing, and eviction steered by the decode bias.
 */
#include "ModelFixtures.h"

#include "app/Settings.h"
#include "media/frames/AudioFrame.h"
#include "media/frames/VideoFrame.h"
#include "model/Timeline.h"

#include <QtTest>

#include <cstring>
#include <memory>

using namespace ModelFixtures;

class TestTimelineCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before every test function, so no cached frames or read position carry over
    // between tests.
    void init();

    void PastTheEndCountsAsReady();
    void ReadinessFollowsTheCachedRange();
    void VideoFramesAreStampedAndFound();
    void FillForwardCrossesBlocksAndStopsAtTheEnd();
    void SilentBlocksGiveZeros();
    void FillBackwardWalksSampleFrames();
    void ResetWithoutTimeUsesThePlaybackTime();
    void ClearingAudioDropsTheReadPosition();
    void DecodeBiasSetsTheEvictionDirection();

private:
    // Each sample frame of a block holds its own index in every byte.
    static std::shared_ptr<AudioFrame> NumberedBlock(long long start, long long end);
    // Bytes in one sample frame across all output channels: channel count times bytes per sample.
    static int SampleFrameSize();

    std::unique_ptr<Timeline> mTimeline;
};

// Reading buffers in multiples of this size keeps every comparison aligned to whole sample frames.
int TestTimelineCache::SampleFrameSize()
{
    return Settings::audioOutputChannelCount * AvHelpers::AudioOutputBytesPerSample();
}

std::shared_ptr<AudioFrame> TestTimelineCache::NumberedBlock(long long start, long long end)
{
    auto block = MakeAudioFrame(start, end);
    int const size = SampleFrameSize();
    // The index is written modulo 256, so a 480-frame block holds 0 to 255 and then 0 to 223
    // again; sample frame 240 holds byte 240.
    for (int i = 0; i * size < block->data.size(); ++i)
    {
        std::memset(block->data.data() + static_cast<qsizetype>(i) * size, i % 256, size);
    }
    return block;
}

void TestTimelineCache::init()
{
    // A new timeline per test; the faked movie then gives its source a duration so `EndTime` and
    // the playback-time checks have a range to work in.
    mTimeline = std::make_unique<Timeline>(MissingMoviePath(QStringLiteral("cache")), QString(), QUuid(), nullptr);
    FakeParsedMovie(mTimeline->SourcePtr(), 25.0, 100, true); // 0–3999999 µs
}

void TestTimelineCache::PastTheEndCountsAsReady()
{
    // One microsecond past `EndTime`, nothing is left to play, so both caches count as ready even
    // though they are empty.
    mTimeline->SetPlaybackTime(mTimeline->EndTime() + 1);
    QVERIFY(mTimeline->DurationExceeded());
    QVERIFY(mTimeline->AudioCacheReady());
    QVERIFY(mTimeline->VideoCacheReady());
    QVERIFY(mTimeline->AudioCacheReadyAtTime(mTimeline->EndTime() + 1));
    // At `EndTime` itself the time is still inside the movie, and with no audio cached it is not
    // ready.
    QVERIFY(!mTimeline->AudioCacheReadyAtTime(mTimeline->EndTime()));
}

void TestTimelineCache::ReadinessFollowsTheCachedRange()
{
    // Readiness follows the frame that covers the playback time: 50000 µs lies inside the video
    // frame cached below (40000–79999).
    mTimeline->SetPlaybackTime(50000);
    QVERIFY(!mTimeline->VideoCacheReady());
    mTimeline->CacheVideoFrame(MakeVideoFrame(40000, 79999, 100));
    mTimeline->CacheAudioFrame(MakeAudioFrame(0, 99999));
    QVERIFY(mTimeline->VideoCacheReady());
    QVERIFY(mTimeline->AudioCacheReady());
    // Video ends at 79999, so 80000 is uncovered, while the audio block runs on to 99999.
    QVERIFY(!mTimeline->VideoCacheReadyAtTime(80000));
    QVERIFY(mTimeline->AudioCacheReadyAtTime(80000));
    QVERIFY(mTimeline->CacheToString().contains(QStringLiteral("Cache Info (OutputID: -1)")));
}

void TestTimelineCache::VideoFramesAreStampedAndFound()
{
    auto frame = MakeVideoFrame(0, 39999, 100);
    mTimeline->CacheVideoFrame(frame);
    // Caching stamps the frame with the timeline that owns it.
    QCOMPARE(frame->timeline, mTimeline.get());
    // 100 µs falls inside the 0–39999 frame, so that same frame is returned.
    QCOMPARE(mTimeline->FindVideoFrame(100), frame);
    QList<std::shared_ptr<VideoFrame>> found;
    mTimeline->FindVideoFrames(39999, found);
    QCOMPARE(found.size(), 3);
    QCOMPARE(found.first(), frame);
    // Extending the cache end moves both the cache's adjusted end and the `adjustedEndTime` of the
    // last cached frame.
    mTimeline->ExtendVideoCacheEndTime(mTimeline->EndTime());
    QCOMPARE(mTimeline->VideoCacheAdjustedEndTime(), mTimeline->EndTime());
    QCOMPARE(frame->adjustedEndTime.load(), mTimeline->EndTime());
}

void TestTimelineCache::FillForwardCrossesBlocksAndStopsAtTheEnd()
{
    auto first = NumberedBlock(0, 9999); // 10 ms: 480 sample frames
    auto second = NumberedBlock(10000, 19999);
    mTimeline->CacheAudioFrame(first);
    mTimeline->CacheAudioFrame(second);
    QByteArray buffer("stale");
    // The reset empties the buffer ("stale" is gone) and puts the read position at 5000 µs,
    // half-way into the first block; a block covers that time, so output is ready.
    mTimeline->ResetAudioBuffer(buffer, 5000, AudioOutputFormat::FromSettings());
    QVERIFY(buffer.isEmpty());
    QVERIFY(mTimeline->IsAudioOutputFrameReady());

    // Half of 480 sample frames is 240, the offset that 5000 µs reaches.
    int const half = static_cast<int>(first->byteSize / 2);
    // This asks for 240 frames past the end of the first block, so the fill must carry on into the
    // second block for 8 more.
    mTimeline->FillAudioBufferBySize(buffer, half + 8 * SampleFrameSize(), true, AudioOutputFormat::FromSettings());
    QCOMPARE(buffer.size(), half + 8 * SampleFrameSize());
    QCOMPARE(buffer.left(half), first->data.mid(half));
    QCOMPARE(buffer.mid(half), second->data.left(8 * SampleFrameSize()));

    // Asking for more than is cached stops at the end with fewer bytes.
    QByteArray rest;
    // Only 472 sample frames remain cached, so the fill returns those and the read position runs
    // off the cached audio.
    mTimeline->FillAudioBufferBySize(rest, static_cast<int>(second->byteSize) * 2, true,
                                     AudioOutputFormat::FromSettings());
    QCOMPARE(rest, second->data.mid(8 * SampleFrameSize()));
    QVERIFY(!mTimeline->IsAudioOutputFrameReady());
}

void TestTimelineCache::SilentBlocksGiveZeros()
{
    mTimeline->CacheAudioFrame(MakeAudioFrame(0, 9999, true));
    // The cache size stays 0 after caching a silent block.
    QCOMPARE(mTimeline->AudioCacheSize(), 0LL); // silence costs no budget
    QByteArray buffer;
    mTimeline->ResetAudioBuffer(buffer, 0, AudioOutputFormat::FromSettings());
    // The fill asks for 20000 µs but only 10000 µs of silence is cached, so it returns just that
    // many zero bytes.
    mTimeline->FillAudioBufferByDuration(buffer, 20000, true, AudioOutputFormat::FromSettings());
    QCOMPARE(buffer, QByteArray(AvHelpers::AudioOutputSizeForDuration(10000), '\0'));
}

void TestTimelineCache::FillBackwardWalksSampleFrames()
{
    auto first = NumberedBlock(0, 9999);
    auto second = NumberedBlock(10000, 19999);
    mTimeline->CacheAudioFrame(first);
    mTimeline->CacheAudioFrame(second);
    int const size = SampleFrameSize();
    QByteArray buffer;
    // Two sample frames into the second block (2 / 48000 s is 41.7 µs).
    mTimeline->ResetAudioBuffer(buffer, 10000 + 42, AudioOutputFormat::FromSettings());
    // A backward fill reads sample frames in descending order, from index 2 of the second block
    // down to index 0.
    mTimeline->FillAudioBufferBySize(buffer, 3 * size, false, AudioOutputFormat::FromSettings());
    QCOMPARE(buffer, QByteArray(size, 2) + QByteArray(size, 1) + QByteArray(size, 0));

    // Then on from the end of the previous block.
    QByteArray more;
    // Once the second block is used up, the read goes on from the last sample frame of the first
    // block (index 479, byte 223).
    mTimeline->FillAudioBufferBySize(more, size, false, AudioOutputFormat::FromSettings());
    QCOMPARE(more, first->data.right(size));

    // And at the very start it stops.
    QByteArray toStart;
    // Four block sizes are asked for, but only the first block's remaining 479 sample frames exist
    // before time 0, ending with frame 0.
    mTimeline->FillAudioBufferBySize(toStart, static_cast<int>(first->byteSize) * 4, false,
                                     AudioOutputFormat::FromSettings());
    QCOMPARE(toStart.size(), static_cast<int>(first->byteSize) - size);
    QCOMPARE(toStart.right(size), QByteArray(size, 0));
}

void TestTimelineCache::ResetWithoutTimeUsesThePlaybackTime()
{
    mTimeline->CacheAudioFrame(NumberedBlock(0, 9999));
    mTimeline->CacheAudioFrame(NumberedBlock(10000, 19999));
    mTimeline->SetPlaybackTime(15000);
    QByteArray buffer;
    // A time of -1 makes the reset take the current playback time of 15000 µs.
    mTimeline->ResetAudioBuffer(buffer, -1, AudioOutputFormat::FromSettings());
    mTimeline->FillAudioBufferBySize(buffer, SampleFrameSize(), true, AudioOutputFormat::FromSettings());
    // 5 ms into the second block: sample frame 240.
    QCOMPARE(buffer, QByteArray(SampleFrameSize(), static_cast<char>(240)));
}

void TestTimelineCache::ClearingAudioDropsTheReadPosition()
{
    mTimeline->CacheAudioFrame(NumberedBlock(0, 9999));
    QByteArray buffer;
    mTimeline->ResetAudioBuffer(buffer, 0, AudioOutputFormat::FromSettings());
    QVERIFY(mTimeline->IsAudioOutputFrameReady());
    // Clearing drops the read position and keeps the blocks in a deferred list rather than
    // releasing them at once.
    mTimeline->ClearAudioCache(false);
    QVERIFY(!mTimeline->IsAudioOutputFrameReady());
    QVERIFY(mTimeline->HasDeferredAudioCache());
    // New audio arriving after a seek is not played from the stale position.
    mTimeline->CacheAudioFrame(NumberedBlock(500000, 509999));
    // A newly cached block is not read until the next reset places the position again.
    mTimeline->FillAudioBufferBySize(buffer, 64, true, AudioOutputFormat::FromSettings());
    QVERIFY(buffer.isEmpty());
    QList<std::shared_ptr<AudioFrame>> released;
    // The deferred blocks are handed to the caller and the list is emptied: the one block cleared
    // above.
    mTimeline->AppendDeferredAudioCacheAndClear(released);
    QCOMPARE(released.size(), 1);
    QVERIFY(!mTimeline->HasDeferredAudioCache());
}

void TestTimelineCache::DecodeBiasSetsTheEvictionDirection()
{
    mTimeline->SetCacheSize(256);
    // Eight frames of this size exactly fill the video budget, so any update that trims the cache
    // must drop at least one.
    long long const frameSize = mTimeline->VideoCacheMaximumSize() / 8;
    for (int i = 0; i < 8; ++i)
    {
        mTimeline->CacheVideoFrame(MakeVideoFrame(i * 40000LL, i * 40000LL + 39999, frameSize));
    }
    mTimeline->SetPlaybackTime(100000); // frame 2: three quarters lie ahead
    mTimeline->SetDecodeBias(DecodeBias::PlayForward);
    QVERIFY(mTimeline->IsDecodeForward());
    // Playing forward, all eight frames are kept.
    mTimeline->UpdateVideoCache();
    QCOMPARE(mTimeline->VideoCacheFrameCount(), 8);
    mTimeline->SetDecodeBias(DecodeBias::StepBackward);
    QVERIFY(!mTimeline->IsDecodeForward());
    // Stepping backward, one frame is evicted; the end falling to 279999 shows it was frame 7
    // (280000–319999), the one furthest ahead.
    mTimeline->UpdateVideoCache();
    QCOMPARE(mTimeline->VideoCacheFrameCount(), 7);
    QCOMPARE(mTimeline->VideoCacheAdjustedEndTime(), 279999LL);
}

// Runs the tests with a core application only, since no widgets are needed.
QTEST_GUILESS_MAIN(TestTimelineCache)
#include "tst_timelinecache.moc"
