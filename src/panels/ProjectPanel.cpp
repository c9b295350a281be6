/*
 * Shows the project manager's folders and timelines as a tree and turns menus, drops, dialogs and
 * edits into manager commands. ProjectUpdated schedules a full rebuild through a single-shot
 * timer. Folder, timeline and default-timeline signals patch single rows, and they are skipped
 * while a rebuild is pending because the rebuild redraws those rows anyway. Close, overwrite and
 * replace questions share the mOpenQuestions counter: a client's replace question is held in a
 * queue until no other question is open. When mDialogsEnabled is false, the path getters return
 * empty and the questions answer no, with no dialog shown.
 */
#include "panels/ProjectPanel.h"

#include "app/FileHelpers.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/FolderItem.h"
#include "model/ParseSourceData.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"
#include "panels/DuplicateSourceOptionsDialog.h"
#include "panels/ProjectTreeWidget.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

namespace
{
// While sources are parsed the rows are rebuilt at most this often.
constexpr int PARSE_REFRESH_INTERVAL_MS = 250;
// Remembered for the life of the process, never saved.
QString& LastProjectDir()
{
    // Empty until a project file is chosen; while empty, the project dialogs start in FileHelpers'
    // most recent project folder.
    static QString dir;
    return dir;
}

QString& LastProjectFilter()
{
    // Its address is passed to QFileDialog, which writes the chosen filter back, so the next
    // project dialog preselects the filter picked last.
    static QString filter = FileHelpers::DefaultProjectFileFilter();
    return filter;
}

// Set by ImportFilesByPath from the last imported path; while empty, import dialogs start in the
// most recent media folder.
QString& LastImportDir()
{
    static QString dir;
    return dir;
}

QString& LastMediaFilter()
{
    // Like LastProjectFilter, but for the media dialogs, which also write their chosen filter back
    // into it.
    static QString filter = FileHelpers::DefaultMediaFileFilter();
    return filter;
}

// An action whose data equals this alias means the most recent project or media file;
// GetOpenProjectFilePath and GetImportFilePaths resolve it through FileHelpers.
QString const MOST_RECENT_PATH_ALIAS = QStringLiteral("%MOST_RECENT%");

// Tested in order project root, timelines root, sources root; any folder that is none of them gets
// a UserFolder row.
ProjectTreeWidgetItemFolderType RowFolderType(FolderItem* folder)
{
    if (folder->IsProjectRootFolder())
    {
        return ProjectTreeWidgetItemFolderType::ProjectRoot;
    }
    if (folder->IsTimelinesRootFolder())
    {
        return ProjectTreeWidgetItemFolderType::TimelinesRoot;
    }
    if (folder->IsSourcesRootFolder())
    {
        return ProjectTreeWidgetItemFolderType::SourcesRoot;
    }
    return ProjectTreeWidgetItemFolderType::UserFolder;
}

// Turns an import, an undo macro or a menu into one scope.
class MacroScope
{
public:
    // Every command issued while the scope lives, including those in nested ImportFolderByPath and
    // ImportDirectoryContent calls, lands inside one manager undo macro, and the macro is ended on
    // every way out, early returns included.
    MacroScope(ProjectManager* manager, QString const& name)
        : mManager(manager)
    {
        mManager->UndoBeginMacro(name);
    }
    // Pairs with the constructor's UndoBeginMacro; an outer scope in ImportFoldersByUrl and an
    // inner one in each ImportFolderByPath nest begin and end calls.
    ~MacroScope() { mManager->UndoEndMacro(); }

private:
    // Not owned: the manager must outlive the scope.
    ProjectManager* mManager;
};
} // namespace

ProjectPanel::ProjectPanel(ProjectManager* projectManager, QWidget* parent)
    : QWidget(parent)
    , mProjectManager(projectManager)
{
    // The tree fills the whole panel with no margin or spacing.
    mTree = new ProjectTreeWidget(projectManager, this);
    mTree->header()->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mTree);

    // An import or its undo reports every source on its own: the rows are
    // rebuilt once for the batch.
    mRefreshTimer = new QTimer(this);
    // Single shot with a zero interval: any number of ProjectUpdated signals in one event-loop
    // turn end in one RefreshProject call.
    mRefreshTimer->setSingleShot(true);
    mRefreshTimer->setInterval(0);
    connect(mRefreshTimer, &QTimer::timeout, this, &ProjectPanel::RefreshProject);
    // ScheduleRefresh decides between an immediate and a throttled rebuild.
    connect(mProjectManager, &ProjectManager::ProjectUpdated, this, &ProjectPanel::ScheduleRefresh);
    connect(mProjectManager, &ProjectManager::BlockUserInputChanged, this, [this](bool blocked) {
        // A rebuild asked for just before a parse (an undo step that reads
        // its sources again) waits for the parse like one asked for during it.
        if (mRefreshTimer->isActive())
        {
            // Restarting resets the countdown: a rebuild pending at 0 ms when input becomes
            // blocked now waits 250 ms, and one pending during a parse runs on the next turn once
            // input is unblocked.
            mRefreshTimer->start(blocked ? PARSE_REFRESH_INTERVAL_MS : 0);
        }
    });
    // Single-row updates; each returns early while a full rebuild is still pending.
    connect(mProjectManager, &ProjectManager::FolderUpdated, this, &ProjectPanel::RefreshFolder);
    connect(mProjectManager, &ProjectManager::TimelineUpdated, this, &ProjectPanel::RefreshTimeline);
    connect(mProjectManager, &ProjectManager::DefaultTimelineChanged, this, &ProjectPanel::SetDefaultTimeline);
    connect(mProjectManager, &ProjectManager::ProjectPathChanged, this, &ProjectPanel::UpdatePanelName);
    connect(mProjectManager, &ProjectManager::ReplaceProjectQuestionWithdrawn, this,
            &ProjectPanel::OnReplaceProjectQuestionWithdrawn);
    connect(mTree, &ProjectTreeWidget::ImportFilesByUrlRequested, this, &ProjectPanel::ImportFilesByUrl);
    connect(mTree, &ProjectTreeWidget::ImportFoldersByUrlRequested, this, &ProjectPanel::ImportFoldersByUrl);
    // The third argument is ignored; the id and the viewer slot are passed on.
    connect(mTree, &ProjectTreeWidget::OpenInViewerRequested, this,
            [this](QUuid const& id, int slot, bool) { OpenTimelineInViewer(id, slot); });
    // Fires after an in-place edit of a row's text; OnTreeWidgetItemChanged turns it into a rename
    // command.
    connect(mTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnTreeWidgetItemChanged(item); });
    connect(mTree, &ProjectTreeWidget::DragInProgressStateChanged, this, &ProjectPanel::OnDragInProgressStateChanged);
    connect(mTree, &ProjectTreeWidget::FocusChanged, this, &ProjectPanel::OnFocusChanged);
    // Drag-and-drop moves go straight to the manager's command without passing through the panel.
    connect(mTree, &ProjectTreeWidget::MoveProjectItemsRequested, mProjectManager,
            &ProjectManager::DoMoveProjectItemsCmd);

    // Each action is parented to the panel and reused by every menu; BuildContextMenu rewrites
    // their text and data each time a menu is built.
    auto const make = [this](QString const& text) { return new QAction(text, this); };
    mNewFolderAction = make(tr("New Folder"));
    mNewTimelineAction = make(tr("New Timeline"));
    mImportFilesAction = make(tr("Import File(s)..."));
    mImportFolderAction = make(tr("Import Folder..."));
    mOpenInViewerAAction = make(tr("Open in Viewer A"));
    mOpenInViewerBAction = make(tr("Open in Viewer B"));
    mRemoveFromViewerAction = make(tr("Remove From Viewer"));
    mRenameAction = make(tr("Rename"));
    mRefreshAction = make(tr("Refresh"));
    mReplaceAction = make(tr("Replace..."));
    mDuplicateAction = make(tr("Duplicate"));
    mDuplicateOptionsAction = make(tr("Duplicate Options..."));
    mSetDefaultAction = make(tr("Set Default"));
    mShowInFolderAction = make(tr("Show in Folder"));
    mCopyPathAction = make(tr("Copy Path to Clipboard"));
    mSaveSourceAsAction = make(tr("Save Source As..."));
    mDeleteAction = make(tr("Delete"));
    // The viewer slot index is read back from the action's data by OpenTimelineInViewerFromSender.
    mOpenInViewerAAction->setData(0);
    mOpenInViewerBAction->setData(1);
    connect(mNewFolderAction, &QAction::triggered, this, &ProjectPanel::NewFolder);
    connect(mNewTimelineAction, &QAction::triggered, this, &ProjectPanel::NewTimeline);
    connect(mImportFilesAction, &QAction::triggered, this, &ProjectPanel::ImportFiles);
    connect(mImportFolderAction, &QAction::triggered, this, &ProjectPanel::ImportFolder);
    connect(mOpenInViewerAAction, &QAction::triggered, this, &ProjectPanel::OpenTimelineInViewerFromSender);
    connect(mOpenInViewerBAction, &QAction::triggered, this, &ProjectPanel::OpenTimelineInViewerFromSender);
    connect(mRemoveFromViewerAction, &QAction::triggered, this, &ProjectPanel::RemoveTimelineFromViewer);
    // Starts the editor on the current row; the committed text comes back through itemChanged.
    connect(mRenameAction, &QAction::triggered, mTree, &ProjectTreeWidget::EditCurrentItem);
    connect(mRefreshAction, &QAction::triggered, this, &ProjectPanel::RefreshSource);
    connect(mReplaceAction, &QAction::triggered, this, &ProjectPanel::ReplaceSourceFromSender);
    connect(mDuplicateAction, &QAction::triggered, this, &ProjectPanel::DuplicateSourceFromSender);
    connect(mDuplicateOptionsAction, &QAction::triggered, this, &ProjectPanel::ShowDuplicateSourceOptionsDialog);
    connect(mSetDefaultAction, &QAction::triggered, this, &ProjectPanel::OnSetDefaultTimelineRequested);
    connect(mShowInFolderAction, &QAction::triggered, this, &ProjectPanel::ShowInFolder);
    connect(mCopyPathAction, &QAction::triggered, this, &ProjectPanel::CopyPathToClipboard);
    connect(mSaveSourceAsAction, &QAction::triggered, this, &ProjectPanel::SaveSourceAs);
    connect(mDeleteAction, &QAction::triggered, this, &ProjectPanel::DeleteItems);

    mTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mTree, &QWidget::customContextMenuRequested, this, &ProjectPanel::ShowContextMenu);

    // A zero-interval single shot: NewFolder and NewTimeline start it so the editor opens on the
    // new row after the current call has returned.
    mRenameTimer = new QTimer(this);
    mRenameTimer->setSingleShot(true);
    mRenameTimer->setInterval(0);
    connect(mRenameTimer, &QTimer::timeout, mTree, &ProjectTreeWidget::EditCurrentItem);

    // A save over a project file that another player wrote meanwhile asks
    // first; the manager outlives no panel that it could still call.
    QPointer<ProjectPanel> const panel(this);
    // The QPointer makes the manager's call answer false, meaning do not overwrite, once this
    // panel is gone.
    mProjectManager->SetOverwriteChangedFileQuestion(
        [panel](QString const& path) { return panel && panel->AskOverwriteChangedProjectFile(path); });
    // So does a client's import over unsaved work.
    mProjectManager->SetReplaceProjectQuestion([panel](std::function<void(bool)> answer) {
        // With the panel still alive the question is queued here; once it is gone the client gets
        // false straight away.
        if (panel)
        {
            panel->AskToReplaceProject(std::move(answer));
        }
        else
        {
            answer(false);
        }
    });
}

// True while a close or overwrite box from this panel is open; each box increments mOpenQuestions
// and EndQuestion decrements it.
bool ProjectPanel::IsAsking() const
{
    return mOpenQuestions > 0;
}

// Called once for every increment of mOpenQuestions; only the last open question to close emits
// QuestionAnswered and lets held replace questions be asked.
void ProjectPanel::EndQuestion()
{
    if (--mOpenQuestions == 0)
    {
        Q_EMIT QuestionAnswered();
        // Queued: whatever the answer let go on (a close, a replacement) goes
        // first.
        QMetaObject::invokeMethod(this, &ProjectPanel::AskHeldReplaceQuestions, Qt::QueuedConnection);
    }
}

// Nothing is asked here: the callback is held and asked from the event loop, so the manager's call
// returns first. A held callback is answered either by AskHeldReplaceQuestions or, with false, by
// OnReplaceProjectQuestionWithdrawn.
void ProjectPanel::AskToReplaceProject(std::function<void(bool)> answer)
{
    mHeldReplaceQuestions.append(std::move(answer));
    QMetaObject::invokeMethod(this, &ProjectPanel::AskHeldReplaceQuestions, Qt::QueuedConnection);
}

// Asks held questions one at a time, oldest first, and stops while any other question is open;
// EndQuestion queues another call once it closes.
void ProjectPanel::AskHeldReplaceQuestions()
{
    while (!IsAsking() && !mHeldReplaceQuestions.isEmpty())
    {
        // Taken off the queue before the box opens, so a withdrawal during the box answers only
        // the remaining held ones. The box it cancels then makes this answer false.
        std::function<void(bool)> const answer = mHeldReplaceQuestions.takeFirst();
        // mAskingForClient marks the open box as a client's, so only that box is cancelled when
        // the question is withdrawn.
        mAskingForClient = true;
        bool const replace = ConfirmProjectClose();
        mAskingForClient = false;
        answer(replace);
    }
}

void ProjectPanel::OnReplaceProjectQuestionWithdrawn()
{
    // The member is emptied before any answer runs, so a question queued from inside an answer is
    // kept rather than answered false here.
    QList<std::function<void(bool)>> const held = std::exchange(mHeldReplaceQuestions, {});
    for (std::function<void(bool)> const& answer : held)
    {
        answer(false);
    }
    // Clicking Cancel ends the open box's exec with Cancel, so ConfirmProjectClose returns false
    // and AskHeldReplaceQuestions passes false to that client.
    if (mAskingForClient && mProjectCloseBox)
    {
        mProjectCloseBox->button(QMessageBox::Cancel)->click();
    }
}

ProjectTreeWidget* ProjectPanel::TreeWidget() const
{
    return mTree;
}

bool ProjectPanel::CanRename() const
{
    // Renaming is offered while the tree has focus or while an edit is already open in it.
    return mTree->hasFocus() || mTree->InEditingState();
}

QString ProjectPanel::MostRecentPathAlias()
{
    return MOST_RECENT_PATH_ALIAS;
}

// False suppresses every file dialog and question from this panel: the path getters return empty
// and the questions answer no, except that ConfirmProjectClose first asks to leave fullscreen.
void ProjectPanel::SetDialogsEnabled(bool enabled)
{
    mDialogsEnabled = enabled;
}

// Chooses the branch taken by ImportFilesByPath: replace the project with the first file, or add
// sources to the open project.
void ProjectPanel::SetImportReplacesProject(bool replaces)
{
    mImportReplacesProject = replaces;
}

void ProjectPanel::focusInEvent(QFocusEvent*)
{
    // Focus given to the panel is passed on to the tree, so keyboard commands reach the rows.
    mTree->setFocus(Qt::OtherFocusReason);
}

void ProjectPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show rebuilds the rows, so changes made while the panel was hidden appear.
    RefreshProject();
}

void ProjectPanel::OnDragInProgressStateChanged(bool inProgress)
{
    Q_EMIT DragInProgressStateChanged(inProgress);
}

void ProjectPanel::OnFocusChanged(bool hasFocus)
{
    // The modal context menu takes focus from the tree; those changes are not passed on while the
    // menu is open.
    if (!mContextMenuOpen)
    {
        Q_EMIT FocusChanged(hasFocus);
    }
}

// ---- Context menu ----

void ProjectPanel::BuildContextMenu(QList<QAction*>& actions)
{
    // Separators are new actions made on each call and parented to the panel; ShowContextMenu
    // deletes the ones it shows.
    auto const separator = [this, &actions] {
        auto* action = new QAction(this);
        action->setSeparator(true);
        actions.append(action);
    };
    QList<ProjectTreeWidgetItem*> const rows = mTree->SelectedItems();
    // No selection gives an empty list, and ShowContextMenu then shows nothing.
    if (rows.isEmpty())
    {
        return;
    }
    // With several rows selected only Move to New Folder and Delete are offered; NewFolder moves
    // the whole selection into the new folder.
    if (rows.size() > 1)
    {
        mNewFolderAction->setText(tr("Move to New Folder"));
        actions << mNewFolderAction;
        separator();
        actions << mDeleteAction;
        return;
    }
    ProjectTreeWidgetItem* row = rows.first();
    QUuid const id = row->ProjectItemId();
    if (row->IsFolder())
    {
        FolderItem* folder = mProjectManager->FindFolderById(id);
        // A row whose folder the model no longer has gets no menu.
        if (!folder)
        {
            return;
        }
        bool const timelinesRoot = folder->IsTimelinesRootFolder();
        bool const sourcesRoot = folder->IsSourcesRootFolder();
        // Chosen by root role: a user folder gets all five folder commands; the timelines root
        // gets New Timeline and Delete; the sources root gets Import File(s) and Delete. Rename is
        // added only when IsRootFolder is false.
        if (!timelinesRoot)
        {
            actions << mImportFilesAction;
        }
        if (!sourcesRoot && !timelinesRoot)
        {
            actions << mImportFolderAction;
            separator();
            mNewFolderAction->setText(tr("New Folder"));
            actions << mNewFolderAction;
        }
        if (!sourcesRoot)
        {
            actions << mNewTimelineAction;
        }
        if (!folder->IsRootFolder())
        {
            separator();
            actions << mRenameAction;
        }
        separator();
        actions << mDeleteAction;
        return;
    }
    TimelineItem* timeline = mProjectManager->FindTimelineById(id);
    if (!timeline)
    {
        return;
    }
    // A negative index means the timeline is in no viewer. For a timeline in viewer B (1), the
    // menu gets Remove From Viewer with data 1 and Open in Viewer A, but not Open in Viewer B.
    int const slot = timeline->ViewportIndex();
    if (slot >= 0)
    {
        mRemoveFromViewerAction->setData(slot);
        actions << mRemoveFromViewerAction;
    }
    if (slot != 0)
    {
        actions << mOpenInViewerAAction;
    }
    if (slot != 1)
    {
        actions << mOpenInViewerBAction;
    }
    separator();
    actions << mRenameAction;
    mNewFolderAction->setText(tr("Move to New Folder"));
    // Each source command reads the row's id from its action's data, while Refresh and Copy Path
    // read the selection instead.
    if (timeline->IsSourceTimeline())
    {
        mReplaceAction->setData(id);
        mDuplicateAction->setData(id);
        mDuplicateOptionsAction->setData(id);
        // The source commands act on this row's source.
        mShowInFolderAction->setData(id);
        mCopyPathAction->setData(id);
        mSaveSourceAsAction->setData(id);
        separator();
        actions << mRefreshAction << mReplaceAction;
        separator();
        actions << mDuplicateAction << mDuplicateOptionsAction;
        separator();
        actions << mNewFolderAction;
        separator();
        actions << mShowInFolderAction << mCopyPathAction;
        separator();
        actions << mSaveSourceAsAction;
    }
    else
    {
        separator();
        // On the default timeline the action's data is a null id, which clears the default in
        // SetDefaultTimeline; otherwise it carries this row's id.
        bool const isDefault = id == mProjectManager->DefaultTimelineId();
        mSetDefaultAction->setText(isDefault ? tr("Clear Default") : tr("Set Default"));
        mSetDefaultAction->setData(isDefault ? QUuid() : id);
        actions << mSetDefaultAction;
        separator();
        actions << mNewFolderAction;
    }
    separator();
    actions << mDeleteAction;
}

// Builds the same list without showing it and without first running a pending rebuild; the
// separators it returns stay parented to the panel.
QList<QAction*> ProjectPanel::ContextMenuActions()
{
    QList<QAction*> actions;
    BuildContextMenu(actions);
    return actions;
}

void ProjectPanel::ShowContextMenu(QPoint const& position)
{
    // A pending rebuild runs before the menu is built, so RefreshProject does not clear the rows
    // that the menu acts on while it is open.
    FlushPendingRefresh();
    QList<QAction*> actions;
    BuildContextMenu(actions);
    if (actions.isEmpty())
    {
        return;
    }
    QMenu menu(this);
    menu.addActions(actions);
    // OnFocusChanged reads this flag to swallow the focus changes that the modal exec causes.
    mContextMenuOpen = true;
    menu.exec(mTree->viewport()->mapToGlobal(position));
    mContextMenuOpen = false;
    // Only the per-menu separators are deleted; the shared actions are kept for the next menu.
    for (QAction* action : actions)
    {
        if (action->isSeparator())
        {
            action->deleteLater();
        }
    }
}

// ---- Tree refresh ----

void ProjectPanel::ScheduleRefresh()
{
    // Each source of a project being opened reports itself when it is
    // parsed: a rebuild per source would make the open quadratic.
    if (!mProjectManager->SourceParsingInProgress())
    {
        // Not parsing: the rebuild runs on the next turn, coalescing every signal sent before
        // then.
        mRefreshTimer->start(0);
    }
    else if (!mRefreshTimer->isActive())
    {
        // Parsing: the timer is started only when idle, so later sources do not push the rebuild
        // back; 40 sources reported across one second give about four rebuilds rather than 40.
        mRefreshTimer->start(PARSE_REFRESH_INTERVAL_MS);
    }
}

void ProjectPanel::FlushPendingRefresh()
{
    // Runs a pending rebuild at once, for callers that must find the rows of items they have just
    // added.
    if (mRefreshTimer->isActive())
    {
        RefreshProject();
    }
}

void ProjectPanel::RefreshProject()
{
    // Stops the timer so a rebuild already pending does not run a second time.
    mRefreshTimer->stop();
    // Blocked so clearing and refilling the tree does not emit itemChanged, which would otherwise
    // be taken as user renames.
    QSignalBlocker const blocker(mTree);
    mTree->clear();
    QList<QUuid> ids;
    mProjectManager->TopLevelFolderIds(ids);
    // Ids that no longer resolve to a folder are skipped.
    for (QUuid const& id : ids)
    {
        if (FolderItem* folder = mProjectManager->FindFolderById(id))
        {
            AddFolderRow(folder, nullptr);
        }
    }
    // The name is sent again on every rebuild, keeping the panel title in step with project opens
    // and imports.
    Q_EMIT ProjectNameChanged(mProjectManager->ProjectName());
}

// Depth-first and recursive: each folder's children are added in the model's order, each under its
// own row.
void ProjectPanel::AddFolderRow(FolderItem* folder, ProjectTreeWidgetItem* parentRow)
{
    auto* row = new ProjectTreeWidgetItem(folder->Id(), ProjectTreeWidgetItemType::Folder, RowFolderType(folder));
    row->SetName(folder->Name());
    // A null parent row makes the folder a top-level row.
    if (parentRow)
    {
        parentRow->addChild(row);
    }
    else
    {
        mTree->addTopLevelItem(row);
    }
    {
        // Restoring the model's expanded state is done with the tree's signals blocked.
        QSignalBlocker const blocker(mTree);
        row->setExpanded(folder->IsExpanded());
    }
    for (ProjectItem* child : folder->ChildItems())
    {
        // Every child that is not a folder is treated as a timeline.
        if (child->ItemType() != ProjectItemType::Folder)
        {
            AddTimelineRow(static_cast<TimelineItem*>(child), row);
        }
        else
        {
            AddFolderRow(static_cast<FolderItem*>(child), row);
        }
    }
}

void ProjectPanel::AddTimelineRow(TimelineItem* timeline, ProjectTreeWidgetItem* parentRow)
{
    // Timelines are only placed under a folder row; a null parent adds nothing.
    if (!parentRow)
    {
        return;
    }
    auto* row = new ProjectTreeWidgetItem(timeline->Id(),
                                          timeline->IsSourceTimeline() ? ProjectTreeWidgetItemType::SourceTimeline
                                                                       : ProjectTreeWidgetItemType::Timeline,
                                          ProjectTreeWidgetItemFolderType::None);
    FillTimelineRow(row, timeline);
    parentRow->addChild(row);
}

void ProjectPanel::FillTimelineRow(ProjectTreeWidgetItem* row, TimelineItem* timeline)
{
    // Used both when a row is made and by RefreshTimeline; besides filling the row it records the
    // default timeline's id in mDefaultTimelineId.
    QSignalBlocker const blocker(mTree);
    row->SetName(timeline->Name());
    row->SetViewportIndex(timeline->ViewportIndex());
    bool const isDefault = timeline->Id() == mProjectManager->DefaultTimelineId();
    // The member is only set here, never cleared; SetDefaultTimeline clears it before it refreshes
    // the rows.
    if (isDefault)
    {
        mDefaultTimelineId = timeline->Id();
    }
    row->SetDefaultEnabled(isDefault);
    // Both branches set colour and tooltip, so a row whose errors are gone turns white again.
    if (timeline->HasErrors())
    {
        row->setForeground(0, QBrush(Qt::red));
        row->setToolTip(0, tr("ERROR: %1").arg(timeline->ErrorString()));
    }
    else
    {
        row->setForeground(0, QBrush(Qt::white));
        row->setToolTip(0, timeline->ToolTip());
    }
}

void ProjectPanel::RefreshFolder(QUuid const& id)
{
    FolderItem* folder = mProjectManager->FindFolderById(id);
    ProjectTreeWidgetItem* row = mTree->FindFolderById(id);
    // Nothing happens when the folder or its row is missing, or while a full rebuild is pending
    // that will redraw the row anyway.
    if (!folder || !row || mRefreshTimer->isActive())
    {
        return;
    }
    QSignalBlocker const blocker(mTree);
    row->SetName(folder->Name());
    row->setExpanded(folder->IsExpanded());
}

void ProjectPanel::RefreshTimeline(QUuid const& id)
{
    TimelineItem* timeline = mProjectManager->FindTimelineById(id);
    if (!timeline || mRefreshTimer->isActive())
    {
        return;
    }
    // Rows are looked up by parent folder and id; a timeline without a row is ignored.
    if (ProjectTreeWidgetItem* row = mTree->FindTimelineById(timeline->ParentId(), id))
    {
        FillTimelineRow(row, timeline);
    }
}

void ProjectPanel::SetDefaultTimeline(QUuid const& id)
{
    // Example: the default moves from T1 to T2. The member is cleared, T1's row is refreshed
    // without the mark, and T2's refresh marks it and sets the member to T2. A null id leaves the
    // member null.
    QUuid const previous = mDefaultTimelineId;
    mDefaultTimelineId = QUuid();
    if (!previous.isNull())
    {
        RefreshTimeline(previous);
    }
    RefreshTimeline(id);
}

void ProjectPanel::UpdatePanelName()
{
    Q_EMIT ProjectNameChanged(mProjectManager->ProjectName());
}

void ProjectPanel::OnSetDefaultTimelineRequested()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action)
    {
        // The action's data holds the row's id, or a null id to clear the default, as set up in
        // BuildContextMenu.
        mProjectManager->SetDefaultTimeline(action->data().toUuid());
    }
}

// ---- Renaming and creating ----

void ProjectPanel::OnTreeWidgetItemChanged(QTreeWidgetItem* item)
{
    // A static_cast: the check below only catches a null item.
    auto* row = static_cast<ProjectTreeWidgetItem*>(item);
    if (!row)
    {
        return;
    }
    // Names are trimmed, so "  Cut  " becomes "Cut". An empty name puts the old text back, except
    // on a source timeline, where an empty name is passed on as a rename.
    QString const trimmed = row->Text().trimmed();
    if (trimmed.isEmpty() && !row->IsSourceTimeline())
    {
        QSignalBlocker const blocker(mTree);
        row->SetText(row->Name());
        return;
    }
    // An unchanged name issues no command, so no empty undo step is recorded.
    if (trimmed != row->Name())
    {
        mProjectManager->DoRenameProjectItemCmd(row->ProjectItemId(), trimmed);
    }
}

QUuid ProjectPanel::CurrentFolderId() const
{
    ProjectTreeWidgetItem* folder = mTree->CurrentFolder();
    // A null id when the tree has no current folder; the manager's commands then pick the parent.
    return folder ? folder->ProjectItemId() : QUuid();
}

void ProjectPanel::NewFolder()
{
    QUuid const parent = CurrentFolderId();
    QList<QUuid> items;
    QList<ProjectTreeWidgetItem*> const rows = mTree->SelectedItems();
    // When the only selected row is the parent folder itself the new folder starts empty;
    // otherwise every selected item is moved into it, for example two selected timelines in folder
    // F end up in a new folder inside F.
    if (!(rows.size() == 1 && rows.first()->ProjectItemId() == parent))
    {
        for (ProjectTreeWidgetItem* row : rows)
        {
            items.append(row->ProjectItemId());
        }
    }
    QUuid const id = mProjectManager->DoAddFolderCmd(QString(), parent, items);
    // The rebuild runs now so the new folder's row exists; it is then made current and selected
    // alone, and its name editor is opened.
    FlushPendingRefresh();
    if (ProjectTreeWidgetItem* row = mTree->FindFolderById(id))
    {
        mTree->clearSelection();
        mTree->setCurrentItem(row);
        row->setSelected(true);
        mRenameTimer->start();
    }
}

void ProjectPanel::NewTimeline()
{
    // The new timeline is made in the current folder, then selected and opened for renaming like a
    // new folder.
    QUuid const parent = CurrentFolderId();
    QUuid const id = mProjectManager->DoAddTimelineCmd(QString(), parent);
    FlushPendingRefresh();
    TimelineItem* timeline = mProjectManager->FindTimelineById(id);
    if (!timeline)
    {
        return;
    }
    if (ProjectTreeWidgetItem* row = mTree->FindTimelineById(timeline->ParentId(), id))
    {
        mTree->clearSelection();
        mTree->setCurrentItem(row);
        row->setSelected(true);
        mRenameTimer->start();
    }
}

void ProjectPanel::DeleteItems()
{
    QList<ProjectTreeWidgetItem*> const rows = mTree->SelectedItems();
    if (rows.isEmpty())
    {
        return;
    }
    // Sets drop duplicates; the three root folders are never passed for deletion.
    QSet<QUuid> folders;
    QSet<QUuid> timelines;
    QSet<QUuid> sources;
    QSet<QUuid> const roots {mProjectManager->ProjectFolderId(), mProjectManager->TimelineFolderId(),
                             mProjectManager->SourceTimelineFolderId()};
    for (ProjectTreeWidgetItem* row : rows)
    {
        QUuid const id = row->ProjectItemId();
        if (row->IsFolder())
        {
            if (!roots.contains(id))
            {
                folders.insert(id);
            }
        }
        else if (row->IsSourceTimeline())
        {
            sources.insert(id);
        }
        else
        {
            timelines.insert(id);
        }
    }
    // A selection holding only root folders issues no command.
    if (folders.isEmpty() && timelines.isEmpty() && sources.isEmpty())
    {
        return;
    }
    mProjectManager->DoDeleteProjectObjectsCmd(folders, timelines, sources);
}

void ProjectPanel::ApplicationDelete()
{
    // Delete only acts when the panel or its tree has focus, so the key used elsewhere in the
    // window removes nothing here.
    if (hasFocus() || mTree->hasFocus())
    {
        DeleteItems();
    }
}

// ---- Choosing paths ----

QString ProjectPanel::GetOpenProjectFilePath(QString const& title)
{
    QString path;
    // An action's data path, such as a recent-files entry or the most-recent alias, wins over the
    // dialog and is returned even when dialogs are disabled.
    if (auto* action = qobject_cast<QAction*>(sender()))
    {
        path = action->data().toString();
        if (path == MOST_RECENT_PATH_ALIAS)
        {
            path = FileHelpers::MostRecentProjectPath();
        }
    }
    if (!path.isEmpty())
    {
        return path;
    }
    if (!mDialogsEnabled)
    {
        return QString();
    }
    QString const dir = LastProjectDir().isEmpty() ? FileHelpers::MostRecentProjectDirPath() : LastProjectDir();
    QString const chosen =
        QFileDialog::getOpenFileName(window(), title, dir, FileHelpers::ProjectFileFilters(), &LastProjectFilter());
    if (chosen.isEmpty())
    {
        return QString();
    }
    QFileInfo const info(chosen);
    // Only the folder of an accepted choice is remembered; cancelling keeps the previous one.
    LastProjectDir() = info.absolutePath();
    return info.absoluteFilePath();
}

QString ProjectPanel::GetSaveProjectFilePath(QString const& title)
{
    if (!mDialogsEnabled)
    {
        return QString();
    }
    QString const dir = LastProjectDir().isEmpty() ? FileHelpers::MostRecentProjectDirPath() : LastProjectDir();
    QFileDialog dialog(window(), title, dir, FileHelpers::SaveProjectFileFilters());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(FileHelpers::SaveProjectFileExtension());
    // The dialog's own check sees the name as typed: "cut.v2" has a suffix of
    // its own, gets no default one, and the file written is "cut.v2.zeph".
    // The name that is written is asked about here instead.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Loops until a name is accepted or the dialog is cancelled; "No" to the replace question
    // opens the dialog again.
    while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    {
        QString const chosen = dialog.selectedFiles().constFirst();
        if (chosen.isEmpty())
        {
            return QString();
        }
        // The extension is added before the exists check, so the question is about the file that
        // will actually be written.
        QString const target = WithProjectExtension(QFileInfo(chosen).absoluteFilePath());
        // "No" leaves the dialog open, as its own question does.
        if (QFileInfo::exists(target) && !ConfirmReplaceProjectFile(target))
        {
            continue;
        }
        // The folder is remembered only after the name is confirmed.
        LastProjectDir() = QFileInfo(target).absolutePath();
        return target;
    }
    return QString();
}

QString ProjectPanel::WithProjectExtension(QString const& path)
{
    // A file without the extension would not open as a project again.
    QString const suffix = QLatin1Char('.') + FileHelpers::SaveProjectFileExtension();
    // A path that already ends in the extension, in any letter case, is returned as is; otherwise
    // a dot and the extension are appended.
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

bool ProjectPanel::ConfirmReplaceProjectFile(QString const& path)
{
    if (!mDialogsEnabled)
    {
        Logger::GetInstance()->Warning(QStringLiteral("Project not saved: the file already exists: %1").arg(path));
        return false; // never a dialog over the full-screen picture
    }
    // The file dialog's own wording.
    return QMessageBox::warning(window(), tr("Save Project"),
                                tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QList<QString> ProjectPanel::GetImportFilePaths(QString const& title, bool single)
{
    // A path from an action is returned alone, even in multiple-file mode, with '@' appended;
    // ImportFilesByPath takes the '@' as a sign that the type was already checked.
    if (auto* action = qobject_cast<QAction*>(sender()))
    {
        QString path = action->data().toString();
        if (path == MOST_RECENT_PATH_ALIAS)
        {
            path = FileHelpers::MostRecentFilePath();
        }
        if (!path.isEmpty())
        {
            return {path + QLatin1Char('@')};
        }
    }
    if (!mDialogsEnabled)
    {
        return {};
    }
    QString const dir = LastImportDir().isEmpty() ? FileHelpers::MostRecentFileDirPath() : LastImportDir();
    // The single-file dialog returns one name or nothing; the multiple-file dialog returns the
    // chosen list, which is empty on cancel.
    if (single)
    {
        QString const chosen = QFileDialog::getOpenFileName(window(), title, dir, FileHelpers::MediaFileFilters(),
                                                            &LastMediaFilter());
        return chosen.isEmpty() ? QList<QString>() : QList<QString> {chosen};
    }
    return QFileDialog::getOpenFileNames(window(), title, dir, FileHelpers::MediaFileFilters(), &LastMediaFilter());
}

QString ProjectPanel::GetImportFolderPath(QString const& title)
{
    if (!mDialogsEnabled)
    {
        return QString();
    }
    QString const dir = LastImportDir().isEmpty() ? FileHelpers::MostRecentFileDirPath() : LastImportDir();
    // Only folders are shown; a cancelled dialog returns an empty path.
    return QFileDialog::getExistingDirectory(window(), title, dir, QFileDialog::ShowDirsOnly);
}

QString ProjectPanel::GetSaveSourceAsPath(QString const& title, QString const& sourcePath)
{
    // A source file that no longer exists gets no dialog.
    QFileInfo const info(sourcePath);
    if (!mDialogsEnabled || !info.exists())
    {
        return QString();
    }
    // Example: for clip.mov the filters are All Files and "Current Media (*.mov)", with the latter
    // preselected; the dialog starts at the source file itself.
    QString const current = tr("Current Media (*.%1)").arg(info.suffix());
    QString selected = current;
    return QFileDialog::getSaveFileName(window(), title, info.absoluteFilePath(),
                                        tr("All Files (*.*)") + QStringLiteral(";;") + current, &selected);
}

// ---- Project commands ----

void ProjectPanel::NewProject()
{
    // The project is only replaced once ConfirmProjectClose allows it.
    if (ConfirmProjectClose())
    {
        mProjectManager->NewProject(true);
    }
}

void ProjectPanel::OpenProject()
{
    OpenProjectByPath(GetOpenProjectFilePath(tr("Open Project")));
}

void ProjectPanel::OpenProjectByPath(QString const& path)
{
    // An empty path, from a cancelled dialog, asks nothing; otherwise the close question comes
    // before the open.
    if (!path.isEmpty() && ConfirmProjectClose())
    {
        mProjectManager->OpenProject(path);
    }
}

void ProjectPanel::ImportProject()
{
    // Asks no close question, unlike OpenProjectByPath.
    QString const path = GetOpenProjectFilePath(tr("Import Project"));
    if (!path.isEmpty())
    {
        mProjectManager->ImportProject(path, false);
    }
}

bool ProjectPanel::SaveProject()
{
    // A project with a path is saved in place; one without goes through Save As. The result lets
    // ConfirmProjectClose keep the project open after a failed save.
    if (!FileHelpers::ProjectPath().isEmpty())
    {
        return mProjectManager->SaveProject();
    }
    return SaveProjectAs();
}

bool ProjectPanel::SaveProjectAs()
{
    return SaveProjectAsByPath(GetSaveProjectFilePath(tr("Save Project")));
}

bool ProjectPanel::SaveProjectAsByPath(QString const& path)
{
    if (path.isEmpty())
    {
        return false;
    }
    // The extension may turn the name into another project's, which nobody
    // was asked about yet: a name chosen in the dialog has it already.
    QString const target = WithProjectExtension(path);
    // Only asks when the extension changed the name: "cut" becomes "cut" plus the extension, and
    // an existing file of that name is asked about. A name that already had the extension was
    // asked about in the dialog.
    if (target != path && QFileInfo::exists(target) && !ConfirmReplaceProjectFile(target))
    {
        return false;
    }
    return mProjectManager->SaveProjectAs(target);
}

bool ProjectPanel::AskOverwriteChangedProjectFile(QString const& path)
{
    if (!mDialogsEnabled)
    {
        return false; // never a dialog over the full-screen picture: not saved
    }
    // Counts as an open question, so held replace questions wait until this box closes.
    ++mOpenQuestions;
    QMessageBox box(QMessageBox::Warning, Settings::applicationTitle,
                    tr("The project file has changed on disk since it was opened or saved, perhaps by another "
                       "player:\n%1\n\nOverwrite it with this project, or cancel and keep the other version?")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Cancel, window());
    QPushButton* overwrite = box.addButton(tr("Overwrite"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // Only the Overwrite button gives true; Cancel, Escape or closing the box keeps the other
    // version and leaves the project unsaved.
    bool const overwriteChosen = box.clickedButton() == overwrite;
    EndQuestion();
    return overwriteChosen;
}

bool ProjectPanel::ConfirmProjectClose()
{
    int const confirm = Settings::confirmOnClose; // 0 always, 1 with unsaved changes, 2 never
    // Examples: with 1 and a clean undo stack, nothing is asked; with 1 and unsaved changes, the
    // box opens; with 0, the box opens every time. A clean project still returns false if another
    // question is open.
    if (confirm == 2 || (confirm != 0 && mProjectManager->IsUndoClean() && !IsAsking()))
    {
        return true;
    }
    if (IsAsking())
    {
        // The open question is about this project; a second one would act on
        // it while the first still asks.
        return false;
    }
    bool leftFullscreen = false;
    if (!mDialogsEnabled)
    {
        // Listeners are asked to leave fullscreen; the check below relies on one of them
        // re-enabling dialogs before the emit returns.
        Q_EMIT LeaveFullscreenRequested();
        if (!mDialogsEnabled)
        {
            // Nothing may ask now: the project stays as it is.
            return false;
        }
        leftFullscreen = true;
    }
    ++mOpenQuestions;
    QMessageBox box(QMessageBox::Warning, Settings::applicationTitle, tr("The project has unsaved changes."),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window());
    box.setInformativeText(tr("Do you want to save them before the project is closed?"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    bool closeAllowed = false;
    // Kept while the box runs so OnReplaceProjectQuestionWithdrawn can click its Cancel button.
    mProjectCloseBox = &box;
    int const button = box.exec();
    mProjectCloseBox = nullptr;
    switch (button)
    {
    case QMessageBox::Save:
        // A failed or cancelled save keeps the project open.
        closeAllowed = SaveProject();
        break;
    case QMessageBox::Discard:
        closeAllowed = true;
        break;
    default:
        break;
    }
    // Fullscreen is only restored when the project stays open; a close allowed by the answer goes
    // ahead without it.
    if (!closeAllowed && leftFullscreen)
    {
        Q_EMIT ReturnToFullscreenRequested();
    }
    EndQuestion();
    return closeAllowed;
}

// ---- Importing media ----

void ProjectPanel::ImportFile()
{
    // Imports one chosen file into the current folder without starting playback.
    ImportFilesByPath(GetImportFilePaths(tr("Import File"), true), CurrentFolderId(), -1, -1, 0, false, QUuid(), -1,
                      -1);
}

void ProjectPanel::ImportFiles()
{
    QList<QString> const paths = GetImportFilePaths(tr("Import File(s)"), false);
    // Plays when there is no primary timeline, when the primary is a source timeline, or when it
    // is the default timeline with no clips; an edited default with three clips does not play.
    bool play = true;
    if (TimelineItem* primary = mProjectManager->PrimaryTimelineItem())
    {
        bool const emptyDefault =
            primary->Id() == mDefaultTimelineId && mProjectManager->DefaultTimelineClipCount() == 0;
        play = primary->IsSourceTimeline() || emptyDefault;
    }
    ImportFilesByPath(paths, CurrentFolderId(), -1, -1, 0, play, QUuid(), -1, -1);
}

void ProjectPanel::ImportFilesByPath(QList<QString> const& paths, QUuid const& folderId, int index, int viewerSlot,
                                     int viewerCount, bool play, QUuid timelineId, int second, int insertIndex)
{
    // Nothing chosen or dropped: nothing is reported or imported.
    if (paths.isEmpty())
    {
        return;
    }
    // A file chosen or dropped that is left out for its type is said, not
    // silently dropped; a path ending in '@' was checked before.
    for (QString const& path : paths)
    {
        if (!path.endsWith(QLatin1Char('@')) && !FileHelpers::IsSupportedMediaFilePath(path))
        {
            FileHelpers::ReportRefusedFileType(path);
        }
    }
    // The last path's folder becomes the next import dialog's starting folder.
    LastImportDir() = QFileInfo(paths.last()).absolutePath();
    // -2 is passed on unchanged. Any other negative slot, with no primary timeline or a source
    // timeline as primary, becomes slot 0 with one viewer, so the first new source is shown.
    if (viewerSlot < 0 && viewerSlot != -2)
    {
        TimelineItem* primary = mProjectManager->PrimaryTimelineItem();
        if (!primary || primary->IsSourceTimeline())
        {
            viewerSlot = 0;
            viewerCount = 1;
        }
    }
    if (mImportReplacesProject)
    {
        // The manager's import replaces the project with the first file: ask
        // first, and only when something would be opened. The old project's
        // folders go with it.
        if (FileHelpers::ImportablePaths(paths, true, insertIndex >= 0).isEmpty() || !ConfirmProjectClose())
        {
            return;
        }
        mProjectManager->ImportFilesByPath(paths, QUuid(), index, viewerSlot, viewerCount, play, timelineId, second,
                                           insertIndex, true);
        return;
    }
    Q_UNUSED(viewerCount);
    Q_UNUSED(second);
    // The browser adds to the open project: the manager's own import path
    // replaces the project with the first file, as the player edition's file
    // commands do. Here every kept path becomes a source in the folder, in one
    // undo step.
    QList<QString> const kept = FileHelpers::ImportablePaths(paths, true, insertIndex >= 0);
    if (kept.isEmpty())
    {
        return;
    }
    QList<ParseSourceData> records;
    for (int i = 0; i < kept.size(); ++i)
    {
        ParseSourceData data;
        data.path = kept.at(i);
        // A null folder id puts the sources in the sources root folder.
        data.parentId = folderId.isNull() ? mProjectManager->SourceTimelineFolderId() : folderId;
        // Consecutive positions: index 3 with three files gives 3, 4 and 5; a negative index gives
        // -1 for each.
        data.index = index < 0 ? -1 : index + i;
        // Only the first file goes to a viewer, and only when the slot is 0.
        data.viewerIndex = (i == 0 && viewerSlot == 0) ? 0 : -1;
        data.targetTimelineId = timelineId;
        data.targetClipIndex = insertIndex;
        // Without a target timeline the sources are also added to the default timeline.
        data.addToDefaultTimeline = timelineId.isNull();
        data.addToRecentFiles = true;
        records.append(data);
    }
    // All records go in one command, so the whole import is one undo step.
    mProjectManager->DoAddSourceTimelinesCmd(records);
    // Playback also needs the auto-play setting to be on.
    if (play && Settings::autoPlayEnabled)
    {
        mProjectManager->AvManagerPtr()->Play(true, false);
    }
}

void ProjectPanel::ImportFilesByUrl(QList<QUrl> const& urls, QUuid const& folderId, int index, int viewerSlot,
                                    int viewerCount, bool play)
{
    // Dropped files may raise the window first, if the setting asks for it.
    if (Settings::activateWindowOnFileDrop && window())
    {
        window()->activateWindow();
    }
    ImportFilesByPath(FileHelpers::UrlsToLocalFiles(urls), folderId, index, viewerSlot, viewerCount, play, QUuid(),
                      -1, -1);
}

void ProjectPanel::ImportFilesByUrlToTimeline(QList<QUrl> const& urls, QUuid const& timelineId, int insertIndex,
                                              int insertIndex2)
{
    // The first insert index is passed as second and the second as insertIndex, which becomes each
    // record's target clip index.
    ImportFilesByPath(FileHelpers::UrlsToLocalFiles(urls), QUuid(), -1, -1, 0, false, timelineId, insertIndex,
                      insertIndex2);
}

void ProjectPanel::OpenUrlsInViewer(QList<QUrl> const& urls, int viewerSlot, int viewerCount, bool play)
{
    // The same as a drop with no folder and no position: the sources land in the sources root and
    // are shown in the given slot.
    ImportFilesByUrl(urls, QUuid(), -1, viewerSlot, viewerCount, play);
}

void ProjectPanel::ImportFolder()
{
    ImportFolderByPath(GetImportFolderPath(tr("Import Folder")), QUuid());
}

void ProjectPanel::ImportFolderByPath(QString const& path, QUuid parentId)
{
    if (path.isEmpty())
    {
        return;
    }
    // A null parent puts the new folder under the project root.
    if (parentId.isNull())
    {
        parentId = mProjectManager->ProjectFolderId();
    }
    // The folder and everything imported into it form one undo step.
    MacroScope const macro(mProjectManager, QStringLiteral("ImportFolders"));
    QUuid const folderId = mProjectManager->DoAddFolderCmd(QDir(path).dirName(), parentId, {});
    // When the folder command yields a null id, nothing inside it is imported.
    if (!folderId.isNull())
    {
        ImportDirectoryContent(path, folderId);
    }
}

void ProjectPanel::ImportDirectoryContent(QString const& path, QUuid const& folderId)
{
    // Subfolders come first, each getting its own project folder and its own recursive pass;
    // symlinked folders and the dot entries are skipped.
    QDirIterator dirs(path, QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (dirs.hasNext())
    {
        QString const sub = dirs.next();
        QUuid const subId = mProjectManager->DoAddFolderCmd(QDir(sub).dirName(), folderId, {});
        if (!subId.isNull())
        {
            ImportDirectoryContent(sub, subId);
        }
    }
    QList<QString> files;
    // Only the folder's media: its other files are not the user's picks.
    QDirIterator entries(path, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (entries.hasNext())
    {
        QString const file = entries.next();
        if (FileHelpers::IsSupportedMediaFilePath(file))
        {
            files.append(file);
        }
    }
    if (!files.isEmpty())
    {
        // Each folder's files go in as one command, inside the enclosing macro.
        ImportFilesByPath(files, folderId, -1, -1, -1, false, QUuid(), -1, -1);
    }
}

void ProjectPanel::ImportFoldersByUrl(QList<QUrl> const& urls, QUuid const& parentId)
{
    if (Settings::activateWindowOnFileDrop && window())
    {
        window()->activateWindow();
    }
    if (urls.isEmpty())
    {
        return;
    }
    // An outer macro makes all the dropped folders together a single undo step.
    MacroScope const macro(mProjectManager, QStringLiteral("ImportFolders"));
    for (QUrl const& url : urls)
    {
        ImportFolderByPath(url.toLocalFile(), parentId);
    }
}

// ---- Viewer slots ----

void ProjectPanel::OpenTimelineInViewer(QUuid const& id, int viewerSlot)
{
    mProjectManager->DoOpenTimelinesInViewerCmd({id}, viewerSlot, false);
}

void ProjectPanel::OpenTimelinesInViewer(QList<QUuid> const& ids, int viewerSlot)
{
    mProjectManager->DoOpenTimelinesInViewerCmd(ids, viewerSlot, false);
}

void ProjectPanel::OpenFolderInViewer(QUuid const& folderId, int viewerSlot)
{
    // Only the folder's first timeline is opened; an empty folder opens nothing.
    QList<QUuid> const ids = mTree->TimelinesInFolder(folderId);
    if (!ids.isEmpty())
    {
        OpenTimelineInViewer(ids.first(), viewerSlot);
    }
}

QUuid ProjectPanel::SenderId() const
{
    auto* action = qobject_cast<QAction*>(sender());
    // A null id when the call did not come from an action or its data is not an id.
    return action ? action->data().toUuid() : QUuid();
}

void ProjectPanel::OpenTimelineInViewerFromSender()
{
    auto* action = qobject_cast<QAction*>(sender());
    QList<ProjectTreeWidgetItem*> const rows = mTree->SelectedItems();
    if (action && !rows.isEmpty())
    {
        // The row's id comes from the selection; the action's data gives the viewer slot.
        OpenTimelineInViewer(rows.first()->ProjectItemId(), action->data().toInt());
    }
}

void ProjectPanel::RemoveTimelineFromViewer()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
    {
        // A null id put into the slot from the action's data clears that viewer.
        OpenTimelineInViewer(QUuid(), action->data().toInt());
    }
}

void ProjectPanel::SwapABViewerTimelines()
{
    mProjectManager->SwapABViewerTimelines();
}

void ProjectPanel::ClearAllViewerTimelines()
{
    mProjectManager->ClearAllViewerTimelines();
}

// ---- Sources ----

QUuid ProjectPanel::SourceTarget() const
{
    // The triggering action's id wins; otherwise the primary timeline is used, but only when it is
    // a source timeline.
    QUuid const id = SenderId();
    if (!id.isNull())
    {
        return id;
    }
    TimelineItem* primary = mProjectManager->PrimaryTimelineItem();
    return primary && primary->IsSourceTimeline() ? primary->Id() : QUuid();
}

void ProjectPanel::RefreshSource()
{
    // Acts only when called from an action, and then only on a single selected source row.
    if (!qobject_cast<QAction*>(sender()))
    {
        return;
    }
    QList<ProjectTreeWidgetItem*> const rows = mTree->SelectedItems();
    if (rows.size() == 1 && rows.first()->IsSourceTimeline())
    {
        mProjectManager->RefreshSource(rows.first()->ProjectItemId());
    }
}

void ProjectPanel::ReplaceSourceFromSender()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
    {
        return;
    }
    // The data is cleared so GetImportFilePaths, which reads the triggering action's data as a
    // path, opens the dialog instead of taking the id's text as a file; BuildContextMenu sets the
    // data again for the next menu.
    QUuid const id = action->data().toUuid();
    // The path chooser reads a triggering action's data as a path.
    action->setData(QVariant());
    ReplaceSource(id);
}

void ProjectPanel::ReplaceSource(QUuid const& id)
{
    if (id.isNull())
    {
        return;
    }
    // The multiple-file dialog is used; cancelling gives an empty list and ReplaceSourceByPaths
    // does nothing.
    ReplaceSourceByPaths(id, GetImportFilePaths(tr("Replace Source"), false));
}

void ProjectPanel::ReplaceSourceByPaths(QUuid const& id, QList<QString> const& paths)
{
    if (!id.isNull() && !paths.isEmpty())
    {
        mProjectManager->ReplaceSource(id, paths);
    }
}

void ProjectPanel::ReplaceSourceOrvel()
{
    TimelineItem* primary = mProjectManager->PrimaryTimelineItem();
    // Replaces the primary timeline's source, and only when the primary is a source timeline.
    if (primary && primary->IsSourceTimeline())
    {
        ReplaceSource(primary->Id());
    }
}

void ProjectPanel::DuplicateSource(QUuid const& id)
{
    if (!id.isNull())
    {
        mProjectManager->DuplicateSource(id);
    }
}

void ProjectPanel::DuplicateSourceFromSender()
{
    DuplicateSource(SenderId());
}

void ProjectPanel::ShowDuplicateSourceOptionsDialog()
{
    QUuid const id = SenderId();
    if (id.isNull())
    {
        return;
    }
    // Modal; the dialog's request is routed to DuplicateSource while it runs.
    DuplicateSourceOptionsDialog dialog(id, this);
    connect(&dialog, &DuplicateSourceOptionsDialog::DuplicateSourceRequested, this, &ProjectPanel::DuplicateSource);
    dialog.exec();
}

void ProjectPanel::ShowInFolder()
{
    QUuid const id = SourceTarget();
    if (!id.isNull())
    {
        mProjectManager->ShowInFolder(id);
    }
}

void ProjectPanel::CopyPathToClipboard()
{
    QList<ProjectTreeWidgetItem*> const rows = mTree->SelectedItems();
    // Uses the selection, not the action's data, and acts only on a single selected row.
    if (rows.size() == 1)
    {
        mProjectManager->CopySourcePathToClipboard(rows.first()->ProjectItemId());
    }
}

void ProjectPanel::SaveSourceAs()
{
    QUuid const id = SourceTarget();
    if (id.isNull())
    {
        return;
    }
    QString const source = mProjectManager->SourcePath(id);
    // Sources without a path and image sequences are not offered a save dialog.
    if (source.isEmpty() || mProjectManager->IsImageSequence(id))
    {
        return;
    }
    SaveSourceAsByPath(id, GetSaveSourceAsPath(tr("Save Source As"), source));
}

bool ProjectPanel::SaveSourceAsByPath(QUuid const& sourceTimelineId, QString const& target)
{
    TimelineItem* item = mProjectManager->FindTimelineById(sourceTimelineId);
    // Repeats SaveSourceAs's checks, since this can be called directly with any id and target.
    if (target.isEmpty() || !item || !item->IsSourceTimeline())
    {
        return false;
    }
    QString const source = mProjectManager->SourcePath(sourceTimelineId);
    if (source.isEmpty() || mProjectManager->IsImageSequence(sourceTimelineId))
    {
        return false;
    }
    QFileInfo const sourceInfo(source);
    QFileInfo const targetInfo(target);
    // Saving a file onto itself would first remove it: nothing to do.
    if (targetInfo.exists() && sourceInfo.exists() &&
        sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
    {
        return false;
    }
    // Copy beside the target, then rename over it: a failed copy leaves the
    // target as it was.
    QString const temporary = QStringLiteral("%1/.%2.%3.part")
                                  .arg(targetInfo.absolutePath(), targetInfo.fileName(),
                                       QUuid::createUuid().toString(QUuid::WithoutBraces));
    // On a failed copy any partial temporary file is removed and the target keeps its old content.
    if (!QFile::copy(source, temporary))
    {
        QFile::remove(temporary);
        Logger::GetInstance()->Error(tr("Failed to copy source file to %1").arg(target));
        return false;
    }
    // The finished copy is renamed onto the target; on failure the temporary file is removed and
    // the error is logged.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(targetInfo.absoluteFilePath()).constData()) != 0)
    {
        QFile::remove(temporary);
        Logger::GetInstance()->Error(tr("Failed to overwrite file: %1").arg(target));
        return false;
    }
    return true;
}
