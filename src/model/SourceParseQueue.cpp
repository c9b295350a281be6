/*
 * Batches source parse requests, asks the project to parse each batch's items, and holds callers
 * in a nested event loop until every batch is finished. Parse results come back through
 * OnSourceParsed, but entries are finished strictly in batch order, and a single-shot timer fails
 * the unparsed entries of a batch that stalls. Finishing an entry maps the item, restores stored
 * cuts, view state and pending bookmarks, and for a replacement moves clips, bookmarks and viewer
 * outputs from the old item onto the new one. Replace sends a replacement through the project's
 * AddSourceTimelines; ReTime parses a successor outside the project tree and swaps it in once no
 * wait is running.
 */
#include "model/SourceParseQueue.h"

#include "app/FileHelpers.h"
#include "app/Logger.h"
#include "model/Clip.h"
#include "model/FolderItem.h"
#include "model/FrameBookmark.h"
#include "model/Project.h"
#include "model/ProjectFileReader.h"
#include "model/RangeBookmark.h"
#include "model/Source.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <optional>

// Shared by every queue: the time-out in milliseconds that a batch may go without a finished
// parse.
int SourceParseQueue::sTimeoutMs = SourceParseQueue::DEFAULT_TIMEOUT_MS;

SourceParseQueue::SourceParseQueue(Project& project)
    : mProject(project)
{
    // Single-shot, so each start restarts the count rather than adding another firing.
    mTimer.setSingleShot(true);
    connect(&mTimer, &QTimer::timeout, this, &SourceParseQueue::OnTimeout);
}

SourceParseQueue::~SourceParseQueue()
{
    // Wake any wait still spinning, so it does not outlive the project.
    for (QEventLoop* loop : std::as_const(mWaitLoops))
    {
        loop->quit();
    }
    // Bookmarks that no finished item took are still owned by the queue and are deleted here.
    ClearPendingBookmarks();
}

void SourceParseQueue::SetTimeout(int milliseconds)
{
    // Clamped to at least 1 ms; 0 or a negative value becomes 1, so the timer still fires.
    sTimeoutMs = std::max(milliseconds, 1);
}

int SourceParseQueue::Timeout()
{
    return sTimeoutMs;
}

void SourceParseQueue::Add(ParseListEntry const& entry)
{
    // Held here until ParseAdded moves everything added so far to the wait queue as one batch.
    mNewParseList.append(entry);
}

bool SourceParseQueue::InProgress() const
{
    return mInProgress;
}

bool SourceParseQueue::WasAbandoned(QUuid const& id) const
{
    return mAbandonedIds.contains(id);
}

void SourceParseQueue::AddPendingBookmarks(QUuid const& timelineItemId, PendingBookmarks const& bookmarks)
{
    // Several sets may be stored under one item id; TakePendingBookmarks collects them all.
    mPendingBookmarks.insert(timelineItemId, bookmarks);
}

QList<PendingBookmarks> SourceParseQueue::TakePendingBookmarks(QUuid const& timelineItemId)
{
    QList<PendingBookmarks> taken;
    // One set is taken per find until none is left under the id; the caller then owns the
    // bookmarks in them.
    while (mPendingBookmarks.contains(timelineItemId))
    {
        auto it = mPendingBookmarks.find(timelineItemId);
        taken.append(it.value());
        mPendingBookmarks.erase(it);
    }
    return taken;
}

void SourceParseQueue::ClearPendingBookmarks()
{
    for (PendingBookmarks const& pending : std::as_const(mPendingBookmarks))
    {
        qDeleteAll(pending.bookmarks);
    }
    mPendingBookmarks.clear();
}

void SourceParseQueue::ReloadSourcesOf(QString const& path)
{
    // Compared as absolute paths, so a relative and an absolute spelling of the same file match.
    QString const absolute = QFileInfo(path).absoluteFilePath();
    QList<QUuid> ids;
    // Ids are collected first, because each Replace below changes the project's source map.
    for (TimelineItem* item : mProject.SourceTimelines())
    {
        Source const* source = item->SourcePtr();
        // Only parsed sources count, and only their first file is compared with the path.
        if (source && source->IsParsed() && QFileInfo(source->FilePath(0)).absoluteFilePath() == absolute)
        {
            ids.append(item->Id());
        }
    }
    for (QUuid const& id : std::as_const(ids))
    {
        // Looked up again by id: an earlier Replace in this loop may have swapped or removed this
        // item.
        TimelineItem* item = mProject.SourceTimelines().value(id);
        if (!item)
        {
            continue;
        }
        Logger::GetInstance()->Info(QStringLiteral("Reloading Source: %1").arg(item->SourcePtr()->MediaPath()));
        // Reparses from the given path; the item's cuts, playback frame and view state carry over
        // through ReplacementData.
        Replace(item, {path});
    }
}

void SourceParseQueue::RelinkMissingSources()
{
    QList<QUuid> missing;
    for (TimelineItem* item : mProject.SourceTimelines())
    {
        Source const* source = item->SourcePtr();
        // Only sources with error code 1 are relinked; an item made by MakeUnopenedStandIn carries
        // code 2 and is left alone here.
        if (source && source->ErrorCode() == 1)
        {
            missing.append(item->Id());
        }
    }
    for (QUuid const& id : std::as_const(missing))
    {
        TimelineItem* item = mProject.SourceTimelines().value(id);
        if (!item || !item->SourcePtr())
        {
            continue;
        }
        // The stored relative path is resolved again, and ParseMediaPath expands it into the
        // source's file list; nothing happens when that fails or yields no files.
        QString const absolute = FileHelpers::AbsoluteSourcePath(item->SourcePtr()->RelativeMediaPath());
        QList<QString> paths;
        if (FileHelpers::ParseMediaPath(absolute, paths) && !paths.isEmpty())
        {
            Replace(item, paths);
        }
    }
}

void SourceParseQueue::Wait()
{
    // A call made while another waits (a reload during a parse) adds its batch
    // to the same queue and waits with it.
    if (mWaitDepth++ == 0)
    {
        mInProgress = true;
        emit mProject.ParseSourceActiveStateChanged(true);
    }
    if (!Empty())
    {
        // A nested loop, because adding sources returns only once they are
        // parsed (importing a file, opening a project: their callers go on
        // with the parsed sources) while the parse results arrive as queued
        // calls on this thread. It spins no time slice: CheckParseQueueDrained
        // quits it the moment the last batch is finished, and the parse timer
        // fails a batch that makes no progress, so it always ends. The user
        // interface takes no input meanwhile (ParseSourceActiveStateChanged).
        QPointer<SourceParseQueue> self(this);
        // Lives on this stack frame and is registered in mWaitLoops, so CheckDrained and the
        // destructor can quit it.
        QEventLoop loop;
        mWaitLoops.append(&loop);
        loop.exec();
        // The queue may have been destroyed while the loop ran (its destructor quits every loop);
        // then no member may be touched.
        if (!self)
        {
            return;
        }
        mWaitLoops.removeOne(&loop);
    }
    if (--mWaitDepth == 0)
    {
        // Cleared before re-times are finished: OnReTimeParsed holds them back while mInProgress
        // is set.
        mInProgress = false;
        emit mProject.ParseSourceActiveStateChanged(false);
        // Outside the wait's own call stack.
        QMetaObject::invokeMethod(this, &SourceParseQueue::FinishReTimes, Qt::QueuedConnection);
    }
}

bool SourceParseQueue::Empty() const
{
    // New entries not yet moved by ParseAdded do not count as pending.
    return mActiveParseList.isEmpty() && mParseWaitQueue.isEmpty();
}

void SourceParseQueue::CheckDrained()
{
    if (!Empty())
    {
        return;
    }
    // Stopped so that a drained queue gets no late time-out; every waiting loop, nested ones
    // included, is then quit.
    mTimer.stop();
    for (QEventLoop* loop : std::as_const(mWaitLoops))
    {
        loop->quit();
    }
}

void SourceParseQueue::ParseAdded()
{
    if (!mNewParseList.isEmpty())
    {
        // All entries added since the last call become one batch at the end of the wait queue.
        mParseWaitQueue.append(mNewParseList);
        mNewParseList.clear();
        StartNextBatch();
    }
    // Called even when nothing was added, so the caller joins any wait already running.
    Wait();
}

void SourceParseQueue::StartNextBatch()
{
    // Only one batch runs at a time; when none can start, this checks whether all work is done.
    if (mParseWaitQueue.isEmpty() || !mActiveParseList.isEmpty())
    {
        CheckDrained();
        return;
    }
    mActiveParseList = mParseWaitQueue.takeFirst();
    mTimer.start(sTimeoutMs);
    // An engine may answer at once, finishing entries while this loop runs:
    // ask only for entries that are still waiting.
    QList<QPointer<TimelineItem>> items;
    // Pointers are copied because emits below may finish entries and take them off
    // mActiveParseList; a QPointer turns null if its item is deleted.
    for (ParseListEntry const& entry : std::as_const(mActiveParseList))
    {
        items.append(entry.item);
    }
    for (QPointer<TimelineItem> const& item : std::as_const(items))
    {
        // The live list is searched again for each item, so an entry finished by an earlier emit
        // is not requested a second time.
        bool const waiting = item && std::any_of(mActiveParseList.cbegin(), mActiveParseList.cend(),
                                                 [&item](ParseListEntry const& entry) {
                                                     return entry.item == item && !entry.parsed;
                                                 });
        if (waiting)
        {
            emit mProject.ParseSourceRequested(item);
        }
    }
}

void SourceParseQueue::OnSourceParsed(QUuid const& id)
{
    // A result with no active batch is logged and otherwise ignored, apart from starting any
    // waiting batch.
    if (mActiveParseList.isEmpty())
    {
        Logger::GetInstance()->Error(QStringLiteral("Sourced parsed when active parsing list is empty."));
        StartNextBatch();
        return;
    }
    auto entry = std::find_if(mActiveParseList.begin(), mActiveParseList.end(),
                              [&id](ParseListEntry const& e) { return e.item->Id() == id && !e.parsed; });
    if (entry == mActiveParseList.end())
    {
        StartNextBatch();
        return;
    }
    entry->parsed = true;
    // Progress: the time-out counts from the last finished parse.
    mTimer.start(sTimeoutMs);
    // Finished in list order only: with entries A, B, C where B and C are parsed, nothing finishes
    // until A is.
    FinishParsedEntries();
    StartNextBatch();
}

void SourceParseQueue::OnTimeout()
{
    if (mActiveParseList.isEmpty())
    {
        return;
    }
    // Every source of the batch still unparsed fails; the parsed ones behind
    // them are then finished in order.
    for (int i = static_cast<int>(mActiveParseList.size()) - 1; i >= 0; --i)
    {
        if (mActiveParseList.at(i).parsed)
        {
            continue;
        }
        Logger::GetInstance()->Error(
            QStringLiteral("Failed to parse source in time: %1").arg(mActiveParseList.at(i).data.path));
        // An entry with a stored playback frame that is not a replacement keeps a place in the
        // project even without its media.
        if (mActiveParseList.at(i).data.playbackFrame >= 0 && mActiveParseList.at(i).data.replaceSourceId.isNull())
        {
            // A source read from a file stays, unopened, with everything the
            // file said of it (cuts, ranges, bookmarks, the clips that use
            // it), so that a save writes it back.
            ParseListEntry& entry = mActiveParseList[i];
            // Made before the failed item is discarded, so it takes the failed item's folder and
            // position.
            TimelineItem* standIn = MakeUnopenedStandIn(entry);
            DiscardFailedItem(entry.item, true);
            entry.item = standIn;
            // Marked parsed so FinishParsedEntries finishes it in order like any other parsed
            // entry.
            entry.parsed = true;
            continue;
        }
        ParseListEntry const entry = mActiveParseList.takeAt(i);
        // A replacement that fails leaves the old source where it is: it is
        // taken out only when its successor is finished.
        DiscardFailedItem(entry.item, true);
    }
    FinishParsedEntries();
    StartNextBatch();
}

void SourceParseQueue::DiscardFailedItem(TimelineItem* item, bool parseMayBeRunning)
{
    mProject.DisconnectSourceTimelineItem(item);
    if (FolderItem* parent = mProject.ParentFolderOf(item))
    {
        // Only this very item leaves; a replaced item beside it under the same
        // id stays.
        parent->RemoveProjectItem(item);
    }
    // The map entry goes only if it points to this item; another item mapped under the same id
    // stays mapped.
    if (mProject.SourceTimelines().value(item->Id()) == item)
    {
        mProject.RemoveSourceTimelineItemFromMap(item->Id());
    }
    if (parseMayBeRunning)
    {
        // Remembered so WasAbandoned reports the id, and the signal lets the parser drop its work
        // on the item.
        mAbandonedIds.insert(item->Id());
        emit mProject.SourceParseAbandoned(item);
    }
    // While a parse may still run and no item releaser exists, the item is kept, parented to the
    // project, in mAbandonedItems instead of being released.
    if (parseMayBeRunning && !mProject.HasItemReleaser())
    {
        item->setParent(&mProject);
        mAbandonedItems.append(item);
    }
    else
    {
        mProject.ReleaseItem(item);
    }
    emit mProject.ProjectUpdated();
}

void SourceParseQueue::FinishParsedEntries()
{
    bool handled = false;
    while (!mActiveParseList.isEmpty())
    {
        if (!mActiveParseList.first().parsed)
        {
            break;
        }
        // FinishParsed sits before the ||, so it runs for every parsed entry even once handled is
        // true.
        handled = FinishParsed(mActiveParseList.takeFirst()) || handled;
    }
    if (handled)
    {
        emit mProject.ProjectUpdated();
    }
    // The batch may now be empty, which ends the waits when no other batch is queued.
    CheckDrained();
}

bool SourceParseQueue::FinishParsed(ParseListEntry const& entry)
{
    TimelineItem* item = entry.item;
    ParseSourceData const& data = entry.data;

    TimelineItem* oldItem = nullptr;
    // The old item leaves the project first; its pointer is kept so it can be put back or hand its
    // state over.
    if (!data.replaceSourceId.isNull())
    {
        oldItem = mProject.SourceTimelines().value(data.replaceSourceId);
        if (oldItem)
        {
            mProject.RemoveSourceTimeline(data.replaceSourceId);
        }
    }
    mProject.InsertSourceTimelineItemInMap(item);
    Clip* clip = item->SourceClip();
    Source* source = item->SourcePtr();
    // Without a clip or source the old item returns to its place and the new one is released at
    // once, as its parse is over.
    if (!clip || !source)
    {
        Logger::GetInstance()->Error(QStringLiteral("Failed to create source object from file: %1").arg(data.path));
        if (oldItem)
        {
            PutBackReplacedItem(oldItem, item);
        }
        DiscardFailedItem(item, false);
        return false;
    }
    // A playback frame of 0 or more marks stored state to restore; a negative one means there is
    // none and any held state for the id is dropped.
    if (data.playbackFrame >= 0)
    {
        RestoreStoredState(item, data);
        mProject.HeldStates().HoldIfMediaMissing(item, data.playbackFrame, data.cutInFrame, data.cutOutFrame);
    }
    else
    {
        mProject.HeldStates().Forget(item->Id());
    }
    for (PendingBookmarks pending : TakePendingBookmarks(item->Id()))
    {
        // A clip index below 0 marks the timeline's background bookmark: only the first bookmark
        // is used and the rest are deleted.
        if (pending.clipIndex < 0)
        {
            if (!pending.bookmarks.isEmpty())
            {
                item->TimelinePtr()->SetBackgroundFrameBookmark(pending.bookmarks.takeFirst());
            }
            qDeleteAll(pending.bookmarks);
        }
        else
        {
            // Otherwise the bookmarks go to the source clip through ProjectFileReader.
            clip->SetFrameBookmarks(ProjectFileReader::TakeFrameBookmarks(pending, clip, data.path));
        }
    }
    if (data.addToRecentFiles && !source->HasErrors())
    {
        FileHelpers::AddRecentFile(data.path);
    }
    // The old item hands its users and bookmarks over only if it still has a timeline and source;
    // it is released either way only in that case.
    if (oldItem && oldItem->TimelinePtr() && oldItem->SourcePtr())
    {
        TakeOverReplacedSource(oldItem, item);
        mProject.ReleaseItem(oldItem);
    }
    return true;
}

void SourceParseQueue::RestoreStoredState(TimelineItem* item, ParseSourceData const& data)
{
    Timeline* timeline = item->TimelinePtr();
    Source* source = item->SourcePtr();
    timeline->SetPlaybackFrame(data.playbackFrame);
    timeline->SetPlaybackRangeByFrame(data.cutInFrame, data.cutOutFrame);
    source->SetCutInFrame(data.cutInFrame);
    source->SetCutOutFrame(data.cutOutFrame);
    source->SetAudioDelay(data.audioDelay);
    timeline->SetPanAndZoom(QPointF(data.panX, data.panY), data.zoom, data.panZoomEnabled);
    timeline->SetHoldAnnotationFramesEnabled(data.holdAnnotations);
    timeline->InsertRangeBookmarks(data.rangeBookmarks);
}

TimelineItem* SourceParseQueue::MakeUnopenedStandIn(ParseListEntry const& entry)
{
    ParseSourceData const& data = entry.data;
    auto* timeline = new Timeline(data.path, data.relativePath, entry.item->Id());
    auto* standIn = new TimelineItem(timeline, data.name);
    standIn->SetId(entry.item->Id());
    if (Source* source = standIn->SourcePtr())
    {
        source->SetErrorCode(2);
        source->SetParsed(true);
    }
    mProject.ConnectSourceTimelineItem(standIn);
    FolderItem* folder = mProject.ParentFolderOf(entry.item);
    int const index = folder ? folder->ProjectItemIndex(entry.item) : -1;
    if (!folder)
    {
        folder = mProject.SourceTimelineFolder();
    }
    folder->InsertProjectItem(standIn, index);
    return standIn;
}

void SourceParseQueue::TakeOverReplacedSource(TimelineItem* oldItem, TimelineItem* item)
{
    QUuid const oldSourceId = oldItem->SourcePtr()->Id();
    for (TimelineItem* user : mProject.FindTimelinesContainingSource(oldSourceId))
    {
        Timeline* timeline = user->TimelinePtr();
        // The held state is copied, since the pointer need not survive the clip swap below.
        HeldTimelineState const* heldNow = mProject.HeldStates().InEffect(user);
        std::optional<HeldTimelineState> const held =
            heldNow ? std::optional<HeldTimelineState>(*heldNow) : std::nullopt;
        // Playback time and range are read before the clips change and set again afterwards.
        long long const time = timeline->PlaybackTime();
        int const rangeStart = timeline->PlaybackRangeStartFrame();
        int const rangeEnd = timeline->PlaybackRangeEndFrameUnresolved();
        int const output = timeline->OutputId();
        // The viewer output is emptied while clips are swapped and reopened at the end.
        if (output >= 0)
        {
            emit mProject.OpenInViewerReplaceRequested(QUuid(), output);
        }
        // Each clip on the old source is replaced at the same index by a duplicate of the new
        // source clip that keeps the old clip's id and frame bookmarks.
        for (int index : timeline->ClipIndiciesWithSource(oldSourceId))
        {
            Clip* duplicate = item->SourceClip()->Duplicate(nullptr, false);
            Clip* oldClip = timeline->RemoveClipAtIndex(index, false);
            if (oldClip)
            {
                duplicate->SetId(oldClip->Id());
                QList<FrameBookmark*> bookmarks;
                oldClip->RemoveAllFrameBookmarks(bookmarks);
                if (!bookmarks.isEmpty())
                {
                    duplicate->SetFrameBookmarks(bookmarks);
                }
                // The removed clip is returned by RemoveClipAtIndex and deleted here once its
                // bookmarks have moved.
                delete oldClip;
            }
            timeline->InsertClipAtIndex(duplicate, index, false);
        }
        timeline->SetPlaybackTime(time);
        timeline->SetPlaybackRangeByFrame(rangeStart, rangeEnd);
        if (held)
        {
            // The file's values come back as far as the media now allows.
            mProject.HeldStates().Reapply(user, *held);
        }
        if (output >= 0)
        {
            emit mProject.OpenInViewerReplaceRequested(user->Id(), output);
        }
    }

    Timeline* oldTimeline = oldItem->TimelinePtr();
    Timeline* timeline = item->TimelinePtr();
    // The new source clip takes over the old one's id, background bookmark, frame bookmarks and
    // range bookmarks.
    item->SourceClip()->SetId(oldItem->SourceClip()->Id());
    timeline->SetBackgroundFrameBookmark(oldTimeline->TakeBackgroundFrameBookmark());
    QList<FrameBookmark*> bookmarks;
    oldItem->SourceClip()->RemoveAllFrameBookmarks(bookmarks);
    if (!bookmarks.isEmpty())
    {
        item->SourceClip()->SetFrameBookmarks(bookmarks);
    }
    QList<QPair<int, int>> ranges;
    for (RangeBookmark const* range : oldTimeline->RangeBookmarkList())
    {
        ranges.append({range->startFrame, range->endFrame});
    }
    timeline->InsertRangeBookmarks(ranges);
    if (oldTimeline->OutputId() >= 0)
    {
        emit mProject.OpenInViewerReplaceRequested(item->Id(), oldTimeline->OutputId());
    }
    // Timelines using the old source as an audio override are reopened so that they read the new
    // one.
    for (TimelineItem* user : mProject.FindTimelinesWithAudioOverride(oldSourceId))
    {
        if (user->TimelinePtr()->OutputId() >= 0)
        {
            emit mProject.OpenInViewerReplaceRequested(user->Id(), user->TimelinePtr()->OutputId());
        }
    }
}

void SourceParseQueue::PutBackReplacedItem(TimelineItem* oldItem, TimelineItem* failedItem)
{
    // The failed item's position is used first, then the old item's parent folder by id, then the
    // source folder.
    FolderItem* folder = mProject.ParentFolderOf(failedItem);
    int const index = folder ? folder->ProjectItemIndex(failedItem) : -1;
    if (!folder)
    {
        folder = mProject.FindFolderById(oldItem->ParentId());
    }
    if (!folder)
    {
        folder = mProject.SourceTimelineFolder();
    }
    mProject.ConnectSourceTimelineItem(oldItem);
    folder->InsertProjectItem(oldItem, index);
    mProject.InsertSourceTimelineItemInMap(oldItem);
}

ParseSourceData SourceParseQueue::ReplacementData(TimelineItem* item, QString const& path) const
{
    Timeline* timeline = item->TimelinePtr();
    Source* source = item->SourcePtr();
    ParseSourceData data;
    data.id = source->Id();
    data.parentId = item->ParentId();
    FolderItem* folder = mProject.ParentFolderOf(item);
    data.index = folder ? folder->ProjectItemIndex(item) : -1;
    data.path = path;
    // Kept only when the user's name differs from the media name: an item renamed "Shot A" keeps
    // it, one named after its file gets an empty name.
    data.name = item->Name() != source->MediaName() ? item->Name() : QString();
    // Clamped at 0 so the data always counts as stored state in FinishParsed and OnTimeout.
    data.playbackFrame = std::max(timeline->PlaybackFrame(), 0);
    // A full range is stored as 0 to -1.
    data.cutInFrame = source->IsFullRange() ? 0 : source->CutInFrame();
    data.cutOutFrame = source->IsFullRange() ? -1 : source->CutOutFrame();
    if (HeldTimelineState const* held = mProject.HeldStates().InEffect(item))
    {
        // Read without its media: what the file said is what the media gets.
        data.playbackFrame = held->playbackFrame;
        data.cutInFrame = held->rangeStartFrame;
        data.cutOutFrame = held->rangeEndFrame;
    }
    data.audioDelay = source->AudioDelay();
    data.panX = timeline->PanInterpolation().x();
    data.panY = timeline->PanInterpolation().y();
    data.zoom = timeline->ZoomFactor();
    data.panZoomEnabled = timeline->IsPanAndZoomEnabled();
    data.holdAnnotations = timeline->HoldAnnotationFramesEnabled();
    data.addToDefaultTimeline = false;
    // FinishParsed takes the item under this id out and hands its users to the new one.
    data.replaceSourceId = item->Id();
    return data;
}

void SourceParseQueue::ReTime(TimelineItem* item)
{
    Source const* source = item ? item->SourcePtr() : nullptr;
    // An item already being re-timed is skipped, so only one successor exists per id.
    if (!source || !item->TimelinePtr() || ReTiming(item->Id()))
    {
        return;
    }
    QList<QString> const built = FileHelpers::BuildImageSequencePaths(source->FilePaths());
    if (built.isEmpty())
    {
        return;
    }
    // Made as AddSourceTimeline makes one, but out of the project's tree, so
    // that nothing shows, saves or decodes it before it is swapped in.
    auto* timeline = new Timeline(built.first(), QString(), source->Id());
    auto* successor = new TimelineItem(timeline, QString());
    successor->SetId(item->Id());
    // Parented to the project so that it is owned while outside the tree.
    successor->setParent(&mProject);
    // OnReTimeParsed tells entries apart by the sender.
    connect(successor, &TimelineItem::SourceParsed, this, &SourceParseQueue::OnReTimeParsed);
    mReTimes.append(ReTimeEntry {item, successor, false});
    emit mProject.ParseSourceRequested(successor);
}

bool SourceParseQueue::ReTiming(QUuid const& id) const
{
    // Matches the successor id, which equals the re-timed item's id (set in ReTime).
    return std::any_of(mReTimes.cbegin(), mReTimes.cend(),
                       [&id](ReTimeEntry const& entry) { return entry.successor->Id() == id; });
}

void SourceParseQueue::OnReTimeParsed()
{
    auto entry = std::find_if(mReTimes.begin(), mReTimes.end(),
                              [this](ReTimeEntry const& e) { return e.successor == sender(); });
    if (entry == mReTimes.end())
    {
        return;
    }
    entry->parsed = true;
    // A batch's wait holds the project's items: the swap waits for its end.
    if (!mInProgress)
    {
        FinishReTimes();
    }
}

void SourceParseQueue::FinishReTimes()
{
    // The index moves on only past unparsed entries; finished ones are taken out in place.
    for (qsizetype i = 0; i < mReTimes.size();)
    {
        if (!mReTimes.at(i).parsed)
        {
            ++i;
            continue;
        }
        ReTimeEntry const entry = mReTimes.takeAt(i);
        // Disconnected so the successor no longer reports to this queue.
        disconnect(entry.successor, nullptr, this, nullptr);
        if (!SwapInReTimed(entry.item, entry.successor))
        {
            // A successor that was not swapped in is released and the old item stays as it is.
            mProject.ReleaseItem(entry.successor);
        }
    }
}

bool SourceParseQueue::SwapInReTimed(TimelineItem* oldItem, TimelineItem* successor)
{
    QUuid const id = successor->Id();
    if (!oldItem || mProject.SourceTimelines().value(id) != oldItem || !oldItem->SourcePtr() ||
        !oldItem->TimelinePtr())
    {
        // Taken out or replaced meanwhile: what is in the project now stands.
        return false;
    }
    Source const* source = successor->SourcePtr();
    if (!successor->SourceClip() || !source || source->HasErrors())
    {
        Logger::GetInstance()->Error(
            QStringLiteral("Failed to re-time source, it keeps its timing: %1").arg(oldItem->SourcePtr()->MediaPath()));
        return false;
    }
    // The play stops on the picture shown, whose frame the successor takes.
    emit mProject.SourceTimingSwapStarting();
    // The old item's state, read through ReplacementData, is restored onto the successor by
    // FinishParsed, since its playback frame is never negative.
    ParseSourceData const data = ReplacementData(oldItem, source->FilePath(0));
    successor->SetName(data.name);
    FolderItem* folder = mProject.ParentFolderOf(oldItem);
    if (!folder)
    {
        folder = mProject.SourceTimelineFolder();
    }
    mProject.ConnectSourceTimelineItem(successor);
    // Inserted at the old item's position; FinishParsed then takes the old item out by its id.
    folder->InsertProjectItem(successor, data.index);
    // Should the successor fail after all, FinishParsed puts the item back.
    bool const finished = FinishParsed(ParseListEntry {successor, data, true});
    emit mProject.ProjectUpdated();
    // Null when FinishParsed put the old item back.
    emit mProject.SourceTimingSwapped(finished ? successor : nullptr);
    return true;
}

void SourceParseQueue::Replace(TimelineItem* item, QList<QString> const& paths)
{
    if (!item)
    {
        return;
    }
    // A Replace arriving during another one's blocking add is queued by id and run when that add
    // returns.
    if (mReplacing)
    {
        mPendingReplacements.append({item->Id(), paths});
        return;
    }
    QList<QString> const built = FileHelpers::BuildImageSequencePaths(paths);
    Timeline* timeline = item->TimelinePtr();
    Source* source = item->SourcePtr();
    if (built.isEmpty() || !timeline || !source)
    {
        return;
    }
    emit mProject.PausePlaybackRequested();
    ParseSourceData const data = ReplacementData(item, built.first());

    // No decoder may read the old source while it is replaced: every output
    // that shows it (directly, in an edit timeline or as an audio override)
    // is emptied first and reopened afterwards.
    QList<QPair<QUuid, int>> outputs;
    // Each (timeline id, output) pair is stored once, even if the timeline is found by several
    // searches.
    auto collect = [&outputs](TimelineItem* user) {
        int const output = user->TimelinePtr() ? user->TimelinePtr()->OutputId() : -1;
        if (output >= 0 && !outputs.contains(qMakePair(user->Id(), output)))
        {
            outputs.append({user->Id(), output});
        }
    };
    collect(item);
    for (TimelineItem* user : mProject.FindTimelinesContainingSource(source->Id()))
    {
        collect(user);
    }
    for (TimelineItem* user : mProject.FindTimelinesWithAudioOverride(source->Id()))
    {
        collect(user);
    }
    for (auto const& output : std::as_const(outputs))
    {
        // A null id empties the output.
        emit mProject.OpenInViewerReplaceRequested(QUuid(), output.second);
    }

    // The old source stays whole until its successor is finished, so that a
    // replacement that fails can put it back as it was.
    QPointer<SourceParseQueue> self(this);
    // Set across AddSourceTimelines, which returns only once the batch is parsed.
    mReplacing = true;
    QList<ParseSourceData> list {data};
    mProject.AddSourceTimelines(list);
    // The queue may have been destroyed during that wait; then nothing more is done.
    if (!self)
    {
        return;
    }
    mReplacing = false;

    for (auto const& output : std::as_const(outputs))
    {
        // Reopened only for timelines that still exist after the replacement.
        if (mProject.FindTimelineById(output.first, true))
        {
            emit mProject.OpenInViewerReplaceRequested(output.first, output.second);
        }
    }
    while (!mPendingReplacements.isEmpty())
    {
        auto const pending = mPendingReplacements.takeFirst();
        // Looked up again by id, since the item may have been replaced or removed meanwhile.
        if (TimelineItem* next = mProject.SourceTimelines().value(pending.first))
        {
            Replace(next, pending.second);
        }
    }
}
