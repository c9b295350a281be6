/*
 * Shows decoded video frames in a widget painted with QPainter, with one output per viewport.
 * SetVideoFrame stores a frame through TakeFrame, and UpdatePixmap turns its picture into a pixmap
 * with the flips, relative rotation and pixel aspect applied. UpdateScaledPixmap then fits that
 * pixmap into the viewport's rectangle, and paintEvent centres it there. Layout changes and
 * resizes recompute the viewport geometry and rescale every output, while orientation changes
 * rebuild every pixmap.
 */
#include "viewer/SoftwareViewer.h"

#include "media/frames/VideoFrame.h"
#include "viewer/SoftwareViewportOutput.h"

#include <QPainter>
#include <QTransform>

#include <utility>

SoftwareViewer::SoftwareViewer(QWidget* parent)
    : QWidget(parent)
{
    CreateViewports();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

SoftwareViewer::~SoftwareViewer() = default;

void SoftwareViewer::CreateViewports()
{
    // An output is created for every possible viewport up front, so Output can index any of them
    // as the layout changes.
    for (int i = 0; i < MaxViewportCount(); ++i)
    {
        mOutputs.append(new SoftwareViewportOutput());
    }
}

SoftwareViewportOutput* SoftwareViewer::Output(int index) const
{
    // The static cast relies on every output being a SoftwareViewportOutput, as CreateViewports
    // makes them.
    return static_cast<SoftwareViewportOutput*>(ViewportOutputByIndex(index));
}

void SoftwareViewer::SetVideoFrame(int index, std::shared_ptr<VideoFrame> frame)
{
    // Frames never change once decoded: the one already prepared is kept.
    SoftwareViewportOutput const* shown = Output(index);
    if (shown && frame && shown->frame == frame && !shown->pixmap.isNull())
    {
        update();
        return;
    }
    // When TakeFrame refuses the frame, nothing is rebuilt or repainted.
    if (!TakeFrame(index, frame))
    {
        return;
    }
    UpdatePixmap(index);
    update();
}

void SoftwareViewer::DoUpdate()
{
    update();
}

QImage SoftwareViewer::CaptureImage()
{
    // The image has the widget's logical size and receives everything paintEvent draws.
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    render(&image);
    return image;
}

QImage SoftwareViewer::CaptureFullImage()
{
    return CaptureImage();
}

double SoftwareViewer::DevicePixelRatio() const
{
    return devicePixelRatioF();
}

void SoftwareViewer::SetViewerSize(QSize const& size)
{
    // A fixed size keeps layouts from resizing the widget; resizeEvent then recomputes the
    // viewports.
    setFixedSize(size);
}

QSize SoftwareViewer::ViewerSize() const
{
    return size();
}

void SoftwareViewer::SetViewerPosition(QPoint const& position)
{
    move(position);
}

QPoint SoftwareViewer::ViewerPosition() const
{
    return pos();
}

void SoftwareViewer::UpdateViewerLayout()
{
    UpdateViewports();
    emit ViewerLayoutChanged();
    update();
}

void SoftwareViewer::UpdateOrientation()
{
    // Every output, not only the shown ones: a viewport that a later layout
    // shows must not keep a picture turned the old way.
    for (int i = 0; i < mOutputs.size(); ++i)
    {
        UpdatePixmap(i);
    }
    update();
}

void SoftwareViewer::SetWipeMask(QPolygonF const& mask)
{
    mWipePath.clear();
    // Fewer than four points clear the wipe, leaving viewport 0 unclipped.
    if (mask.size() >= 4)
    {
        mWipePath.addPolygon(mask);
    }
    update();
}

void SoftwareViewer::UpdatePixmap(int index)
{
    SoftwareViewportOutput* output = Output(index);
    if (!output)
    {
        return;
    }
    if (!output->frame)
    {
        output->pixmap = QPixmap();
        UpdateScaledPixmap(index, output);
        return;
    }
    FramePicture const& picture = output->picture;
    // A copy of the picture alone: padding columns never show, and a YUV
    // frame is shown in colour rather than as its grey Y plane.
    QImage image = picture.ToImage();

    // The flips act on the picture as the stream stores it; on a stream
    // that is turned by a quarter the two exchange roles on screen.
    bool horizontal = mHorizontalFlip;
    bool vertical = mVerticalFlip;
    if (picture.rotation == 90 || picture.rotation == 270)
    {
        std::swap(horizontal, vertical);
    }
    if (horizontal || vertical)
    {
        image = image.mirrored(horizontal, vertical);
    }

    // Only the difference between the requested rotation and the stream's own rotation is applied.
    int const relativeRotation = RelativeRotation(mRotation, picture.rotation);
    float const pixelAspect = picture.pixelAspectRatio;
    if (pixelAspect != 1.0f || relativeRotation != 0)
    {
        QTransform transform;
        if (pixelAspect != 1.0f)
        {
            // The pixel aspect stretches the width before the rotation: a 720x576 picture with
            // aspect 1.0667 becomes about 768 wide.
            transform = QTransform::fromScale(pixelAspect, 1.0);
        }
        transform = transform * QTransform().rotate(relativeRotation);
        image = image.transformed(transform, Qt::FastTransformation);
    }
    output->pixmap = QPixmap::fromImage(std::move(image));
    UpdateScaledPixmap(index, output);
}

void SoftwareViewer::UpdateScaledPixmap(int index, SoftwareViewportOutput* output)
{
    if (!output->pixmap.isNull())
    {
        // KeepAspectRatio fits the picture inside the viewport: 1920x1080 in an 800x600 rectangle
        // gives 800x450.
        output->scaledPixmap =
            output->pixmap.scaled(output->rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    else if (!output->scaledPixmap.isNull())
    {
        output->scaledPixmap = QPixmap();
    }
    // Only viewport 0 holds the primary picture; the others report their own
    // size without touching it.
    QSize const shown = output->scaledPixmap.isNull() ? QSize(0, 0) : output->scaledPixmap.size();
    if (index == 0)
    {
        mPrimaryVideoDisplayWidth = shown.width();
        mPrimaryVideoDisplayHeight = shown.height();
    }
    emit ViewportImageDisplaySizeChanged(shown.width(), shown.height(), index);
}

void SoftwareViewer::UpdateViewports()
{
    UpdateViewportGeometry(width(), height(), 0);
    for (int i = 0; i < mOutputs.size(); ++i)
    {
        UpdateScaledPixmap(i, Output(i));
    }
}

void SoftwareViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateViewports();
}

void SoftwareViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), mBackgroundColor);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the shown viewports are painted, limited to the outputs that exist.
    int const count = std::min<int>(ViewportCount(), mOutputs.size());
    bool pictureDrawn = false;
    // Painting runs from last to first, so viewport 0 lands on top of the others.
    for (int i = count - 1; i >= 0; --i)
    {
        SoftwareViewportOutput const* output = Output(i);
        // With a stack of two or more, viewport 0 is drawn at its alpha inside the wipe path; the
        // background fill hides the pictures beneath within that region.
        if (mStackHeight >= 2 && i == 0)
        {
            painter.setOpacity(output->alpha);
            if (!mWipePath.isEmpty())
            {
                painter.setClipPath(mWipePath, Qt::ReplaceClip);
            }
            painter.fillRect(output->rect, mBackgroundColor);
        }
        if (!output->scaledPixmap.isNull())
        {
            QRect const& area = output->rect;
            // Centring: an 800x450 pixmap in an 800x600 rectangle with top 0 is drawn at y = 75.
            int const x = area.left() + (area.width() - output->scaledPixmap.width()) / 2;
            int const y = area.top() + (area.height() - output->scaledPixmap.height()) / 2;
            painter.drawPixmap(x, y, output->scaledPixmap);
            pictureDrawn = true;
        }
    }
    if (pictureDrawn)
    {
        // PicturePainted is emitted only when at least one picture was drawn; PaintingFinished is
        // emitted after every paint.
        emit PicturePainted();
    }
    emit PaintingFinished();
}
