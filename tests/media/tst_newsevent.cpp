#include "media/engine/NewsEvent.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestNewsEvent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void PostWakesAWaiterOnAnotherThread();
    void WaitSeesOnlyNewerPosts();
};

void TestNewsEvent::PostWakesAWaiterOnAnotherThread()
{
    // How the engine front waits for its tasks: the wait is far longer than
    // the test allows, so only the post can end it in time.
    NewsEvent news;
    unsigned long long const seen = news.Generation();
    std::atomic<bool> waiting {false};
    std::atomic<bool> woken {false};
    unsigned long long woke = seen;
    std::thread waiter([&] {
        waiting = true;
        woke = news.WaitForPost(seen, 600000);
        woken = true;
    });
    QTRY_VERIFY(waiting.load());
    news.Post();
    QTRY_VERIFY_WITH_TIMEOUT(woken.load(), 60000);
    waiter.join();
    QCOMPARE(woke, seen + 1);
}

void TestNewsEvent::WaitSeesOnlyNewerPosts()
{
    NewsEvent news;
    // Nothing posted: the wait ends at its time-out with the same generation.
    QCOMPARE(news.WaitForPost(news.Generation(), 1), 0ULL);
    // Posts made before the wait began count: a task that ended between
    // the look and the wait is not waited for.
    unsigned long long const seen = news.Generation();
    news.Post();
    news.Post();
    QCOMPARE(news.WaitForPost(seen, 600000), seen + 2);
    QCOMPARE(news.Generation(), seen + 2);
}

QTEST_GUILESS_MAIN(TestNewsEvent)
#include "tst_newsevent.moc"
