/*
 * Lets the user draw annotations over a video viewport and paints them back, each frame's strokes
 * kept in a FrameBookmark for the foreground layer (the current frame) or the background layer.
 * Pointer positions come in through BeginStroke, AppendToStroke and EndStroke. They are mapped
 * through the inverse orientation transform into coordinates scaled by the display width, and the
 * stroke grows inside its bookmark until EndStroke commits it as an undo command. Each layer, the
 * held frame and the ghosted neighbours are cached as images. These images are rebuilt whenever
 * the bookmarks, geometry or settings change, while the live stroke is painted over a copy on
 * every paint. Painting goes through paintEvent for the widget or PaintGL under hardware
 * rendering, and Repaint picks between them.
 */
#include "viewer/AnnotationsOverlay.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/FrameBookmark.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "viewer/AnnotationClearCmd.h"
#include "viewer/AnnotationPasteCmd.h"
#include "viewer/AnnotationStrokeCmd.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QShowEvent>

#include <cmath>
#include <optional>

namespace
{
    // Timer tick for the laser fade; UpdateLaserPointerOpacity spends about five ticks (250 ms)
    // holding, then takes 0.1 alpha per tick.
    constexpr int LASER_INTERVAL_MS = 50;
    // At most this many recent pointer positions feed the weighted freehand average.
    constexpr int SMOOTHING_WINDOW = 5;
    // A click with no drag still leaves a tiny segment, so the round cap paints a dot; the path is
    // in display-width units, hence the much smaller offset than for points.
    constexpr double CLICK_PATH_OFFSET = 0.000001;
    // Offset for the second stored point, in widget pixels, for the same click-only case.
    constexpr double CLICK_POINT_OFFSET = 0.001;
    // Arrow wing length in display-width units: at a display width of 1000 px a wing is 22 px
    // long.
    constexpr float ARROW_WING_LENGTH = 0.022f;
    constexpr float ARROW_WING_DEGREES = 36.0f;

    // Types 0 to 2 (pencil, laser, eraser) grow a path point by point; the higher types are
    // rebuilt from two corner points.
    bool IsFreehand(int type)
    {
        return type >= 0 && type <= 2;
    }

    // Stroke type codes used throughout: 0 pencil, 1 laser, 2 eraser, 3 text, 4 straight line
    // (pencil with Shift), 5 arrow, 6 ellipse, 7 rectangle.
    int StrokeTypeForTool(AnnotationToolType tool, bool shift)
    {
        switch (tool)
        {
        case AnnotationToolType::Pencil: return shift ? 4 : 0;
        case AnnotationToolType::LaserPointer: return 1;
        case AnnotationToolType::Eraser: return 2;
        case AnnotationToolType::Text: return 3;
        case AnnotationToolType::Arrow: return 5;
        case AnnotationToolType::Ellipse: return 6;
        case AnnotationToolType::Rectangle: return 7;
        }
        // Reached only for a value outside the listed enumerators, which then draws as a pencil.
        return 0;
    }

    // Equal within one part in 10^12, or within 10^-12 where a coordinate is 0.
    bool SamePoint(QPointF const& a, QPointF const& b)
    {
        auto same = [](double p, double q) {
            // qFuzzyCompare is relative and fails against an exact zero, so an absolute tolerance
            // covers that case.
            if (p == 0.0 || q == 0.0)
            {
                return std::abs(p - q) <= 1e-12;
            }
            return qFuzzyCompare(p, q);
        };
        return same(a.x(), b.x()) && same(a.y(), b.y());
    }

    // The vector rotated by the angle and brought to unit length unless it is
    // already (or nearly nothing).
    QPointF WingDirection(float dx, float dy, float degrees)
    {
        float const radians = degrees * float(M_PI) / 180.0f;
        float const c = std::cos(radians);
        float const s = std::sin(radians);
        float x = c * dx - s * dy;
        float y = s * dx + c * dy;
        float const length = std::sqrt(x * x + y * y);
        if (std::abs(length - 1.0f) > 0.00001f && length > 0.00001f)
        {
            x /= length;
            y /= length;
        }
        return QPointF(x, y);
    }
}

// The widget ignores the mouse; input arrives through the stroke methods instead. The modifier
// query defaults to the live keyboard state and can be swapped out through
// SetKeyboardModifiersQuery.
AnnotationsOverlay::AnnotationsOverlay(ProjectManager* projectManager, int outputId, QWidget* parent)
    : QWidget(parent)
    , projectManager(projectManager)
    , avManager(projectManager ? projectManager->AvManagerPtr() : nullptr)
    , outputId(outputId)
    , keyboardModifiers(&QGuiApplication::queryKeyboardModifiers)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    laserTimer.setInterval(LASER_INTERVAL_MS);
    laserTimer.setSingleShot(false);
    // The timer repeats and stays stopped until EndStroke finishes a laser stroke.
    connect(&laserTimer, &QTimer::timeout, this, &AnnotationsOverlay::UpdateLaserPointerOpacity);
}

AnnotationsOverlay::~AnnotationsOverlay()
{
    // The bookmarks may already be gone with their timeline: only let go.
    disconnect(undoCleanConnection);
    disconnect(foregroundIndexConnection);
}

void AnnotationsOverlay::SetKeyboardModifiersQuery(std::function<Qt::KeyboardModifiers()> query)
{
    // An empty function restores the default query, so keyboardModifiers can always be called.
    keyboardModifiers = query ? std::move(query) : &QGuiApplication::queryKeyboardModifiers;
}

// ---- Bookmarks and layers ----

void AnnotationsOverlay::SetPrimaryTimeline(Timeline* timeline)
{
    // All three old connections are dropped first, so changing timelines never leaves a handler
    // attached to two of them.
    disconnect(bookmarksChangedConnection);
    disconnect(bookmarksReplacedConnection);
    disconnect(timelineDestroyedConnection);
    primaryTimeline = timeline;
    if (timeline)
    {
        bookmarksChangedConnection =
            connect(timeline, &Timeline::BookmarksChanged, this, &AnnotationsOverlay::UpdateForegroundBookmark);
        bookmarksReplacedConnection =
            connect(timeline, &Timeline::FrameBookmarksReplaced, this, &AnnotationsOverlay::OnFrameBookmarksReplaced);
        timelineDestroyedConnection =
            connect(timeline, &QObject::destroyed, this, &AnnotationsOverlay::OnPrimaryTimelineDestroyed);
    }
}

void AnnotationsOverlay::UpdateForegroundBookmark()
{
    // With no primary timeline the foreground bookmark stays as it is.
    if (!primaryTimeline)
    {
        return;
    }
    // Picks the bookmark at the playback frame, which may be null when the frame has none.
    SetFrameBookmark(primaryTimeline->FrameBookmarkAt(primaryTimeline->PlaybackFrame()));
}

void AnnotationsOverlay::OnFrameBookmarksReplaced()
{
    // Called before the old bookmarks are deleted: the live stroke is still
    // committed to its bookmark, then both layers take the current ones.
    if (!primaryTimeline)
    {
        return;
    }
    SetBackgroundFrameBookmark(primaryTimeline->BackgroundFrameBookmark());
    UpdateForegroundBookmark();
    Repaint();
}

void AnnotationsOverlay::OnPrimaryTimelineDestroyed()
{
    // Its bookmarks are being deleted: forget them without touching them.
    disconnect(undoCleanConnection);
    disconnect(foregroundIndexConnection);
    laserTimer.stop();
    laserStroke.reset();
    strokeBookmark = nullptr;
    strokeIndex = -1;
    foregroundBookmark = nullptr;
    backgroundBookmark = nullptr;
    activeBookmark = nullptr;
    thisFrameImage = QImage();
    backgroundImage = QImage();
    Repaint();
}

void AnnotationsOverlay::SetFrameBookmark(FrameBookmark* bookmark)
{
    // A stroke cut off here is committed while its bookmark still reports
    // its changes.
    ResetActiveStroke();
    disconnect(foregroundIndexConnection);
    foregroundBookmark = bookmark;
    if (bookmark)
    {
        // Every undo or redo on the foreground bookmark re-emits whether that frame still carries
        // annotations.
        foregroundIndexConnection = connect(&bookmark->undoStack, &QUndoStack::indexChanged, this,
                                            &AnnotationsOverlay::OnForegroundUndoIndexChanged);
    }
    // Only the bookmark of the active layer drives the project's undo-clean state; the other
    // layer's bookmark is just stored.
    if (activeLayer == AnnotationLayer::Foreground)
    {
        activeBookmark = bookmark;
        ConnectUndoStack(bookmark);
    }
    // All three foreground-dependent images change with the bookmark, because the held frame is
    // shown only while there is no foreground bookmark.
    RebuildThisFrameImage();
    RebuildHeldFrameImage();
    RebuildGhostedFramesImage();
    Repaint();
}

void AnnotationsOverlay::SetBackgroundFrameBookmark(FrameBookmark* bookmark)
{
    ResetActiveStroke();
    backgroundBookmark = bookmark;
    if (activeLayer == AnnotationLayer::Background)
    {
        activeBookmark = bookmark;
        ConnectUndoStack(bookmark);
    }
    // No repaint is requested here; OnFrameBookmarksReplaced repaints after setting both layers.
    RebuildBackgroundImage(false);
}

FrameBookmark* AnnotationsOverlay::ForegroundBookmark() const
{
    return foregroundBookmark;
}

FrameBookmark* AnnotationsOverlay::BackgroundBookmark() const
{
    return backgroundBookmark;
}

FrameBookmark* AnnotationsOverlay::ActiveBookmark() const
{
    return activeBookmark;
}

void AnnotationsOverlay::OnForegroundUndoIndexChanged()
{
    if (foregroundBookmark)
    {
        // An empty stroke list means the frame no longer counts as annotated.
        emit BookmarkIsAnnotationChanged(foregroundBookmark->timelineFrame, !foregroundBookmark->strokes.isEmpty());
    }
}

void AnnotationsOverlay::SetActiveLayer(AnnotationLayer layer)
{
    if (layer == activeLayer)
    {
        return;
    }
    activeLayer = layer;
    // Switching layers does not commit a stroke in progress; it only redirects where the next
    // stroke and undo/redo go.
    activeBookmark = layer == AnnotationLayer::Background ? backgroundBookmark : foregroundBookmark;
    ConnectUndoStack(activeBookmark);
    emit ActiveLayerChanged(layer);
}

AnnotationLayer AnnotationsOverlay::ActiveLayer() const
{
    return activeLayer;
}

AnnotationToolType AnnotationsOverlay::ActiveTool() const
{
    return activeTool;
}

void AnnotationsOverlay::ConnectUndoStack(FrameBookmark* bookmark)
{
    // The handle is reset after disconnecting, so a later disconnect on it does nothing.
    disconnect(undoCleanConnection);
    undoCleanConnection = {};
    if (bookmark && projectManager)
    {
        // The project manager follows the clean state of the active bookmark's undo stack,
        // presumably for its modified indicator.
        undoCleanConnection = connect(&bookmark->undoStack, &QUndoStack::cleanChanged, projectManager,
                                      &ProjectManager::OnUndoCleanChanged);
    }
}

void AnnotationsOverlay::SetHoldFramesEnabled(bool enabled)
{
    // The image is rebuilt only on a change, but the timeline is always told, which keeps it in
    // step even when the overlay already agreed.
    if (enabled != holdFramesEnabled)
    {
        holdFramesEnabled = enabled;
        RebuildHeldFrameImage();
    }
    if (Timeline* timeline = OutputTimeline())
    {
        timeline->SetHoldAnnotationFramesEnabled(enabled);
    }
}

void AnnotationsOverlay::SetGhostingVisible(bool visible)
{
    if (visible == ghostingVisible)
    {
        return;
    }
    ghostingVisible = visible;
    RebuildGhostedFramesImage();
    // RebuildGhostedFramesImage returns before its own Repaint when ghosting is off, so the
    // cleared ghosts need an explicit repaint here.
    if (!visible)
    {
        Repaint();
    }
}

void AnnotationsOverlay::UpdateGhostingProperties()
{
    if (ghostingVisible)
    {
        RebuildGhostedFramesImage();
    }
}

void AnnotationsOverlay::SetBackgroundColor(QColor const& color)
{
    // Only red, green and blue are replaced; the alpha set through SetBackgroundOpacity is kept.
    Settings::annotationBackgroundColor.setRgb(color.red(), color.green(), color.blue(),
                                               Settings::annotationBackgroundColor.alpha());
    Repaint();
}

void AnnotationsOverlay::SetBackgroundOpacity(int opacity)
{
    // Values are clamped to 0–255, so 300 becomes 255 and -5 becomes 0.
    Settings::annotationBackgroundColor.setAlpha(qBound(0, opacity, 255));
    Repaint();
}

// ---- Geometry ----

void AnnotationsOverlay::SetImageDisplayWidth(int width, int height, int output)
{
    // Calls meant for another output are ignored, as are repeats of the current size.
    if (output != outputId || (width == imageDisplayWidth && height == imageDisplayHeight))
    {
        return;
    }
    imageDisplayWidth = width;
    imageDisplayHeight = height;
    UpdateTransforms();
}

void AnnotationsOverlay::SetRotation(int degrees)
{
    // Wraps any angle into 0–359: -90 gives 270 and 450 gives 90.
    int const normalised = ((degrees % 360) + 360) % 360;
    if (normalised == rotation)
    {
        return;
    }
    rotation = normalised;
    UpdateTransforms();
}

void AnnotationsOverlay::SetHorizontalFlipEnabled(bool enabled)
{
    if (enabled != horizontalFlip)
    {
        horizontalFlip = enabled;
        UpdateTransforms();
    }
}

void AnnotationsOverlay::SetVerticalFlipEnabled(bool enabled)
{
    if (enabled != verticalFlip)
    {
        verticalFlip = enabled;
        UpdateTransforms();
    }
}

void AnnotationsOverlay::SetZoomFactor(float zoom)
{
    // Only stored; UpdateTransforms and UpdateWipeMaskPath use it on their next run.
    zoomFactor = zoom;
}

void AnnotationsOverlay::SetPanAndZoomOffset(QPoint const& offset)
{
    // Stored negated; UpdateTransforms subtracts the derived shift from the centre.
    panOffset = -offset;
    UpdateTransforms();
}

void AnnotationsOverlay::SetPanAndZoomInterpY(float value)
{
    // Maps -1 to 1 and 1 to 0, with 0 giving 0.5; this weights the vertical zoom correction in
    // UpdateTransforms.
    panZoomInterpY = (value + 1.0f) * -0.5f + 1.0f;
}

void AnnotationsOverlay::SetAnnotationsVisibleHwOverride(bool visible)
{
    if (visible == hwVisible)
    {
        return;
    }
    hwVisible = visible;
    UpdateTransforms();
}

bool AnnotationsOverlay::AnnotationsVisible() const
{
    // Under hardware rendering the overlay is painted through PaintGL whether or not the widget is
    // shown, so the flag from SetAnnotationsVisibleHwOverride decides.
    return Settings::HardwareRenderingInUse() ? hwVisible : isVisible();
}

bool AnnotationsOverlay::Contains(QPoint const& point) const
{
    if (!AnnotationsVisible() || !geometry().contains(point))
    {
        return false;
    }
    // An empty wipe mask means the whole widget geometry counts.
    return wipeMaskPath.isEmpty() || wipeMaskPath.contains(QPointF(point));
}

void AnnotationsOverlay::SetWipePosition(QPointF const& position)
{
    wipePosition = position;
    UpdateWipeMaskPath();
    Repaint();
}

void AnnotationsOverlay::SetWipeMask(QPolygonF const& polygon)
{
    wipeMask = QPainterPath();
    // Fewer than four points leave the mask empty, which turns wipe clipping off.
    if (polygon.size() >= 4)
    {
        wipeMask.addPolygon(polygon);
    }
    UpdateWipeMaskPath();
    Repaint();
}

void AnnotationsOverlay::UpdateGeometryGL(int width, int height, int top)
{
    imageSize = QSize(width, height);
    viewportTop = top;
    int const parentHeight = parentWidget() ? parentWidget()->height() : this->height();
    // How far the viewport, with its top margin counted twice, overruns the parent: height 1000,
    // top 40 and parent 1080 give 0. UpdateWipeMaskPath adds it to the parent height.
    viewportHeightDelta = height + 2 * top - parentHeight;
    // The centre is pushed down by the top margin so it lies in the middle of the image area.
    viewportCentre = QPointF(this->width() * 0.5, this->height() * 0.5 + top);
    UpdateTransforms();
}

void AnnotationsOverlay::UpdateViewportCenterGL()
{
    viewportCentre = QPointF(width() * 0.5, height() * 0.5 + viewportTop);
    UpdateTransforms();
}

void AnnotationsOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // In widget mode the whole widget is the image area, centred with no top margin.
    imageSize = event->size();
    viewportCentre = QPointF(imageSize.width() * 0.5, imageSize.height() * 0.5);
    UpdateTransforms();
}

void AnnotationsOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Geometry changes while hidden did not reach the transforms.
    UpdateTransforms();
}

QTransform AnnotationsOverlay::OrientationAround(QPointF const& centre) const
{
    QTransform transform;
    // The identity transform is returned when there is nothing to turn or flip.
    if (rotation == 0 && !horizontalFlip && !verticalFlip)
    {
        return transform;
    }
    transform.translate(centre.x(), centre.y());
    transform.rotate(rotation);
    // A quarter turn swaps the axes, so the image is shrunk by height/width to fit: 1080/1920
    // gives 0.5625.
    if (imageDisplayWidth != 0 && (rotation == 90 || rotation == 270))
    {
        double const scale = double(imageDisplayHeight) / double(imageDisplayWidth);
        transform.scale(scale, scale);
    }
    // Flips are applied after rotation, about the same centre.
    transform.scale(horizontalFlip ? -1.0 : 1.0, verticalFlip ? -1.0 : 1.0);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

void AnnotationsOverlay::UpdateTransforms()
{
    // Skipped while hidden; showEvent and SetAnnotationsVisibleHwOverride run it again once the
    // overlay can be seen.
    if (!AnnotationsVisible())
    {
        return;
    }
    bool const hardware = Settings::HardwareRenderingInUse();
    QPointF const centre = viewportCentre;
    zoomedCentre = centre;
    orientationTransform = OrientationAround(centre);
    inverseOrientationTransform = orientationTransform.inverted();
    // Under a hardware zoom the pointer must be unmapped about the zoomed centre, while painting
    // keeps the unzoomed orientation transform.
    if (hardware && zoomFactor != 1.0f)
    {
        int const parentHeight = parentWidget() ? parentWidget()->height() : height();
        zoomedCentre.setX(centre.x() * zoomFactor);
        zoomedCentre.setY(zoomFactor * centre.y() -
                          (zoomFactor - 1.0f) * (parentHeight - imageSize.height()) * panZoomInterpY);
        inverseOrientationTransform = OrientationAround(zoomedCentre).inverted();
    }

    double dx = 0.0;
    double dy = viewportTop;
    if (hardware)
    {
        double const a = panOffset.x();
        double const b = viewportTop + panOffset.y();
        double const fx = horizontalFlip ? -1.0 : 1.0;
        double const fy = verticalFlip ? -1.0 : 1.0;
        // Width-to-height ratio of the displayed image, used to scale the pan when a quarter turn
        // swaps the axes; 0 when the height is 0.
        double const r = imageDisplayHeight != 0 ? double(imageDisplayWidth) / double(imageDisplayHeight) : 0.0;
        // The pan is turned into the rotated frame: at 180 degrees it is negated, and at 90 or 270
        // degrees x and y swap, are scaled by the ratio and are truncated to whole pixels.
        switch (rotation)
        {
        case 90:
            dx = std::trunc(fx * b * r);
            dy = std::trunc(verticalFlip ? a * r : -a * r);
            break;
        case 180:
            dx = -fx * a;
            dy = -fy * b;
            break;
        case 270:
            dx = std::trunc(-fx * b * r);
            dy = std::trunc(verticalFlip ? -a * r : a * r);
            break;
        default:
            dx = fx * a;
            dy = fy * b;
            break;
        }
    }
    imageToScreenTransform = QTransform();
    imageToScreenTransform.translate(centre.x() - dx, centre.y() - dy);
    // Normalised stroke coordinates are multiplied by the display width on both axes, so (0.25, 0)
    // lands a quarter width right of the centre, and the aspect ratio is preserved.
    imageToScreenTransform.scale(imageDisplayWidth, imageDisplayWidth);

    // Every cached image depends on these transforms, so all are redrawn.
    RebuildThisFrameImage();
    RebuildHeldFrameImage();
    RebuildGhostedFramesImage();
    RebuildBackgroundImage(true);
    UpdateWipeMaskPath();
}

void AnnotationsOverlay::UpdateWipeMaskPath()
{
    if (!Settings::HardwareRenderingInUse())
    {
        // In widget mode the mask already is in widget coordinates.
        wipeMaskPath = wipeMask;
        return;
    }
    QWidget const* parent = parentWidget();
    double const w = parent ? parent->width() : width();
    double const h = (parent ? parent->height() : height()) + viewportHeightDelta;
    QPointF const p = wipePosition - QPointF(w * 0.5, h * 0.5);
    double const z = zoomFactor != 0.0f ? zoomFactor : 1.0;
    // Under hardware zoom the mask is shifted by the wipe position's offset from the centre times
    // (z - 1), less the pan, then divided by z; a zero zoom is taken as 1 to avoid dividing by
    // zero.
    wipeMaskPath = wipeMask.translated((p.x() * (z - 1.0) - panOffset.x()) / z, (p.y() * (z - 1.0) - panOffset.y()) / z);
}

QTransform const& AnnotationsOverlay::OrientationTransform() const
{
    return orientationTransform;
}

QTransform const& AnnotationsOverlay::ImageToScreenTransform() const
{
    return imageToScreenTransform;
}

// ---- Strokes ----

StrokeData* AnnotationsOverlay::LiveStroke()
{
    // A laser stroke lives outside any bookmark and takes precedence over a bookmark stroke.
    if (laserStroke)
    {
        return laserStroke.get();
    }
    // The index is checked because undo, clear or paste can change the bookmark's list while a
    // stroke is in progress.
    if (strokeBookmark && strokeIndex >= 0 && strokeIndex < strokeBookmark->strokes.size())
    {
        return &strokeBookmark->strokes[strokeIndex];
    }
    return nullptr;
}

StrokeData const* AnnotationsOverlay::ActiveStroke() const
{
    // LiveStroke changes nothing, so the const cast only reuses its lookup.
    return const_cast<AnnotationsOverlay*>(this)->LiveStroke();
}

bool AnnotationsOverlay::IsDrawingOnBookmark(FrameBookmark* bookmark) const
{
    return bookmark && strokeBookmark == bookmark && strokeIndex >= 0 && strokeIndex < bookmark->strokes.size();
}

void AnnotationsOverlay::CommitActiveStroke()
{
    FrameBookmark* bookmark = strokeBookmark;
    int const index = strokeIndex;
    // The live state is cleared before the push, so while the push runs LiveStroke and
    // IsDrawingOnBookmark already report no live stroke.
    strokeBookmark = nullptr;
    strokeIndex = -1;
    recentPoints.clear();
    // The command takes the bookmark's last stroke on undo: it is pushed only
    // while the live stroke is that last stroke.
    if (bookmark && index >= 0 && index == bookmark->strokes.size() - 1)
    {
        bookmark->undoStack.push(new AnnotationStrokeCmd(bookmark));
    }
}

void AnnotationsOverlay::ResetActiveStroke()
{
    laserTimer.stop();
    laserStroke.reset();
    // The laser stroke is dropped, not committed; only a bookmark stroke gets an undo command.
    CommitActiveStroke();
}

void AnnotationsOverlay::OnActiveToolChanged(AnnotationToolType tool)
{
    activeTool = tool;
}

Timeline* AnnotationsOverlay::OutputTimeline() const
{
    Timeline* timeline = avManager ? avManager->TimelineWithOutputId(outputId) : nullptr;
    if (!timeline && primaryTimeline && primaryTimeline->OutputId() == outputId)
    {
        // The primary timeline stands in while its decode task is not running.
        timeline = primaryTimeline;
    }
    return timeline;
}

void AnnotationsOverlay::InsertBookmarkAtPlaybackFrame()
{
    Timeline* timeline = OutputTimeline();
    if (timeline && projectManager)
    {
        projectManager->DoInsertFrameBookmarkCmd(timeline, timeline->PlaybackFrame());
    }
}

QPointF AnnotationsOverlay::MappedPoint(QPoint const& position) const
{
    // Undoes rotation and flips, so the point is in the unturned frame the strokes are stored in.
    return inverseOrientationTransform.map(QPointF(position));
}

QPointF AnnotationsOverlay::NormalisedPoint(QPointF const& mapped) const
{
    // With no display width the point cannot be normalised and passes through unchanged.
    if (imageDisplayWidth == 0)
    {
        return mapped;
    }
    QPointF const centre = Settings::HardwareRenderingInUse() ? zoomedCentre : viewportCentre;
    // Centre (960, 540), width 1920 and mapped point (1440, 540) give (0.25, 0).
    return (mapped - centre) / double(imageDisplayWidth);
}

void AnnotationsOverlay::BeginStroke(QPoint const& position)
{
    if (StrokeData const* stroke = LiveStroke())
    {
        // A laser stroke carries on across presses only while tool size and colour are unchanged;
        // anything else ends it, along with any bookmark stroke.
        bool const survives = laserStroke && stroke->width == Settings::annotationToolSize &&
                              stroke->color.rgb() == Settings::annotationToolColor.rgb();
        if (!survives)
        {
            ResetActiveStroke();
        }
    }
    // A new press cancels the fade started by EndStroke.
    laserTimer.stop();

    if (activeTool == AnnotationToolType::LaserPointer)
    {
        bool const continuing = bool(laserStroke);
        if (!laserStroke)
        {
            laserStroke = std::make_unique<StrokeData>();
            laserStroke->type = 1;
            laserStroke->width = Settings::annotationToolSize;
            laserStroke->color = Settings::annotationToolColor;
        }
        // Each press restores the full opacity set in Settings, undoing any fade so far: 0.5 gives
        // alpha 127.
        laserStroke->color.setAlpha(int(Settings::annotationToolOpacity * 255.0f));
        recentPoints.clear();
        // A continued laser stroke starts a new sub-path instead of joining its last press to this
        // one.
        AppendToStroke(position, continuing);
        Repaint();
        return;
    }

    if (activeLayer == AnnotationLayer::Foreground && !foregroundBookmark)
    {
        // The timeline's BookmarksChanged brings the new bookmark in.
        InsertBookmarkAtPlaybackFrame();
    }
    // Without a bookmark on the active layer nothing is drawn; the repaint still runs.
    if (!activeBookmark)
    {
        Repaint();
        return;
    }
    StrokeData stroke;
    // Shift is read once at the press, so holding it turns a pencil stroke into a straight line
    // for the whole drag.
    stroke.type = StrokeTypeForTool(activeTool, keyboardModifiers().testFlag(Qt::ShiftModifier));
    stroke.width = Settings::annotationToolSize;
    // The eraser's colour is fixed because PaintStroke draws type 2 in clear mode, which removes
    // pixels whatever the colour.
    stroke.color = activeTool == AnnotationToolType::Eraser ? QColor(Qt::black) : Settings::annotationToolColor;
    stroke.color.setAlpha(int(255.0f * Settings::annotationToolOpacity));
    // The stroke goes straight into the bookmark so that layer painting can skip it by index; its
    // undo command is pushed only by CommitActiveStroke.
    activeBookmark->strokes.append(stroke);
    strokeBookmark = activeBookmark;
    strokeIndex = activeBookmark->strokes.size() - 1;
    recentPoints.clear();
    AppendToStroke(position, false);
    Repaint();
}

void AnnotationsOverlay::AppendToStroke(QPoint const& position, bool newSubPath)
{
    StrokeData* stroke = LiveStroke();
    if (!stroke)
    {
        return;
    }
    QPointF const mapped = MappedPoint(position);
    QPointF const normalised = NormalisedPoint(mapped);
    if (IsFreehand(stroke->type))
    {
        if (stroke->points.isEmpty())
        {
            stroke->path.moveTo(normalised);
            stroke->path.lineTo(normalised.x() + CLICK_PATH_OFFSET, normalised.y());
            // Freehand points hold only two entries, the first press and the latest accepted
            // point; the path itself keeps the shape.
            stroke->points = {mapped, QPointF(mapped.x() + CLICK_POINT_OFFSET, mapped.y())};
            recentPoints.append(mapped);
        }
        else
        {
            QPointF const average = MovingAveragePoint(*stroke, mapped);
            // MovingAveragePoint returns (0, 0) to mean skip this input, so nothing is added.
            if (average.x() != 0.0 || average.y() != 0.0)
            {
                if (stroke->points.size() < 2)
                {
                    stroke->points.append(average);
                }
                else
                {
                    // The second slot is overwritten on every accepted point, which is what the
                    // next average and distance check compare against.
                    stroke->points[1] = average;
                }
                QPointF const target = NormalisedPoint(average);
                if (newSubPath)
                {
                    stroke->path.moveTo(target);
                }
                else
                {
                    stroke->path.lineTo(target);
                }
            }
        }
    }
    else if (stroke->points.isEmpty())
    {
        // Shapes and text keep normalised corner points, unlike freehand strokes, which store
        // widget coordinates.
        stroke->points = {normalised, QPointF(normalised.x() + CLICK_PATH_OFFSET, normalised.y())};
    }
    else
    {
        QPointF current = normalised;
        QPointF const anchor = stroke->points.at(0);
        // Shift squares an ellipse or rectangle by cutting the longer side to the shorter: anchor
        // (0, 0) and pointer (0.1, 0.3) give (0.1, 0.1). Equal sides are left as they are.
        if ((stroke->type == 6 || stroke->type == 7) && keyboardModifiers().testFlag(Qt::ShiftModifier))
        {
            QPointF const d = current - anchor;
            if (std::abs(d.y()) > std::abs(d.x()))
            {
                current.setY(anchor.y() + (d.y() > 0 ? std::abs(d.x()) : -std::abs(d.x())));
            }
            else if (std::abs(d.x()) > std::abs(d.y()))
            {
                current.setX(anchor.x() + (d.x() > 0 ? std::abs(d.y()) : -std::abs(d.y())));
            }
        }
        if (stroke->points.size() < 2)
        {
            stroke->points.append(current);
        }
        else
        {
            stroke->points[1] = current;
        }
        // The shape path is rebuilt from scratch from the two corners each time the pointer moves.
        RebuildShapePath(*stroke);
    }
    Repaint();
}

void AnnotationsOverlay::RebuildShapePath(StrokeData& stroke) const
{
    // value() returns a null point for a missing index, so a text stroke or a one-point shape
    // builds without going out of range.
    QPointF const p0 = stroke.points.value(0);
    QPointF const p1 = stroke.points.value(1);
    switch (stroke.type)
    {
    case 4:
        stroke.path = QPainterPath(p0);
        stroke.path.lineTo(p1);
        break;
    case 5:
    {
        // The setting decides whether the first press is the tail or the tip of the arrow.
        QPointF const shaftStart = Settings::annotationDrawArrowTipToBase ? p1 : p0;
        QPointF const tip = Settings::annotationDrawArrowTipToBase ? p0 : p1;
        // The wing direction runs from the tip back toward the shaft start, and each wing is
        // turned 36 degrees either side of it.
        float const dx = float(shaftStart.x() - tip.x());
        float const dy = float(shaftStart.y() - tip.y());
        QPointF const wing1 = tip + ARROW_WING_LENGTH * WingDirection(dx, dy, ARROW_WING_DEGREES);
        QPointF const wing2 = tip + ARROW_WING_LENGTH * WingDirection(dx, dy, -ARROW_WING_DEGREES);
        stroke.path = QPainterPath(shaftStart);
        stroke.path.lineTo(tip);
        stroke.path.lineTo(wing1);
        // The second wing starts again from the tip, so the head is two lines and not a closed
        // triangle.
        stroke.path.moveTo(tip);
        stroke.path.lineTo(wing2);
        break;
    }
    case 6:
        stroke.path = QPainterPath();
        // A drag up or to the left gives a negative size; the rectangle is used as given.
        stroke.path.addEllipse(QRectF(p0, QSizeF(p1.x() - p0.x(), p1.y() - p0.y())));
        break;
    case 7:
        stroke.path = QPainterPath();
        stroke.path.addRect(QRectF(p0, QSizeF(p1.x() - p0.x(), p1.y() - p0.y())));
        break;
    default: // text: the two points only
        break;
    }
}

QPointF AnnotationsOverlay::MovingAveragePoint(StrokeData const& stroke, QPointF const& point)
{
    // A repeated position (a move with no real motion) is skipped before it can weight the
    // average.
    if (stroke.points.size() >= 2 && SamePoint(point, stroke.points.last()))
    {
        return QPointF(0.0, 0.0);
    }
    // The oldest position is dropped so the window never exceeds SMOOTHING_WINDOW entries.
    if (recentPoints.size() >= SMOOTHING_WINDOW)
    {
        recentPoints.removeLast();
    }
    recentPoints.prepend(point);
    int const count = recentPoints.size();
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // Newest weighs count and oldest weighs 1: (10, 0) newest and (0, 0) older give (20 + 0) /
        // 3 ≈ 6.67 for x.
        double const weight = count - i;
        sumX += float(recentPoints.at(i).x() * weight);
        sumY += float(recentPoints.at(i).y() * weight);
    }
    float const divisor = float(count * (count + 1)) / 2.0f;
    QPointF const average(sumX / divisor, sumY / divisor);
    if (stroke.points.size() >= 2)
    {
        float const ddx = float(average.x() - stroke.points.last().x());
        float const ddy = float(average.y() - stroke.points.last().y());
        // Averages closer to the last accepted point than a tenth of the stroke width, in widget
        // pixels, are dropped, and so is the position just added, so slow jitter does not thicken
        // the line.
        if (std::sqrt(ddx * ddx + ddy * ddy) < stroke.width * 0.1f)
        {
            recentPoints.removeFirst();
            return QPointF(0.0, 0.0);
        }
    }
    return average;
}

void AnnotationsOverlay::EndStroke()
{
    recentPoints.clear();
    if (laserStroke)
    {
        // The laser stroke stays after release and fades through UpdateLaserPointerOpacity; a new
        // press within the fade continues it.
        laserHold = 0.5f;
        laserTimer.start();
        return;
    }
    bool const hadStroke = strokeBookmark != nullptr;
    ResetActiveStroke();
    // After the commit the layer image must include the finished stroke, because until now it was
    // painted only on a copy.
    if (hadStroke && activeBookmark)
    {
        RebuildActiveLayerImage();
    }
    Repaint();
}

void AnnotationsOverlay::UpdateStrokeText(QString const& text)
{
    StrokeData* stroke = LiveStroke();
    if (!stroke)
    {
        return;
    }
    stroke->text = text;
    Repaint();
}

void AnnotationsOverlay::UpdateLaserPointerOpacity()
{
    if (!laserStroke)
    {
        laserTimer.stop();
        return;
    }
    // laserHold starts at 0.5, so about five ticks pass before the alpha starts falling.
    laserHold -= 0.1f;
    if (laserHold > 0.0f)
    {
        return;
    }
    double const alpha = laserStroke->color.alphaF() - 0.1;
    if (alpha <= 0.0)
    {
        // A fully faded laser is dropped and the timer stopped, ending the stroke.
        ResetActiveStroke();
    }
    else
    {
        laserStroke->color.setAlphaF(float(alpha));
    }
    Repaint();
}

void AnnotationsOverlay::RebuildActiveLayerImage()
{
    if (activeLayer == AnnotationLayer::Background)
    {
        RebuildBackgroundImage(true);
    }
    else
    {
        RebuildThisFrameImage();
    }
}

void AnnotationsOverlay::Undo()
{
    // A stroke in progress gets its own command first, so undo takes it back as a whole.
    CommitActiveStroke();
    if (!activeBookmark || !activeBookmark->undoStack.canUndo())
    {
        return;
    }
    activeBookmark->undoStack.undo();
    RebuildActiveLayerImage();
}

void AnnotationsOverlay::Redo()
{
    CommitActiveStroke();
    if (!activeBookmark || !activeBookmark->undoStack.canRedo())
    {
        return;
    }
    activeBookmark->undoStack.redo();
    RebuildActiveLayerImage();
}

void AnnotationsOverlay::Clear()
{
    CommitActiveStroke();
    // An empty layer pushes no command, so there is no undo step that does nothing.
    if (!activeBookmark || activeBookmark->strokes.isEmpty())
    {
        return;
    }
    activeBookmark->undoStack.push(new AnnotationClearCmd(activeBookmark));
    RebuildActiveLayerImage();
}

// ---- Clipboard ----

void AnnotationsOverlay::Copy()
{
    if (foregroundBookmark && !foregroundBookmark->strokes.isEmpty())
    {
        // Copy always takes the foreground strokes, whichever layer is active; an empty or missing
        // bookmark empties the clipboard.
        clipboard = foregroundBookmark->strokes;
    }
    else
    {
        clipboard.clear();
    }
}

void AnnotationsOverlay::Cut()
{
    CommitActiveStroke();
    if (!foregroundBookmark)
    {
        return;
    }
    clipboard = foregroundBookmark->strokes;
    Timeline* timeline = OutputTimeline();
    if (timeline && projectManager)
    {
        // The whole bookmark at the playback frame is removed through the project manager, not
        // just its strokes.
        projectManager->DoRemoveFrameBookmarkCmd(timeline, timeline->PlaybackFrame());
    }
    Repaint();
}

void AnnotationsOverlay::Paste()
{
    CommitActiveStroke();
    if (clipboard.isEmpty())
    {
        return;
    }
    if (!foregroundBookmark)
    {
        InsertBookmarkAtPlaybackFrame();
        // The inserted bookmark reaches foregroundBookmark only through the timeline's
        // BookmarksChanged; if it has not arrived, the paste is abandoned.
        if (!foregroundBookmark)
        {
            return;
        }
    }
    FrameBookmark* bookmark = foregroundBookmark;
    // One command: undo gives back what was there, and the pushed command
    // marks the project modified.
    bookmark->undoStack.push(new AnnotationPasteCmd(bookmark, clipboard));
    emit BookmarkIsAnnotationChanged(bookmark->timelineFrame, !bookmark->strokes.isEmpty());
    RebuildThisFrameImage();
}

QList<StrokeData> const& AnnotationsOverlay::ClipboardStrokes() const
{
    return clipboard;
}

// ---- Images ----

QImage AnnotationsOverlay::NewImage() const
{
    // A null image tells callers the viewport has no size yet; StrokesImage and DrawLayerImage
    // pass it on or stop.
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
    {
        return QImage();
    }
    QImage image(imageSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

bool AnnotationsOverlay::HasStrokesToPaint(FrameBookmark* bookmark) const
{
    // Without a display width every stroke would be a point.
    if (!bookmark || imageDisplayWidth <= 0)
    {
        return false;
    }
    // The live stroke is drawn over a copy of its layer, not into the layer.
    return bookmark->strokes.size() > (IsDrawingOnBookmark(bookmark) ? 1 : 0);
}

QImage AnnotationsOverlay::StrokesImage(FrameBookmark* bookmark, double opacity, QColor const& tint)
{
    // A layer with nothing on it is no viewport-sized image to fill, paint and
    // draw over the picture with every frame shown.
    if (!HasStrokesToPaint(bookmark))
    {
        return QImage();
    }
    QImage image = NewImage();
    PaintAnnotationToImage(image, bookmark, opacity, tint);
    return image;
}

void AnnotationsOverlay::PaintAnnotationToImage(QImage& image, FrameBookmark* bookmark, double opacity,
                                                QColor const& tint)
{
    // Without a display width every stroke would be a point.
    if (!bookmark || image.isNull() || imageDisplayWidth <= 0)
    {
        return;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Layer images are painted already turned and flipped, so DoPaint draws them with no
    // transform, only shifted by the top margin.
    painter.setTransform(orientationTransform);
    painter.setOpacity(opacity);
    for (int i = 0; i < bookmark->strokes.size(); ++i)
    {
        // The live stroke is painted over a copy of the image while it grows.
        if (bookmark == strokeBookmark && i == strokeIndex)
        {
            continue;
        }
        PaintStroke(painter, bookmark->strokes.at(i), tint, false);
    }
}

void AnnotationsOverlay::PaintStroke(QPainter& painter, StrokeData const& stroke, QColor const& tint,
                                     bool active) const
{
    if (imageDisplayWidth <= 0)
    {
        return;
    }
    // Eraser strokes clear pixels of the image they are painted into, which is why each layer has
    // its own image.
    painter.setCompositionMode(stroke.type == 2 ? QPainter::CompositionMode_Clear
                                                : QPainter::CompositionMode_SourceOver);
    QColor color = stroke.color;
    if (tint.isValid())
    {
        // Each channel moves toward the tint by the factor: red 200, tint red 0 and factor 0.5
        // give 100. Alpha is kept.
        float const factor = Settings::ghostedFramesTintFactor;
        color.setRed(int(color.red() + (tint.red() - color.red()) * factor));
        color.setGreen(int(color.green() + (tint.green() - color.green()) * factor));
        color.setBlue(int(color.blue() + (tint.blue() - color.blue()) * factor));
    }
    // Width is in thousandths of the display width: 1920 px and width 5 give a 9.6 px pen.
    QPen pen(QBrush(color), imageDisplayWidth * double(stroke.width) / 1000.0, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (stroke.type == 3)
    {
        // Text size is ten times the pen width: 1920 px and width 5 give 96 points.
        double const pointSize = imageDisplayWidth * double(stroke.width) * 10.0 / 1000.0;
        if (stroke.points.isEmpty() || !(pointSize > 0.0))
        {
            return;
        }
        QFont font;
        font.setPointSizeF(pointSize);
        font.setStyleHint(QFont::Helvetica, QFont::PreferDefault);
        painter.setFont(font);
        QPointF const corner = imageToScreenTransform.map(stroke.points.first());
        // An empty text is drawn as a space, so the bounds are not empty and the edit frame stays
        // visible.
        QString const text = stroke.text.isEmpty() ? QStringLiteral(" ") : stroke.text;
        QRectF bounds;
        // The large box lets the text run without wrapping; bounds receives the area actually
        // covered.
        painter.drawText(QRectF(corner, QSizeF(4096, 4096)), Qt::AlignLeft, text, &bounds);
        if (active)
        {
            QPen framePen(QBrush(color), 2.0);
            painter.setPen(framePen);
            painter.drawRect(bounds.adjusted(-4.0, -2.0, 4.0, 4.0));
        }
        return;
    }
    // The stored path is normalised and is scaled to widget pixels only here.
    painter.drawPath(imageToScreenTransform.map(stroke.path));
}

void AnnotationsOverlay::RebuildThisFrameImage()
{
    if (!AnnotationsVisible())
    {
        return;
    }
    // A layer image exists only while there is something to paint into it:
    // this runs for every frame shown.
    thisFrameImage = StrokesImage(foregroundBookmark, 1.0, QColor());
    Repaint();
}

void AnnotationsOverlay::RebuildHeldFrameImage()
{
    if (!AnnotationsVisible())
    {
        return;
    }
    heldFrameImage = QImage();
    Timeline* timeline = OutputTimeline();
    // A held frame is shown only on frames with no bookmark of their own.
    if (holdFramesEnabled && !foregroundBookmark && timeline)
    {
        // Timeline frames, as ghosting compares them; bookmarks outside their
        // clip's used range (-1) are never held.
        int const playbackFrame = timeline->PlaybackFrame();
        FrameBookmark* held = nullptr;
        // The loop stops at the first bookmark at or after the playback frame, so with the list in
        // frame order it keeps the nearest earlier one.
        for (FrameBookmark* bookmark : timeline->FrameBookmarkList())
        {
            if (bookmark->timelineFrame < 0)
            {
                continue;
            }
            if (bookmark->timelineFrame >= playbackFrame)
            {
                break;
            }
            held = bookmark;
        }
        heldFrameImage = StrokesImage(held, 1.0, QColor());
    }
    Repaint();
}

void AnnotationsOverlay::RebuildBackgroundImage(bool repaint)
{
    if (!AnnotationsVisible())
    {
        return;
    }
    backgroundImage = StrokesImage(backgroundBookmark, 1.0, QColor());
    if (repaint)
    {
        Repaint();
    }
}

void AnnotationsOverlay::RebuildGhostedFramesImage()
{
    if (!AnnotationsVisible())
    {
        return;
    }
    ghostedFramesImage = QImage();
    Timeline* timeline = OutputTimeline();
    if (!ghostingVisible || !timeline)
    {
        return;
    }
    int const playbackFrame = timeline->PlaybackFrame();
    QList<FrameBookmark*> earlier;
    QList<FrameBookmark*> later;
    for (FrameBookmark* bookmark : timeline->FrameBookmarkList())
    {
        if (bookmark->timelineFrame < 0)
        {
            continue;
        }
        if (bookmark->timelineFrame < playbackFrame)
        {
            // Stops at -1 are skipped, and the bookmark on the playback frame itself is never a
            // ghost.
            earlier.prepend(bookmark); // nearest first
        }
        else if (bookmark->timelineFrame > playbackFrame)
        {
            later.append(bookmark);
        }
    }
    if (earlier.isEmpty() && later.isEmpty())
    {
        return;
    }
    int const previousCount = Settings::numGhostedFramesPrev;
    int const nextCount = Settings::numGhostedFramesNext;
    int const farthest = std::max(previousCount, nextCount);
    // The image is made with the first ghost that has strokes: bookmarks with
    // none add nothing to it.
    std::optional<QPainter> painter;
    auto paintGhost = [&](FrameBookmark* bookmark, double opacity, QColor const& tint) {
        QImage const ghost = StrokesImage(bookmark, opacity, tint);
        if (ghost.isNull())
        {
            return;
        }
        if (!painter)
        {
            ghostedFramesImage = NewImage();
            painter.emplace(&ghostedFramesImage);
        }
        painter->drawImage(0, 0, ghost);
    };
    // Ghosts are painted from the farthest to the nearest, so nearer ones land on top.
    for (int n = farthest; n >= 1; --n)
    {
        // Opacity falls from 0.4 at distance 1 by 0.05 per step to 0.2 at 5, and is 0.15 beyond.
        double const opacity = n <= 5 ? 0.4 - 0.05 * (n - 1) : 0.15;
        if (earlier.size() >= n)
        {
            FrameBookmark* bookmark = earlier.at(n - 1);
            // By-annotation mode counts bookmarks; otherwise frames are counted: with a limit of
            // 3, playback frame 100 and a bookmark at 96, the distance of 4 leaves it out.
            bool const inReach = Settings::byAnnotationGhosting
                                     ? n <= previousCount
                                     : playbackFrame - bookmark->timelineFrame <= previousCount;
            if (inReach)
            {
                paintGhost(bookmark, opacity, Settings::ghostedFramesPrevTintColor);
            }
        }
        if (later.size() >= n)
        {
            FrameBookmark* bookmark = later.at(n - 1);
            bool const inReach = Settings::byAnnotationGhosting ? n <= nextCount
                                                                 : bookmark->timelineFrame - playbackFrame <= nextCount;
            if (inReach)
            {
                paintGhost(bookmark, opacity, Settings::ghostedFramesNextTintColor);
            }
        }
    }
    if (painter)
    {
        // The painter is ended before Repaint so the image is complete when it is drawn.
        painter->end();
    }
    Repaint();
}

// ---- Painting ----

void AnnotationsOverlay::Repaint()
{
    if (isVisible())
    {
        update();
    }
    else
    {
        // A hidden overlay is painted by the hardware view through PaintGL, so the request goes
        // out as a signal.
        emit UpdateRequested();
    }
}

void AnnotationsOverlay::DoUpdate()
{
    Repaint();
}

void AnnotationsOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DoPaint(painter);
}

void AnnotationsOverlay::PaintGL(QPainter& painter)
{
    DoPaint(painter);
}

void AnnotationsOverlay::DrawLayerImage(QPainter& painter, QImage const& image, FrameBookmark* bookmark)
{
    // Only a layer that holds the live stroke needs the per-paint copy.
    StrokeData const* live = IsDrawingOnBookmark(bookmark) ? &bookmark->strokes.at(strokeIndex) : nullptr;
    if (!live)
    {
        if (!image.isNull())
        {
            painter.drawImage(0, viewportTop, image);
        }
        return;
    }
    // The live stroke goes into a copy of its layer, so that an eraser clears
    // that layer only.
    QImage copy = image.isNull() ? NewImage() : image.copy();
    if (copy.isNull())
    {
        return;
    }
    {
        QPainter imagePainter(&copy);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        imagePainter.setRenderHint(QPainter::TextAntialiasing);
        imagePainter.setTransform(orientationTransform);
        PaintStroke(imagePainter, *live, QColor(), true);
    }
    painter.drawImage(0, viewportTop, copy);
}

void AnnotationsOverlay::DoPaint(QPainter& painter)
{
    bool const hardware = Settings::HardwareRenderingInUse();
    if (!wipeMaskPath.isEmpty())
    {
        // The wipe mask replaces any earlier clip; under hardware, with no mask, drawing is
        // limited to the overlay's geometry on the shared surface.
        painter.setClipPath(wipeMaskPath, Qt::ReplaceClip);
    }
    else if (hardware)
    {
        painter.setClipRect(geometry(), Qt::ReplaceClip);
    }

    QColor const background = Settings::annotationBackgroundColor;
    if (background.alpha() > 0)
    {
        if (Settings::annotationBackgroundFillsViewport)
        {
            painter.fillRect(rect(), background);
        }
        else
        {
            // Otherwise only the displayed image's area, centred on the viewport centre, is
            // filled.
            painter.fillRect(QRectF(viewportCentre.x() - imageDisplayWidth * 0.5,
                                    viewportCentre.y() - imageDisplayHeight * 0.5, imageDisplayWidth,
                                    imageDisplayHeight),
                             background);
        }
    }

    // Layers go bottom to top: background fill, background layer, ghosts, foreground or held
    // frame, then the laser.
    if (backgroundBookmark)
    {
        DrawLayerImage(painter, backgroundImage, backgroundBookmark);
    }
    if (ghostingVisible && !ghostedFramesImage.isNull())
    {
        painter.drawImage(0, viewportTop, ghostedFramesImage);
    }

    if (foregroundBookmark)
    {
        DrawLayerImage(painter, thisFrameImage, foregroundBookmark);
    }
    else if (holdFramesEnabled && !heldFrameImage.isNull())
    {
        painter.drawImage(0, viewportTop, heldFrameImage);
    }

    if (laserStroke)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The laser is not cached, so it is painted directly, turned and flipped, then moved down
        // by the top margin like the layer images.
        painter.setTransform(orientationTransform * QTransform::fromTranslate(0, viewportTop));
        PaintStroke(painter, *laserStroke, QColor(), false);
        painter.restore();
    }
    // The clip is cleared because under hardware rendering the painter belongs to the caller of
    // PaintGL.
    painter.setClipPath(QPainterPath(), Qt::NoClip);
}
