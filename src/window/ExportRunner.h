#pragma once

#include "media/export/ExportLoggingMsgType.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

class AvManager;
class CaptureInputBlocker;
class ExportDialog;
class MonitorPanel;
class PlaybackControlWidget;
class ProjectManager;
class ViewerWidget;
struct ExportProperties;
struct SnapshotProperties;

// Runs the monitor's exports, one at a time: a timeline export through the
// engine, a viewer capture through the snapshot manager (its sound, if any,
// through the engine after). For a viewer capture the monitor shows only
// the viewer at the export's size and holds back the player's input; the
// window, the viewer size and the strips come back as they were when the
// export ends. Owns the export dialog's connections, the export record
// while one runs and the saved monitor state. Owned by MonitorPanel; main
// thread only.
class ExportRunner : public QObject
{
    Q_OBJECT

public:
    // parentWindow (may be null) is the window whose geometry an export
    // saves and restores.
    ExportRunner(MonitorPanel* panel, ProjectManager* projectManager, ViewerWidget* viewerWidget,
                 PlaybackControlWidget* playbackControl, QWidget* parentWindow);
    ~ExportRunner() override;

    ExportDialog* Dialog() const;
    // The export running now, or null.
    ExportProperties const* CurrentExport() const;
    bool IsCaptureInputBlocked() const;
    void SetCaptureInputBlocked(bool blocked);

    void ShowExportDialog();
    void ExportToFile(ExportProperties const& properties);
    void CancelExport();
    void LogExportMsg(QString const& message, ExportLoggingMsgType type, bool isError);
    void BeginExportProcess();
    void EndExportProcess();
    // While a viewer capture encodes, the picture just captured.
    void UpdateSnapshotExportImage();
    void SetSnapshotProgress(float fraction);

Q_SIGNALS:
    void ExportLogMsgReceived(QString const& message, ExportLoggingMsgType type, bool isError);
    void ExportEnded();
    void ViewerResizeRequested(int width, int height);
    void SnapshotExportImageChanged(QImage const& image);

private:
    void TimelineExport();
    void SnapshotExport();
    int EncodeSnapshotsToVideo(SnapshotProperties& snapshot);
    // Lays the panel and the widgets around it out now rather than when the
    // event loop comes to it, so that sizes read next are the final ones.
    void SettleLayout();

    MonitorPanel* mPanel;
    ProjectManager* mProjectManager;
    AvManager* mAvManager;
    ViewerWidget* mViewerWidget;
    PlaybackControlWidget* mPlaybackControl;
    QWidget* mParentWindow;

    bool mExportImage = false;
    ExportDialog* mExportDialog = nullptr; // child of the panel, made on first show
    ExportProperties* mCurrentExport = nullptr;
    QRect mSavedWindowGeometry;
    QSize mSavedViewerSize;
    bool mSavedGlobalVisible = true;
    bool mSavedRangeVisible = true;
    bool mSavedPlaybackControlsVisible = true;
    bool mSavedViewerControlsVisible = false;
    bool mSavedAnnotationDrawing = false;
    // Set when BeginExportProcess saved the monitor's state; EndExportProcess
    // restores exactly then.
    bool mStateSaved = false;
    CaptureInputBlocker* mCaptureInputBlocker = nullptr; // child
};
