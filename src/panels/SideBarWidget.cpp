/*
 * Hosts the project view and the timeline view in a vertical splitter, with a filler widget
 * underneath that takes the spare height only while neither view is expanded. Pane order and sizes
 * are written to Settings whenever the splitter moves or a pane is dropped, and read back on every
 * show. A left press on a pane's title bar records that pane's splitter index, and dragging past
 * the start distance carries the index as a one-byte payload. Dropping it on the other pane moves
 * it to that index. Double-clicking a title bar toggles expansion, and right-clicking one offers
 * move and hide actions. Signals from the child panels are forwarded.
 */
#include "panels/SideBarWidget.h"

#include "app/KeyBindings.h"
#include "app/KeySequenceType.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/ProjectManager.h"
#include "panels/ProjectPanel.h"
#include "panels/ProjectViewWidget.h"
#include "panels/TimelineOverviewPanel.h"
#include "panels/TimelinePropertiesPanel.h"
#include "panels/TimelineViewWidget.h"
#include "panels/UiHelpers.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QVBoxLayout>

SideBarWidget::SideBarWidget(ProjectManager* projectManager, KeyBindings* keyBindings, QWidget* parent)
    : QWidget(parent)
    , mKeyBindings(keyBindings)
{
    setAutoFillBackground(true);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    mSplitter = new QSplitter(Qt::Vertical, this);
    // Neither pane can be dragged down to zero height, so both title bars always stay reachable.
    mSplitter->setChildrenCollapsible(false);
    mSplitter->setStyleSheet(QStringLiteral(
        "QSplitter::handle:vertical   {height: 1px; image: none;}QSplitter::handle:horizontal {width:  1px; image: none;}"));
    mProjectView = new ProjectViewWidget(projectManager, keyBindings, mSplitter);
    mTimelineView = new TimelineViewWidget(projectManager, keyBindings, mSplitter);
    mSplitter->addWidget(mProjectView);
    mSplitter->addWidget(mTimelineView);
    // Fills the leftover height under the splitter; UpdateStretch shows it only when both panes
    // are collapsed.
    mStretch = new QWidget(this);
    mStretch->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mSplitter);
    layout->addWidget(mStretch);
    UpdateStretch();

    ProjectPanel* panel = mProjectView->ProjectPanelPtr();
    TimelinePropertiesPanel* properties = mTimelineView->TimelinePropertiesPanelPtr();
    connect(projectManager->AvManagerPtr(), &AvManager::PrimaryTimelineChanged, this,
            &SideBarWidget::OnPrimaryTimelineChanged);
    connect(mProjectView, &SideBarViewWidget::ExpandedStateChanged, this, &SideBarWidget::OnExpandedStateChanged);
    connect(mTimelineView, &SideBarViewWidget::ExpandedStateChanged, this, &SideBarWidget::OnExpandedStateChanged);
    connect(mTimelineView->TimelineOverviewPanelPtr(), &TimelineOverviewPanel::InsertFilesAtIndexRequested, panel,
            &ProjectPanel::ImportFilesByUrlToTimeline);
    connect(properties, &TimelinePropertiesPanel::TimelineNameChanged, this,
            [this](QString const& name, bool) { OnTimelineNameChanged(name); });
    connect(properties, &TimelinePropertiesPanel::PanZoomChangeRequested, this,
            &SideBarWidget::OnPanZoomChangeRequested);
    connect(properties, &TimelinePropertiesPanel::ReplaceSourceRequested, panel, &ProjectPanel::ReplaceSource);
    connect(this, &QWidget::customContextMenuRequested, this, &SideBarWidget::ShowContextMenu);
    // Saved when it changes, so a later show restores the latest arrangement.
    connect(mSplitter, &QSplitter::splitterMoved, this, [this] { SaveState(); });
}

ProjectPanel* SideBarWidget::ProjectPanelPtr() const
{
    return mProjectView->ProjectPanelPtr();
}

ProjectViewWidget* SideBarWidget::ProjectViewPtr() const
{
    return mProjectView;
}

TimelineViewWidget* SideBarWidget::TimelineViewPtr() const
{
    return mTimelineView;
}

QSplitter* SideBarWidget::Splitter() const
{
    return mSplitter;
}

QWidget* SideBarWidget::StretchWidget() const
{
    return mStretch;
}

void SideBarWidget::UpdateUserPreferences()
{
    mTimelineView->TimelineOverviewPanelPtr()->RefreshHighlightedSource();
}

void SideBarWidget::ApplicationDelete()
{
    mProjectView->ProjectPanelPtr()->ApplicationDelete();
    mTimelineView->TimelineOverviewPanelPtr()->ApplicationDelete();
}

// ---- State ----

void SideBarWidget::SaveState()
{
    // RestoreState sets this flag while it reorders and resizes the splitter, so a splitterMoved
    // emitted then cannot overwrite the settings being applied.
    if (mRestoring)
    {
        return;
    }
    Settings::sideBarViewState = mSplitter->saveState();
    // Order is stored top to bottom as "0" for the project view and "1" for the timeline view;
    // timeline on top gives ["1", "0"]. Any other splitter child is left out.
    Settings::sideBarOrder.clear();
    for (int i = 0; i < mSplitter->count(); ++i)
    {
        QWidget* widget = mSplitter->widget(i);
        if (widget == mProjectView)
        {
            Settings::sideBarOrder.append(QStringLiteral("0"));
        }
        else if (widget == mTimelineView)
        {
            Settings::sideBarOrder.append(QStringLiteral("1"));
        }
    }
}

void SideBarWidget::RestoreState()
{
    mRestoring = true;
    // insertWidget on a widget already in the splitter moves it to index i. Unknown entries are
    // skipped but still use up an index.
    QStringList const order = Settings::sideBarOrder;
    for (int i = 0; i < order.size(); ++i)
    {
        if (order.at(i) == QLatin1String("0"))
        {
            mSplitter->insertWidget(i, mProjectView);
        }
        else if (order.at(i) == QLatin1String("1"))
        {
            mSplitter->insertWidget(i, mTimelineView);
        }
    }
    // Order is applied before sizes, so the saved sizes land on panes in their saved order. An
    // empty state keeps the current sizes.
    if (!Settings::sideBarViewState.isEmpty())
    {
        mSplitter->restoreState(Settings::sideBarViewState);
    }
    mRestoring = false;
}

void SideBarWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show, not just the first, so each show brings back the last saved layout.
    RestoreState();
    UpdateStretch();
}

void SideBarWidget::UpdateStretch()
{
    mStretch->setVisible(!mProjectView->IsExpanded() && !mTimelineView->IsExpanded());
}

void SideBarWidget::OnExpandedStateChanged()
{
    auto* sender = qobject_cast<SideBarViewWidget*>(QObject::sender());
    if (!sender)
    {
        return;
    }
    // Keeps at least one pane expanded. Collapsing the timeline view while the project view is
    // already collapsed expands the project view.
    if (!mProjectView->IsExpanded() && !mTimelineView->IsExpanded())
    {
        SideBarViewWidget* other =
            sender == mProjectView ? static_cast<SideBarViewWidget*>(mTimelineView) : mProjectView;
        other->SetExpanded(true);
    }
    UpdateStretch();
}

void SideBarWidget::OnPrimaryTimelineChanged(Timeline*, bool emptied)
{
    // The timeline pane is hidden while the primary timeline is emptied and shown again otherwise.
    mTimelineView->setVisible(!emptied);
}

void SideBarWidget::OnTimelineNameChanged(QString const& name)
{
    Q_EMIT TimelineNameChanged(name);
}

void SideBarWidget::OnPanZoomChangeRequested(QPointF pan, float zoom, bool enabled)
{
    Q_EMIT PanZoomChangeRequested(pan, zoom, enabled);
}

void SideBarWidget::OnHideSideBarRequested()
{
    Q_EMIT SideBarVisibilityChangeRequested(false);
}

void SideBarWidget::OnMoveSideBarRequested()
{
    // Asks for the side opposite the current setting. The setting is not changed here.
    Q_EMIT MoveSideBarRequested(!Settings::sideBarLeft);
}

// ---- Title bars ----

int SideBarWidget::TitleBarIndexAt(QPoint const& position) const
{
    // Title bar geometry is in splitter coordinates, so the point is mapped from this widget
    // first. Hidden panes never match, and -1 means no title bar.
    QPoint const inSplitter = mSplitter->mapFrom(this, position);
    if (mProjectView->isVisible() && mProjectView->TitleBarGeometry().contains(inSplitter))
    {
        return mSplitter->indexOf(mProjectView);
    }
    if (mTimelineView->isVisible() && mTimelineView->TitleBarGeometry().contains(inSplitter))
    {
        return mSplitter->indexOf(mTimelineView);
    }
    return -1;
}

void SideBarWidget::mousePressEvent(QMouseEvent* event)
{
    // Cleared on every press, so a drag can only start from a left press that lands on a title
    // bar.
    mPressedIndex = -1;
    if (event->button() == Qt::LeftButton)
    {
        mPressPosition = event->position().toPoint();
        mPressedIndex = TitleBarIndexAt(mPressPosition);
    }
    QWidget::mousePressEvent(event);
}

void SideBarWidget::mouseReleaseEvent(QMouseEvent*)
{
}

void SideBarWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        return;
    }
    // The second press of a double-click arrives as this event alone.
    QPoint const position = event->position().toPoint();
    mPressPosition = position;
    mPressedIndex = TitleBarIndexAt(position);
    if (mPressedIndex < 0)
    {
        return;
    }
    if (auto* view = qobject_cast<SideBarViewWidget*>(mSplitter->widget(mPressedIndex)))
    {
        // The index is taken from the splitter rather than assumed, so the toggle hits the right
        // pane after the panes have been reordered.
        view->SetExpanded(!view->IsExpanded());
    }
}

void SideBarWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (mPressedIndex < 0 || !(event->buttons() & Qt::LeftButton))
    {
        return;
    }
    // Presses that move less than the platform drag distance stay plain clicks, and no drag
    // starts.
    if ((event->position().toPoint() - mPressPosition).manhattanLength() < QApplication::startDragDistance())
    {
        return;
    }
    auto* data = new QMimeData();
    // The splitter index goes in a single signed byte; DraggedIndex reads it back and rejects any
    // other length.
    data->setData(UiHelpers::SIDE_BAR_VIEW_MIME_TYPE, QByteArray(1, char(qint8(mPressedIndex))));
    // Cleared before exec so later moves in the same press do not start a second drag. exec blocks
    // until the drop or cancel finishes.
    mPressedIndex = -1;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

// ---- View drops ----

int SideBarWidget::DraggedIndex(QMimeData const* data)
{
    if (!data || !data->hasFormat(UiHelpers::SIDE_BAR_VIEW_MIME_TYPE))
    {
        return -1;
    }
    QByteArray const payload = data->data(UiHelpers::SIDE_BAR_VIEW_MIME_TYPE);
    // Returns -1 for missing data, a foreign format or a payload that is not exactly one byte.
    return payload.size() == 1 ? int(qint8(payload.at(0))) : -1;
}

int SideBarWidget::DropIndexAt(QMimeData const* data, QPoint const& position) const
{
    int const dragged = DraggedIndex(data);
    // A stale or out-of-range source index gives no target at all, even over a pane.
    if (dragged < 0 || dragged >= mSplitter->count())
    {
        return -1;
    }
    QPoint const inSplitter = mSplitter->mapFrom(this, position);
    // The project pane is matched on its full geometry without a visibility check. The timeline
    // pane must be visible to be a target.
    if (mProjectView->geometry().contains(inSplitter))
    {
        return mSplitter->indexOf(mProjectView);
    }
    if (mTimelineView->isVisible() && mTimelineView->geometry().contains(inSplitter))
    {
        return mSplitter->indexOf(mTimelineView);
    }
    return -1;
}

void SideBarWidget::HideOverlays()
{
    mProjectView->SetOverlayVisible(false);
    mTimelineView->SetOverlayVisible(false);
}

void SideBarWidget::UpdateDropZone(QMimeData const* data, QPoint const& position)
{
    HideOverlays();
    mDropIndex = DropIndexAt(data, position);
    // mDropIndex is kept even when it equals the source, but the overlay appears only on a pane
    // other than the one dragged.
    if (mDropIndex >= 0 && mDropIndex != DraggedIndex(data))
    {
        if (auto* view = qobject_cast<SideBarViewWidget*>(mSplitter->widget(mDropIndex)))
        {
            view->SetOverlayVisible(true);
        }
    }
}

void SideBarWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasFormat(UiHelpers::SIDE_BAR_VIEW_MIME_TYPE))
    {
        // Ignoring a foreign drag here means Qt sends this widget no move or drop events for it.
        event->ignore();
        return;
    }
    UpdateDropZone(event->mimeData(), event->position().toPoint());
    event->acceptProposedAction();
}

void SideBarWidget::dragMoveEvent(QDragMoveEvent* event)
{
    UpdateDropZone(event->mimeData(), event->position().toPoint());
    event->acceptProposedAction();
}

void SideBarWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    HideOverlays();
    mDropIndex = -1;
    event->accept();
}

void SideBarWidget::dropEvent(QDropEvent* event)
{
    int const dragged = DraggedIndex(event->mimeData());
    // With two panes, moving the dragged one to the target index swaps them. Dragging index 0 onto
    // 1 puts the project view at 1 and the timeline view at 0.
    if (mDropIndex >= 0 && dragged >= 0 && dragged < mSplitter->count() && dragged != mDropIndex)
    {
        mSplitter->insertWidget(mDropIndex, mSplitter->widget(dragged));
        // Saved here as well as on splitterMoved, because reordering panes does not necessarily
        // emit that signal.
        SaveState();
    }
    HideOverlays();
    mDropIndex = -1;
    event->acceptProposedAction();
}

void SideBarWidget::ShowContextMenu(QPoint const& position)
{
    // The menu opens only over a title bar; right-clicks elsewhere in the side bar do nothing.
    if (TitleBarIndexAt(position) < 0)
    {
        return;
    }
    QMenu menu(this);
    // The label names the side the bar would move to, so "Right" appears while it sits on the
    // left.
    QAction* move = menu.addAction(tr("Move Side Bar %1").arg(Settings::sideBarLeft ? tr("Right") : tr("Left")));
    if (mKeyBindings)
    {
        // Bindings are optional; with none, the actions show no shortcut text.
        move->setShortcut(mKeyBindings->GetShortcut(KeySequenceType::MoveSideBar));
    }
    connect(move, &QAction::triggered, this, &SideBarWidget::OnMoveSideBarRequested);
    menu.addSeparator();
    QAction* hide = menu.addAction(tr("Hide Side Bar"));
    if (mKeyBindings)
    {
        hide->setShortcut(mKeyBindings->GetShortcut(KeySequenceType::ToggleSideBar));
    }
    connect(hide, &QAction::triggered, this, &SideBarWidget::OnHideSideBarRequested);
    // Runs the stack-allocated menu modally, so its actions live exactly as long as it is open.
    menu.exec(mapToGlobal(position));
}
