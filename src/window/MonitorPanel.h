/*
 * Declares MonitorPanel, a QWidget whose public slots take playback, viewing, annotation,
 * bookmark, layout, snapshot and export commands, and whose signals carry requests such as opening
 * media, toggling the side bar or fullscreen, and export log messages to whatever connects to
 * them. Its collaborators appear only as forward declarations and raw pointer fields, so the
 * header includes just Qt value types and the project headers whose types appear by value in slot
 * and signal signatures. Accessors return each strip, the viewer and the viewer column as
 * pointers, so other code can query or connect to them directly. Five slots prefixed On have the
 * same parameters as the five signals named without the prefix, so a request can be passed through
 * the panel without conversion.
 */
#pragma once

#include "media/engine/LoopState.h"
#include "media/export/ExportLoggingMsgType.h"
#include "viewer/AnnotationVisibility.h"
#include "viewer/ViewerLayoutType.h"
#include "viewer/ViewerOverlayDrawable.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

// Only pointers and references to these types appear below, so incomplete types are enough here;
// any file that calls into them must include their headers itself.
class AnnotationOptionsWidget;
class AnnotationToolsWidget;
class AvManager;
class ExportDialog;
class ExportRunner;
class GlobalTimeControlWidget;
class KeyBindings;
class MayaToolsDialog;
class PlaybackControlWidget;
class PlaybackOptionsWidget;
class ProjectManager;
class QHBoxLayout;
class QVBoxLayout;
class RangeTimeControlWidget;
class SnapshotManager;
class TimeControlBaseWidget;
class ToolsDisplayWidget;
class ViewerControlsWidget;
class ViewerWidget;
struct ExportProperties;
struct SnapshotProperties;

// The main window's centre: the viewer between its range and global time bars,
// the three strips below it, and the hidden viewer-controls and annotation
// strips. Every playback, view and bookmark command of the window lands on a
// slot here, which forwards to the strip or viewer that owns the behaviour.
// It also takes snapshots, and starts exports, which its ExportRunner runs.
// Main thread only.
class MonitorPanel : public QWidget
{
    Q_OBJECT

public:
    // None of the three arguments has a default, so every place that constructs the panel must
    // supply both managers and a parent.
    MonitorPanel(ProjectManager* projectManager, KeyBindings* keyBindings, QWidget* parent);
    ~MonitorPanel() override;

    bool IsGlobalTimeControlVisible() const;
    bool IsRangeTimeControlVisible() const;
    bool IsPlaybackControlsVisible() const;
    bool IsViewerControlsVisible() const;
    bool IsHorizontalFlipEnabled() const;
    bool IsVerticalFlipEnabled() const;
    bool IsAnnotationDrawingEnabled() const;
    bool IsMediaInfoVisible() const;
    ViewerLayoutType ViewerLayout() const;
    QSize ViewerSize() const;
    // Returns its answer through the two references instead of a return value, unlike ViewerSize,
    // which returns a QSize.
    void VideoWidthHeight(int& width, int& height) const;
    // 1 safe area, else 2 grid, else 3 centre cross, else 0.
    int ViewerOverlayDrawableState() const;
    void SetCtrlKeyPressed(bool pressed);
    void UpdateKeyBindings();

    ViewerWidget* ViewerWidgetPtr() const;
    GlobalTimeControlWidget* GlobalTimeControl() const;
    RangeTimeControlWidget* RangeTimeControl() const;
    PlaybackControlWidget* PlaybackControl() const;
    PlaybackOptionsWidget* PlaybackOptions() const;
    ToolsDisplayWidget* ToolsDisplay() const;
    ViewerControlsWidget* ViewerControls() const;
    AnnotationToolsWidget* AnnotationTools() const;
    AnnotationOptionsWidget* AnnotationOptions() const;
    QVBoxLayout* ViewerColumn() const;
    ExportDialog* ExportDialogPtr() const;
    // The only accessor here not marked const, so it cannot be called through a const MonitorPanel
    // or a pointer to one.
    SnapshotManager* SnapshotManagerPtr();
    // The export running now, or null.
    ExportProperties const* CurrentExport() const;
    // True while a viewer capture holds the playhead: input that would move
    // it or change the view is dropped.
    bool IsCaptureInputBlocked() const;

public Q_SLOTS:
    void TogglePlayPause();
    void TogglePlayPauseBookmarksOnly();
    void PlayForwards();
    void PlayBackwards();
    void Pause();
    void RangeStartToCurrent();
    void RangeEndToCurrent();
    void ResetRange();
    void SeekTimelineStart();
    void SeekTimelineEnd();
    void SeekRangeStart();
    void SeekRangeEnd();
    void FrameStepBackward();
    void FrameStepForward();
    void MultiFrameStepBackward();
    void MultiFrameStepForward();
    void SeekPreviousEdit();
    void SeekNextEdit();
    void SeekPreviousBookmark();
    void SeekNextBookmark();
    void SetPlaybackSpeed(float speed);
    void IncreasePlaybackSpeed();
    void DecreasePlaybackSpeed();
    // SetPlaybackSpeed, SetLoopState and the other value-taking setters can be called directly;
    // this and the other BySender slots take no argument, so the value they apply has to come from
    // outside the call.
    void SetPlaybackSpeedBySender();
    void UpdateSteppedPlaybackState();
    void SetLoopState(LoopState state);
    void ToggleLoopState();
    void TogglePingPong();
    void SetLoopStateBySender();
    void IncreaseVolume();
    void DecreaseVolume();
    void ToggleMute();
    void ResizeViewer(float factor);
    // Describes the grid with three separate ints, whereas SetViewerLayoutByType picks a named
    // ViewerLayoutType.
    void SetViewerLayout(int rows, int columns, int stackHeight);
    void SetViewerLayoutByType(ViewerLayoutType type);
    void ToggleViewerLayoutBySender();
    void SetViewerOverlayDrawable(ViewerOverlayDrawable drawable);
    void SetViewerOverlayDrawableStateBySender();
    void SetAnnotationVisibility(AnnotationVisibility visibility);
    void SetAnnotationVisibilityBySender();
    void SetAnnotationToolBySender();
    void ActivateEyedropper();
    void IncreaseAnnotationToolSize();
    void DecreaseAnnotationToolSize();
    void ToggleHoldAnnotationFrames();
    void ToggleGhosting();
    void UndoAnnotation();
    void RedoAnnotation();
    void SetHorizontalFlipEnabled(bool enabled);
    void SetVerticalFlipEnabled(bool enabled);
    void RotateClockwise();
    void RotateCounterClockwise();
    void ResetFlipAndRotate();
    void ToggleABWipe();
    void ResetABWipe();
    // Pan, zoom and the on/off flag arrive together in one call; ZoomIn, ZoomOut, TogglePanAndZoom
    // and ResetPanAndZoom take no arguments.
    void SetPanAndZoom(QPointF pan, float zoom, bool enabled);
    void ZoomIn();
    void ZoomOut();
    void TogglePanAndZoom();
    void ResetPanAndZoom();
    void ToggleBookmark();
    void ToggleRangeBoomark();
    void CutBookmark();
    void CopyBookmark();
    void PasteBookmark();
    void RemoveBookmarks();
    void RemoveBookmarksInRange();
    void RemoveRangeBookmarks();
    void ClearAllBookmarks();
    void SetRangeToPreviousRangeBookmark();
    void SetRangeToNextRangeBookmark();
    // Unlike SetPlaybackControlsVisible and the other visibility setters, these two take a second
    // flag, force; the matching Toggle slots take neither.
    void SetGlobalTimeControlVisible(bool visible, bool force);
    void SetRangeTimeControlVisible(bool visible, bool force);
    void ToggleGlobalTimeControlVisible();
    void ToggleRangeTimeControlVisible();
    void SwapTimeControls();
    void SetPlaybackControlsVisible(bool visible);
    void TogglePlaybackControlsVisible();
    void SetViewerControlsVisible(bool visible);
    void ToggleViewerControlsVisibility();
    void SetAnnotationToolbarVisible(bool visible);
    void ToggleAnnotationToolbarVisibility();
    void SetMediaInfoVisible(bool visible);
    void ToggleMediaInfoVisibility();
    void ToggleSideBar();
    void ShowConsole();
    void ToggleFullscreen();
    void SetFullscreenState(bool fullscreen);
    void ToggleTimeControlPosition(TimeControlBaseWidget* widget);
    void OnOpenUrlsRequested(QList<QUrl> const& urls, int viewportIndex, int viewportCount, bool play);
    void OnOpenTimelinesRequested(QList<QUuid> const& ids, int viewportIndex, bool keepPrevious);
    void OnOpenFolderRequested(QUuid const& id, int viewportIndex, bool keepPrevious);
    void OnOpenProjectRequested(QString const& path);
    void OnTimeControlPlaybackFrameChanged(int frame, int offset);

    void ShowExportDialog();
    void ExportToFile(ExportProperties const& properties);
    void CancelExport();
    // Its parameters match ExportLogMsgReceived exactly, so a message can be passed on as received
    // without conversion.
    void LogExportMsg(QString const& message, ExportLoggingMsgType type, bool isError);
    void BeginExportProcess();
    void EndExportProcess();
    void SnapshotToClipboard();
    // Asks for a file name, then SnapshotToPath.
    void SnapshotToFolder();
    // Writes one capture to path. A name without a "png" or "jpg" suffix
    // takes the suffix of the filter; false when nothing was written.
    bool SnapshotToPath(QString const& path, QString const& selectedFilter);
    int AdvancedSnapshot(SnapshotProperties const& properties);
    void UpdateSnapshotExportImage();
    void SetSnapshotProgress(float fraction);
    void ShowMayaToolsDialog();

Q_SIGNALS:
    void OpenUrlsRequested(QList<QUrl> const& urls, int viewportIndex, int viewportCount, bool play);
    void OpenTimelinesRequested(QList<QUuid> const& ids, int viewportIndex, bool keepPrevious);
    void OpenFolderRequested(QUuid const& id, int viewportIndex, bool keepPrevious);
    void OpenProjectRequested(QString const& path);
    void TimeControlPlaybackFrameChanged(int frame, int offset);
    void ToggleSideBarRequested();
    void ToggleFullscreenRequested();
    void AnnotationToolbarVisibilityChanged(bool visible);
    // Carries the size as two ints, whereas ResizeViewer takes a single float factor.
    void ViewerResizeRequested(int width, int height);
    void ShowConsoleRequested();
    void ExportLogMsgReceived(QString const& message, ExportLoggingMsgType type, bool isError);
    // An export ended (completed, failed or cancelled) and the panel is back
    // to how it was before.
    void ExportEnded();
    void SnapshotExportImageChanged(QImage const& image);

private:
    // The only builder that takes a KeyBindings pointer, the same type the constructor receives;
    // CreateLayout and CreateConnections take nothing.
    void CreateWidgets(KeyBindings* keyBindings);
    void CreateLayout();
    void CreateConnections();
    void UpdateLayout();
    void ApplyTimeControlVisible(TimeControlBaseWidget* widget, bool visible);
    void HideAnnotationStrips();
    // Returns the value and reports through ok whether it is valid, so a real zero can be told
    // apart from a failed read; being const, it only reads.
    int ActionData(bool& ok) const;

    // Every pointer field starts as nullptr and refers to nothing until it is assigned.
    ProjectManager* mProjectManager = nullptr;
    AvManager* mAvManager = nullptr;
    QWidget* mParentWindow = nullptr;
    ViewerWidget* mViewerWidget = nullptr;
    ViewerControlsWidget* mViewerControls = nullptr;
    GlobalTimeControlWidget* mGlobalTimeControl = nullptr;
    RangeTimeControlWidget* mRangeTimeControl = nullptr;
    PlaybackControlWidget* mPlaybackControl = nullptr;
    PlaybackOptionsWidget* mPlaybackOptions = nullptr;
    ToolsDisplayWidget* mToolsDisplay = nullptr;
    AnnotationToolsWidget* mAnnotationTools = nullptr;
    AnnotationOptionsWidget* mAnnotationOptions = nullptr;
    QVBoxLayout* mMainLayout = nullptr;
    QVBoxLayout* mViewerColumn = nullptr;
    QHBoxLayout* mBottomRow = nullptr;

    SnapshotManager* mSnapshotManager = nullptr;
    ExportRunner* mExportRunner = nullptr; // child
    MayaToolsDialog* mMayaToolsDialog = nullptr;
};
