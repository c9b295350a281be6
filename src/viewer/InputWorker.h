#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Paces the cursor sampling of a stroke on the sampling thread: asks for one
// sample every interval while a stroke is drawn. The interval is handed over
// at construction (the main thread reads it from the settings, which are
// its own); the cursor is read where the sample is taken, on the main
// thread (InputThreadManager), as QCursor belongs to the GUI thread.
class InputWorker : public QObject
{
    Q_OBJECT

public:
    explicit InputWorker(std::chrono::milliseconds interval);

    // Any thread: ends the loop of Run at its next wake-up, which comes at once.
    void RequestStop();
    bool IsStopRequested() const;

public Q_SLOTS:
    // Sampling thread: loops until RequestStop.
    void Run();
    void Shutdown();

Q_SIGNALS:
    // A sample is due; emitted on the sampling thread.
    void SampleDue();

private:
    std::chrono::milliseconds const mInterval;
    // Written by any thread, read by the sampling thread; mMutex pairs with
    // mWake so that a stop between the check and the wait is not missed.
    std::atomic<bool> mStopRequested {false};
    std::mutex mMutex;
    std::condition_variable mWake;
};
