/*
 * Captures what the viewer shows and sends it to the clipboard, to one image file, or through a
 * series over a frame selection. A series is either written as numbered files or emitted frame by
 * frame for an export. AdvancedSnapshot picks the frames with FramesToCapture, moves the playhead
 * through the time control for each one, and waits in WaitForFrames until the engine delivers the
 * pictures; it then captures and saves or emits them, and restores the playhead at the end. The
 * seriesRunning, cancelRequested and frameWait members link a series to CancelSnapshotOperation,
 * which can only run from events processed during the series. The last capture folder and the
 * chosen type filter are remembered across calls.
 */
#include "viewer/SnapshotManager.h"

#include "app/FileHelpers.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/export/ExportProperties.h"
#include "model/FrameBookmark.h"
#include "model/Timeline.h"
#include "viewer/ViewerWidget.h"
#include "window/GlobalTimeControlWidget.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

// Two entries in Qt's ';;'-separated file dialog format; SelectedFilter falls back to one of these
// same strings.
QString const SnapshotManager::SNAPSHOT_FILE_TYPE_FILTER = QStringLiteral("JPG (*.jpg);;PNG (*.png)");

namespace
{
// A function-local static is built on first use and kept for the process lifetime; it starts
// empty, which SelectedFilter treats as no choice made yet.
QString& RememberedFilter()
{
    static QString filter;
    return filter;
}
} // namespace

// The capture methods use both pointers without null checks, so they must stay valid while the
// manager is used.
SnapshotManager::SnapshotManager(GlobalTimeControlWidget* timeControl, ViewerWidget* viewerWidget, QObject* parent)
    : QObject(parent)
    , timeControl(timeControl)
    , viewerWidget(viewerWidget)
{
}

void SnapshotManager::ToClipboard()
{
    // Uses the same capture call as the file writers, so the clipboard gets the picture a snapshot
    // file would hold.
    QGuiApplication::clipboard()->setImage(viewerWidget->CaptureImage(false));
}

QString SnapshotManager::SnapshotDirPath()
{
    // Falls back to the user directory when the remembered folder is unset or no longer exists,
    // and stores that fallback so later calls return it directly.
    if (!Settings::lastImgCaptureDirPath.isEmpty() && QDir(Settings::lastImgCaptureDirPath).exists())
    {
        return Settings::lastImgCaptureDirPath;
    }
    Settings::lastImgCaptureDirPath = FileHelpers::GetUserDirPath();
    return Settings::lastImgCaptureDirPath;
}

bool SnapshotManager::ToFolder(QString const& dirPath, QString const& name, QString const& extension)
{
    // Creation is tried only when the folder is missing; a failure here is logged but, unlike
    // EnsureSnapshotFolder, not emitted to the export log.
    if (!QDir(dirPath).exists() && !FileHelpers::CreateDirectoryAt(dirPath))
    {
        Logger::GetInstance()->Error(QStringLiteral("Failed to create snapshot directory: %1").arg(dirPath));
        return false;
    }
    // An empty extension takes the type from the settings: folder /a, name shot and a
    // snapshotFileType of png would give /a/shot.png.
    QString const path = QStringLiteral("%1/%2.%3").arg(dirPath, name,
                                                        extension.isEmpty() ? Settings::snapshotFileType : extension);
    if (!SaveImageToFile(path))
    {
        return false;
    }
    // The folder is remembered only after a successful write, so a failed write leaves
    // SnapshotDirPath offering the previous folder.
    Settings::lastImgCaptureDirPath = dirPath;
    return true;
}

bool SnapshotManager::SaveImageToFile(QString const& path)
{
    QImage const image = viewerWidget->CaptureImage(false);
    // A null capture returns false without logging, while a failed save is logged by SaveImage.
    if (image.isNull())
    {
        return false;
    }
    return SaveImage(image, path);
}

bool SnapshotManager::SaveImage(QImage const& image, QString const& path)
{
    // With no format given, QImage::save chooses the format from the path's suffix.
    if (!image.save(path))
    {
        Logger::GetInstance()->Error(QStringLiteral("Failed to save snapshot: %1").arg(path));
        return false;
    }
    return true;
}

QString SnapshotManager::CreateImageOutputPath(int frame, int offset, int index,
                                               SnapshotProperties const& properties) const
{
    // With numbering 1, the number is the timeline frame plus the export offset; otherwise it is
    // the running count. For example, frame 120, offset 1000 and width 6 give 001120, and index 3
    // gives 000003. Numbers longer than the width keep all their digits.
    int const number = properties.numbering == 1 ? frame + offset : index;
    QString const digits = QString::number(number).rightJustified(properties.numberWidth, QLatin1Char('0'));
    QString const extension = properties.extension.isEmpty() ? Settings::snapshotFileType : properties.extension;
    // Name, number and extension are joined by dots, for example dir/name.001120.jpg.
    return QStringLiteral("%1/%2.%3.%4").arg(properties.dirPath, properties.name, digits, extension);
}

bool SnapshotManager::CopyImageFile(QString const& from, QString const& to)
{
    // QFile::copy never overwrites: a rerun would keep the old picture.
    if (QFile::exists(to) && !QFile::remove(to))
    {
        Logger::GetInstance()->Error(QStringLiteral("Failed to save snapshot: %1").arg(to));
        return false;
    }
    // Copying the file already written avoids encoding the same picture again for each held frame.
    if (!QFile::copy(from, to))
    {
        Logger::GetInstance()->Error(QStringLiteral("Failed to save snapshot: %1").arg(to));
        return false;
    }
    return true;
}

// Both bounds are inclusive; a start past the end gives an empty list, which AdvancedSnapshot
// reports as a zero frame count.
QList<int> SnapshotManager::FramesToCapture(Timeline const& timeline, int start, int end, bool bookmarks)
{
    QList<int> frames;
    if (!bookmarks)
    {
        for (int frame = start; frame <= end; ++frame)
        {
            frames.append(frame);
        }
        return frames;
    }
    // Timeline frames: a bookmark's source frame differs from it on edit
    // timelines; bookmarks outside the used range have none.
    QList<int> bookmarkFrames;
    for (FrameBookmark const* bookmark : timeline.FrameBookmarkList())
    {
        // Null entries and bookmarks with a negative timeline frame are dropped.
        if (bookmark && bookmark->timelineFrame >= 0)
        {
            bookmarkFrames.append(bookmark->timelineFrame);
        }
    }
    // Sorting lets the loop stop at the first frame past end and drop duplicates by comparing with
    // the last one appended. For example, bookmarks 40, 10, 10 and 90 with range 5..50 give 10,
    // 40.
    std::sort(bookmarkFrames.begin(), bookmarkFrames.end());
    for (int const frame : std::as_const(bookmarkFrames))
    {
        if (frame > end)
        {
            break;
        }
        if (frame >= start && (frames.isEmpty() || frames.constLast() != frame))
        {
            frames.append(frame);
        }
    }
    return frames;
}

bool SnapshotManager::EnsureSnapshotFolder(QString const& dirPath)
{
    // Besides the log entry, a failure is emitted as an export error so the export log shows it
    // too.
    if (QDir(dirPath).exists() || FileHelpers::CreateDirectoryAt(dirPath))
    {
        return true;
    }
    QString const message = QStringLiteral("Failed to create snapshot directory: %1").arg(dirPath);
    Logger::GetInstance()->Error(message);
    Q_EMIT ExportLogMsgReceived(message, ExportLoggingMsgType::General, true);
    return false;
}

bool SnapshotManager::WriteHeldFrame(QImage const& image, QString const& capturedPath, int held,
                                     QString const& heldPath, bool forExport)
{
    if (image.isNull())
    {
        return true; // nothing was captured for the frame it holds
    }
    // An export emits the same image again under the held frame's number, so the output keeps one
    // picture per frame.
    if (forExport)
    {
        Q_EMIT ExportFrameGenerated(image, held);
        return true;
    }
    // The held frame's file is a copy of the bookmark's file, not a second save.
    return CopyImageFile(capturedPath, heldPath);
}

int SnapshotManager::AdvancedSnapshot(SnapshotProperties const& properties, ExportProperties* exportProperties)
{
    if (seriesRunning)
    {
        return -1; // one series at a time: this one waits in its event processing
    }
    // A cancel left over from an earlier run is cleared so it cannot stop this one at once.
    cancelRequested = false;
    // Mode 0 writes one capture of the current picture and returns 0 on success.
    if (properties.mode == 0)
    {
        return ToFolder(properties.dirPath, properties.name, properties.extension) ? 0 : -1;
    }
    QPointer<Timeline> const timeline = viewerWidget->PrimaryTimeline();
    if (!timeline)
    {
        return -1;
    }
    // Modes 2 and 4 span the time bar's selected range and the others its full start and end;
    // modes 3 and 4 keep only bookmarked frames.
    bool const rangeSpan = properties.mode == 2 || properties.mode == 4;
    int const start = rangeSpan ? timeControl->RangeStartFrame() : timeControl->StartFrame();
    int const end = rangeSpan ? timeControl->RangeEndFrame() : timeControl->EndFrame();
    bool const bookmarks = properties.mode == 3 || properties.mode == 4;
    // A stepped series fills the gaps between bookmarks with copies, so its output covers every
    // frame from the first bookmark to end.
    bool const stepped = bookmarks && properties.stepped;

    QList<int> const frames = FramesToCapture(*timeline, start, end, bookmarks);
    if (frames.isEmpty())
    {
        Q_EMIT ExportLogMsgReceived(QStringLiteral("Export frame count is zero"), ExportLoggingMsgType::General, true);
        return -1;
    }
    // An export series emits images instead of writing files, so it needs no folder.
    if (!properties.forExport && !EnsureSnapshotFolder(properties.dirPath))
    {
        return -1;
    }

    // Set only after every early return, so a series that never starts does not block the next
    // one.
    seriesRunning = true;
    AvManager* const avManager = viewerWidget->AvManagerPtr();
    // Playback is paused so the playhead moves only where the loop sets it.
    avManager->Pause(DecodeBias::None);
    // Total counts the pictures produced, for the progress. A stepped series with bookmarks 10 and
    // 40 and end 50 gives 50 - 10 + 1 = 41; otherwise total is the number of frames.
    int const total = stepped ? end - frames.first() + 1 : static_cast<int>(frames.size());
    // The playhead position is kept so it can be restored after the series.
    int const playbackFrame = timeControl->PlaybackFrame();
    int const offset = exportProperties ? exportProperties->imageNumberOffset : 0;
    int count = 0;
    bool failed = false;
    bool timelineLost = false;
    // Progress is a percentage of total: 41 produced out of 41 gives 100.
    auto const updateProgress = [&] {
        if (exportProperties && total > 0)
        {
            exportProperties->videoProgress = static_cast<float>(count) / static_cast<float>(total) * 100.0f;
        }
    };
    // A failure is emitted as an error and sets the flag that ends both the frame loop and the
    // hold loop.
    auto const fail = [&](QString const& message) {
        Q_EMIT ExportLogMsgReceived(message, ExportLoggingMsgType::General, true);
        failed = true;
    };

    for (int i = 0; i < frames.size() && !failed; ++i)
    {
        // Cancel is checked before each seek and again after the wait, since
        // CancelSnapshotOperation only runs while events are being processed.
        if (cancelRequested)
        {
            cancelRequested = false;
            break;
        }
        int const frame = frames.at(i);
        timeControl->SetPlaybackTimeByFrame(frame, false, false);
        // The QPointer becomes null if the timeline is deleted during the wait; the next check
        // catches that.
        bool const arrived = WaitForFrames(timeline);
        if (!timeline || viewerWidget->PrimaryTimeline() != timeline)
        {
            timelineLost = true;
            fail(QStringLiteral("Snapshot stopped: the timeline was closed"));
            break;
        }
        if (cancelRequested)
        {
            cancelRequested = false; // while waiting for the frame
            break;
        }
        // Delivered frames wait in the queue until handed on.
        QCoreApplication::processEvents();
        // Frames still late: the viewer shows the pictures of the frame it
        // left, which a capture would carry under this frame's number.
        bool const late = !arrived && !avManager->AllVideoFramesReceivedForCurrentTime();
        if (late && properties.forExport)
        {
            // A gap would shift every later picture against the sound.
            fail(QStringLiteral("Snapshot stopped: frame %1 was not decoded in time").arg(frame));
            break;
        }

        QImage image;
        QString path;
        if (properties.forExport)
        {
            // An export emits nothing for a null capture, but the frame still counts toward
            // progress.
            image = viewerWidget->CaptureImage(false);
            if (!image.isNull())
            {
                Q_EMIT ExportFrameGenerated(image, frame);
            }
        }
        else
        {
            // A viewer with nothing to show gives an empty capture: that
            // frame is skipped, said so, and the series goes on. Only a
            // write that fails stops it.
            path = CreateImageOutputPath(frame, offset, count, properties);
            // A late frame is skipped but still advances count, so index-numbered names keep their
            // positions and the skipped frame leaves a gap.
            if (late)
            {
                QString const message = QStringLiteral("Frame %1 was not decoded in time: skipped %2").arg(frame).arg(path);
                Logger::GetInstance()->Warning(message);
                Q_EMIT ExportLogMsgReceived(message, ExportLoggingMsgType::General, false);
            }
            else if ((image = viewerWidget->CaptureImage(false)).isNull())
            {
                QString const message = QStringLiteral("Nothing to capture at frame %1: skipped %2").arg(frame).arg(path);
                Logger::GetInstance()->Warning(message);
                Q_EMIT ExportLogMsgReceived(message, ExportLoggingMsgType::General, false);
            }
            else if (!SaveImage(image, path))
            {
                fail(QStringLiteral("Failed to save snapshot: %1").arg(path));
                break;
            }
        }
        ++count;
        updateProgress();

        if (stepped)
        {
            // The capture stands for every frame up to the next bookmark.
            int const holdEnd = i + 1 < frames.size() ? frames.at(i + 1) - 1 : end;
            for (int held = frame + 1; held <= holdEnd; ++held)
            {
                QString const heldPath =
                    properties.forExport ? QString() : CreateImageOutputPath(held, offset, count, properties);
                if (!WriteHeldFrame(image, path, held, heldPath, properties.forExport))
                {
                    fail(QStringLiteral("Failed to save snapshot: %1").arg(heldPath));
                    break;
                }
                ++count;
                updateProgress();
                // Events are handled between copies, but a cancel is only acted on at the next
                // bookmark.
                QCoreApplication::processEvents();
            }
        }
    }

    // The playhead goes back to where it was only if the series' timeline is still the viewer's
    // primary one.
    if (!timelineLost && timeline && viewerWidget->PrimaryTimeline() == timeline)
    {
        timeControl->SetPlaybackTimeByFrame(playbackFrame, false, false);
    }
    seriesRunning = false;
    // Success returns the first frame of the selection, even when a cancel cut the series short.
    return failed ? -1 : frames.first();
}

bool SnapshotManager::WaitForFrames(QPointer<Timeline> const& timeline)
{
    AvManager* const avManager = viewerWidget->AvManagerPtr();
    // The wait is over when the timeline was deleted or replaced, or when every video frame for
    // the current time has been received.
    auto const over = [&] {
        return !timeline || viewerWidget->PrimaryTimeline() != timeline ||
               avManager->AllVideoFramesReceivedForCurrentTime();
    };
    // Returns at once, without an event loop, when the wait is already over or a cancel is
    // pending; the result still tells whether the frames are there.
    if (over() || cancelRequested)
    {
        return over();
    }
    // The frames arrive as queued events, and the series runs inside an event
    // handler (a menu action or the export's start) that leaves the rest of
    // the window working meanwhile: so the wait is a local event loop, quit by
    // whatever can end it (a frame handed to the viewer, decoding ended, the
    // timeline switched or deleted, a cancel) or by the time-out when the
    // decoding stops moving on. A frame deep in a long GOP is decoded from
    // its key picture on: every step of the way restarts the time-out.
    QEventLoop loop;
    auto const quitWhenOver = [&] {
        if (over())
        {
            loop.quit();
        }
    };
    QTimer stalled;
    stalled.setSingleShot(true);
    connect(&stalled, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so these connections are removed when the loop is destroyed
    // at the end of this call.
    connect(avManager, &AvManager::VideoFrameChanged, &loop, quitWhenOver);
    connect(avManager, &AvManager::TimelineDecodingEnded, &loop, quitWhenOver);
    connect(avManager, &AvManager::PrimaryTimelineChanged, &loop, quitWhenOver);
    connect(avManager, &AvManager::VideoDecodingAdvanced, &loop, [&stalled] { stalled.start(); });
    // Deleting the timeline ends the wait directly.
    connect(timeline.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    // The setting is clamped into QTimer's int range; a negative value becomes 0.
    auto const timeout = std::clamp<qint64>(Settings::snapshotUpdateTimeout, 0, std::numeric_limits<int>::max());
    stalled.start(static_cast<int>(timeout));
    // Published so CancelSnapshotOperation can quit this loop, and cleared right after exec
    // returns.
    frameWait = &loop;
    loop.exec();
    frameWait = nullptr;
    // The condition is checked again, so a time-out or a cancel returns false unless the frames
    // arrived anyway.
    return over();
}

void SnapshotManager::LogExportMsg(QString const& message, ExportLoggingMsgType type, bool isError)
{
    Q_EMIT ExportLogMsgReceived(message, type, isError);
}

void SnapshotManager::Reset()
{
    // Clears only a pending cancel; a running series is not affected.
    cancelRequested = false;
}

void SnapshotManager::CancelSnapshotOperation()
{
    // The series loop reads the flag after the wait returns, at its next check.
    cancelRequested = true;
    if (frameWait)
    {
        frameWait->quit();
    }
}

bool SnapshotManager::IsSeriesRunning() const
{
    return seriesRunning;
}

QString SnapshotManager::SelectedFilter()
{
    QString& filter = RememberedFilter();
    if (filter.isEmpty())
    {
        // Defaults to JPG when snapshotFormat is 1 and to PNG otherwise, until SetSelectedFilter
        // stores a choice.
        filter = Settings::snapshotFormat == 1 ? QStringLiteral("JPG (*.jpg)") : QStringLiteral("PNG (*.png)");
    }
    return filter;
}

void SnapshotManager::SetSelectedFilter(QString const& filter)
{
    // Storing an empty filter makes the next SelectedFilter fall back to the default again.
    RememberedFilter() = filter;
}
