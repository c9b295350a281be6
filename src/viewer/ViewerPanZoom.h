#pragma once

#include <QPoint>
#include <QPointF>
#include <QSize>

class AnnotationsOverlay;
class OpenGLViewer;
class QWidget;
class Timeline;
class ViewerBase;
class ViewerOverlay;

// Pan and zoom of the viewer area: the zoom factor, the pan as a fraction
// of the room the zoom leaves on each side (-1 to 1 on each axis), the
// middle-button pan and zoom drags, and where they place the picture in the
// viewer and both overlays. Applying stores the result in the primary
// timeline. Owned by ViewerWidget; main thread only.
class ViewerPanZoom
{
public:
    // The widgets pan and zoom are applied to; none is owned. The OpenGL
    // viewer is null under software rendering.
    ViewerPanZoom(QWidget* area, ViewerBase* viewer, OpenGLViewer* openGLViewer, ViewerOverlay* viewerOverlay,
                  AnnotationsOverlay* annotationsOverlay);

    bool Enabled() const;
    QPointF Interpolation() const;
    float Zoom() const;
    // Where the zoomed picture's top left lies in the viewer area.
    QPoint PositionOffset() const;

    // Stores pan and zoom as given; Apply shows them (and clamps them).
    void Set(QPointF pan, float zoom, bool enabled);
    // One step in or out; the first step from off starts centred.
    void Step(bool zoomIn);
    // Clamps pan and zoom and shows them; the primary timeline (null for
    // none) keeps them.
    void Apply(Timeline* primary);

    // Middle-button drags: one at a time, ended by EndDrag.
    bool Dragging() const;
    void BeginZoomDrag(QPoint global);
    // Panning needs a zoom: false (no drag) at a zoom of 1.
    bool BeginPanDrag(QPoint global);
    // Moves the drag under way to a global point and applies the result.
    void DragTo(QPoint global, Timeline* primary);
    void EndDrag();

private:
    QSize Area() const;

    QWidget* area;
    ViewerBase* viewer;
    OpenGLViewer* openGLViewer;
    ViewerOverlay* viewerOverlay;
    AnnotationsOverlay* annotationsOverlay;

    bool enabled = false;
    float zoomFactor = 1.0f;
    double panInterpolation[2] = {0.0, 0.0};
    QPoint positionOffset;
    QPoint panDragStart;
    QPoint panDragDelta;
    bool panDragActive = false;
    QPoint zoomDragStart;
    bool zoomDragActive = false;
};
