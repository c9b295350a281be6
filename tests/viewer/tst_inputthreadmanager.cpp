// TESSARIN_TEST: xvfb
// The cursor sampling thread: positions from the real cursor arrive mapped
// into the widget; threads come and go without aborts, leaks or races.
#include "app/Settings.h"
#include "viewer/InputThreadManager.h"
#include "viewer/InputWorker.h"

#include <QCursor>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <atomic>

// Each slot builds its own manager; all of them share the one shown widget from initTestCase,
// whose place on screen the samples are mapped against.
class TestInputThreadManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void PositionsArriveMappedAndUnclipped();
    void SecondCreateMakesNoSecondThread();
    void DestroyWithoutThreadOnlyClearsTheFlag();
    void ManyCreateDestroyCycles();
    void DeletingTheManagerWhileSamplingJoinsTheThread();
    void TheCursorIsReadOnTheMainThread();

private:
    std::unique_ptr<QWidget> mWidget;
};

void TestInputThreadManager::initTestCase()
{
    // A pause of 1 between samples keeps them coming fast enough for the waits of a few seconds
    // below.
    Settings::annotationInputWorkerSleepDuration = 1;
    mWidget = std::make_unique<QWidget>();
    // A 400 by 300 widget: (399, 299) is its last pixel, and the points after it in the first test
    // lie to the left and above, then to the right and below.
    mWidget->setGeometry(300, 200, 400, 300);
    mWidget->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWidget.get()));
}

void TestInputThreadManager::PositionsArriveMappedAndUnclipped()
{
    InputThreadManager manager;
    QSignalSpy positions(&manager, &InputThreadManager::MousePositionChanged);
    manager.CreateInputThread(mWidget.get());
    // Two points inside and two outside; the outside ones must arrive as given, with negative or
    // too large coordinates, not clipped to the widget.
    for (QPoint const local : {QPoint(10, 20), QPoint(399, 299), QPoint(-40, -30), QPoint(450, 350)})
    {
        QPoint const global = mWidget->mapToGlobal(local);
        QCursor::setPos(global);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Earlier samples may still carry the previous position, so only the
                         // latest one is compared.
                         return !positions.isEmpty() && positions.constLast().at(0).toPoint() == local;
                     },
                     5000),
                 qPrintable(QStringLiteral("(%1, %2)").arg(local.x()).arg(local.y())));
    }
    manager.DestroyInputThread();
    // Samples queued before the stop are not handed on. Once the thread has
    // ended, every sample it sent is posted: handling the posted events
    // delivers them all.
    int const count = positions.size();
    QTRY_COMPARE(manager.LiveThreadCount(), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(positions.size(), count);
}

void TestInputThreadManager::SecondCreateMakesNoSecondThread()
{
    InputThreadManager manager;
    manager.CreateInputThread(mWidget.get());
    // The second call finds a thread running and adds none, as the live count of 1 shows.
    manager.CreateInputThread(mWidget.get());
    QVERIFY(manager.IsThreadRunning());
    QCOMPARE(manager.LiveThreadCount(), 1);
    manager.DestroyInputThread();
    QVERIFY(!manager.IsThreadRunning());
    QTRY_COMPARE(manager.LiveThreadCount(), 0);
}

void TestInputThreadManager::DestroyWithoutThreadOnlyClearsTheFlag()
{
    InputThreadManager manager;
    // With nothing started, the call must neither block nor leave a thread counted.
    manager.DestroyInputThread();
    QVERIFY(!manager.IsThreadRunning());
    QCOMPARE(manager.LiveThreadCount(), 0);
}

void TestInputThreadManager::ManyCreateDestroyCycles()
{
    InputThreadManager manager;
    std::atomic<int> samples {0};
    // The query replaces the cursor read; the counter is atomic since it is read here while
    // samples may still be taken.
    manager.SetCursorQuery([&samples] {
        ++samples;
        return QPoint(5, 5);
    });
    QSignalSpy positions(&manager, &InputThreadManager::MousePositionChanged);
    // 200 quick create and destroy pairs: cycles 0, 20, ... 180 wait for a sample, and every
    // seventh cycle handles events so that signals from ended threads are delivered between
    // starts.
    for (int cycle = 0; cycle < 200; ++cycle)
    {
        manager.CreateInputThread(mWidget.get());
        if (cycle % 20 == 0)
        {
            QVERIFY(QTest::qWaitFor([&] { return !positions.isEmpty(); }, 5000));
            positions.clear();
        }
        manager.DestroyInputThread();
        if (cycle % 7 == 0)
        {
            QCoreApplication::processEvents();
        }
    }
    // Threads may outlive their destroy call, so this waits up to 10 seconds for all of them to
    // end.
    QVERIFY(QTest::qWaitFor([&] { return manager.LiveThreadCount() == 0; }, 10000));
    QVERIFY(samples.load() > 0);
}

void TestInputThreadManager::DeletingTheManagerWhileSamplingJoinsTheThread()
{
    QPointer<QThread> thread;
    {
        // The manager goes through its parent's deletion, not a direct delete; the test passes if
        // that neither aborts nor hangs.
        auto* const parent = new QObject();
        auto* const manager = new InputThreadManager(parent);
        manager->CreateInputThread(mWidget.get());
        QSignalSpy positions(manager, &InputThreadManager::MousePositionChanged);
        QVERIFY(positions.wait(5000));
        manager->DestroyInputThread();
        manager->CreateInputThread(mWidget.get());
        delete parent; // one thread finishing, one sampling
    }
    // Handles anything the threads posted before the manager went away.
    QCoreApplication::processEvents();
}

void TestInputThreadManager::TheCursorIsReadOnTheMainThread()
{
    // QCursor belongs to the GUI thread: the sampling thread only paces the
    // samples.
    InputThreadManager manager;
    std::atomic<int> reads {0};
    std::atomic<int> offTheMainThread {0};
    manager.SetCursorQuery([&] {
        ++reads;
        // Counts every read made off the application's thread; it must stay 0.
        offTheMainThread += QThread::currentThread() != QCoreApplication::instance()->thread() ? 1 : 0;
        return QPoint(5, 5);
    });
    QSignalSpy positions(&manager, &InputThreadManager::MousePositionChanged);
    manager.CreateInputThread(mWidget.get());
    // Three samples mean the query ran at least three times, each time checked for its thread.
    QVERIFY(QTest::qWaitFor([&] { return positions.size() >= 3; }, 5000));
    manager.DestroyInputThread();
    QTRY_COMPARE(manager.LiveThreadCount(), 0);
    QVERIFY(reads.load() >= 3);
    QCOMPARE(offTheMainThread.load(), 0);
}

QTEST_MAIN(TestInputThreadManager)
#include "tst_inputthreadmanager.moc"
