/*
 * Hosts one picture viewer, OpenGL or software as the settings choose, with a tool overlay and an
 * annotations overlay stacked above it, and links both to the playback engine and the mouse. The
 * engine delivers current, previous and next frames for each output. They are kept in per-output
 * slots, dropped if they belong to a timeline the output no longer follows, and handed to the
 * viewer once the playback time falls inside their range. The primary timeline is tracked with a
 * guard and a destroyed connection. Switching it empties every slot and sets a flag that the next
 * shown frame consumes to restore pan, zoom and hold settings. A mouse press picks one gesture
 * (eyedropper, wipe move or rotate, scrub, annotation stroke, middle-button pan or zoom), moves
 * continue it, and the release clears all gesture state. Drops turn into open requests emitted as
 * signals.
 */
#include "viewer/ViewerWidget.h"

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/frames/VideoFrame.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "panels/UiHelpers.h"
#include "viewer/AnnotationsOverlay.h"
#include "viewer/InputThreadManager.h"
#include "viewer/OpenGLViewer.h"
#include "viewer/SoftwareViewer.h"
#include "viewer/TextToolPopup.h"
#include "viewer/ViewerFpsMeter.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerPanZoom.h"
#include "window/PlaybackControlWidget.h"
#include "window/TimeControlBaseWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// Registers the viewer_icons resource so the ":/icons/..." paths used for the cursors below
// resolve. The call sits in a global-scope function because Q_INIT_RESOURCE cannot be used inside
// a namespace.
static void InitViewerWidgetResources()
{
    Q_INIT_RESOURCE(viewer_icons);
}

namespace
{

// Indices into each output's four-entry slot array. SHOW holds the latest current frame from the
// engine, NEXT and PREVIOUS its neighbours, and SHOWN the frame last handed to the viewer.
// FrameInSlot accepts only 0 to SLOT_SHOWN.
constexpr int SLOT_SHOW = 0;
constexpr int SLOT_NEXT = 1;
constexpr int SLOT_PREVIOUS = 2;
constexpr int SLOT_SHOWN = 3;

// Falls back to a cross cursor when the image cannot be loaded. Otherwise the hotspot is the image
// centre, so a 32x32 image clicks at (16,16).
QCursor CursorFromImage(QString const& path)
{
    QPixmap const pixmap(path);
    if (pixmap.isNull())
    {
        return QCursor(Qt::CrossCursor);
    }
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

// Compares only Shift, Ctrl, Alt and Meta, so other modifier bits such as keypad are ignored. With
// Ctrl and Shift held, wanted Ctrl gives false and wanted Ctrl|Shift gives true.
bool OnlyModifiers(Qt::KeyboardModifiers held, Qt::KeyboardModifiers wanted)
{
    Qt::KeyboardModifiers const relevant =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return (held & relevant) == wanted;
}

} // namespace

// The order matters. InitializeViewer assigns openGLViewer before timeBarMouse receives it, and
// that pointer stays null under software rendering. The engine signals are connected last, once
// every overlay they touch exists.
ViewerWidget::ViewerWidget(ProjectManager* projectManager, TimeControlBaseWidget* globalTimeControl,
                           TimeControlBaseWidget* rangeTimeControl, PlaybackControlWidget* playbackControl,
                           QWidget* parent)
    : QWidget(parent)
    , projectManager(projectManager)
    , avManager(projectManager->AvManagerPtr())
    , playbackControl(playbackControl)
    , globalTimeControl(globalTimeControl)
    , rangeTimeControl(rangeTimeControl)
{
    InitViewerWidgetResources();
    fpsMeter = new ViewerFpsMeter(avManager, this);
    connect(fpsMeter, &ViewerFpsMeter::FpsChanged, this, &ViewerWidget::FpsChanged);
    setMinimumSize(300, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setAcceptDrops(true);

    // One slot array per output, up to the settings maximum. Frames for outputs beyond that are
    // dropped in UpdateVideoFrameCache.
    for (int i = 0; i < Settings::MAXIMUM_ACTIVE_TIMELINE_VIEWERS; ++i)
    {
        frameSlots.append(std::array<FramePtr, 4> {});
    }
    InitializeViewer(globalTimeControl, rangeTimeControl);
    timeBarMouse.SetViewer(openGLViewer);
    annotationCursor = CursorFromImage(QStringLiteral(":/icons/annotation_cursor.png"));
    rotateCursor = CursorFromImage(QStringLiteral(":/icons/rotate_cursor_macos.png"));

    // The signal's bool argument is not used.
    connect(avManager, &AvManager::PrimaryTimelineChanged, this,
            [this](Timeline* timeline, bool) { SetPrimaryTimeline(timeline); });
    connect(avManager, &AvManager::PlaybackTimeChanged, this, &ViewerWidget::UpdateViewportFrames);
    connect(avManager, &AvManager::PlaybackFrameChanged, this, &ViewerWidget::UpdateNoVideoFrameBookmarks);
    connect(avManager, &AvManager::VideoFrameChanged, this, &ViewerWidget::UpdateVideoFrameCache);
    connect(avManager, &AvManager::TimelineDecodingEnded, this, &ViewerWidget::ClearBookmarks);
    connect(avManager, &AvManager::PlaybackStateChanged, this, &ViewerWidget::OnPlaybackStateChanged);
    connect(avManager, &AvManager::SeekInProgress, this, &ViewerWidget::ResetFps);
}

// textToolPopup is created with no parent, so Qt's parent-child deletion never reaches it. It
// stays null, and the delete does nothing, if no text stroke was ever begun.
ViewerWidget::~ViewerWidget()
{
    // Unparented: released here.
    delete textToolPopup;
}

// Both overlays are built before the viewer because the OpenGL viewer's constructor takes them.
// The wipe mask fans out from the tool overlay to the annotations overlay and to whichever viewer
// exists.
void ViewerWidget::InitializeViewer(TimeControlBaseWidget* globalBar, TimeControlBaseWidget* rangeBar)
{
    viewerOverlay = new ViewerOverlay(avManager, this);
    // The tool overlay lets the mouse through so that this widget receives every event.
    viewerOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(viewerOverlay, &ViewerOverlay::OverlayDrawableChanged, this, &ViewerWidget::OnViewerOverlayDrawableChanged);
    connect(viewerOverlay, &ViewerOverlay::EyeDropperColorUpdateRequired, this, &ViewerWidget::UpdateEyeDropperColor);

    annotationsOverlay = new AnnotationsOverlay(projectManager, 0, this);
    connect(viewerOverlay, &ViewerOverlay::WipeMaskChanged, annotationsOverlay, &AnnotationsOverlay::SetWipeMask);
    connect(viewerOverlay, &ViewerOverlay::WipePositionChanged, annotationsOverlay,
            &AnnotationsOverlay::SetWipePosition);
    connect(annotationsOverlay, &AnnotationsOverlay::ActiveLayerChanged, this,
            &ViewerWidget::OnActiveAnnotationLayerChanged);

    // Exactly one of openGLViewer and softwareViewer is set here; the other stays null. Code
    // further down tests openGLViewer to tell the backends apart, and viewer and viewerWidget
    // point to the chosen one.
    if (Settings::HardwareRenderingInUse())
    {
        openGLViewer = new OpenGLViewer(viewerOverlay, annotationsOverlay, globalBar, rangeBar, this);
        viewer = openGLViewer;
        viewerWidget = openGLViewer;
        // The OpenGL viewer reports float sizes. The annotations overlay takes ints, so the values
        // are truncated: 1280.7 becomes 1280.
        connect(openGLViewer, &OpenGLViewer::ViewportImageDisplaySizeChanged, this,
                [this](float width, float height, int index) {
                    viewerOverlay->SetImageDisplayResolution(width, height, index);
                    annotationsOverlay->SetImageDisplayWidth(static_cast<int>(width), static_cast<int>(height), index);
                });
        connect(openGLViewer, &OpenGLViewer::ViewerLayoutChanged, this, &ViewerWidget::OnViewerLayoutChanged);
        connect(openGLViewer, &OpenGLViewer::PaintingFinished, this, &ViewerWidget::OnViewerPaintingFinished);
        connect(openGLViewer, &OpenGLViewer::PicturePainted, this, &ViewerWidget::OnViewerPicturePainted);
        connect(viewerOverlay, &ViewerOverlay::WipeMaskChanged, openGLViewer, &OpenGLViewer::SetWipeMask);
        // Only the OpenGL backend asks for pan and zoom to be reapplied.
        connect(openGLViewer, &OpenGLViewer::PanZoomUpdateRequested, this, &ViewerWidget::UpdatePanAndZoom);
    }
    else
    {
        softwareViewer = new SoftwareViewer(this);
        viewer = softwareViewer;
        viewerWidget = softwareViewer;
        connect(softwareViewer, &SoftwareViewer::ViewportImageDisplaySizeChanged, this,
                [this](int width, int height, int index) {
                    viewerOverlay->SetImageDisplayResolution(static_cast<float>(width), static_cast<float>(height),
                                                             index);
                    annotationsOverlay->SetImageDisplayWidth(width, height, index);
                });
        connect(softwareViewer, &SoftwareViewer::ViewerLayoutChanged, this, &ViewerWidget::OnViewerLayoutChanged);
        connect(softwareViewer, &SoftwareViewer::PaintingFinished, this, &ViewerWidget::OnViewerPaintingFinished);
        connect(softwareViewer, &SoftwareViewer::PicturePainted, this, &ViewerWidget::OnViewerPicturePainted);
        connect(viewerOverlay, &ViewerOverlay::WipeMaskChanged, softwareViewer, &SoftwareViewer::SetWipeMask);
    }
    // ViewerPanZoom needs the viewer and both overlays already built. Under software rendering it
    // receives a null OpenGL viewer.
    panZoom = std::make_unique<ViewerPanZoom>(this, viewer, openGLViewer, viewerOverlay, annotationsOverlay);
    // This widget takes every mouse event and hands on what the viewer needs.
    viewerWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The viewer fills this widget from its origin.
    viewerWidget->move(0, 0);

    // Starts with one row, one column and a stack height of one.
    viewer->SetViewerLayout(1, 1, 1);
    // Stacking order: the viewer at the bottom, annotations above it, and the tool overlay on top.
    annotationsOverlay->raise();
    viewerOverlay->raise();
    if (Settings::HardwareRenderingInUse())
    {
        // The OpenGL viewer paints both in its own frame.
        annotationsOverlay->hide();
        viewerOverlay->hide();
    }
    // Applies the stored annotation visibility to the backend just chosen.
    UpdateAnnotationVisibility();
}

// ---- Accessors --------------------------------------------------------------------

QSize ViewerWidget::ViewerSize() const
{
    return viewer->ViewerSize();
}

void ViewerWidget::VideoWidthHeight(int& width, int& height) const
{
    // A negative id means the engine has no primary output, so the default viewer size is
    // reported.
    int const outputId = avManager->PrimaryTimelineOutputId();
    if (outputId < 0)
    {
        width = UiHelpers::DEFAULT_VIEWER_WIDTH;
        height = UiHelpers::DEFAULT_VIEWER_HEIGHT;
        return;
    }
    viewer->VideoWidthHeight(outputId, width, height);
}

ViewerLayoutType ViewerWidget::ViewerLayout() const
{
    return viewer->ViewerLayout();
}

bool ViewerWidget::IsAnnotationDrawingEnabled() const
{
    return annotationDrawingEnabled;
}

AnnotationVisibility ViewerWidget::GetAnnotationVisibility() const
{
    return annotationVisibility;
}

bool ViewerWidget::IsWipeEnabled() const
{
    return wipeEnabled;
}

bool ViewerWidget::IsHoldAnnotationFramesEnabled() const
{
    return holdAnnotationFramesEnabled;
}

bool ViewerWidget::IsGhostingEnabled() const
{
    return ghostingEnabled;
}

bool ViewerWidget::IsMediaInfoVisible() const
{
    return viewerOverlay->IsMediaInfoVisible();
}

bool ViewerWidget::IsSafeAreaVisible() const
{
    return viewerOverlay->IsSafeAreaVisible();
}

bool ViewerWidget::IsGridVisible() const
{
    return viewerOverlay->IsGridVisible();
}

bool ViewerWidget::IsCenterVisible() const
{
    return viewerOverlay->IsCenterVisible();
}

Timeline* ViewerWidget::PrimaryTimeline() const
{
    // The raw pointer is returned only while the guard is set. SetPrimaryTimeline sets both
    // together, and OnPrimaryTimelineDestroyed clears both together.
    return primaryTimelineGuard ? primaryTimeline : nullptr;
}

AvManager* ViewerWidget::AvManagerPtr() const
{
    return avManager;
}

ViewerOverlay* ViewerWidget::ViewerOverlayPtr() const
{
    return viewerOverlay;
}

AnnotationsOverlay* ViewerWidget::AnnotationsOverlayPtr() const
{
    return annotationsOverlay;
}

ViewerBase* ViewerWidget::ViewerPtr() const
{
    return viewer;
}

QWidget* ViewerWidget::ViewerWidgetPtr() const
{
    return viewerWidget;
}

bool ViewerWidget::PanAndZoomEnabled() const
{
    return panZoom->Enabled();
}

QPointF ViewerWidget::PanInterpolation() const
{
    return panZoom->Interpolation();
}

float ViewerWidget::ZoomFactor() const
{
    return panZoom->Zoom();
}

QPoint ViewerWidget::PanZoomPositionOffset() const
{
    return panZoom->PositionOffset();
}

ViewerWidget::FramePtr ViewerWidget::FrameInSlot(int outputId, int slot) const
{
    // Out-of-range outputs or slots give null instead of indexing past the arrays.
    if (outputId < 0 || outputId >= frameSlots.size() || slot < 0 || slot > SLOT_SHOWN)
    {
        return nullptr;
    }
    return frameSlots.at(outputId)[slot];
}

InputThreadManager* ViewerWidget::InputThreadManagerPtr() const
{
    return inputThreadManager;
}

TextToolPopup* ViewerWidget::TextToolPopupPtr() const
{
    return textToolPopup;
}

// ---- Frames -------------------------------------------------------------------------

Timeline* ViewerWidget::FollowedTimeline(int outputId) const
{
    // The primary timeline wins when it owns this output. Otherwise the engine is asked, and it
    // may return null.
    Timeline* const primary = PrimaryTimeline();
    if (primary && primary->OutputId() == outputId)
    {
        return primary;
    }
    return avManager->TimelineWithOutputId(outputId);
}

bool ViewerWidget::IsFollowedFrame(int outputId, FramePtr const& frame) const
{
    // A null frame counts as followed, so a null current frame clears the output. A real frame
    // counts only if its timeline is the one now at that output.
    if (!frame)
    {
        return true; // an output without a frame shows nothing
    }
    Timeline* const followed = FollowedTimeline(outputId);
    return followed && frame->timeline == followed;
}

// A current frame that fails the check drops the whole update. Neighbours that fail are only
// nulled, so the current frame still lands.
void ViewerWidget::UpdateVideoFrameCache(int outputId, std::shared_ptr<VideoFrame> current,
                                         std::shared_ptr<VideoFrame> previous, std::shared_ptr<VideoFrame> next)
{
    // The engine serves more outputs than this widget keeps slots for.
    if (outputId < 0 || outputId >= frameSlots.size())
    {
        return;
    }
    // Queued before a switch, or from a timeline since deleted: not ours.
    if (!IsFollowedFrame(outputId, current))
    {
        return;
    }
    if (!IsFollowedFrame(outputId, previous))
    {
        previous.reset();
    }
    if (!IsFollowedFrame(outputId, next))
    {
        next.reset();
    }
    // For example, if current is followed but previous comes from another timeline, SHOW and NEXT
    // are filled and PREVIOUS becomes null.
    std::array<FramePtr, 4>& outputSlots = frameSlots[outputId];
    outputSlots[SLOT_SHOW] = current;
    outputSlots[SLOT_NEXT] = next;
    outputSlots[SLOT_PREVIOUS] = previous;
    // The viewer is updated only when current differs from SHOWN. Repeated deliveries of the same
    // frame therefore neither repaint nor count toward the frame rate.
    if (current != outputSlots[SLOT_SHOWN])
    {
        SetVideoFrame(outputId, current);
    }
}

// Runs on each playback time. For every viewport, up to the smaller of the viewport count and the
// slot count, it checks SHOW, NEXT and PREVIOUS in that order.
void ViewerWidget::UpdateViewportFrames(long long time)
{
    int const count = std::min<int>(viewer->ViewportCount(), frameSlots.size());
    for (int index = 0; index < count; ++index)
    {
        for (int slot : {SLOT_SHOW, SLOT_NEXT, SLOT_PREVIOUS})
        {
            FramePtr const candidate = frameSlots.at(index)[slot];
            // Ranges are inclusive at both ends: a frame spanning 1000 to 1040 is shown at time
            // 1000 and at 1040. Because SHOWN changes on each pick, if two candidates cover the
            // time, the one checked later ends up shown.
            if (candidate && candidate != frameSlots.at(index)[SLOT_SHOWN] &&
                candidate->adjustedStartTime <= time && candidate->adjustedEndTime >= time &&
                IsFollowedFrame(index, candidate))
            {
                SetVideoFrame(index, candidate);
            }
        }
    }
}

// SHOWN is written right after the viewer call, which is how UpdateVideoFrameCache and
// UpdateViewportFrames detect an unchanged frame.
void ViewerWidget::SetVideoFrame(int index, FramePtr const& frame)
{
    viewer->SetVideoFrame(index, frame);
    frameSlots[index][SLOT_SHOWN] = frame;
    Timeline* const primary = PrimaryTimeline();
    // Only output 0 drives the annotation frame bookmark. A null or empty frame, or an output with
    // no followed timeline, clears it. Otherwise the bookmark is looked up by the frame's start
    // frame.
    if (index == 0)
    {
        Timeline* const followed = FollowedTimeline(0);
        if (!frame || frame->emptyFrame || !followed)
        {
            annotationsOverlay->SetFrameBookmark(nullptr);
        }
        else
        {
            annotationsOverlay->SetFrameBookmark(followed->FrameBookmarkAt(frame->startFrame));
        }
    }
    // The flag is consumed by the first frame set on any output after a primary switch. When the
    // settings tie them to the timeline, pan and zoom are restored from it, or reset when there is
    // none, and the hold-frames state is taken from it.
    if (primaryTimelineChanged)
    {
        if (Settings::panZoomByTimeline)
        {
            if (primary)
            {
                SetPanAndZoom(primary->PanInterpolation(), primary->ZoomFactor(), primary->IsPanAndZoomEnabled(),
                              true);
            }
            else
            {
                SetPanAndZoom(QPointF(0.0, 0.0), 1.0f, false, true);
            }
        }
        if (Settings::holdAnnotationsByTimeline)
        {
            holdAnnotationFramesEnabled = primary && primary->HoldAnnotationFramesEnabled();
            annotationsOverlay->SetHoldFramesEnabled(holdAnnotationFramesEnabled);
            Q_EMIT HoldAnnotationFramesChanged(holdAnnotationFramesEnabled);
        }
        primaryTimelineChanged = false;
    }
    // The frame rate counts only frames of the primary output, and only here when the refresh-rate
    // override is off. With the override on, OnViewerPaintingFinished counts instead.
    if (primary && primary->OutputId() == index)
    {
        if (!Settings::viewerRefreshRateFpsOverride)
        {
            IncrementVideoFrameFps();
        }
        Q_EMIT PrimaryVideoFrameChanged(frame);
    }
}

// Goes straight to the viewer instead of through SetVideoFrame. The primaryTimelineChanged flag
// therefore survives the clearing, and nothing is counted or emitted.
void ViewerWidget::EmptyFrameSlots()
{
    for (int index = 0; index < frameSlots.size(); ++index)
    {
        frameSlots[index] = {};
        viewer->SetVideoFrame(index, nullptr);
    }
}

void ViewerWidget::SetPrimaryTimeline(Timeline* timeline)
{
    // Compared through PrimaryTimeline so that a destroyed timeline counts as null.
    if (timeline == PrimaryTimeline())
    {
        return;
    }
    // Drops the watch on the previous timeline first, so its later destruction cannot clear the
    // new one. Disconnecting a default, unset connection simply returns false.
    disconnect(primaryTimelineDestroyedConnection);
    primaryTimeline = timeline;
    primaryTimelineGuard = timeline;
    if (timeline)
    {
        primaryTimelineDestroyedConnection =
            connect(timeline, &QObject::destroyed, this, &ViewerWidget::OnPrimaryTimelineDestroyed);
    }
    // The flag is set before the slots are emptied. The first frame of the new timeline then
    // restores its pan, zoom and hold state in SetVideoFrame.
    primaryTimelineChanged = true;
    // Nothing of the timeline before may show after the switch.
    EmptyFrameSlots();
    annotationsOverlay->SetFrameBookmark(nullptr);
    viewerOverlay->SetPrimaryTimeline(timeline);
    viewerOverlay->SetImageDisplayResolution(static_cast<float>(viewer->PrimaryVideoDisplayWidth()),
                                             static_cast<float>(viewer->PrimaryVideoDisplayHeight()), 0);
    annotationsOverlay->SetPrimaryTimeline(timeline);
    // With no timeline the background bookmark is cleared.
    annotationsOverlay->SetBackgroundFrameBookmark(timeline ? timeline->BackgroundFrameBookmark() : nullptr);
}

void ViewerWidget::OnPrimaryTimelineDestroyed()
{
    // Both pointers are cleared so PrimaryTimeline returns null. Emptying the slots removes any
    // frame still pointing into the deleted timeline.
    primaryTimeline = nullptr;
    primaryTimelineGuard = nullptr;
    EmptyFrameSlots();
    annotationsOverlay->SetFrameBookmark(nullptr);
    annotationsOverlay->SetBackgroundFrameBookmark(nullptr);
}

// Runs on each playback frame number. The bookmark follows the frame number only while the primary
// output shows nothing or an empty frame; otherwise SetVideoFrame sets it from the shown frame.
void ViewerWidget::UpdateNoVideoFrameBookmarks(int frame)
{
    Timeline* const primary = PrimaryTimeline();
    if (!primary)
    {
        return;
    }
    int const outputId = primary->OutputId();
    if (outputId < 0 || outputId >= frameSlots.size())
    {
        return;
    }
    FramePtr const& shown = frameSlots.at(outputId)[SLOT_SHOWN];
    if (!shown || shown->emptyFrame)
    {
        annotationsOverlay->SetFrameBookmark(primary->FrameBookmarkAt(frame));
    }
}

void ViewerWidget::ClearBookmarks(int)
{
    // The int argument of the signal is not used.
    annotationsOverlay->SetFrameBookmark(nullptr);
}

// ---- Frame rate ---------------------------------------------------------------------

void ViewerWidget::IncrementVideoFrameFps()
{
    // Counts against the current primary timeline, which may be null.
    fpsMeter->IncrementVideoFrameFps(PrimaryTimeline());
}

void ViewerWidget::ResetFps()
{
    fpsMeter->ResetFps();
}

void ViewerWidget::OnPlaybackStateChanged()
{
    // Ghosting and annotation visibility can both depend on whether the engine is playing. The
    // meter restarts on every play or pause.
    UpdateGhostingVisibility();
    UpdateAnnotationVisibility();
    ResetFps();
}

void ViewerWidget::OnViewerPicturePainted()
{
    // Fires once for the widget's lifetime, because nothing shown here resets the flag.
    if (!firstPicturePainted)
    {
        firstPicturePainted = true;
        Q_EMIT FirstPicturePainted();
    }
}

void ViewerWidget::OnViewerPaintingFinished()
{
    // Counts one frame per finished paint only when the override is on, the opposite condition to
    // the counting in SetVideoFrame.
    if (Settings::viewerRefreshRateFpsOverride)
    {
        IncrementVideoFrameFps();
    }
}

// ---- Layout, background, wipe, orientation -------------------------------------------

void ViewerWidget::SetViewerLayout(int rows, int columns, int stackHeight)
{
    viewer->SetViewerLayout(rows, columns, stackHeight);
}

void ViewerWidget::SetViewerLayoutByType(ViewerLayoutType type)
{
    viewer->SetViewerLayout(type);
}

void ViewerWidget::ToggleViewerLayout(ViewerLayoutType type)
{
    viewer->ToggleViewerLayout(type);
}

void ViewerWidget::UpdateViewerLayout()
{
    viewer->UpdateViewerLayout();
}

void ViewerWidget::OnViewerLayoutChanged()
{
    ViewerLayoutType const layout = viewer->ViewerLayout();
    // Split and grid layouts turn off the overlay drawable and the wipe. Disabling the wipe is
    // never refused, so it always goes through.
    if (layout == ViewerLayoutType::HorizontalSplit || layout == ViewerLayoutType::VerticalSplit ||
        layout == ViewerLayoutType::Grid)
    {
        SetViewerOverlayDrawable(ViewerOverlayDrawable::Off);
        SetWipeEnabled(false);
    }
    // The annotations overlay is fitted to the first viewport's rectangle, and the OpenGL backend
    // also recentres it.
    annotationsOverlay->setGeometry(viewer->ViewportRectAtIndex(0));
    if (openGLViewer)
    {
        annotationsOverlay->UpdateViewportCenterGL();
    }
    Q_EMIT ViewerLayoutChanged(layout);
}

void ViewerWidget::SetViewerBackground(ViewerBackgroundType type)
{
    // Nothing is emitted when the type is unchanged. After a change, the signal carries the type
    // the viewer reports back.
    if (type == viewer->BackgroundType())
    {
        return;
    }
    viewer->SetBackgroundByType(type);
    Q_EMIT ViewerBackgroundChanged(viewer->BackgroundType());
}

void ViewerWidget::SetViewerOverlayDrawable(ViewerOverlayDrawable drawable)
{
    viewerOverlay->SetOverlayDrawable(drawable);
}

void ViewerWidget::OnViewerOverlayDrawableChanged(ViewerOverlayDrawable drawable)
{
    Q_EMIT ViewerOverlayDrawableChanged(drawable);
}

void ViewerWidget::SetWipeEnabled(bool enabled)
{
    ViewerLayoutType const layout = viewer->ViewerLayout();
    // Enabling is allowed only in the Single and AOverB layouts. A request to enable in any other
    // layout is ignored silently, with no signal. Disabling is always allowed.
    if (enabled && layout != ViewerLayoutType::Single && layout != ViewerLayoutType::AOverB)
    {
        return;
    }
    wipeEnabled = enabled;
    viewer->SetWipeEnabled(enabled);
    viewerOverlay->SetWipeEnabled(enabled);
    // The wipe handles change the cursor, so it is refreshed.
    UpdateCursor();
    Q_EMIT ViewerWipeStateChanged(enabled);
}

void ViewerWidget::ResetWipePositionAndRotation()
{
    viewerOverlay->ResetWipePositionAndRotation();
}

void ViewerWidget::SetImageAlpha(int index, float alpha)
{
    // Alpha is clamped to 0 to 1: 1.3 becomes 1.0 and -0.2 becomes 0.
    viewer->SetImageAlpha(index, std::clamp(alpha, 0.0f, 1.0f));
}

void ViewerWidget::SetHorizontalFlipEnabled(bool enabled)
{
    // Flips are mirrored on the annotations so strokes stay aligned with the picture.
    viewer->SetHorizontalFlipEnabled(enabled);
    annotationsOverlay->SetHorizontalFlipEnabled(enabled);
}

void ViewerWidget::SetVerticalFlipEnabled(bool enabled)
{
    viewer->SetVerticalFlipEnabled(enabled);
    annotationsOverlay->SetVerticalFlipEnabled(enabled);
}

void ViewerWidget::RotateClockwise()
{
    viewer->RotateClockwise();
    // The rotation is read back from the viewer after it turns, so the overlay takes the viewer's
    // resulting angle instead of keeping its own count.
    annotationsOverlay->SetRotation(viewer->ViewportRotation());
}

void ViewerWidget::RotateCounterClockwise()
{
    viewer->RotateCounterClockwise();
    annotationsOverlay->SetRotation(viewer->ViewportRotation());
}

void ViewerWidget::ResetFlipAndRotate()
{
    viewer->ResetFlipAndRotate();
    annotationsOverlay->SetRotation(viewer->ViewportRotation());
    annotationsOverlay->SetHorizontalFlipEnabled(false);
    annotationsOverlay->SetVerticalFlipEnabled(false);
}

void ViewerWidget::SetMediaInfoVisible(bool visible)
{
    viewerOverlay->SetMediaInfoVisible(visible);
}

// ---- Annotations ----------------------------------------------------------------------

void ViewerWidget::SetAnnotationVisiblity(AnnotationVisibility visibility)
{
    // Stored as an int in the settings for SyncUiToSettings to read back. The cast depends on the
    // enum's order.
    annotationVisibility = visibility;
    Settings::annotationVisibility = static_cast<int>(visibility);
    UpdateAnnotationVisibility();
    Q_EMIT AnnotationVisibilityChanged(visibility);
}

void ViewerWidget::SyncUiToSettings()
{
    // Stored values outside 0 to 2 are replaced by 1 and written back before the cast. A stored 7,
    // for example, becomes 1.
    if (Settings::annotationVisibility < 0 || Settings::annotationVisibility >= 3)
    {
        Settings::annotationVisibility = 1;
    }
    annotationVisibility = static_cast<AnnotationVisibility>(Settings::annotationVisibility);
    UpdateAnnotationVisibility();
    Q_EMIT AnnotationVisibilityChanged(annotationVisibility);
}

void ViewerWidget::UpdateAnnotationVisibility()
{
    bool visible = false;
    // On always shows annotations. OffDuringPlayback shows them only while the engine is not
    // playing. Every other value hides them.
    switch (annotationVisibility)
    {
    case AnnotationVisibility::On:
        visible = true;
        break;
    case AnnotationVisibility::OffDuringPlayback:
        visible = !avManager->IsPlaying();
        break;
    default:
        break;
    }
    // Under OpenGL the overlay widget stays hidden, and the visibility goes to the viewer, which
    // paints annotations itself, and to the overlay's override. Under software rendering the
    // overlay widget itself is shown or hidden.
    if (openGLViewer)
    {
        openGLViewer->SetAnnotationsOverlayVisible(visible);
        annotationsOverlay->SetAnnotationsVisibleHwOverride(visible);
    }
    else
    {
        annotationsOverlay->setVisible(visible);
    }
}

void ViewerWidget::SetAnnotationDrawingEnabled(bool enabled)
{
    annotationDrawingEnabled = enabled;
    // Whether drawing is on decides between the drawing cursor and the arrow.
    UpdateCursor();
}

void ViewerWidget::SetAnnotationActiveLayer(AnnotationLayer layer)
{
    annotationsOverlay->SetActiveLayer(layer);
}

void ViewerWidget::OnActiveAnnotationLayerChanged(AnnotationLayer layer)
{
    Q_EMIT AnnotationActiveLayerChanged(layer);
}

void ViewerWidget::SetAnnotationBackgroundColor(QColor const& color)
{
    annotationsOverlay->SetBackgroundColor(color);
}

void ViewerWidget::SetAnnotationBackgroundOpacity(int opacity)
{
    annotationsOverlay->SetBackgroundOpacity(opacity);
}

void ViewerWidget::UndoAnnotation()
{
    annotationsOverlay->Undo();
}

void ViewerWidget::RedoAnnotation()
{
    annotationsOverlay->Redo();
}

void ViewerWidget::ClearAnnotations()
{
    annotationsOverlay->Clear();
}

void ViewerWidget::CutAnnotations()
{
    annotationsOverlay->Cut();
}

void ViewerWidget::CopyAnnotations()
{
    annotationsOverlay->Copy();
}

void ViewerWidget::PasteAnnotations()
{
    annotationsOverlay->Paste();
}

void ViewerWidget::SetEyedropperEnabled(bool enabled)
{
    viewerOverlay->SetEyeDropperEnabled(enabled);
    UpdateCursor();
}

void ViewerWidget::SetHoldAnnotationFramesEnabled(bool enabled)
{
    holdAnnotationFramesEnabled = enabled;
    annotationsOverlay->SetHoldFramesEnabled(enabled);
    Q_EMIT HoldAnnotationFramesChanged(enabled);
}

void ViewerWidget::SetGhostingEnabled(bool enabled)
{
    ghostingEnabled = enabled;
    UpdateGhostingVisibility();
    Q_EMIT AnnotationGhostingChanged(enabled);
}

void ViewerWidget::UpdateGhostingVisibility()
{
    // Ghosts show when ghosting is on and either the hide-on-playback setting is off or the engine
    // is not playing.
    annotationsOverlay->SetGhostingVisible(ghostingEnabled &&
                                           (!Settings::hideGhostedFramesOnPlayback || !avManager->IsPlaying()));
}

void ViewerWidget::UpdateGhostingProperties()
{
    annotationsOverlay->UpdateGhostingProperties();
}

void ViewerWidget::OnActiveAnnotationToolChanged(AnnotationToolType tool)
{
    // The active tool is kept for mousePressEvent: Text opens the popup instead of starting the
    // sampling thread.
    activeTool = tool;
    annotationsOverlay->OnActiveToolChanged(tool);
}

void ViewerWidget::UpdateAnnotationStrokeText(QString const& text)
{
    annotationsOverlay->UpdateStrokeText(text);
}

void ViewerWidget::EndAnnotationStroke()
{
    // Connected to the text popup's close. It ends text strokes that mouseReleaseEvent left open.
    annotationsOverlay->EndStroke();
    strokeInProgress = false;
}

void ViewerWidget::AppendToAnnotationStroke(QPoint const& position)
{
    // Slot for the sampling thread's positions. The pan and zoom offset is subtracted, as in
    // BeginStroke, so strokes are stored relative to the picture's top left. For example,
    // (500,300) with an offset of (-100,-50) becomes (600,350).
    annotationsOverlay->AppendToStroke(position - panZoom->PositionOffset(), false);
}

void ViewerWidget::SetCtrlKeyPressed(bool pressed)
{
    // Holding Ctrl switches the drawing cursor to an arrow, because a Ctrl press scrubs.
    ctrlKeyPressed = pressed;
    UpdateCursor();
}

// ---- Pan and zoom ---------------------------------------------------------------------

void ViewerWidget::SetPanAndZoom(QPointF pan, float zoom, bool enabled, bool update)
{
    // Set only stores the values. With update false, clamping and display wait for a later
    // UpdatePanAndZoom.
    panZoom->Set(pan, zoom, enabled);
    if (update)
    {
        UpdatePanAndZoom();
    }
}

void ViewerWidget::ResetPanAndZoom(bool update)
{
    // Zoom 1, pan centred, and pan and zoom switched off.
    SetPanAndZoom(QPointF(0.0, 0.0), 1.0f, false, update);
}

void ViewerWidget::ZoomIn()
{
    // Step then Apply, so the stepped value is clamped and shown at once.
    panZoom->Step(true);
    UpdatePanAndZoom();
}

void ViewerWidget::ZoomOut()
{
    panZoom->Step(false);
    UpdatePanAndZoom();
}

void ViewerWidget::UpdatePanAndZoom()
{
    // The primary timeline, or null when there is none, receives the applied values to keep.
    panZoom->Apply(PrimaryTimeline());
}

void ViewerWidget::resizeEvent(QResizeEvent* event)
{
    // The OpenGL viewer's size is set before pan and zoom are reapplied, since where the picture
    // sits depends on the area's size. The tool overlay is resized to match this widget.
    QWidget::resizeEvent(event);
    if (openGLViewer)
    {
        openGLViewer->SetViewerSize(size());
        Q_EMIT HwTimeControlOffsetChanged(pos());
    }
    UpdatePanAndZoom();
    viewerOverlay->setFixedSize(size());
}

// ---- Capture, eyedropper, cursor --------------------------------------------------------

QImage ViewerWidget::CaptureImage(bool full)
{
    // With the software backend and full false, the widget itself is grabbed, which includes its
    // child overlays. In every other case the viewer's own capture is used.
    if (!full && softwareViewer)
    {
        return grab().toImage();
    }
    return viewer->CaptureImage();
}

void ViewerWidget::UpdateEyeDropperColor(QPoint const& position)
{
    // The OpenGL capture is in device pixels. It is scaled down by the pixel ratio so the logical
    // position indexes it: at ratio 2, 3840x2160 becomes 1920x1080. A position outside the image
    // leaves the colour unchanged.
    if (openGLViewer)
    {
        QImage image = openGLViewer->CaptureFullImage();
        double const ratio = openGLViewer->DevicePixelRatio();
        if (ratio > 1.0)
        {
            image = image.scaled(static_cast<int>(image.width() / ratio), static_cast<int>(image.height() / ratio));
        }
        if (image.rect().contains(position))
        {
            viewerOverlay->SetEyeDropperColor(image.pixelColor(position));
        }
        return;
    }
    // The software path grabs the single widget pixel under the position.
    QImage const pixel = grab(QRect(position, QSize(1, 1))).toImage();
    if (!pixel.isNull())
    {
        viewerOverlay->SetEyeDropperColor(pixel.pixelColor(0, 0));
    }
}

void ViewerWidget::UpdateCursor()
{
    // The checks run in order, and the first match wins: time bars, wipe move, wipe rotate,
    // drawing off, and then the drawing cursor.
    QPoint const point = viewerOverlay->mapFromGlobal(QCursor::pos());
    if (openGLViewer && openGLViewer->GlobalTimeControlContains(point))
    {
        setCursor(Qt::ArrowCursor);
        return;
    }
    if (openGLViewer && openGLViewer->RangeTimeControlContains(point))
    {
        setCursor(openGLViewer->InRangeTimeControlRangeEditZone(point) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    if (wipeEnabled && viewerOverlay->InWipeMoveRegion(point))
    {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    if (wipeEnabled && viewerOverlay->InWipeRotateRegion(point))
    {
        setCursor(rotateCursor);
        return;
    }
    if (!annotationDrawingEnabled)
    {
        setCursor(Qt::ArrowCursor);
        return;
    }
    // For example, with drawing on, Ctrl held, no stroke and no eyedropper, the arrow shows to
    // signal that a press will scrub.
    bool const drawingCursor = viewerOverlay->IsEyeDropperEnabled() || !ctrlKeyPressed || strokeInProgress;
    setCursor(drawingCursor ? annotationCursor : QCursor(Qt::ArrowCursor));
}

// ---- Input ------------------------------------------------------------------------------

bool ViewerWidget::PrimaryTimelineHasClips() const
{
    // mousePressEvent ignores every press while the primary timeline has no clips.
    Timeline* const primary = PrimaryTimeline();
    return primary && primary->ClipCount() > 0;
}

bool ViewerWidget::HardwareRenderingMousePressEvent(QMouseEvent* event)
{
    // True when the time bar handler took the event. The caller then stops.
    return timeBarMouse.MousePressEvent(event);
}

bool ViewerWidget::HardwareRenderingMouseReleaseEvent(QMouseEvent* event)
{
    return timeBarMouse.MouseReleaseEvent(event);
}

bool ViewerWidget::HardwareRenderingMouseMoveEvent(QMouseEvent* event)
{
    bool const handled = timeBarMouse.MouseMoveEvent(event);
    if (handled)
    {
        // While the pointer is over a bar, the eyedropper is parked at the origin.
        if (viewerOverlay->IsEyeDropperEnabled())
        {
            viewerOverlay->UpdateEyeDropper(QPoint(0, 0));
        }
        UpdateCursor();
    }
    return handled;
}

void ViewerWidget::mousePressEvent(QMouseEvent* event)
{
    // The clip gate applies to presses only. Moves and releases still run, so a gesture already
    // under way can finish.
    if (!PrimaryTimelineHasClips())
    {
        return;
    }
    if (HardwareRenderingMousePressEvent(event))
    {
        return;
    }
    QPoint const point = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
    {
        // Reset on every left press. It is set when the press must produce no drag action and no
        // release action.
        pressConsumed = false;
        // The left button takes the first match in this order: eyedropper, wipe move, wipe rotate,
        // scrub (drawing off or Ctrl held), and otherwise an annotation stroke.
        if (viewerOverlay->IsEyeDropperEnabled())
        {
            Q_EMIT AnnotationToolColorChangeRequested(viewerOverlay->EyeDropperColor());
            pressConsumed = true;
            return;
        }
        if (wipeEnabled && viewerOverlay->InWipeMoveRegion(point))
        {
            wipeMoving = true;
            viewerOverlay->SetMoveHighlightsEnabled(true);
        }
        else if (wipeEnabled && viewerOverlay->InWipeRotateRegion(point))
        {
            wipeRotating = true;
            viewerOverlay->SetRotateHighlightsEnabled(true);
        }
        else if (!annotationDrawingEnabled || event->modifiers().testFlag(Qt::ControlModifier))
        {
            scrubInProgress = true;
            // The anchor is a global x so it stays comparable after the cursor is wrapped across
            // desktop edges.
            scrubAnchorX = event->globalPosition().toPoint().x();
            // If playback is running, a scrub either pauses it or puts the playback control into
            // left-mouse pause. The flag makes the release turn that mode off again.
            if (avManager->IsPlaying())
            {
                if (Settings::pausePlaybackOnScrub)
                {
                    avManager->Pause(DecodeBias::None);
                }
                else if (playbackControl)
                {
                    playbackControl->SetLeftMousePauseEnabled(true);
                    leftMousePauseActive = true;
                }
            }
        }
        else
        {
            // Playback pauses before the checks, so even a refused stroke pauses it.
            avManager->Pause(DecodeBias::None);
            if (!annotationsOverlay->Contains(point) || !viewer->CanPaintAnnotations())
            {
                pressConsumed = true;
                return;
            }
            // The sampling manager is created on the first stroke and kept for later ones.
            if (!inputThreadManager)
            {
                inputThreadManager = new InputThreadManager(this);
                connect(inputThreadManager, &InputThreadManager::MousePositionChanged, this,
                        &ViewerWidget::AppendToAnnotationStroke);
            }
            annotationsOverlay->BeginStroke(point - panZoom->PositionOffset());
            strokeInProgress = true;
            if (activeTool == AnnotationToolType::Text)
            {
                if (!textToolPopup)
                {
                    textToolPopup = new TextToolPopup(nullptr);
                    connect(textToolPopup, &TextToolPopup::TextChanged, this,
                            &ViewerWidget::UpdateAnnotationStrokeText);
                    connect(textToolPopup, &TextToolPopup::PopupClosed, this, &ViewerWidget::EndAnnotationStroke);
                }
                // The popup has no parent, so its geometry is set in global coordinates. Its width
                // and height scale with the widget, it is centred horizontally, and its bottom
                // sits 20 px above the widget's bottom. For example, a 1000x600 widget with
                // scalers 0.5 and 0.2 gives a 500x120 box whose bottom centre is at local
                // (500,580).
                int const w = static_cast<int>(width() * Settings::annotationTextBoxWidthScaler);
                int const h = static_cast<int>(height() * Settings::annotationTextBoxHeightScaler);
                QPoint const bottomCentre = mapToGlobal(QPoint(width() / 2, height() - 20));
                textToolPopup->setGeometry(bottomCentre.x() - w / 2, bottomCentre.y() - h, w, h);
                textToolPopup->show();
            }
            else
            {
                // Other tools feed points through the sampling thread's MousePositionChanged.
                inputThreadManager->CreateInputThread(this);
            }
        }
        UpdateCursor();
        return;
    }
    if (event->button() == Qt::MiddleButton && Settings::panZoomMouseControls)
    {
        Qt::KeyboardModifiers const modifiers = event->modifiers();
        // Exactly Ctrl+Shift starts a zoom drag and exactly Ctrl a pan drag; any other modifier
        // set does nothing. A pan drag at zoom 1 is refused, and the result is not used here.
        if (OnlyModifiers(modifiers, Qt::ControlModifier | Qt::ShiftModifier))
        {
            panZoom->BeginZoomDrag(event->globalPosition().toPoint());
        }
        else if (OnlyModifiers(modifiers, Qt::ControlModifier))
        {
            panZoom->BeginPanDrag(event->globalPosition().toPoint());
        }
    }
}

void ViewerWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (HardwareRenderingMouseMoveEvent(event))
    {
        return;
    }
    QPoint const point = event->position().toPoint();
    QPoint const global = event->globalPosition().toPoint();
    if (event->buttons().testFlag(Qt::LeftButton))
    {
        if (pressConsumed)
        {
            return;
        }
        // Snapping is on unless exactly Ctrl is held.
        bool const snap = !OnlyModifiers(event->modifiers(), Qt::ControlModifier);
        if (wipeMoving)
        {
            viewerOverlay->SetWipePosition(point, snap);
        }
        else if (wipeRotating)
        {
            viewerOverlay->SetWipeRotationFromPoint(point, snap);
        }
        else if (strokeInProgress)
        {
            // The sampling thread feeds the stroke.
        }
        else if (scrubInProgress)
        {
            // Alt alone and Shift alone each pick their own interval. Both together or neither use
            // the base interval, and the result is kept at 1 or more.
            bool const alt = event->modifiers().testFlag(Qt::AltModifier);
            bool const shift = event->modifiers().testFlag(Qt::ShiftModifier);
            int interval = Settings::scrubFrameInterval;
            if (alt && !shift)
            {
                interval = Settings::scrubFrameIntervalAlt;
            }
            else if (shift && !alt)
            {
                interval = Settings::scrubFrameIntervalShift;
            }
            interval = std::max(1, interval);
            int x = global.x();
            QPoint wrapped = global;
            // When the pointer is wrapped to the other edge, the anchor moves with it, so the jump
            // itself does not count as motion.
            if (Settings::endlessMouseScrub && EndlessMouseDragWrapped(wrapped))
            {
                QCursor::setPos(wrapped);
                scrubAnchorX = wrapped.x();
                x = wrapped.x();
            }
            // At most one seek per event, however far the pointer moved. With an interval of 5 and
            // an anchor of 100, x 107 seeks forward and sets the anchor to 107, while x 104 does
            // nothing.
            int const d = x - scrubAnchorX;
            if (d >= interval)
            {
                scrubAnchorX = x;
                Q_EMIT SeekNextFrameRequested();
            }
            else if (d <= -interval)
            {
                scrubAnchorX = x;
                Q_EMIT SeekPreviousFrameRequested();
            }
        }
        return;
    }
    if (event->buttons().testFlag(Qt::MiddleButton))
    {
        // Middle-button moves go to the pan and zoom drag, which ViewerPanZoom started or refused
        // at the press.
        panZoom->DragTo(global, PrimaryTimeline());
        return;
    }
    // While hovering, the eyedropper sample follows the pointer.
    if (event->buttons() == Qt::NoButton)
    {
        if (viewerOverlay->IsEyeDropperEnabled())
        {
            viewerOverlay->UpdateEyeDropper(point);
            viewerOverlay->DoUpdate();
        }
        UpdateCursor();
    }
}

void ViewerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases are never gated: each finishes the gesture its press began,
    // whatever happened to the timeline meanwhile.
    if (HardwareRenderingMouseReleaseEvent(event))
    {
        return;
    }
    // A middle release ends any pan or zoom drag.
    if (event->button() == Qt::MiddleButton)
    {
        panZoom->EndDrag();
        return;
    }
    if (event->button() != Qt::LeftButton)
    {
        return;
    }
    // A consumed press left nothing to finish. A stroke stops its sampling thread and ends, except
    // when a text popup is still open; closing that popup ends it through EndAnnotationStroke.
    if (!pressConsumed)
    {
        if (strokeInProgress)
        {
            if (inputThreadManager)
            {
                inputThreadManager->DestroyInputThread();
            }
            if (activeTool != AnnotationToolType::Text || !textToolPopup || !textToolPopup->isVisible())
            {
                annotationsOverlay->EndStroke();
            }
            strokeInProgress = false;
        }
        else if (leftMousePauseActive && playbackControl)
        {
            playbackControl->SetLeftMousePauseEnabled(false);
        }
    }
    // Every gesture flag is cleared on each left release, whatever the press began.
    leftMousePauseActive = false;
    scrubInProgress = false;
    pressConsumed = false;
    wipeMoving = false;
    wipeRotating = false;
    viewerOverlay->SetMoveHighlightsEnabled(false);
    viewerOverlay->SetRotateHighlightsEnabled(false);
    UpdateCursor();
}

void ViewerWidget::wheelEvent(QWheelEvent* event)
{
    // The wheel zooms only when mouse controls are on, exactly Ctrl is held, and no middle drag is
    // under way.
    if (panZoom->Dragging() || !Settings::panZoomMouseControls ||
        !OnlyModifiers(event->modifiers(), Qt::ControlModifier))
    {
        return;
    }
    int const delta = event->angleDelta().y();
    if (delta == 0)
    {
        return;
    }
    // One step per event whatever the delta's size; only its sign picks in or out.
    panZoom->Step(delta > 0);
    UpdatePanAndZoom();
    event->accept();
}

void ViewerWidget::enterEvent(QEnterEvent* event)
{
    // Key events were missed while the pointer was elsewhere, so the Ctrl state is read from the
    // keyboard directly.
    ctrlKeyPressed = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    UpdateCursor();
    QPoint const point = event->position().toPoint();
    bool const onBar = openGLViewer &&
                       (openGLViewer->GlobalTimeControlContains(point) || openGLViewer->RangeTimeControlContains(point));
    // The eyedropper is updated on entry except over a time bar.
    if (!onBar && viewerOverlay->IsEyeDropperEnabled())
    {
        viewerOverlay->UpdateEyeDropper(point);
    }
}

void ViewerWidget::leaveEvent(QEvent*)
{
    if (openGLViewer)
    {
        // Clears the bars' hover state, since no move event arrives once the pointer has left.
        openGLViewer->GlobalTimeControlSetUnderMouse(false);
        openGLViewer->RangeTimeControlSetUnderMouse(false);
    }
    if (viewerOverlay->IsEyeDropperEnabled())
    {
        // The eyedropper is parked at the origin and redrawn.
        viewerOverlay->UpdateEyeDropper(QPoint(0, 0));
        viewerOverlay->DoUpdate();
    }
}

// ---- Desktop edges ------------------------------------------------------------------

void ViewerWidget::SetScreenGeometryLookup(ScreenGeometryLookup lookup)
{
    desktopEdges.SetScreenGeometryLookup(std::move(lookup));
}

bool ViewerWidget::EndlessMouseDragWrapped(QPoint& position) const
{
    // When this returns true, the position has been rewritten in place with the wrapped
    // coordinates.
    return desktopEdges.EndlessMouseDragWrapped(position);
}


// ---- Drag and drop ------------------------------------------------------------------

bool ViewerWidget::CanDrop(QMimeData const* mimeData)
{
    // A URI list qualifies only when its first URL is a local file. Otherwise the project view's
    // folder or timelines format is needed.
    if (!mimeData)
    {
        return false;
    }
    if (mimeData->hasFormat(QStringLiteral("text/uri-list")))
    {
        QList<QUrl> const urls = mimeData->urls();
        return !urls.isEmpty() && urls.first().isLocalFile();
    }
    return mimeData->hasFormat(UiHelpers::PROJECT_VIEW_FOLDER_MIME_TYPE) ||
           mimeData->hasFormat(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE);
}

QList<QUuid> ViewerWidget::UuidsFromMimeData(QMimeData const* mimeData, QString const& mimeType)
{
    // Gives an empty list when the format is absent.
    if (!mimeData || !mimeData->hasFormat(mimeType))
    {
        return {};
    }
    return UiHelpers::ReadIdList(mimeData->data(mimeType));
}

void ViewerWidget::dragEnterEvent(QDragEnterEvent* event)
{
    QMimeData const* const mimeData = event->mimeData();
    if (!CanDrop(mimeData))
    {
        return;
    }
    // Files of a type the player does not open are taken too: the drop says
    // why they are not opened.
    if (mimeData->hasFormat(QStringLiteral("text/uri-list")) &&
        FileHelpers::ValidFileDropUrls(mimeData->urls(), true, true).isEmpty() &&
        FileHelpers::RefusedDropFiles(mimeData->urls()).isEmpty())
    {
        return;
    }
    event->acceptProposedAction();
    // Highlights the viewport under the pointer.
    viewerOverlay->SetViewportDropRect(viewer->ViewportRectAtPosition(event->position().toPoint()));
}

void ViewerWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // The highlight follows the pointer.
    viewerOverlay->SetViewportDropRect(viewer->ViewportRectAtPosition(event->position().toPoint()));
    event->acceptProposedAction();
}

void ViewerWidget::dragLeaveEvent(QDragLeaveEvent*)
{
    // Leaving clears the highlight.
    viewerOverlay->SetViewportDropRect(QRect());
}

void ViewerWidget::dropEvent(QDropEvent* event)
{
    QMimeData const* const mimeData = event->mimeData();
    if (CanDrop(mimeData))
    {
        QPoint const point = event->position().toPoint();
        bool const ctrl = event->modifiers().testFlag(Qt::ControlModifier);
        int const viewport = viewer->ViewportIndexAtPosition(point);
        if (mimeData->hasFormat(QStringLiteral("text/uri-list")))
        {
            QList<QUrl> const urls = FileHelpers::ValidFileDropUrls(mimeData->urls(), true, true);
            // Each refused file is reported, even when others open.
            for (QString const& path : FileHelpers::RefusedDropFiles(mimeData->urls()))
            {
                FileHelpers::ReportRefusedFileType(path);
            }
            // A single project file opens the project. Otherwise, without Ctrl, the files go to
            // the viewport under the pointer with a count of 1, and only if a viewport is there;
            // with Ctrl, they all go starting at viewport 0 with a count of the URL total.
            if (urls.size() == 1 && FileHelpers::IsSupportedProjectFilePath(urls.first().toLocalFile()))
            {
                Q_EMIT OpenProjectRequested(urls.first().toLocalFile());
            }
            else if (!urls.isEmpty())
            {
                if (!ctrl && viewport >= 0)
                {
                    Q_EMIT OpenUrlsInViewerRequested(urls, viewport, 1, true);
                }
                else if (ctrl)
                {
                    Q_EMIT OpenUrlsInViewerRequested(urls, 0, static_cast<int>(urls.size()), true);
                }
            }
        }
        else
        {
            QList<QUuid> const timelines = UuidsFromMimeData(mimeData, UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE);
            if (!timelines.isEmpty() && viewport >= 0)
            {
                // Ctrl sends every dropped timeline, and a plain drop sends only the first.
                Q_EMIT OpenTimelinesInViewerRequested(ctrl ? timelines : QList<QUuid>{timelines.first()}, viewport,
                                                      false);
            }
            QList<QUuid> const folders = UuidsFromMimeData(mimeData, UiHelpers::PROJECT_VIEW_FOLDER_MIME_TYPE);
            // A folder opens only on a drop without Ctrl, and only the first folder is used.
            if (!folders.isEmpty() && !ctrl)
            {
                Q_EMIT OpenFolderInViewerRequested(folders.first(), 0, false);
            }
        }
        setFocus();
        event->acceptProposedAction();
    }
    // The highlight is cleared whether the drop was taken or not.
    viewerOverlay->SetViewportDropRect(QRect());
}
