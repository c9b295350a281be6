/*
 * Wraps the clip list in a margin-free panel, forwards the list's edit actions and signals to the
 * panel's users, and colours the row of the clip now playing. A video frame change on the primary
 * timeline's output, or a rebuild of the list, leads to UpdateHighlightedSource, which finds the
 * current clip index and recolours all rows only when that index has changed.
 */
#include "panels/TimelineOverviewPanel.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "panels/TimelineOverviewListWidget.h"

#include <QVBoxLayout>

TimelineOverviewPanel::TimelineOverviewPanel(ProjectManager* projectManager, QWidget* parent)
    : QWidget(parent)
    , mProjectManager(projectManager)
    , mAvManager(projectManager->AvManagerPtr())
{
    mList = new TimelineOverviewListWidget(projectManager, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mList);
    // Every video frame change re-checks the current clip, but rows are recoloured only when the
    // index moves.
    connect(mAvManager, &AvManager::VideoFrameChanged, this,
            [this](int outputId) { UpdateHighlightedSource(outputId); });
    connect(mList, &TimelineOverviewListWidget::ListRefreshed, this, &TimelineOverviewPanel::OnListRefreshed);
    connect(mList, &TimelineOverviewListWidget::InsertFilesAtIndexRequested, this,
            &TimelineOverviewPanel::OnInsertFilesAtIndexRequested);
    connect(mList, &TimelineOverviewListWidget::DragInProgressStateChanged, this,
            &TimelineOverviewPanel::OnDragInProgressStateChanged);
    connect(mList, &TimelineOverviewListWidget::FocusChanged, this, &TimelineOverviewPanel::OnFocusChanged);
}

TimelineOverviewListWidget* TimelineOverviewPanel::ListWidget() const
{
    return mList;
}

int TimelineOverviewPanel::HighlightedRow() const
{
    return mHighlightedRow;
}

void TimelineOverviewPanel::DeleteSelected()
{
    mList->DeleteSelected();
}

void TimelineOverviewPanel::MoveSelectedUp()
{
    mList->MoveSelectedUp();
}

void TimelineOverviewPanel::MoveSelectedDown()
{
    mList->MoveSelectedDown();
}

void TimelineOverviewPanel::SortAscending()
{
    mList->SortClips(true);
}

void TimelineOverviewPanel::SortDescending()
{
    mList->SortClips(false);
}

void TimelineOverviewPanel::ApplicationDelete()
{
    // The application-wide delete only acts when this panel or its list has focus, so a delete
    // meant for another panel leaves the clips alone.
    if (hasFocus() || mList->hasFocus())
    {
        mList->DeleteSelected();
    }
}

void TimelineOverviewPanel::UpdateHighlightedSource(int outputId)
{
    Timeline* primary = mAvManager->PrimaryTimeline();
    int row = -1;
    if (primary)
    {
        // Frame changes from other outputs are ignored; with no primary timeline the row becomes
        // -1, which clears the highlight.
        if (primary->OutputId() != outputId)
        {
            return;
        }
        row = primary->CurrentClipIndex();
    }
    if (row == mHighlightedRow)
    {
        return;
    }
    mHighlightedRow = row;
    RefreshHighlightedSource();
}

void TimelineOverviewPanel::OnListRefreshed(int outputId)
{
    // A rebuilt list has lost its row colours; -2 differs from the -1 used for no primary
    // timeline, so the comparison that follows does not skip the recolouring.
    mHighlightedRow = -2;
    UpdateHighlightedSource(outputId);
}

void TimelineOverviewPanel::RefreshHighlightedSource()
{
    QPalette const palette = mList->palette();
    for (int i = 0; i < mList->count(); ++i)
    {
        QListWidgetItem* row = mList->item(i);
        // The highlight is applied only while the setting is on; otherwise every row takes the
        // plain colours.
        if (i == mHighlightedRow && Settings::highlightCurrentSourceInTimelinePanel)
        {
            row->setData(Qt::ForegroundRole, QBrush(Qt::white));
            row->setData(Qt::BackgroundRole, QBrush(palette.color(QPalette::Current, QPalette::AlternateBase)));
        }
        else
        {
            // Rows with errors get red text; the others get the palette's text colour on the base
            // colour, which wipes any earlier highlight.
            bool const errors = row->data(TimelineOverviewListWidget::HAS_ERRORS_ROLE).toBool();
            row->setData(Qt::ForegroundRole,
                         QBrush(errors ? QColor(Qt::red) : palette.color(QPalette::Current, QPalette::Text)));
            row->setData(Qt::BackgroundRole, QBrush(palette.color(QPalette::Current, QPalette::Base)));
        }
    }
}

void TimelineOverviewPanel::OnInsertFilesAtIndexRequested(QList<QUrl> const& urls, QUuid const& timelineItemId,
                                                          int row)
{
    // The list's request is forwarded with 0 placed as the extra third argument.
    Q_EMIT InsertFilesAtIndexRequested(urls, timelineItemId, 0, row);
}

void TimelineOverviewPanel::OnDragInProgressStateChanged(bool inProgress)
{
    Q_EMIT DragInProgressStateChanged(inProgress);
}

void TimelineOverviewPanel::OnFocusChanged(bool hasFocus)
{
    Q_EMIT FocusChanged(hasFocus);
}

void TimelineOverviewPanel::focusInEvent(QFocusEvent*)
{
    // Focus given to the panel is handed to the list, which then emits its focus signal.
    mList->setFocus(Qt::OtherFocusReason);
}

void TimelineOverviewPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT VisibilityChanged(true);
}
