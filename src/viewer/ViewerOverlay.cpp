/*
 * A widget drawn over the viewer. It paints the safe-area, grid and centre guides, the eyedropper
 * loupe, the wipe handle, a viewport drop rectangle, and a media information panel. It paints
 * either as a normal widget through paintEvent, or through PaintGL into another painter, and both
 * paths go to DoPaint. The wipe is kept both in widget pixels and as a fraction of the viewport,
 * so a resize keeps its relative place. After every change of position, rotation, pan or size,
 * UpdateWipeData rebuilds the mask polygon (emitted as WipeMaskChanged), the wipe line and the
 * rotate handle. The media texts are rebuilt from the current source on playback-frame and
 * timeline updates, but only while the panel is shown.
 */
#include "viewer/ViewerOverlay.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/AudioStreamInfo.h"
#include "model/Source.h"
#include "model/Timeline.h"
#include "model/VideoStreamInfo.h"

#include <QCursor>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace
{
    // Distances are in widget pixels: a snap radius around the centre, and the grab radius of the
    // wipe centre.
    constexpr double SNAP_DISTANCE = 10.0;
    constexpr double MOVE_REGION = 10.0;
    // Points within this many degrees of the wipe line's direction count as grabbing the rotation.
    constexpr double ROTATE_REGION_DEGREES = 2.0;
    constexpr double ROTATE_HANDLE_LENGTH = 50.0;
    // The media panel's first row starts this many pixels below the panel top, and each row is
    // this tall.
    constexpr int INFO_TOP = 50;
    constexpr int INFO_ROW_HEIGHT = 18;

    // Angles of lines, compared modulo 180 degrees.
    double LineAngleDifference(double a, double b)
    {
        // For example, 10 and 190 differ by 180, which becomes 0, so they are the same line. For
        // 10 and 350, 340 becomes 160, and min(160, 20) gives 20.
        double difference = std::fmod(std::abs(a - b), 180.0);
        return std::min(difference, 180.0 - difference);
    }
}

ViewerOverlay::ViewerOverlay(AvManager* avManager, QWidget* parent)
    : QWidget(parent)
    , avManager(avManager)
{
    setFocusPolicy(Qt::NoFocus);
    if (avManager)
    {
        connect(avManager, &AvManager::PlaybackFrameChanged, this, &ViewerOverlay::UpdateMediaInfo);
    }
}

void ViewerOverlay::SetPrimaryTimeline(Timeline* timeline)
{
    // The connection to the previous timeline is dropped first, so its updates stop refreshing the
    // panel.
    disconnect(timelineUpdatedConnection);
    primaryTimeline = timeline;
    if (timeline)
    {
        timelineUpdatedConnection =
            connect(timeline, &Timeline::TimelineUpdated, this, &ViewerOverlay::UpdateMediaInfo);
    }
    UpdateMediaInfo();
}

// ---- Guides ----

void ViewerOverlay::SetOverlayDrawable(ViewerOverlayDrawable drawable)
{
    // Only one drawable shows at a time. Safe area and title-safe go together, and choosing Grid
    // turns off the safe area and the centre mark.
    safeAreaVisible = drawable == ViewerOverlayDrawable::SafeArea;
    titleSafeVisible = safeAreaVisible;
    gridVisible = drawable == ViewerOverlayDrawable::Grid;
    centerVisible = drawable == ViewerOverlayDrawable::Center;
    Repaint();
    emit OverlayDrawableChanged(drawable);
}

void ViewerOverlay::SetSafeAreaVisible(bool visible)
{
    safeAreaVisible = visible;
    titleSafeVisible = visible;
    Repaint();
}

void ViewerOverlay::SetGridVisible(bool visible)
{
    gridVisible = visible;
    Repaint();
}

void ViewerOverlay::SetCenterVisible(bool visible)
{
    centerVisible = visible;
    Repaint();
}

bool ViewerOverlay::IsSafeAreaVisible() const
{
    return safeAreaVisible;
}

bool ViewerOverlay::IsGridVisible() const
{
    return gridVisible;
}

bool ViewerOverlay::IsCenterVisible() const
{
    return centerVisible;
}

bool ViewerOverlay::IsMediaInfoVisible() const
{
    return mediaInfoVisible;
}

void ViewerOverlay::SetMediaInfoVisible(bool visible)
{
    // The texts are refreshed when the panel is shown, because UpdateMediaInfo does nothing while
    // it is hidden and the texts may be stale.
    if (visible != mediaInfoVisible)
    {
        mediaInfoVisible = visible;
        if (visible)
        {
            UpdateMediaInfo();
        }
    }
    Repaint();
}

void ViewerOverlay::SetImageDisplayResolution(float width, float height, int outputId)
{
    // Only output 0 is shown in the panel, so other outputs are ignored.
    if (outputId != 0)
    {
        return;
    }
    QSize size(0, 0);
    QString text;
    // The size is kept in logical pixels, while the text is in device pixels: 960×540 at a ratio
    // of 2 reads "1920x1080". A zero size clears both.
    if (width > 0.0f || height > 0.0f)
    {
        size = QSize(int(width), int(height));
        double const ratio = devicePixelRatioF();
        text = QStringLiteral("%1x%2")
                   .arg(static_cast<long long>(std::round(width * ratio)))
                   .arg(static_cast<long long>(std::round(height * ratio)));
    }
    // Reported on every fit of the viewports, also from within a paint: only
    // a change asks for another.
    if (size == imageDisplaySize && text == outputSizeText)
    {
        return;
    }
    imageDisplaySize = size;
    outputSizeText = text;
    Repaint();
}

void ViewerOverlay::SetViewportDropRect(QRect const& rect)
{
    QRect adjusted = rect;
    // An edge lying at 0 is moved to 1. For example, (0,0)–(99,99) becomes (1,1)–(99,99), and the
    // far edges stay put.
    if (adjusted.left() == 0)
    {
        adjusted.setLeft(1);
    }
    if (adjusted.top() == 0)
    {
        adjusted.setTop(1);
    }
    if (adjusted == viewportDropRect)
    {
        return;
    }
    viewportDropRect = adjusted;
    Repaint();
}

// ---- Eyedropper ----

void ViewerOverlay::SetEyeDropperEnabled(bool enabled)
{
    eyeDropperEnabled = enabled;
    if (enabled)
    {
        // Mouse tracking delivers moves without a pressed button, which the loupe needs. When the
        // loupe is turned off, tracking stays on only if the wipe still needs it.
        setMouseTracking(true);
        // The loupe takes the current cursor position at once, instead of waiting for the first
        // move.
        eyeDropperPosition = mapFromGlobal(QCursor::pos());
        emit EyeDropperColorUpdateRequired(eyeDropperPosition);
    }
    else
    {
        setMouseTracking(wipeEnabled);
    }
    Repaint();
}

void ViewerOverlay::UpdateEyeDropper(QPoint const& position)
{
    eyeDropperPosition = position;
    emit EyeDropperColorUpdateRequired(position);
}

void ViewerOverlay::SetEyeDropperColor(QColor const& color)
{
    // No repaint is asked for here: the new colour shows on the next paint.
    eyeDropperColor = color;
}

QColor ViewerOverlay::EyeDropperColor() const
{
    return eyeDropperColor;
}

bool ViewerOverlay::IsEyeDropperEnabled() const
{
    return eyeDropperEnabled;
}

// ---- Wipe ----

void ViewerOverlay::SetWipeEnabled(bool enabled)
{
    wipeEnabled = enabled;
    setMouseTracking(wipeEnabled || eyeDropperEnabled);
    UpdateWipeData();
}

bool ViewerOverlay::IsWipeEnabled() const
{
    return wipeEnabled;
}

void ViewerOverlay::SetWipePosition(QPointF const& position, bool snap)
{
    QPointF point = position;
    // The snap flags are cleared on every call, so highlights show only while this position is
    // snapped.
    snappedToCentreX = false;
    snappedToCentreY = false;
    if (Settings::wipeSnapEnabled && snap)
    {
        // The horizontal centre is that of the whole widget, while the vertical centre is that of
        // the viewport band. For example, with a width of 800, x = 405 snaps to 400.
        double const cx = width() * 0.5;
        if (point.x() > cx - SNAP_DISTANCE && point.x() < cx + SNAP_DISTANCE)
        {
            point.setX(cx);
            snappedToCentreX = true;
        }
        double const cy = viewportTop + viewportHeight * 0.5;
        if (point.y() > cy - SNAP_DISTANCE && point.y() < cy + SNAP_DISTANCE)
        {
            point.setY(cy);
            snappedToCentreY = true;
        }
    }
    // The point is clamped into the widget width and the viewport band. The max(…, 0) keeps the
    // lower bound at or below the upper one, which std::clamp requires.
    point.setX(std::clamp(point.x(), 0.0, double(std::max(width(), 0))));
    point.setY(std::clamp(point.y(), double(viewportTop), double(viewportTop + std::max(viewportHeight, 0))));
    wipePosition = point;
    // Without a size there is no fraction to take: the last one stays.
    if (width() > 0)
    {
        wipePositionNormalised.setX(point.x() / width());
    }
    if (viewportHeight > 0)
    {
        wipePositionNormalised.setY((point.y() - viewportTop) / viewportHeight);
    }
    UpdateWipeData();
    Repaint();
    emit WipePositionChanged(wipePosition);
}

QPointF ViewerOverlay::WipePosition() const
{
    return wipePosition;
}

void ViewerOverlay::SetWipeRotation(double degrees, bool snap)
{
    // A non-finite angle becomes 0. fmod keeps the sign, so -30 stays -30 here and becomes 330
    // below.
    double angle = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
    if (angle < 0.0)
    {
        angle += 360.0;
    }
    // Adding 360 to a tiny negative value can round to exactly 360.0, which this maps back to 0.
    if (angle >= 360.0)
    {
        angle -= 360.0;
    }
    rotationSnappedHorizontal = false;
    rotationSnappedVertical = false;
    if (Settings::wipeSnapEnabled && snap)
    {
        // Snaps within 5 degrees of each quarter turn. For example, 93 becomes 90, while 96 stays.
        if (angle < 5.0 || angle > 355.0)
        {
            angle = 0.0;
        }
        else if (angle > 85.0 && angle < 95.0)
        {
            angle = 90.0;
        }
        else if (angle > 175.0 && angle < 185.0)
        {
            angle = 180.0;
        }
        else if (angle > 265.0 && angle < 275.0)
        {
            angle = 270.0;
        }
        // The flags are also set when the angle was already an exact quarter, because they test
        // the final angle.
        rotationSnappedHorizontal = angle == 0.0 || angle == 180.0;
        rotationSnappedVertical = angle == 90.0 || angle == 270.0;
    }
    wipeRotation = angle;
    UpdateWipeData();
    Repaint();
}

double ViewerOverlay::WipeRotation() const
{
    return wipeRotation;
}

void ViewerOverlay::SetWipeRotationFromPoint(QPointF const& point, bool snap)
{
    QPointF p = point;
    QPointF const a = wipePosition - p;
    QPointF const b = wipeRotateHandle - p;
    // The cross product's sign tells which side of the point-to-centre line the rotate handle lies
    // on. A positive value mirrors the point through the centre.
    double const cross = a.x() * b.y() - a.y() * b.x();
    if (cross > 0.0)
    {
        // Keep the rotate handle on its side of the line.
        p = 2.0 * wipePosition - p;
    }
    // QLineF::angle is counter-clockwise from 3 o'clock with y up. A point straight above the
    // centre gives a line angle of 270, so the rotation is 0, matching the vertical unrotated wipe
    // line.
    SetWipeRotation(270.0 - QLineF(p, wipePosition).angle(), snap);
}

void ViewerOverlay::ResetWipePositionAndRotation()
{
    // Snapping is off, so the reset lands exactly on the viewport centre with rotation 0.
    SetWipePosition(QPointF(width() * 0.5, viewportTop + viewportHeight * 0.5), false);
    SetWipeRotation(0.0, false);
}

bool ViewerOverlay::InWipeMoveRegion(QPointF const& point) const
{
    return wipeEnabled && QLineF(point, wipePosition).length() <= MOVE_REGION;
}

bool ViewerOverlay::InWipeRotateRegion(QPointF const& point) const
{
    // Matches any point whose direction from the centre lies within 2 degrees of the line, at any
    // distance and on either side of the centre.
    return wipeEnabled &&
           LineAngleDifference(QLineF(point, wipePosition).angle(), wipeLine.angle()) <= ROTATE_REGION_DEGREES;
}

void ViewerOverlay::SetMoveHighlightsEnabled(bool enabled)
{
    moveHighlightsEnabled = enabled;
    snappedToCentreX = false;
    snappedToCentreY = false;
    Repaint();
}

void ViewerOverlay::SetRotateHighlightsEnabled(bool enabled)
{
    rotateHighlightsEnabled = enabled;
    rotationSnappedHorizontal = false;
    rotationSnappedVertical = false;
    Repaint();
}

QPolygonF ViewerOverlay::WipePolygon() const
{
    return wipePolygon;
}

void ViewerOverlay::UpdateWipeData()
{
    // The mask is built in image space: the pan offset is subtracted first. With hardware
    // rendering, the point is also divided by the zoom and shifted in y by the off-viewport
    // height, weighted by the pan interpolation. A zero zoom skips this division.
    double x = wipePosition.x() - panOffset.x();
    double y = wipePosition.y() - panOffset.y();
    if (Settings::HardwareRenderingInUse() && zoomFactor != 0.0f)
    {
        x /= zoomFactor;
        y = ((zoomFactor - 1.0f) * viewportHeightDelta * panZoomInterpY + y) / zoomFactor;
    }
    QTransform transform;
    transform.translate(x, y);
    transform.rotate(wipeRotation);
    // d is the diagonal of a square whose side is the larger widget side. For s = 1000, d = 1414,
    // and the rect spans x from -1414 to 0 and y from -1414 to 1414, so it covers the widget on
    // the line's left side at any rotation.
    int const s = std::max(width(), height());
    double const d = std::trunc(std::sqrt(2.0 * double(s) * double(s)));
    wipePolygon = transform.map(QPolygonF(QRectF(-d, -d, d, 2.0 * d)));
    // An empty polygon is emitted while the wipe is off, but the line and handle below are still
    // refreshed.
    emit WipeMaskChanged(wipeEnabled ? wipePolygon : QPolygonF());

    QTransform line;
    line.translate(wipePosition.x(), wipePosition.y());
    line.rotate(wipeRotation);
    // The line is built in widget coordinates with no pan or zoom. Its 20000-pixel length crosses
    // any visible area.
    wipeLine = line.map(QLineF(0.0, -10000.0, 0.0, 10000.0));
    wipeRotateHandle = line.map(QPointF(ROTATE_HANDLE_LENGTH, 0.0));
}

// ---- Geometry ----

void ViewerOverlay::SetZoomFactor(float zoom)
{
    // Only stored. It takes effect in the next UpdateWipeData, which SetPanAndZoomPositionOffset
    // triggers.
    zoomFactor = zoom;
}

void ViewerOverlay::SetPanAndZoomPositionOffset(QPoint const& pan, QPoint const& position)
{
    panOffset = pan;
    positionOffset = position;
    UpdateWipeData();
}

void ViewerOverlay::SetPanAndZoomInterpY(float value)
{
    // Maps -1…1 to 1…0: -1 gives 1, 0 gives 0.5, and 1 gives 0.
    panZoomInterpY = (value + 1.0f) * -0.5f + 1.0f;
}

void ViewerOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    mediaInfoRect = rect();
    viewportHeight = height();
    // The position is restored from the stored fraction. For example, (0.5, 0.25) in an 800×600
    // widget gives (400, 150).
    wipePosition = QPointF(width() * wipePositionNormalised.x(), height() * wipePositionNormalised.y());
    UpdateWipeData();
    emit WipePositionChanged(wipePosition);
}

void ViewerOverlay::UpdateGeometryGL(int width, int height, int viewportHeight, int top)
{
    // Centres the panel on the viewport band. For example, a height of 700 with a 600 viewport
    // gives a margin of 50 and a rect from y = 50 to 649.
    int const margin = int((height - viewportHeight) * 0.5);
    mediaInfoRect = QRect(QPoint(0, margin), QPoint(width - 1, viewportHeight + margin - 1));
    viewportTop = top;
    this->viewportHeight = viewportHeight;
    viewportHeightDelta = height - viewportHeight;
    // The y fraction is taken of the viewport height, offset by its top, matching how
    // SetWipePosition derives it.
    wipePosition = QPointF(width * wipePositionNormalised.x(), viewportHeight * wipePositionNormalised.y() + top);
    UpdateWipeData();
    emit WipePositionChanged(wipePosition);
}

// ---- Media information ----

void ViewerOverlay::ClearMediaTexts()
{
    mediaName.clear();
    mediaPath.clear();
    framesText.clear();
    durationText.clear();
    resolutionText.clear();
    videoCodecText.clear();
    audioCodecText.clear();
}

void ViewerOverlay::UpdateMediaInfo()
{
    // Nothing is done while the panel is hidden. SetMediaInfoVisible calls again on show.
    if (!mediaInfoVisible)
    {
        return;
    }
    Source* source = avManager ? avManager->PrimaryTimelineSourceAtCurrentTime() : nullptr;
    if (!source)
    {
        if (!mediaName.isEmpty())
        {
            ClearMediaTexts();
        }
        Repaint();
        return;
    }
    // The texts are built once per source, so an unchanged name and path return without a repaint.
    if (source->MediaName() == mediaName && source->MediaPath() == mediaPath)
    {
        return;
    }
    // Nothing of the previous file may remain: a file without video or
    // audio leaves those rows empty.
    ClearMediaTexts();
    mediaName = source->MediaName();
    mediaPath = source->MediaPath();
    // The shortest figure that reads back as the same number of seconds.
    durationText = QStringLiteral("%1 (%2 seconds)")
                       .arg(source->DurationString(),
                            QString::number(source->DurationInSeconds(), 'g', QLocale::FloatingPointShortest));
    if (source->VideoStreamCount() > 0)
    {
        // Video details come from the source's describing file index, while audio comes from index
        // 0.
        if (VideoStreamInfo const* video = source->VideoStreamInfoAtIndex(source->DescribingFileIndex(), 0))
        {
            framesText = QStringLiteral("%1 (@ %2 fps)").arg(video->frameCount).arg(video->frameRate);
            resolutionText = QStringLiteral("%1x%2").arg(video->width).arg(video->height);
            if (video->sampleAspectRatio != 1.0f)
            {
                resolutionText += QStringLiteral(" (PAR: %1)").arg(video->sampleAspectRatio);
            }
            videoCodecText = video->codecName;
        }
    }
    if (source->AudioStreamCount() > 0)
    {
        if (AudioStreamInfo const* audio = source->AudioStreamInfoAtIndex(0, 0))
        {
            audioCodecText = audio->codecName;
        }
    }
    Repaint();
}

QStringList ViewerOverlay::MediaInfoTexts() const
{
    // The order must match the eight labels in PaintMediaInfo. Output size is shown only when the
    // primary timeline has clips.
    return {mediaName,
            mediaPath,
            framesText,
            durationText,
            resolutionText,
            PrimaryTimelineHasClips() ? outputSizeText : QString(),
            videoCodecText,
            audioCodecText};
}

// ---- Painting ----

void ViewerOverlay::Repaint()
{
    // Qt's update() does nothing for a hidden widget. UpdateRequested then lets the receiver
    // repaint it, for example through PaintGL.
    if (isVisible())
    {
        update();
    }
    else
    {
        emit UpdateRequested();
    }
}

void ViewerOverlay::DoUpdate()
{
    Repaint();
}

bool ViewerOverlay::PrimaryTimelineHasClips() const
{
    return primaryTimeline && primaryTimeline->ClipCount() > 0;
}

void ViewerOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DoPaint(painter);
}

void ViewerOverlay::PaintGL(QPainter& painter)
{
    DoPaint(painter);
}

void ViewerOverlay::DoPaint(QPainter& painter)
{
    // save/restore hands the caller's painter back unchanged, since the pen and transform are
    // changed below.
    painter.save();
    painter.setBrush(Qt::NoBrush);
    QPen pen = painter.pen();
    pen.setColor(Qt::white);
    painter.setPen(pen);
    PaintEyeDropper(painter);
    if (PrimaryTimelineHasClips())
    {
        PaintGuides(painter);
    }

    pen.setColor(QColor(200, 200, 200, 200));
    painter.setPen(pen);
    PaintWipeControl(painter);
    if (viewportDropRect.isValid())
    {
        // The drop rect is drawn in widget pixels, ignoring the caller's transform. It is shrunk
        // by one so the outline lies inside the rect.
        QTransform const transform = painter.transform();
        painter.resetTransform();
        painter.drawRect(viewportDropRect.adjusted(0, 0, -1, -1));
        painter.setTransform(transform);
    }

    pen.setColor(Qt::white);
    painter.setPen(pen);
    PaintMediaInfo(painter);
    painter.restore();
}

void ViewerOverlay::PaintEyeDropper(QPainter& painter)
{
    // A null (0,0) position counts as no position.
    if (!eyeDropperEnabled || eyeDropperPosition.isNull() || !rect().contains(eyeDropperPosition))
    {
        return;
    }
    QTransform const transform = painter.transform();
    painter.resetTransform();
    int const x = eyeDropperPosition.x();
    int const y = eyeDropperPosition.y();
    auto band = [&](int left, int top, int right, int bottom) {
        painter.fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), eyeDropperColor);
    };
    // Four 20-pixel strips form a square ring of the sampled colour, from 21 to 40 pixels around
    // the cursor, leaving the centre clear.
    band(x - 40, y - 40, x + 39, y - 21);
    band(x - 40, y - 40, x - 21, y + 39);
    band(x - 40, y + 20, x + 39, y + 39);
    band(x + 20, y - 40, x + 39, y + 39);
    QPen const current = painter.pen();
    // The outlines use the caller's pen, then black, then white, so the loupe stays visible on
    // both light and dark images.
    painter.drawRect(QRect(QPoint(x - 19, y - 19), QPoint(x + 18, y + 18)));
    QPen black = current;
    black.setColor(Qt::black);
    painter.setPen(black);
    painter.drawRect(QRect(QPoint(x - 20, y - 20), QPoint(x + 19, y + 19)));
    painter.drawRect(QRect(QPoint(x - 39, y - 39), QPoint(x + 38, y + 38)));
    QPen white = current;
    white.setColor(Qt::white);
    painter.setPen(white);
    painter.drawRect(QRect(QPoint(x - 40, y - 40), QPoint(x + 39, y + 39)));
    painter.setPen(current);
    painter.setTransform(transform);
}

void ViewerOverlay::PaintGuides(QPainter& painter)
{
    if (imageDisplaySize.width() <= 0 || imageDisplaySize.height() <= 0)
    {
        return;
    }
    double const w = imageDisplaySize.width();
    double const h = imageDisplaySize.height();
    // The centre is shifted by the pan offset, so the guides follow the panned image.
    QPointF const centre = QPointF(width() * 0.5, height() * 0.5) + QPointF(positionOffset);
    auto centred = [&centre](double rw, double rh) {
        return QRectF(centre.x() - rw * 0.5, centre.y() - rh * 0.5, rw, rh);
    };
    if (safeAreaVisible)
    {
        // The outer box is 93% of the displayed image and the inner one 90%.
        painter.drawRect(centred(w * 0.93, h * 0.93));
    }
    if (titleSafeVisible)
    {
        painter.drawRect(centred(w * 0.9, h * 0.9));
    }
    if (gridVisible)
    {
        QRectF const frame = centred(w, h);
        painter.drawRect(frame);
        // Lines at one and two thirds of the frame, both across and down.
        for (double fraction : {0.333, 0.666})
        {
            double const x = frame.left() + w * fraction;
            double const y = frame.top() + h * fraction;
            painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
            painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
        }
    }
    if (centerVisible)
    {
        // The arm length is 1% of the larger side. For example, 1920 gives 19.2 pixels.
        double const d = std::max(w, h) * 0.01;
        painter.drawLine(QPointF(centre.x() - d, centre.y()), QPointF(centre.x() + d, centre.y()));
        painter.drawLine(QPointF(centre.x(), centre.y() - d), QPointF(centre.x(), centre.y() + d));
    }
}

void ViewerOverlay::PaintWipeControl(QPainter& painter)
{
    if (!wipeEnabled)
    {
        return;
    }
    QTransform const transform = painter.transform();
    // The wipe is kept in widget coordinates, so the painter transform is dropped while it is
    // drawn.
    painter.resetTransform();
    painter.drawEllipse(wipePosition, 10.0, 10.0);
    painter.drawLine(wipeLine);
    painter.drawLine(QLineF(wipePosition, wipeRotateHandle));
    if (Settings::wipeSnapEnabled && Settings::wipeSnapGuidesEnabled)
    {
        QPen const current = painter.pen();
        QPen guide = current;
        guide.setColor(Qt::cyan);
        painter.setPen(guide);
        // A centre snap draws the line through that axis. A rotation snap to 0 or 180 draws the
        // vertical line, and one to 90 or 270 the horizontal line.
        QLineF const vertical(wipePosition.x(), viewportTop, wipePosition.x(), viewportTop + viewportHeight);
        QLineF const horizontal(0.0, wipePosition.y(), width(), wipePosition.y());
        if (moveHighlightsEnabled)
        {
            if (snappedToCentreX)
            {
                painter.drawLine(vertical);
            }
            if (snappedToCentreY)
            {
                painter.drawLine(horizontal);
            }
        }
        if (rotateHighlightsEnabled)
        {
            if (rotationSnappedHorizontal)
            {
                painter.drawLine(vertical);
            }
            if (rotationSnappedVertical)
            {
                painter.drawLine(horizontal);
            }
        }
        painter.setPen(current);
    }
    painter.setTransform(transform);
}

void ViewerOverlay::PaintMediaInfo(QPainter& painter)
{
    if (!mediaInfoVisible)
    {
        return;
    }
    QColor shade(Qt::black);
    shade.setAlpha(127);
    painter.fillRect(mediaInfoRect, shade);
    static char const* const labels[] = {"Name:",       "Source:",      "Frames:",      "Duration:",
                                         "Resolution:", "Output Size:", "Video Codec:", "Audio Codec:"};
    QStringList const values = MediaInfoTexts();
    // Labels run from x = 50 to 149 and values start at x = 200, with one row per entry of
    // MediaInfoTexts.
    for (int row = 0; row < 8; ++row)
    {
        int const y = mediaInfoRect.top() + INFO_TOP + row * INFO_ROW_HEIGHT;
        painter.drawText(QRect(QPoint(50, y), QPoint(149, y + INFO_ROW_HEIGHT - 1)), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromLatin1(labels[row]));
        painter.drawText(QRect(QPoint(200, y), QPoint(199 + width(), y + INFO_ROW_HEIGHT - 1)),
                         Qt::AlignLeft | Qt::AlignVCenter, values.at(row));
    }
}
