/*
 * Holds the state shared by the viewer implementations: the viewport layout (rows × columns ×
 * stack height), one owned ViewportOutput per viewport, the background, the wipe flag, and the
 * rotation and flip settings. Each setter stores its value and then calls a hook: DoUpdate for a
 * repaint, UpdateViewerLayout for a new layout, or UpdateOrientation for rotation and flip. All
 * layout changes end in ApplyLayout. Before that, SetViewerLayout and ToggleViewerLayout clamp the
 * numbers and remember the last grid or split layout, so that leaving single view can go back to
 * it. UpdateViewportGeometry stores each viewport rect relative to the viewer. The hit-test
 * methods therefore subtract or add ViewerPosition. TakeFrame attaches a decoded frame and its
 * picture description to one output.
 */
#include "viewer/ViewerBase.h"

#include "app/Settings.h"
#include "media/frames/VideoFrame.h"
#include "panels/UiHelpers.h"
#include "viewer/ViewportOutput.h"

#include <algorithm>

ViewerBase::ViewerBase()
{
    // Registering the enums with Qt's meta-type system lets them be carried in QVariant and across
    // queued signal connections.
    qRegisterMetaType<ViewerLayoutType>();
    qRegisterMetaType<ViewerBackgroundType>();
}

ViewerBase::~ViewerBase()
{
    // The outputs are owned here: qDeleteAll deletes each pointer, and clear() leaves no dangling
    // pointers in the list while the destructor runs on.
    qDeleteAll(mOutputs);
    mOutputs.clear();
}

bool ViewerBase::CanPaintAnnotations() const
{
    return true;
}

int ViewerBase::RowCount() const
{
    return mRows;
}

int ViewerBase::ColumnCount() const
{
    return mColumns;
}

int ViewerBase::StackHeight() const
{
    return mStackHeight;
}

int ViewerBase::ViewportCount() const
{
    // Stacking multiplies the count: the A-over-B layout (1×1, stack 2) has two viewports that
    // share one rect.
    return mRows * mColumns * mStackHeight;
}

int ViewerBase::MaxViewportCount()
{
    // Counts grid cells only and does not include stack height.
    return Settings::MAXIMUM_VIEWPORT_ROWS * Settings::MAXIMUM_VIEWPORT_COLUMNS;
}

// Any shape not matched below falls through to Grid. For example, (2,2,1), (1,3,1) and (3,3,1) are
// all Grid, while (1,1,2) is AOverB and (1,1,1) is Single.
ViewerLayoutType ViewerBase::LayoutTypeOf(int rows, int columns, int stackHeight)
{
    if (rows == 1 && columns == 2)
    {
        return ViewerLayoutType::HorizontalSplit;
    }
    if (rows == 2 && columns == 1)
    {
        return ViewerLayoutType::VerticalSplit;
    }
    if (rows == 1 && columns == 1)
    {
        return stackHeight >= 2 ? ViewerLayoutType::AOverB : ViewerLayoutType::Single;
    }
    return ViewerLayoutType::Grid;
}

ViewerLayoutType ViewerBase::ViewerLayout() const
{
    return LayoutTypeOf(mRows, mColumns, mStackHeight);
}

ViewportOutput* ViewerBase::ViewportOutputByIndex(int index) const
{
    // A bounds-checked lookup: a negative or too-large index gives nullptr, and every caller in
    // this class tests for that.
    return index >= 0 && index < mOutputs.size() ? mOutputs.at(index) : nullptr;
}

void ViewerBase::SetImageAlpha(int index, float alpha)
{
    ViewportOutput* output = ViewportOutputByIndex(index);
    // An unknown index, or an alpha equal to the stored one, returns without asking for a repaint.
    if (!output || output->alpha == alpha)
    {
        return;
    }
    output->alpha = alpha;
    DoUpdate();
}

bool ViewerBase::WipeEnabled() const
{
    return mWipeEnabled;
}

void ViewerBase::SetWipeEnabled(bool enabled)
{
    mWipeEnabled = enabled;
    DoUpdate();
}

ViewerBackgroundType ViewerBase::BackgroundType() const
{
    return mBackgroundType;
}

QColor ViewerBase::BackgroundColor() const
{
    return mBackgroundColor;
}

QColor ViewerBase::BackgroundColorForType(ViewerBackgroundType type)
{
    // Any type not listed, including an out-of-range value, falls to the default and gives black.
    switch (type)
    {
    case ViewerBackgroundType::MediumGrey:
        return QColor(118, 118, 118);
    case ViewerBackgroundType::LightGrey:
        return QColor(180, 180, 180);
    case ViewerBackgroundType::White:
        return QColor(Qt::white);
    default:
        return QColor(Qt::black);
    }
}

void ViewerBase::SetBackgroundByType(ViewerBackgroundType type)
{
    mBackgroundType = type;
    mBackgroundColor = BackgroundColorForType(type);
    DoUpdate();
}

void ViewerBase::RememberMultiViewLayout()
{
    ViewerLayoutType const leaving = ViewerLayout();
    // Only multi-view layouts are remembered, so the value always names a layout that
    // ToggleViewerLayout can go back to from single or A-over-B view.
    if (leaving != ViewerLayoutType::Single && leaving != ViewerLayoutType::AOverB)
    {
        mLastMultiViewLayout = leaving;
    }
}

void ViewerBase::ApplyLayout(int rows, int columns, int stackHeight)
{
    mRows = rows;
    mColumns = columns;
    mStackHeight = stackHeight;
    // The layout type is written to the Settings global as its integer value, derived from the
    // dimensions just stored, before the viewer rebuilds its layout.
    Settings::currentViewerLayout = static_cast<int>(ViewerLayout());
    UpdateViewerLayout();
}

void ViewerBase::SetViewerLayout(int rows, int columns, int stackHeight)
{
    // Any non-positive dimension resets all three to 1. For example, (0,3,2) becomes (1,1,1), not
    // (1,3,2).
    if (rows < 1 || columns < 1 || stackHeight < 1)
    {
        rows = 1;
        columns = 1;
        stackHeight = 1;
    }
    rows = std::min(rows, Settings::MAXIMUM_VIEWPORT_ROWS);
    columns = std::min(columns, Settings::MAXIMUM_VIEWPORT_COLUMNS);
    // The remembered layout is taken from the old dimensions, so this must run before ApplyLayout
    // replaces them.
    RememberMultiViewLayout();
    // Stacking is kept only for a single cell and is capped at 2. For example, (1,1,5) becomes
    // stack 2, while (2,2,3) becomes stack 1.
    stackHeight = rows == 1 && columns == 1 ? std::min(stackHeight, 2) : 1;
    ApplyLayout(rows, columns, stackHeight);
}

void ViewerBase::SetViewerLayout(ViewerLayoutType type)
{
    RememberMultiViewLayout();
    // Each type has fixed dimensions. The default branch covers Single and any other value, giving
    // one unstacked viewport.
    switch (type)
    {
    case ViewerLayoutType::AOverB:
        ApplyLayout(1, 1, 2);
        break;
    case ViewerLayoutType::HorizontalSplit:
        ApplyLayout(1, 2, 1);
        break;
    case ViewerLayoutType::VerticalSplit:
        ApplyLayout(2, 1, 1);
        break;
    case ViewerLayoutType::Grid:
        ApplyLayout(2, 2, 1);
        break;
    default:
        ApplyLayout(1, 1, 1);
        break;
    }
}

// When the requested multi-view layout is already showing, it collapses to A-over-B, not Single. A
// different multi-view request switches to it. A single or A-over-B request returns to the
// remembered multi-view layout when already in single view. Example: in Grid,
// ToggleViewerLayout(Grid) gives A-over-B, and then ToggleViewerLayout(Single) gives Grid again.
void ViewerBase::ToggleViewerLayout(ViewerLayoutType type)
{
    ViewerLayoutType const current = ViewerLayout();
    bool const requestsMultiView = type == ViewerLayoutType::HorizontalSplit ||
                                   type == ViewerLayoutType::VerticalSplit || type == ViewerLayoutType::Grid;
    if (requestsMultiView)
    {
        if (type == current)
        {
            // Set explicitly, because ApplyLayout skips RememberMultiViewLayout.
            mLastMultiViewLayout = current;
            ApplyLayout(1, 1, 2);
        }
        else
        {
            SetViewerLayout(type);
        }
        return;
    }
    if (current == ViewerLayoutType::Single || current == ViewerLayoutType::AOverB)
    {
        SetViewerLayout(mLastMultiViewLayout);
    }
    else
    {
        SetViewerLayout(type);
    }
}

ViewerLayoutType ViewerBase::LastMultiViewLayout() const
{
    return mLastMultiViewLayout;
}

int ViewerBase::ViewportIndexAtPosition(QPoint const& position) const
{
    // Output rects are relative to the viewer, so the position is moved into that space first.
    QPoint const local = position - ViewerPosition();
    // The bound is the smaller of the layout count and the number of outputs, since either may
    // exceed the other. In a stacked layout all rects are equal, so index 0 always wins.
    int const count = std::min<int>(ViewportCount(), mOutputs.size());
    for (int i = 0; i < count; ++i)
    {
        if (mOutputs.at(i)->rect.contains(local))
        {
            return i;
        }
    }
    return -1;
}

QRect ViewerBase::ViewportRectAtPosition(QPoint const& position) const
{
    int const index = ViewportIndexAtPosition(position);
    // The rect is translated back by ViewerPosition so it is in the caller's coordinates.
    return index < 0 ? QRect() : mOutputs.at(index)->rect.translated(ViewerPosition());
}

QRect ViewerBase::ViewportRectAtIndex(int index) const
{
    ViewportOutput const* output = ViewportOutputByIndex(index);
    return output ? output->rect.translated(ViewerPosition()) : QRect();
}

void ViewerBase::RotateClockwise()
{
    // Cycles 0, 90, 180, 270. Any value of 270 or more wraps to 0.
    mRotation = mRotation >= 270 ? 0 : mRotation + 90;
    UpdateOrientation();
}

void ViewerBase::RotateCounterClockwise()
{
    // Runs backwards: 0 (or any value under 90) becomes 270, and 90 becomes 0.
    mRotation = mRotation < 90 ? 270 : mRotation - 90;
    UpdateOrientation();
}

int ViewerBase::ViewportRotation() const
{
    return mRotation;
}

void ViewerBase::SetHorizontalFlipEnabled(bool enabled)
{
    mHorizontalFlip = enabled;
    UpdateOrientation();
}

bool ViewerBase::HorizontalFlipEnabled() const
{
    return mHorizontalFlip;
}

void ViewerBase::SetVerticalFlipEnabled(bool enabled)
{
    mVerticalFlip = enabled;
    UpdateOrientation();
}

bool ViewerBase::VerticalFlipEnabled() const
{
    return mVerticalFlip;
}

void ViewerBase::ResetFlipAndRotate()
{
    mRotation = 0;
    mHorizontalFlip = false;
    mVerticalFlip = false;
    UpdateOrientation();
}

int ViewerBase::PrimaryVideoDisplayWidth() const
{
    return mPrimaryVideoDisplayWidth;
}

int ViewerBase::PrimaryVideoDisplayHeight() const
{
    return mPrimaryVideoDisplayHeight;
}

void ViewerBase::VideoWidthHeight(int index, int& width, int& height) const
{
    ViewportOutput const* output = ViewportOutputByIndex(index);
    // With no output, no frame or no stream properties, the default viewer size is reported.
    if (!output || !output->frame || !output->picture.hasStreamProperties)
    {
        width = UiHelpers::DEFAULT_VIEWER_WIDTH;
        height = UiHelpers::DEFAULT_VIEWER_HEIGHT;
        return;
    }
    // A quarter turn swaps the coded sides. For example, a coded 1920×1080 picture with rotation
    // 90 reports width 1080 and height 1920.
    bool const quarterTurn = output->picture.rotation == 90 || output->picture.rotation == 270;
    width = quarterTurn ? output->picture.codedHeight : output->picture.codedWidth;
    height = quarterTurn ? output->picture.codedWidth : output->picture.codedHeight;
}

void ViewerBase::UpdateViewportGeometry(int width, int height, int top)
{
    // Integer division drops the remainder. For example, a width of 1001 over 2 columns gives 500
    // each, and the last pixel column is not covered by any rect.
    int const columnWidth = width / mColumns;
    int const rowHeight = height / mRows;
    int const count = std::min<int>(ViewportCount(), mOutputs.size());
    if (mStackHeight > 1)
    {
        // A stacked layout gives every viewport the same rect: one cell wide and tall at the top
        // offset.
        for (int i = 0; i < count; ++i)
        {
            mOutputs.at(i)->rect = QRect(0, top, columnWidth, rowHeight);
        }
        return;
    }
    for (int row = 0; row < mRows; ++row)
    {
        for (int column = 0; column < mColumns; ++column)
        {
            // Row-major order: in a 2×2 grid, row 1 column 0 is index 2.
            int const index = row * mColumns + column;
            if (index < count)
            {
                mOutputs.at(index)->rect = QRect(column * columnWidth, top + row * rowHeight, columnWidth, rowHeight);
            }
        }
    }
}

int ViewerBase::RelativeRotation(int viewportRotation, int streamRotation)
{
    // For example, a viewport rotation of 90 with a stream rotation of 270 passes -180 to
    // NormalizedRotation.
    return FramePicture::NormalizedRotation(viewportRotation - streamRotation);
}

// Returns false only for an invalid index. Otherwise the picture description is replaced, and the
// frame is kept only when that description is valid.
bool ViewerBase::TakeFrame(int index, std::shared_ptr<VideoFrame> const& frame)
{
    ViewportOutput* output = ViewportOutputByIndex(index);
    if (!output)
    {
        return false;
    }
    if (FramePicture::HasPicture(frame))
    {
        output->picture = FramePicture::FromFrame(*frame);
        output->frame = output->picture.valid ? frame : nullptr;
    }
    else
    {
        output->frame = nullptr;
    }
    // Covers both a frame without a picture and an invalid picture, so no stale description
    // outlives its frame.
    if (!output->frame)
    {
        output->picture = FramePicture();
    }
    return true;
}
