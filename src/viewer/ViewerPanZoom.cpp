/*
 * Keeps pan interpolation (each axis in -1…1) and a zoom factor, and turns them into viewer
 * geometry. Set, Step and the drag methods change this state, and Apply then clamps it and pushes
 * it out. When an OpenGL viewer is given, it receives the interpolation and zoom, and the overlays
 * get matching offsets. Otherwise the plain viewer widget is itself resized to the zoomed size and
 * moved. Apply then places the annotations overlay over viewport 0 and stores the state on the
 * primary timeline. A drag runs as BeginPanDrag or BeginZoomDrag, then DragTo for each move, then
 * EndDrag.
 */
#include "viewer/ViewerPanZoom.h"

#include "app/Settings.h"
#include "model/Timeline.h"
#include "viewer/AnnotationsOverlay.h"
#include "viewer/OpenGLViewer.h"
#include "viewer/ViewerBase.h"
#include "viewer/ViewerOverlay.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

ViewerPanZoom::ViewerPanZoom(QWidget* area, ViewerBase* viewer, OpenGLViewer* openGLViewer,
                             ViewerOverlay* viewerOverlay, AnnotationsOverlay* annotationsOverlay)
    : area(area)
    , viewer(viewer)
    , openGLViewer(openGLViewer)
    , viewerOverlay(viewerOverlay)
    , annotationsOverlay(annotationsOverlay)
{
}

bool ViewerPanZoom::Enabled() const
{
    return enabled;
}

QPointF ViewerPanZoom::Interpolation() const
{
    return QPointF(panInterpolation[0], panInterpolation[1]);
}

float ViewerPanZoom::Zoom() const
{
    return zoomFactor;
}

QPoint ViewerPanZoom::PositionOffset() const
{
    return positionOffset;
}

void ViewerPanZoom::Set(QPointF pan, float zoom, bool on)
{
    panInterpolation[0] = pan.x();
    panInterpolation[1] = pan.y();
    zoomFactor = zoom;
    enabled = on;
}

void ViewerPanZoom::Step(bool zoomIn)
{
    if (!enabled)
    {
        // Stepping from the disabled state starts from centre pan and zoom 1, giving 1.1 or 0.9.
        panInterpolation[0] = 0.0;
        panInterpolation[1] = 0.0;
        zoomFactor = zoomIn ? 1.1f : 0.9f;
    }
    else
    {
        // Steps are additive and are not clamped here: Apply clamps the zoom.
        zoomFactor += zoomIn ? 0.1f : -0.1f;
    }
    enabled = true;
}

QSize ViewerPanZoom::Area() const
{
    return openGLViewer ? openGLViewer->ViewerSize() : area->size();
}

void ViewerPanZoom::Apply(Timeline* primary)
{
    // When disabled, the overlays see zoom 1, but the clamped factor is kept for later.
    zoomFactor = std::clamp(zoomFactor, Settings::ZOOM_FACTOR_MINIMUM, Settings::ZOOM_FACTOR_MAXIMUM);
    float const shownZoom = enabled ? zoomFactor : 1.0f;
    viewerOverlay->SetZoomFactor(shownZoom);
    annotationsOverlay->SetZoomFactor(shownZoom);

    QSize const s = Area();
    // z is the zoomed size, and hx, hy are half the overflow. For example, 1000×500 at 1.5 gives
    // 1500×750, hx = 250 and hy = 125.
    QSize const z(static_cast<int>(std::lround(s.width() * zoomFactor)),
                  static_cast<int>(std::lround(s.height() * zoomFactor)));
    double const hx = (z.width() - s.width()) / 2.0;
    double const hy = (z.height() - s.height()) / 2.0;
    // The drag delta becomes a fraction of the overflow: 50 pixels right with hx = 250 adds 0.2.
    // The step is skipped when either overflow is zero, which would divide by zero.
    if (zoomFactor != 1.0f && hx != 0.0 && hy != 0.0)
    {
        panInterpolation[0] += panDragDelta.x() / hx;
        panInterpolation[1] += panDragDelta.y() / hy;
    }
    panInterpolation[0] = std::clamp(panInterpolation[0], -1.0, 1.0);
    panInterpolation[1] = std::clamp(panInterpolation[1], -1.0, 1.0);

    QPoint offset(0, 0);
    if (openGLViewer)
    {
        if (enabled)
        {
            double const h = area->height() / 2.0;
            int const t = openGLViewer->TimeControlOffset();
            int const b = openGLViewer->TimeControlHeight() - t;
            double py = panInterpolation[1];
            // Limits the y interpolation by the time control's offset t and height. For example, h
            // = 300, t = 0 and b = 40 allow -0.867 to 1.
            if (h > 0.0)
            {
                py = std::clamp(py, -(h - b) / h, (h - t) / h);
            }
            double const zoomLess = zoomFactor - 1.0;
            offset.setX(static_cast<int>(panInterpolation[0] * hx));
            offset.setY(static_cast<int>(hy * py + (t - b) * zoomLess * (1.0 + py) / 2.0 + zoomLess * b * py));
            // Centring offset for the zoomed image plus the pan offset. With width 1000, zoomed
            // 1500 and pan 0.2 × 250 = 50, x = 500 - 750 + 50 = -200.
            positionOffset = QPoint(s.width() / 2 - z.width() / 2, s.height() / 2 - z.height() / 2) + offset;
            openGLViewer->SetPanAndZoom(QPointF(panInterpolation[0], py), zoomFactor);
            viewerOverlay->SetPanAndZoomInterpY(static_cast<float>(py));
            annotationsOverlay->SetPanAndZoomInterpY(static_cast<float>(py));
            viewerOverlay->SetPanAndZoomPositionOffset(positionOffset, offset);
        }
        else
        {
            // Disabled resets the GL view and the overlays to no pan and zoom 1.
            positionOffset = QPoint(0, 0);
            openGLViewer->SetPanAndZoom(QPointF(0.0, 0.0), 1.0f);
            viewerOverlay->SetPanAndZoomInterpY(0.0f);
            annotationsOverlay->SetPanAndZoomInterpY(0.0f);
            viewerOverlay->SetPanAndZoomPositionOffset(QPoint(0, 0), QPoint(0, 0));
        }
    }
    else if (enabled)
    {
        offset = QPoint(static_cast<int>(panInterpolation[0] * hx), static_cast<int>(panInterpolation[1] * hy));
        positionOffset = QPoint(s.width() / 2 - z.width() / 2, s.height() / 2 - z.height() / 2) + offset;
        // Without GL, the viewer widget itself is enlarged to the zoomed size and moved, so the
        // viewport rects and hit tests follow.
        viewer->SetViewerSize(z);
        viewer->SetViewerPosition(positionOffset);
        viewerOverlay->SetPanAndZoomPositionOffset(positionOffset, offset);
    }
    else
    {
        positionOffset = QPoint(0, 0);
        viewer->SetViewerSize(area->size());
        viewer->SetViewerPosition(QPoint(0, 0));
        viewerOverlay->SetPanAndZoomPositionOffset(QPoint(0, 0), QPoint(0, 0));
    }
    annotationsOverlay->SetPanAndZoomOffset(offset);
    // Runs after the geometry change, so the rect of viewport 0 already reflects the new size and
    // position.
    annotationsOverlay->setGeometry(viewer->ViewportRectAtIndex(0));
    if (openGLViewer)
    {
        annotationsOverlay->UpdateViewportCenterGL();
    }
    if (primary)
    {
        // Stores the -1…1 interpolation, not the y limited by the time control.
        primary->SetPanAndZoom(Interpolation(), zoomFactor, enabled);
    }
}

bool ViewerPanZoom::Dragging() const
{
    return panDragActive || zoomDragActive;
}

void ViewerPanZoom::BeginZoomDrag(QPoint global)
{
    zoomDragActive = true;
    zoomDragStart = global;
}

bool ViewerPanZoom::BeginPanDrag(QPoint global)
{
    // At zoom 1 there is no overflow to pan into, so no drag starts.
    if (zoomFactor == 1.0f)
    {
        return false;
    }
    panDragActive = true;
    panDragDelta = QPoint(0, 0);
    panDragStart = global;
    return true;
}

void ViewerPanZoom::DragTo(QPoint global, Timeline* primary)
{
    if (panDragActive)
    {
        if (!enabled)
        {
            Set(QPointF(0.0, 0.0), 1.0f, true);
        }
        // Only the movement since the last event is used. It is cleared after Apply, so a later
        // Apply from elsewhere does not apply it again.
        panDragDelta = global - panDragStart;
        panDragStart = global;
        Apply(primary);
        panDragDelta = QPoint(0, 0);
    }
    else if (zoomDragActive)
    {
        if (!enabled)
        {
            Set(QPointF(0.0, 0.0), 1.0f, true);
        }
        // 500 pixels of horizontal movement change the zoom by 1. For example, 50 pixels right
        // adds 0.1.
        zoomFactor += static_cast<float>((global.x() - zoomDragStart.x()) / 500.0);
        zoomDragStart = global;
        Apply(primary);
    }
}

void ViewerPanZoom::EndDrag()
{
    if (panDragActive)
    {
        panDragDelta = QPoint(0, 0);
        panDragActive = false;
    }
    else
    {
        // When no pan drag is active, only the zoom flag is cleared. This also runs when neither
        // drag was active.
        zoomDragActive = false;
    }
}
