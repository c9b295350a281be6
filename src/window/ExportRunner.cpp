/*
 * Runs one export at a time for the monitor panel: a timeline export handed to the media engine,
 * or a viewer-capture export whose pictures the snapshot manager grabs and encodes, optionally
 * followed by a timeline export of the sound. ExportToFile copies the dialog's properties into
 * mCurrentExport, which the runner owns until EndExportProcess deletes it. BeginExportProcess sets
 * the settings' in-progress flag, saves window and viewer state and, for viewer capture, hides the
 * panel's controls and requests a viewer resize. EndExportProcess logs the outcome and restores
 * that state.
 */
#include "window/ExportRunner.h"

#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/export/ExportManager.h"
#include "media/export/ExportPreparation.h"
#include "media/export/ExportProperties.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "panels/ExportDialog.h"
#include "viewer/SnapshotManager.h"
#include "viewer/SnapshotProperties.h"
#include "viewer/ViewerWidget.h"
#include "window/CaptureInputBlocker.h"
#include "window/MonitorPanel.h"
#include "window/PlaybackControlWidget.h"

#include <QLayout>

ExportRunner::ExportRunner(MonitorPanel* panel, ProjectManager* projectManager, ViewerWidget* viewerWidget,
                           PlaybackControlWidget* playbackControl, QWidget* parentWindow)
    : QObject(panel)
    , mPanel(panel)
    , mProjectManager(projectManager)
    , mAvManager(projectManager->AvManagerPtr())
    , mViewerWidget(viewerWidget)
    , mPlaybackControl(playbackControl)
    , mParentWindow(parentWindow)
{
    // Toggled only around the picture capture in EncodeSnapshotsToVideo.
    mCaptureInputBlocker = new CaptureInputBlocker(this);
}

ExportRunner::~ExportRunner()
{
    // The panel lifted the input block before its widgets went.
    delete mCurrentExport;
    // Deleting a null record is a no-op.
    mCurrentExport = nullptr;
}

ExportDialog* ExportRunner::Dialog() const
{
    return mExportDialog;
}

ExportProperties const* ExportRunner::CurrentExport() const
{
    return mCurrentExport;
}

bool ExportRunner::IsCaptureInputBlocked() const
{
    return mCaptureInputBlocker->IsCaptureInputBlocked();
}

void ExportRunner::ShowExportDialog()
{
    int width = -1;
    int height = -1;
    bool const hasTimeline = mProjectManager->PrimaryTimelineWidthHeight(width, height);
    // The dialog is made on first show, parented to the panel, and its default size comes from the
    // timeline then; its signals are connected only this once, so repeated shows add no duplicate
    // connections.
    if (!mExportDialog)
    {
        mExportDialog = new ExportDialog(mPanel);
        if (hasTimeline)
        {
            mExportDialog->SetWidthHeight(width, height);
        }
        connect(mPanel, &MonitorPanel::ExportLogMsgReceived, mExportDialog, &ExportDialog::AppendToOutput);
        connect(mExportDialog, &ExportDialog::ExportRequested, this, &ExportRunner::ExportToFile);
        connect(mExportDialog, &ExportDialog::CancelRequested, this, &ExportRunner::CancelExport);
    }
    // Width and height are reset to -1 so the dialog is told there is no timeline even if the call
    // wrote values before reporting false.
    if (!hasTimeline)
    {
        width = -1;
        height = -1;
    }
    mExportDialog->SetTimelineWidthHeight(width, height);
    // exec runs a modal loop; ExportToFile and CancelExport are reached from the dialog's signals
    // while it is open.
    mExportDialog->exec();
}

void ExportRunner::ExportToFile(ExportProperties const& properties)
{
    Timeline* const timeline = mViewerWidget->PrimaryTimeline();
    // Without a primary timeline in the viewer nothing is exported and nothing is logged.
    if (!timeline)
    {
        return;
    }
    if (Settings::exportInProgress || mCurrentExport)
    {
        // The engine still works on the current record: a second one would
        // replace it, and the first export's end would delete the second.
        Logger::GetInstance()->Error(QStringLiteral("An export is already running; the new export was refused"));
        return;
    }
    mPlaybackControl->Pause();
    // A heap copy owned by the runner; this pointer goes to the engine and the snapshot manager,
    // and EndExportProcess deletes it.
    mCurrentExport = new ExportProperties(properties);
    mCurrentExport->timeline = timeline;
    // The first image number: numbering type 1 starts at 1, type 2 at the timeline's time-control
    // frame offset (an offset of 1001 gives 1001), any other type at 0.
    if (mCurrentExport->imageNumberingType == 1)
    {
        mCurrentExport->imageNumberOffset = 1;
    }
    else if (mCurrentExport->imageNumberingType == 2)
    {
        mCurrentExport->imageNumberOffset = timeline->TimeControlFrameOffset();
    }
    else
    {
        mCurrentExport->imageNumberOffset = 0;
    }

    // A non-empty message means preparation failed: the record is marked failed, the message goes
    // to the error text and the log, and EndExportProcess reports and deletes it;
    // BeginExportProcess never ran, so nothing is restored.
    QString const error = ExportPreparation::PreExportInitialization(mCurrentExport);
    if (!error.isEmpty())
    {
        mCurrentExport->failed = true;
        Settings::exportErrorMsg.append(error + QStringLiteral("\n"));
        emit ExportLogMsgReceived(error, ExportLoggingMsgType::General, true);
        EndExportProcess();
        return;
    }
    // The progress weights follow which streams are written: both, video only, audio only (all
    // weight on the first), or neither (all zero).
    if (mExportDialog)
    {
        bool const noAudio = mCurrentExport->noAudio;
        bool const noVideo = mCurrentExport->noVideo;
        if (!noAudio && !noVideo)
        {
            mExportDialog->SetProgressBarWeights(0.1f, 0.86f, 0.4f, 0.2f);
        }
        else if (noAudio && !noVideo)
        {
            mExportDialog->SetProgressBarWeights(0.0f, 0.98f, 0.02f, 0.0f);
        }
        else if (!noAudio && noVideo)
        {
            mExportDialog->SetProgressBarWeights(1.0f, 0.0f, 0.0f, 0.0f);
        }
        else
        {
            mExportDialog->SetProgressBarWeights(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    // Viewer capture goes through the snapshot path; otherwise the engine renders the timeline.
    if (mCurrentExport->viewerCapture)
    {
        SnapshotExport();
    }
    else
    {
        TimelineExport();
    }
}

void ExportRunner::TimelineExport()
{
    emit ExportLogMsgReceived(QStringLiteral("Starting timeline export..."), ExportLoggingMsgType::General, false);
    // The in-progress flag and the dialog's exporting state are set before the engine starts.
    BeginExportProcess();
    mAvManager->StartTimelineExport(mCurrentExport);
}

void ExportRunner::SnapshotExport()
{
    emit ExportLogMsgReceived(QStringLiteral("Starting viewer export..."), ExportLoggingMsgType::General, false);
    // Defaults, most of them overwritten below according to the frames mode.
    SnapshotProperties snapshot;
    snapshot.numbering = 1;
    snapshot.numberWidth = 4;
    snapshot.stepped = false;
    snapshot.forExport = false;

    ExportProperties* const current = mCurrentExport;
    // Frames modes 1 and 2 need the timeline's frame bookmarks and fail without any; mode 1 also
    // drops the sound, and mode 2 makes the capture stepped.
    if (current->framesMode == 1 || current->framesMode == 2)
    {
        if (current->framesMode == 1)
        {
            current->noAudio = true;
        }
        if (current->timeline->FrameBookmarkList().isEmpty())
        {
            current->failed = true;
            LogExportMsg(QStringLiteral("No bookmarks found for export"), ExportLoggingMsgType::General, true);
            EndExportProcess();
            return;
        }
        // The snapshot mode is 3 or 4 for bookmark modes and 1 or 2 otherwise, with the lower
        // value when ignoreRange is set.
        snapshot.mode = current->ignoreRange ? 3 : 4;
        snapshot.stepped = current->framesMode == 2;
    }
    else
    {
        snapshot.mode = current->ignoreRange ? 1 : 2;
    }
    snapshot.numbering = current->imageNumberingType == 2 ? 1 : 0;
    snapshot.numberWidth = 6;

    // This path ends the export at once after writing the files, with no sound pass, since mode 1
    // has already set noAudio.
    if (current->imageNumberingType == 2 && current->framesMode == 1)
    {
        // Bookmark frames numbered by their frame: written as files, not encoded.
        snapshot.dirPath = current->imageDirPath;
        snapshot.name = current->imageBaseName;
        snapshot.numberWidth = current->imagePadding;
        snapshot.extension = current->imageExtension;
        BeginExportProcess();
        // A negative result from the snapshot manager marks the export failed.
        if (mPanel->SnapshotManagerPtr()->AdvancedSnapshot(snapshot, current) < 0)
        {
            current->failed = true;
        }
        EndExportProcess();
        return;
    }

    // The remaining modes encode the captured pictures to video through EncodeSnapshotsToVideo.
    snapshot.forExport = true;
    BeginExportProcess();
    int const firstFrame = EncodeSnapshotsToVideo(snapshot);
    // The sound pass runs only if the same record is still current, the capture neither failed nor
    // was cancelled, and the export keeps audio; it is a timeline export of the same record with
    // noVideo and videoFromSnapshots set.
    if (mCurrentExport == current && !current->failed && !current->cancelled && !current->noAudio)
    {
        current->noVideo = true;
        current->videoFromSnapshots = true;
        if (snapshot.stepped)
        {
            // The sound starts where the captured pictures start.
            current->startFrame = firstFrame;
        }
        mAvManager->StartTimelineExport(current);
    }
    else
    {
        // Without a sound pass, the export ends here.
        EndExportProcess();
    }
}

// Returns the snapshot manager's result, negative on failure; SnapshotExport uses it as the first
// captured frame for stepped exports.
int ExportRunner::EncodeSnapshotsToVideo(SnapshotProperties& snapshot)
{
    ExportProperties* const current = mCurrentExport;
    // The encoder lives only for this call; BeginExportSnapshots and EndExportSnapshots bracket
    // the capture.
    ExportManager exportManager;
    connect(&exportManager, &ExportManager::ExportLogMsgReceived, this, &ExportRunner::LogExportMsg);

    // Annotation visibility is forced for the capture according to excludeAnnotations and restored
    // afterwards.
    AnnotationVisibility const savedVisibility = mViewerWidget->GetAnnotationVisibility();
    mViewerWidget->SetAnnotationVisiblity(current->excludeAnnotations ? AnnotationVisibility(2)
                                                                       : AnnotationVisibility(0));
    bool backgroundChanged = false;
    // The color list needs at least four entries, three channels then an opacity; any channel of
    // 256 or more gives an invalid QColor. For example, {255, 0, 0, 128} sets red with opacity
    // 128.
    if (!current->excludeAnnotations && current->annotationBgColor.size() >= 4)
    {
        QList<int> const& bg = current->annotationBgColor;
        QColor const color = (bg[0] < 256 && bg[1] < 256 && bg[2] < 256) ? QColor(bg[0], bg[1], bg[2]) : QColor();
        mViewerWidget->SetAnnotationBackgroundColor(color);
        mViewerWidget->SetAnnotationBackgroundOpacity(bg[3]);
        backgroundChanged = true;
    }

    SnapshotManager* const snapshots = mPanel->SnapshotManagerPtr();
    exportManager.BeginExportSnapshots(current);
    // While set, UpdateSnapshotExportImage sends viewer captures to listeners.
    mExportImage = true;
    // Both connections last only for this capture; the log connection's receiver is the runner, so
    // without the disconnect below it would outlive the call.
    QMetaObject::Connection const frames =
        connect(snapshots, &SnapshotManager::ExportFrameGenerated, &exportManager, &ExportManager::WriteSnapshotFrame);
    QMetaObject::Connection const logs =
        connect(snapshots, &SnapshotManager::ExportLogMsgReceived, this, &ExportRunner::LogExportMsg);
    snapshots->Reset();

    // Input stays blocked only while AdvancedSnapshot runs, and AdvancedSnapshot returns once the
    // capture is done.
    SetCaptureInputBlocked(true);
    int const result = snapshots->AdvancedSnapshot(snapshot, current);
    SetCaptureInputBlocked(false);
    if (result < 0)
    {
        current->failed = true;
    }

    // Cleanup runs whether or not the capture failed.
    exportManager.EndExportSnapshots();
    mExportImage = false;
    disconnect(frames);
    disconnect(logs);
    mViewerWidget->SetAnnotationVisiblity(savedVisibility);
    if (backgroundChanged)
    {
        // The background is restored from the settings, not from values read before the capture.
        mViewerWidget->SetAnnotationBackgroundColor(Settings::annotationBackgroundColor);
        mViewerWidget->SetAnnotationBackgroundOpacity(Settings::annotationBackgroundColor.alpha());
    }
    return result;
}

void ExportRunner::CancelExport()
{
    // This only flags the record and cancels any snapshot operation; the export itself ends
    // through EndExportProcess.
    if (!mCurrentExport)
    {
        return;
    }
    mCurrentExport->cancelled = true;
    mPanel->SnapshotManagerPtr()->CancelSnapshotOperation();
}

void ExportRunner::LogExportMsg(QString const& message, ExportLoggingMsgType type, bool isError)
{
    // Error messages are also gathered in Settings::exportErrorMsg, which BeginExportProcess
    // clears at the start of each export.
    if (isError)
    {
        Settings::exportErrorMsg.append(message + QStringLiteral("\n"));
    }
    emit ExportLogMsgReceived(message, type, isError);
}

void ExportRunner::BeginExportProcess()
{
    Settings::exportInProgress = true;
    Settings::exportErrorMsg.clear();
    if (mExportDialog)
    {
        mExportDialog->SetExporting(true, mCurrentExport);
    }
    // State is saved only when there is a parent window; mStateSaved tells EndExportProcess to
    // restore it.
    if (mParentWindow)
    {
        mSavedWindowGeometry = mParentWindow->geometry();
        mSavedViewerSize = mViewerWidget->ViewerSize();
        mSavedGlobalVisible = Settings::globalTimeControlVisible;
        mSavedRangeVisible = Settings::rangeTimeControlVisible;
        mSavedPlaybackControlsVisible = Settings::playbackControlsVisible;
        mSavedViewerControlsVisible = Settings::viewerControlsVisible;
        mSavedAnnotationDrawing = mViewerWidget->IsAnnotationDrawingEnabled();
        mStateSaved = true;
    }
    if (mCurrentExport && mCurrentExport->viewerCapture)
    {
        // For viewer capture, the controls are hidden and the layout is settled and repainted
        // before the resize request, so the viewer can take the export's size, such as 1920 by
        // 1080.
        mPanel->SetGlobalTimeControlVisible(false, false);
        mPanel->SetRangeTimeControlVisible(false, false);
        mPanel->SetPlaybackControlsVisible(false);
        mPanel->SetViewerControlsVisible(false);
        mPanel->SetAnnotationToolbarVisible(false);
        SettleLayout();
        mPanel->repaint();
        emit ViewerResizeRequested(mCurrentExport->width, mCurrentExport->height);
    }
}

void ExportRunner::SettleLayout()
{
    // Innermost first: a layout that settles tells the one around it that
    // its size hints changed, so that one settles next (the window's sets
    // the window's minimum size); a widget resized on the way is laid out
    // at once.
    for (QWidget* widget = mPanel; widget; widget = widget->parentWidget())
    {
        if (widget->layout())
        {
            widget->layout()->activate();
        }
        if (widget->isWindow())
        {
            break;
        }
    }
}

void ExportRunner::EndExportProcess()
{
    // Without a record this returns at once, so a second call for the same export does nothing.
    if (!mCurrentExport)
    {
        return;
    }
    Settings::exportInProgress = false;
    QString summary;
    // PostExportCleanup may fill a summary and return an error; both are logged, and the error is
    // also added to the error text.
    QString const error = ExportPreparation::PostExportCleanup(mCurrentExport, &summary);
    if (!summary.isEmpty())
    {
        LogExportMsg(summary, ExportLoggingMsgType::General, false);
    }
    if (!error.isEmpty())
    {
        LogExportMsg(error, ExportLoggingMsgType::General, true);
    }
    QString closing = QStringLiteral("\nExport completed successfully.");
    // Cancelled takes precedence over failed when both flags are set.
    if (mCurrentExport->cancelled)
    {
        closing = QStringLiteral("\nExport cancelled");
    }
    else if (mCurrentExport->failed)
    {
        closing = QStringLiteral("\nExport failed!");
    }
    emit ExportLogMsgReceived(closing, ExportLoggingMsgType::General, false);

    if (mExportDialog && mExportDialog->IsExporting())
    {
        mExportDialog->SetExporting(false, nullptr);
    }
    // Restores only what BeginExportProcess saved: the viewer state for viewer capture, then the
    // window geometry.
    if (mStateSaved)
    {
        mStateSaved = false;
        if (mCurrentExport->viewerCapture)
        {
            mPanel->SetGlobalTimeControlVisible(mSavedGlobalVisible, false);
            mPanel->SetRangeTimeControlVisible(mSavedRangeVisible, false);
            mPanel->SetPlaybackControlsVisible(mSavedPlaybackControlsVisible);
            mPanel->SetViewerControlsVisible(false);
            mPanel->SetAnnotationToolbarVisible(false);
            emit ViewerResizeRequested(mSavedViewerSize.width(), mSavedViewerSize.height());
        }
        if (mParentWindow)
        {
            mParentWindow->setGeometry(mSavedWindowGeometry);
        }
    }
    // The record is deleted before ExportEnded is emitted, so listeners see CurrentExport() return
    // null.
    delete mCurrentExport;
    mCurrentExport = nullptr;
    emit ExportEnded();
}

void ExportRunner::SetCaptureInputBlocked(bool blocked)
{
    // The dialog pointer is passed each time because the dialog is made lazily and may not have
    // existed at construction.
    mCaptureInputBlocker->SetExportDialog(mExportDialog);
    mCaptureInputBlocker->SetCaptureInputBlocked(blocked);
}

void ExportRunner::UpdateSnapshotExportImage()
{
    // Images are sent only during the capture in EncodeSnapshotsToVideo.
    if (mExportImage)
    {
        emit SnapshotExportImageChanged(mViewerWidget->CaptureImage(false));
    }
}

void ExportRunner::SetSnapshotProgress(float fraction)
{
    // A fraction becomes a percentage, so 0.25 becomes 25; the call is ignored when no export is
    // running.
    if (mCurrentExport)
    {
        mCurrentExport->videoProgress = fraction * 100.0f;
    }
}
