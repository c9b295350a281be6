#include "media/engine/DecodeTaskChannel.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

class TestDecodeTaskChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void WaitEndsAtAPostNotAtTheTimeout();
    void NoPostIsLost();
    void CommandsWaitUntilTakenOnce();
};

void TestDecodeTaskChannel::WaitEndsAtAPostNotAtTheTimeout()
{
    DecodeTaskChannel channel;
    unsigned long long const seen = channel.Generation();
    // Nothing posted: the wait lasts its time and reports no change.
    QCOMPARE(channel.WaitForPost(seen, 20), seen);

    std::atomic<bool> waiting {false};
    unsigned long long woke = seen;
    qint64 waitedMs = 0;
    std::thread loop([&] {
        QElapsedTimer timer;
        timer.start();
        waiting = true;
        woke = channel.WaitForPost(seen, 30000);
        waitedMs = timer.elapsed();
    });
    QTRY_VERIFY(waiting.load());
    channel.Post();
    loop.join();
    QCOMPARE(woke, seen + 1);
    QVERIFY2(waitedMs < 15000, "the post did not wake the waiting loop");
    // A post made before the wait began is seen at once.
    channel.Post();
    QCOMPARE(channel.WaitForPost(seen + 1, 30000), seen + 2);
}

void TestDecodeTaskChannel::NoPostIsLost()
{
    // A loop that only looks at the generation between its waits never
    // misses a post made while it was busy.
    DecodeTaskChannel channel;
    int const posts = 2000;
    std::thread front([&] {
        for (int i = 0; i < posts; ++i)
        {
            channel.Post();
        }
    });
    unsigned long long seen = 0;
    while (seen < static_cast<unsigned long long>(posts))
    {
        seen = channel.WaitForPost(seen, 30000);
    }
    front.join();
    QCOMPARE(channel.Generation(), static_cast<unsigned long long>(posts));
}

void TestDecodeTaskChannel::CommandsWaitUntilTakenOnce()
{
    DecodeTaskChannel channel;
    channel.Post(); // a wake carries no command
    QVERIFY(!channel.CommandPending());
    channel.Post(DecodeCommand::Seek);
    // A seek may turn out to need nothing: what the decoder holds stays.
    QVERIFY(channel.CommandPending() && !channel.DiscardPending() && !channel.StopPending());
    channel.Post(DecodeCommand::Seek);
    channel.Post(DecodeCommand::UpdateTrack);
    QVERIFY(channel.DiscardPending());

    DecodeTaskChannel::Taken const taken = channel.Take();
    QCOMPARE(taken.generation, channel.Generation());
    QVERIFY(DecodeTaskChannel::Has(taken.commands, DecodeCommand::Seek));
    QVERIFY(DecodeTaskChannel::Has(taken.commands, DecodeCommand::UpdateTrack));
    QVERIFY(!DecodeTaskChannel::Has(taken.commands, DecodeCommand::Stop));
    QVERIFY(!channel.CommandPending());
    QCOMPARE(channel.Take().commands, 0u);

    channel.Post(DecodeCommand::Stop);
    QVERIFY(channel.StopPending() && channel.DiscardPending());
    QVERIFY(channel.WaitForPost(taken.generation, 30000) > taken.generation);
}

QTEST_GUILESS_MAIN(TestDecodeTaskChannel)
#include "tst_decodetaskchannel.moc"
