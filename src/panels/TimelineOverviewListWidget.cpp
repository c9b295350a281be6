/*
 * Shows the clips of a timeline's master track as a list and turns list gestures into project
 * edits. Each row holds its clip's id, track index, start and end times and error flag in item
 * data roles. SetTimeline follows the primary timeline and hooks its update signal to Refresh,
 * which rebuilds every row. Moves, sorts, deletes and internal drops compute a new order of clip
 * ids, hand it to the project manager's commands, then reselect by id. Drags from the project
 * view, from this list itself, or of files are told apart by MIME format; dragMoveEvent records
 * the drop row and line that dropEvent and paintEvent use.
 */
#include "panels/TimelineOverviewListWidget.h"

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "media/cache/DecodeBias.h"
#include "media/engine/AvManager.h"
#include "model/Clip.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"
#include "model/Track.h"
#include "panels/UiHelpers.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

TimelineOverviewListWidget::TimelineOverviewListWidget(ProjectManager* projectManager, QWidget* parent)
    : QListWidget(parent)
    , mProjectManager(projectManager)
{
    // Drag and drop are both enabled, and the viewport must accept drops too, since drag events
    // arrive at the viewport rather than at the list frame.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setEnabled(false);
    // A transparent selection colour keeps selected rows from hiding the foreground and background
    // brushes that the owning panel writes into each row.
    setStyleSheet(QStringLiteral("QListWidget {selection-background-color: transparent;}"));
    connect(mProjectManager->AvManagerPtr(), &AvManager::PrimaryTimelineChanged, this,
            &TimelineOverviewListWidget::SetTimeline);
}

Timeline* TimelineOverviewListWidget::TimelinePtr() const
{
    return mTimeline;
}

int TimelineOverviewListWidget::DropRow() const
{
    return mDropRow;
}

void TimelineOverviewListWidget::SetTimeline(Timeline* timeline, bool force)
{
    // The same pointer returns at once, even when force is set, so repeated primary-timeline
    // signals cause no rebuild.
    if (timeline == mTimeline)
    {
        return;
    }
    if (mTimeline)
    {
        // The old timeline's links are dropped first, so that a later update or destruction of it
        // cannot rebuild this list.
        disconnect(mTimeline, &Timeline::TimelineUpdated, this, &TimelineOverviewListWidget::Refresh);
        disconnect(mTimeline, &QObject::destroyed, this, nullptr);
    }
    mTimeline = timeline;
    if (mTimeline)
    {
        connect(mTimeline, &Timeline::TimelineUpdated, this, &TimelineOverviewListWidget::Refresh);
        // A timeline deleted while shown leaves no dangling pointer behind.
        connect(mTimeline, &QObject::destroyed, this, [this] {
            mTimeline = nullptr;
            Refresh();
        });
    }
    // With no timeline, force still runs Refresh so the list empties and reports -1.
    if (mTimeline || force)
    {
        Refresh();
    }
}

void TimelineOverviewListWidget::Refresh()
{
    // Rows are rebuilt from scratch, so any selection is lost here and callers restore it by id
    // afterwards.
    clear();
    if (!mTimeline)
    {
        // -1 tells listeners there is no output to match against.
        Q_EMIT ListRefreshed(-1);
        return;
    }
    Track* track = mTimeline->MasterTrack();
    if (!track)
    {
        auto* row = new QListWidgetItem(tr("<track not found>"), this);
        // The placeholder row is disabled so it cannot be selected, dragged or deleted.
        row->setFlags(row->flags() & ~Qt::ItemIsEnabled);
        Q_EMIT ListRefreshed(mTimeline->OutputId());
        return;
    }
    for (int i = 0; i < track->ClipCount(); ++i)
    {
        Clip* clip = track->ClipAtIndex(i);
        // Null clips get no row, so a row number can be smaller than the CLIP_INDEX_ROLE it
        // stores.
        if (!clip)
        {
            continue;
        }
        auto* row = new QListWidgetItem(clip->Name(), this);
        row->setData(CLIP_ID_ROLE, clip->Id());
        row->setData(CLIP_INDEX_ROLE, i);
        row->setData(START_TIME_ROLE, qint64(clip->StartTime()));
        row->setData(END_TIME_ROLE, qint64(clip->EndTime()));
        row->setData(HAS_ERRORS_ROLE, clip->HasErrors());
    }
    Q_EMIT ListRefreshed(mTimeline->OutputId());
}

// Returns the clip ids in current row order; the reorder methods edit this list and send it back
// as the new clip order.
QList<QUuid> TimelineOverviewListWidget::RowIds() const
{
    QList<QUuid> ids;
    for (int i = 0; i < count(); ++i)
    {
        ids.append(item(i)->data(CLIP_ID_ROLE).toUuid());
    }
    return ids;
}

QList<QUuid> TimelineOverviewListWidget::SelectedItemClipIds() const
{
    QList<QUuid> ids;
    for (int i = 0; i < count(); ++i)
    {
        if (item(i)->isSelected())
        {
            ids.append(item(i)->data(CLIP_ID_ROLE).toUuid());
        }
    }
    return ids;
}

// Selects each row whose clip id is in ids and deselects the rest; ids not present in the list are
// ignored.
void TimelineOverviewListWidget::SetSelectedItems(QList<QUuid> const& ids)
{
    for (int i = 0; i < count(); ++i)
    {
        item(i)->setSelected(ids.contains(item(i)->data(CLIP_ID_ROLE).toUuid()));
    }
}

// The reselect ids are applied after the order command, so the selection follows the clips to
// their new rows.
void TimelineOverviewListWidget::ApplyOrder(QList<QUuid> const& ids, QList<QUuid> const& reselect)
{
    mProjectManager->DoSetClipOrderCmd(mTimeline, ids);
    SetSelectedItems(reselect);
}

void TimelineOverviewListWidget::MoveSelectedUp()
{
    // When the first row is selected the whole move is refused, so a selected block keeps its
    // shape instead of bunching at the top.
    if (!mTimeline || count() == 0 || selectedItems().isEmpty() || item(0)->isSelected())
    {
        return;
    }
    QList<QUuid> ids = RowIds();
    // Walking top-down moves a run of selected rows as one block: with A, B, C and B, C selected,
    // i = 1 gives B, A, C and i = 2 gives B, C, A.
    for (int i = 1; i < count(); ++i)
    {
        if (item(i)->isSelected())
        {
            ids.swapItemsAt(i, i - 1);
        }
    }
    ApplyOrder(ids, SelectedItemClipIds());
}

void TimelineOverviewListWidget::MoveSelectedDown()
{
    // The mirror of MoveSelectedUp: a selected last row refuses the move.
    if (!mTimeline || count() == 0 || selectedItems().isEmpty() || item(count() - 1)->isSelected())
    {
        return;
    }
    QList<QUuid> ids = RowIds();
    // Walking bottom-up keeps a selected block together as it moves down, just as the top-down
    // walk does for moving up.
    for (int i = count() - 2; i >= 0; --i)
    {
        if (item(i)->isSelected())
        {
            ids.swapItemsAt(i, i + 1);
        }
    }
    ApplyOrder(ids, SelectedItemClipIds());
}

void TimelineOverviewListWidget::SortClips(bool ascending)
{
    if (!mTimeline || count() == 0)
    {
        return;
    }
    {
        // The local sort runs with signals blocked so listeners see no intermediate item changes;
        // only the resulting id order is sent as a command.
        QSignalBlocker const blocker(this);
        // QListWidget sorts rows by their text, which here is the clip name.
        sortItems(ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    mProjectManager->DoSetClipOrderCmd(mTimeline, RowIds());
}

void TimelineOverviewListWidget::DeleteSelected()
{
    QList<int> rows;
    // The rows sent are list row numbers, collected in the order selectedIndexes gives them.
    for (QModelIndex const& index : selectedIndexes())
    {
        rows.append(index.row());
    }
    if (!mTimeline || rows.isEmpty())
    {
        return;
    }
    mProjectManager->DoDeleteClipsCmd(mTimeline, rows);
}

void TimelineOverviewListWidget::mousePressEvent(QMouseEvent* event)
{
    // A press on empty space clears both the current item and the selection, and is not passed on
    // to the base class.
    if (!itemAt(event->position().toPoint()))
    {
        setCurrentItem(nullptr);
        clearSelection();
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void TimelineOverviewListWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // Only a single selected row seeks; with none or several selected, a double click does
    // nothing.
    QList<QListWidgetItem*> const rows = selectedItems();
    if (rows.size() != 1)
    {
        return;
    }
    long long const start = rows.first()->data(START_TIME_ROLE).toLongLong();
    AvManager* av = mProjectManager->AvManagerPtr();
    // With the pause setting on, playback stops before the seek to the clip's start time.
    if (Settings::pausePlaybackOnSeek)
    {
        av->Pause(DecodeBias::None);
    }
    av->SetPlaybackTime(start, false, false, false, true);
}

void TimelineOverviewListWidget::startDrag(Qt::DropActions)
{
    if (selectedItems().isEmpty())
    {
        return;
    }
    auto* data = new QMimeData();
    // The payload is empty: dropEvent only needs the format and the drag source, and reads the
    // selection from the list itself.
    data->setData(UiHelpers::TIMELINE_VIEW_INTERNAL_MIME_TYPE, QByteArray());
    // The callback reports when the drag starts and ends, so the panel can pass the drag state on.
    UiHelpers::ExecMoveDrag(this, data, [this](bool inProgress) { Q_EMIT DragInProgressStateChanged(inProgress); });
}

// A cheap format check used on every drag move; the fuller content check runs once on entry.
bool TimelineOverviewListWidget::CanDrop(QMimeData const* data) const
{
    return data->hasFormat(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE) ||
           data->hasFormat(UiHelpers::TIMELINE_VIEW_INTERNAL_MIME_TYPE) || data->hasUrls();
}

bool TimelineOverviewListWidget::AcceptsOnEnter(QMimeData const* data) const
{
    if (!CanDrop(data))
    {
        return false;
    }
    if (data->hasUrls())
    {
        // File drops pass only when at least one URL is a valid file to drop.
        return !FileHelpers::ValidFileDropUrls(data->urls(), true, false).isEmpty();
    }
    if (!data->hasFormat(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE))
    {
        // A drag of this list's own rows is always accepted on entry.
        return true;
    }
    QList<QUuid> const ids = UiHelpers::ReadIdList(data->data(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE));
    // Project-view timeline drags are refused if empty, or if any id names a known timeline that
    // is not a source timeline; ids that match nothing do not refuse the drag.
    if (ids.isEmpty())
    {
        return false;
    }
    for (QUuid const& id : ids)
    {
        TimelineItem* found = mProjectManager->FindTimelineById(id);
        if (found && !found->IsSourceTimeline())
        {
            return false;
        }
    }
    return true;
}

void TimelineOverviewListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!AcceptsOnEnter(event->mimeData()))
    {
        event->ignore();
        return;
    }
    mDragOver = true;
    event->acceptProposedAction();
}

void TimelineOverviewListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!CanDrop(event->mimeData()))
    {
        event->setDropAction(Qt::IgnoreAction);
        return;
    }
    QPoint const position = event->position().toPoint();
    QListWidgetItem* reference = itemAt(position);
    // Below the last row the last row serves as the reference, so the marker shows a drop at the
    // end.
    if (!reference && count() > 0)
    {
        reference = item(count() - 1);
    }
    if (reference)
    {
        QRect const rect = rectForIndex(indexFromItem(reference));
        QListWidgetItem* probe = itemAt(QPoint(position.x(), position.y() + rect.height() / 2));
        if (probe)
        {
            mDropRow = row(probe);
            mDropLineY = visualItemRect(probe).top();
        }
        else
        {
            // -1 means after the last row; the line is drawn just below it.
            mDropRow = -1;
            mDropLineY = visualItemRect(reference).bottom() + 1;
        }
    }
    event->acceptProposedAction();
    // The action is forced to a move so that the source does not keep a copy.
    event->setDropAction(Qt::MoveAction);
    viewport()->update();
}

void TimelineOverviewListWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    mDragOver = false;
    viewport()->update();
    event->accept();
}

void TimelineOverviewListWidget::dropEvent(QDropEvent* event)
{
    // MIME formats are checked in a fixed order: timelines from the project view first, then this
    // list's own rows, then files.
    mDragOver = false;
    QMimeData const* data = event->mimeData();
    if (data->hasFormat(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE))
    {
        // The same test as on entering: an edit timeline among the ids refuses
        // the whole drop.
        QList<QUuid> const ids = UiHelpers::ReadIdList(data->data(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE));
        if (mTimeline && !ids.isEmpty() && AcceptsOnEnter(data))
        {
            mProjectManager->DoInsertClipsCmd(mTimeline, ids, mDropRow);
        }
    }
    else if (data->hasFormat(UiHelpers::TIMELINE_VIEW_INTERNAL_MIME_TYPE))
    {
        // Only this list's own drag reorders its selection.
        if (mTimeline && event->source() == this)
        {
            // A drop past the end becomes count, and the loop below never reaches it, so the
            // selection is appended after the loop.
            int const dropRow = mDropRow < 0 ? count() : mDropRow;
            QList<QUuid> const selected = SelectedItemClipIds();
            QList<QUuid> order;
            // Unselected rows keep their order and the selection goes in as one block at the drop
            // row: A, B, C, D with B and D selected and a drop at row 1 gives A, B, D, C.
            for (int i = 0; i < count(); ++i)
            {
                if (i == dropRow)
                {
                    order.append(selected);
                }
                if (!item(i)->isSelected())
                {
                    order.append(item(i)->data(CLIP_ID_ROLE).toUuid());
                }
            }
            if (dropRow >= count())
            {
                order.append(selected);
            }
            if (!selected.isEmpty())
            {
                ApplyOrder(order, selected);
            }
        }
    }
    else if (data->hasUrls())
    {
        // Files go to the timeline item that owns this timeline; a timeline without one takes no
        // files.
        auto* owner = mTimeline ? qobject_cast<TimelineItem*>(mTimeline->parent()) : nullptr;
        if (owner)
        {
            QList<QUrl> const valid = FileHelpers::ValidFileDropUrls(data->urls(), true, false);
            if (!valid.isEmpty())
            {
                Q_EMIT InsertFilesAtIndexRequested(valid, owner->Id(), mDropRow);
            }
        }
    }
    // The drop row is reset after every drop, so a stale position cannot leak into the next drag.
    mDropRow = -1;
    setFocus(Qt::OtherFocusReason);
    event->accept();
    viewport()->update();
}

void TimelineOverviewListWidget::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    Q_EMIT FocusChanged(true);
}

void TimelineOverviewListWidget::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    Q_EMIT FocusChanged(false);
}

void TimelineOverviewListWidget::paintEvent(QPaintEvent* event)
{
    QListWidget::paintEvent(event);
    // The drop marker is drawn after the base paint so that it sits over the rows, and only while
    // a drag is over a list that has rows.
    if (mDragOver && count() > 0)
    {
        QPainter painter(viewport());
        painter.drawLine(0, mDropLineY, width(), mDropLineY);
    }
}
