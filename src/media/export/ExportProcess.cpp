/*
 * Runs ffmpeg for one side of an export through a QProcess owned by the ExportManager. Start
 * launches a run, Write pushes raw data into its standard input, CloseInput ends that input and
 * WaitForEnd waits for the exit. Each chunk of output restarts the activity timer that
 * WaitForEnd's time-out measures, and is forwarded to the manager's log. Standard error is also
 * kept as a bounded tail, which LogExit reports when a run fails. Failures are marked on the
 * manager, while a stop just ends a write or wait with false.
 */
#include "media/export/ExportProcess.h"

#include "media/export/ExportManager.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStringList>

#include <algorithm>

// What ffmpeg writes; shown with QT_LOGGING_RULES="tessarin.export.process.debug=true".
Q_LOGGING_CATEGORY(lcExportProcess, "tessarin.export.process", QtInfoMsg)

namespace
{
// Standard error is kept up to its last 4000 characters, and the last 3 non-blank lines of that go
// into a failure message.
int const ERROR_TAIL_CHARACTERS = 4000;
int const ERROR_TAIL_LINES = 3;
} // namespace

ExportProcess::ExportProcess(ExportManager& exportManager)
    : mExport(exportManager)
    , mProcess(new QProcess(&exportManager))
{
    // Separate channels keep standard error apart, so only it feeds the error tail.
    mProcess->setProcessChannelMode(QProcess::SeparateChannels);
    // The manager is the connection context, so these slots go with it. Each reads whatever has
    // arrived and restarts the activity timer.
    QObject::connect(mProcess, &QProcess::readyReadStandardOutput, &exportManager, [this] { TakeOutput(); });
    QObject::connect(mProcess, &QProcess::readyReadStandardError, &exportManager, [this] { TakeError(); });
}

void ExportProcess::CloseInput()
{
    mProcess->closeWriteChannel();
}

bool ExportProcess::Start(QList<QString> const& args)
{
    Kill();
    mErrorTail.clear();
    QString const program = ExportManager::FfmpegExecutablePath(mExport.mSettings.ffmpegExePath);
    if (program.isEmpty())
    {
        mExport.LogGeneralMsg(QStringLiteral("The ffmpeg path is not set (Preferences->Export)"), true);
        return false;
    }
    mProcess->start(program, args, QIODevice::ReadWrite);
    if (!mProcess->waitForStarted(TIMEOUT_MS))
    {
        mExport.LogGeneralMsg(QStringLiteral("Failed to start %1: %2").arg(program, mProcess->errorString()), true);
        return false;
    }
    // The activity clock starts at launch, so WaitForEnd's time-out also covers a run that never
    // writes anything.
    mActivity.start();
    return true;
}

bool ExportProcess::Write(char const* data, qint64 size, QString const& timeoutMessage)
{
    if (mProcess->state() != QProcess::Running || mProcess->write(data, size) != size)
    {
        // A slice's wait lets an ffmpeg that has just quit reach its exit status, so LogExit can
        // report its code and last lines. The failure message stays empty because LogExit has
        // logged the reason.
        mProcess->waitForFinished(WAIT_SLICE_MS);
        LogExit();
        mExport.MarkFailed(QString());
        return false;
    }
    QElapsedTimer stalled;
    stalled.start();
    qint64 pending = mProcess->bytesToWrite();
    // Progress means bytes leaving QProcess's buffer. The stall clock restarts only when that
    // count drops, so a count that stays the same for over 30 s fails with timeoutMessage.
    while (pending > 0)
    {
        if (mExport.IsStopped())
        {
            return false;
        }
        if (mProcess->state() != QProcess::Running)
        {
            LogExit();
            mExport.MarkFailed(QString());
            return false;
        }
        mProcess->waitForBytesWritten(WAIT_SLICE_MS);
        qint64 const left = mProcess->bytesToWrite();
        if (left < pending)
        {
            pending = left;
            stalled.restart();
        }
        else if (stalled.elapsed() > TIMEOUT_MS)
        {
            mExport.MarkFailed(timeoutMessage);
            Kill();
            return false;
        }
    }
    return true;
}

bool ExportProcess::WaitForEnd()
{
    while (mProcess->state() != QProcess::NotRunning)
    {
        if (mExport.IsStopped())
        {
            Kill();
            return false;
        }
        // Any output restarts mActivity, so only 30 s of silence ends a run that is still going.
        if (mProcess->waitForFinished(WAIT_SLICE_MS))
        {
            break;
        }
        if (mActivity.elapsed() > TIMEOUT_MS)
        {
            mExport.LogGeneralMsg(QStringLiteral("ffmpeg did not finish in time and was ended"), true);
            Kill();
            return false;
        }
    }
    // Output still buffered at the exit is read first, so the error tail holds ffmpeg's final
    // lines.
    TakeOutput();
    TakeError();
    if (mProcess->exitStatus() != QProcess::NormalExit || mProcess->exitCode() != 0)
    {
        LogExit();
        return false;
    }
    return true;
}

void ExportProcess::Kill()
{
    if (mProcess->state() != QProcess::NotRunning)
    {
        mProcess->kill();
        mProcess->waitForFinished(TIMEOUT_MS);
    }
}

void ExportProcess::LogExit()
{
    QStringList lines;
    for (QString const& line : mErrorTail.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    {
        if (!line.trimmed().isEmpty())
        {
            lines << line.trimmed();
        }
    }
    // For example, with lines a, b, c and d kept, the message carries "b | c | d"; when there are
    // fewer than three lines, all are kept.
    QString const tail = lines.mid(std::max(0, static_cast<int>(lines.size()) - ERROR_TAIL_LINES)).join(QStringLiteral(" | "));
    QString const status = mProcess->exitStatus() == QProcess::CrashExit
                               ? QStringLiteral("ffmpeg crashed")
                               : QStringLiteral("ffmpeg exited with status %1").arg(mProcess->exitCode());
    mExport.LogGeneralMsg(tail.isEmpty() ? status : QStringLiteral("%1: %2").arg(status, tail), true);
}

QString ExportProcess::TakeText(QByteArray const& data)
{
    if (data.isEmpty())
    {
        return {};
    }
    mActivity.restart();
    QString text = QString::fromUtf8(data);
    qCDebug(lcExportProcess).noquote() << text;
    // ffmpeg redraws its progress line with carriage returns; turned into newlines, they split
    // into separate lines for LogExit.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void ExportProcess::ForwardText(QString const& text)
{
    emit mExport.ExportLogMsgReceived(text.trimmed(),
                                      mExport.mEncodingType == DecodeType::Audio ? ExportLoggingMsgType::Audio
                                                                                  : ExportLoggingMsgType::Video,
                                      false);
}

void ExportProcess::TakeOutput()
{
    QString const text = TakeText(mProcess->readAllStandardOutput());
    if (!text.isEmpty())
    {
        ForwardText(text);
    }
}

void ExportProcess::TakeError()
{
    QString const text = TakeText(mProcess->readAllStandardError());
    if (text.isEmpty())
    {
        return;
    }
    mErrorTail.append(text);
    // Trimming keeps the newest characters, which may cut the oldest kept line in half.
    if (mErrorTail.size() > ERROR_TAIL_CHARACTERS)
    {
        mErrorTail = mErrorTail.right(ERROR_TAIL_CHARACTERS);
    }
    ForwardText(text);
}
