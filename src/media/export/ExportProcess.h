#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

class ExportManager;
class QProcess;

// The ffmpeg runs of one side of an export, one at a time: starts them, feeds
// an encoder its raw samples or pixels, waits for each to end and reports
// what it wrote. Part of ExportManager, whose request it marks failed and
// whose log it writes to. A cancel or a failure set on the request stops a
// write or a wait within WAIT_SLICE_MS.
//
// Belongs to the export task's thread, as its ExportManager does; no lock
// guards it.
class ExportProcess
{
public:
    // Process starts and writes, and a running ffmpeg that writes nothing,
    // give up after this long.
    static constexpr int TIMEOUT_MS = 30000;

    explicit ExportProcess(ExportManager& exportManager);

    // Starts ffmpeg with the arguments (any run still going is killed).
    bool Start(QList<QString> const& args);
    // Writes all bytes, giving up after TIMEOUT_MS without progress, on a
    // stop or when the process ends. timeoutMessage is logged on a time-out.
    bool Write(char const* data, qint64 size, QString const& timeoutMessage);
    // An encoder's input ends: it finishes what it has.
    void CloseInput();
    // Waits until the process ends (killing it on a stop or after TIMEOUT_MS
    // without any output) and checks its exit.
    bool WaitForEnd();
    void Kill();

private:
    // Waits are cut into slices this long, so that a cancel is seen promptly.
    static constexpr int WAIT_SLICE_MS = 50;

    void LogExit();
    // Output of the running ffmpeg: marks the process as active and gives the
    // text with carriage returns as line ends (empty when nothing came).
    QString TakeText(QByteArray const& data);
    void ForwardText(QString const& text);
    void TakeOutput();
    void TakeError();

    ExportManager& mExport;
    QProcess* mProcess;        // a child of the ExportManager
    QElapsedTimer mActivity;   // restarted by every output of the process
    QString mErrorTail;        // the last lines ffmpeg wrote on standard error
};
