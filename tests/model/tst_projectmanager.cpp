// TESSARIN_TEST: own-home
#include "support/LoggedMessages.h"
#include "support/TaskHold.h"
#include "support/TestMedia.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/export/ExportProperties.h"
#include "model/Clip.h"
#include "model/DeleteFolderCmd.h"
#include "model/FolderItem.h"
#include "model/FrameBookmark.h"
#include "model/Project.h"
#include "model/ProjectManager.h"
#include "model/RangeBookmark.h"
#include "model/Source.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"

#include "app/Logger.h"

#include <QtTest>


#include <functional>
#include <memory>

namespace
{
// Builds the full path of a named test media file through TestMedia::Path. Every media name used
// in this test is a plain ASCII literal, so the Latin-1 conversion is enough.
QString Media(char const* name)
{
    return TestMedia::Path(QString::fromLatin1(name));
}

// Flattens a bookmark's strokes into one comparable string: each stroke becomes
// "type:color:points", with points written as "x,y" and separated by spaces, and strokes joined by
// '|'. For example, Stroke(0, 1.0) gives "0:#c81e28:1,1.5 3.25,3". Only type, color and points go
// into the text, not the painter path. A bookmark without strokes gives an empty string.
QString Strokes(FrameBookmark const* bookmark)
{
    QStringList parts;
    for (StrokeData const& stroke : bookmark->strokes)
    {
        QStringList points;
        for (QPointF const& point : stroke.points)
        {
            // The chained arg calls fill %1 with x and then %2 with y.
            points.append(QStringLiteral("%1,%2").arg(point.x()).arg(point.y()));
        }
        // arg(type) replaces %1 first. The two-string arg then fills the lowest remaining markers,
        // %2 and %3, with the color name and the joined points.
        parts.append(QStringLiteral("%1:%2:%3").arg(stroke.type).arg(stroke.color.name(), points.join(' ')));
    }
    return parts.join('|');
}

// Renders one timeline as lines of text: its playback range and audio override id, then one line
// per clip in index order with that clip's frame bookmarks below it, then the range bookmarks, and
// last the background bookmark's strokes.
QString TimelineText(Timeline const* timeline)
{
    QStringList lines;
    // A null override id prints as the null UUID string, so "no override" still shows up in the
    // text and can be compared.
    lines.append(QStringLiteral("range %1-%2 override %3")
                     .arg(timeline->PlaybackRangeStartFrame())
                     .arg(timeline->PlaybackRangeEndFrame())
                     .arg(timeline->AudioOverrideTimelineId().toString()));
    for (int i = 0; i < timeline->ClipCount(); ++i)
    {
        Clip const* clip = timeline->ClipAtIndex(i);
        // A clip without a source still gets a line: an empty source id and zero cut and delay
        // values, so a missing source shows up in the comparison.
        Source const* source = clip->SourcePtr();
        // The two-string arg fills %1 and %2 with the clip and source ids. Each later single arg
        // then takes the next marker in order, %3 through %7.
        lines.append(QStringLiteral("clip %1 source %2 frames %3-%4 cut %5-%6 delay %7")
                         .arg(clip->Id().toString(), source ? source->Id().toString() : QString())
                         .arg(clip->StartFrame())
                         .arg(clip->EndFrame())
                         .arg(source ? source->CutInFrame() : 0)
                         .arg(source ? source->CutOutFrame() : 0)
                         .arg(source ? source->AudioDelay() : 0));
        // Both frame numbers stored on a bookmark are printed, so an undo that restores one but
        // not the other still changes the text.
        for (FrameBookmark const* bookmark : clip->FrameBookmarkList())
        {
            lines.append(QStringLiteral("  bookmark %1/%2 %3")
                             .arg(bookmark->frame)
                             .arg(bookmark->timelineFrame)
                             .arg(Strokes(bookmark)));
        }
    }
    for (RangeBookmark const* range : timeline->RangeBookmarkList())
    {
        lines.append(QStringLiteral("range bookmark %1-%2").arg(range->startFrame).arg(range->endFrame));
    }
    // Strokes dereferences its argument, so every timeline rendered here must have a non-null
    // background bookmark.
    lines.append(QStringLiteral("background %1").arg(Strokes(timeline->BackgroundFrameBookmark())));
    return lines.join('\n');
}

// Appends one item, and recursively everything below it, to lines. Each level is indented by two
// more spaces, so the tree shape is part of the text. Folders recurse into their children. Any
// other item is read as a timeline item and its timeline text is nested beneath it.
void ItemText(ProjectItem const* item, int depth, QStringList& lines)
{
    // depth 2 gives four spaces of indent, for example.
    QString const indent(depth * 2, QLatin1Char(' '));
    // The item type is printed as its integer value, followed by the id, the name and the parent
    // id, so re-parenting or renaming changes the line.
    lines.append(QStringLiteral("%1%2 %3 %4 parent %5")
                     .arg(indent)
                     .arg(int(item->ItemType()))
                     .arg(item->Id().toString(), item->Name(), item->ParentId().toString()));
    if (item->ItemType() == ProjectItemType::Folder)
    {
        for (ProjectItem const* child : static_cast<FolderItem const*>(item)->ChildItems())
        {
            ItemText(child, depth + 1, lines);
        }
        // Returning here keeps folders out of the timeline branch below.
        return;
    }
    // The static_cast treats every item that is not a folder as a TimelineItem.
    auto const* timeline = static_cast<TimelineItem const*>(item);
    // The timeline's multi-line text is split and each line is indented two spaces deeper than the
    // item line above it.
    for (QString const& line : TimelineText(timeline->TimelinePtr()).split('\n'))
    {
        lines.append(indent + QStringLiteral("  ") + line);
    }
}

// The whole project as text: tree order, ids, names, clips with their times
// and sources, ranges, bookmarks and strokes, and the two timeline maps.
QString Fingerprint(Project const* project)
{
    // Walks only the top-level folders in their stored order. Items are reached through folder
    // recursion, so an item left outside every folder would not appear.
    QStringList lines;
    for (FolderItem const* folder : project->TopLevelFolders())
    {
        ItemText(folder, 0, lines);
    }
    QStringList ids;
    // The ids of the project's timeline map are listed in the order keys() returns. An item that
    // is missing from, or left in, the map therefore shows up even when the tree looks right.
    for (QUuid const& id : project->Timelines().keys())
    {
        ids.append(id.toString());
    }
    lines.append(QStringLiteral("timelines ") + ids.join(' '));
    // The list is cleared so the sources line holds only source timeline ids.
    ids.clear();
    // SourceTimelines is a QMap keyed by QUuid, so its keys come out sorted and the line does not
    // depend on insertion order.
    for (QUuid const& id : project->SourceTimelines().keys())
    {
        ids.append(id.toString());
    }
    lines.append(QStringLiteral("sources ") + ids.join(' '));
    lines.append(QStringLiteral("default ") + project->DefaultTimelineId().toString());
    return lines.join('\n');
}

// Builds a stroke with a fixed color and two points taken from x: (x, 1.5) and (x + 2.25, 3.0).
// For example, Stroke(7, 4.0) holds (4, 1.5) and (6.25, 3). Callers pass different types and x
// values, so every stroke in the project prints differently. The path runs straight from the first
// point to the last.
StrokeData Stroke(int type, qreal x)
{
    StrokeData stroke;
    stroke.type = type;
    stroke.color = QColor(200, 30, 40);
    stroke.points = {QPointF(x, 1.5), QPointF(x + 2.25, 3.0)};
    stroke.path.moveTo(stroke.points.first());
    stroke.path.lineTo(stroke.points.last());
    return stroke;
}
} // namespace

// QtTest runs init before and cleanup after every private slot below, so each test starts from a
// fresh manager with a new, empty project.
class TestProjectManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void EveryCommandRedoesExactly();
    void DeletingASourceUsedTwiceIsOneStep();
    void BookmarkStepsThatDidNothingUndoAsNothing();
    void DuplicateKeepsItsIdsAcrossRedo();
    void DeletingAFolderEmptiesTheMaps();
    void ImportMakesANewProjectShownInSlotZero();
    void UnsupportedPathsChangeNothing();
    void ProjectReplacementWaitsForTheParse();
    void UndoCleanFollowsEditsAndStrokes();
    void ViewerCommands();
    void UndoLimitWithProjectUndoOff();
    void ResizeToFitNeedsAParsedVideoStream();
    void TakenOutItemsOutliveTheirTasks();
    void AbandonedParseHoldsNothingUp();
    void UndoneDeleteReadsTheFileAgain();
    // The _data slot supplies the rows for the test that follows it; QtTest runs that test once
    // per row.
    void RestartBetweenTheSpotsReTimesTheSourceInPlace_data();
    void RestartBetweenTheSpotsReTimesTheSourceInPlace();
    void ReTimingLeavesPlayInputAndSavesAlone();
    void ReTimingGivesWayToADeletion();
    void ClientExportCommandFillsTheRequest();
    void ClientExportCommandDefaults();
    void ClientExportCommandRefusesBadValues_data();
    void ClientExportCommandRefusesBadValues();

private:
    // Three parsed sources (two movies and a sound) and an edit timeline that
    // uses them, with bookmarks and strokes.
    void BuildProject();
    // Imports a copy of the test media file into dir, shown in slot 0; its
    // source timeline's id, null when that failed.
    QUuid ImportCopyInSlotZero(QTemporaryDir const& dir, QString const& name);
    // Runs the operation, then undo, redo, undo, redo, comparing the whole
    // project after each step with the state before or after the first run.
    void CheckRedoUndoRedo(QString const& what, std::function<void()> const& operation, int expectedSteps = 1);
    // Null when mEdit names no timeline, for example after the edit timeline has been deleted.
    Timeline* EditTimeline() const;

    // Owned by the fixture and rebuilt in init. A test may shut it down and reset it itself, which
    // is why cleanup checks it for null.
    std::unique_ptr<ProjectManager> mManager;
    // Ids of the source timelines in the SOURCES folder's child order. BuildProject fills it, and
    // tests index it as 0 for the first movie, 1 for the sound and 2 for the second movie.
    QList<QUuid> mSources;
    // Id of the edit timeline made by BuildProject or by a test; EditTimeline looks it up on every
    // call.
    QUuid mEdit;
};

void TestProjectManager::init()
{
    // Settings are process-wide statics that some tests change. They are set back here so a test
    // that turns them off or on does not leak into the next one.
    Settings::projectUndoEnabled = true;
    Settings::resizeToFit = false;
    mManager = std::make_unique<ProjectManager>();
    // Every test begins with a new project made without the option given as false.
    mManager->NewProject(false);
}

void TestProjectManager::cleanup()
{
    // A test may already have shut the manager down and reset it, so only a live manager is shut
    // down here, before it is destroyed.
    if (mManager)
    {
        mManager->Shutdown();
        mManager.reset();
    }
}

Timeline* TestProjectManager::EditTimeline() const
{
    TimelineItem* item = mManager->FindTimelineById(mEdit);
    return item ? item->TimelinePtr() : nullptr;
}

void TestProjectManager::BuildProject()
{
    QList<ParseSourceData> records;
    // The request order is expected to be the folder order: later checks take mSources.at(1) to be
    // tone.wav and mSources.at(0) to be h264_cfr25.mp4.
    for (char const* name : {"h264_cfr25.mp4", "tone.wav", "numbered_av.mp4"})
    {
        ParseSourceData data;
        data.path = Media(name);
        records.append(data);
    }
    // The command returns with the sources already parsed, as the loop below checks for every
    // source timeline.
    mManager->DoAddSourceTimelinesCmd(records);
    mSources.clear();
    for (TimelineItem* item : mManager->ProjectPtr()->SourceTimelines())
    {
        QVERIFY(item->SourcePtr()->IsParsed());
    }
    // Ids are taken from the folder's child order, not from the map, because the map is sorted by
    // the random UUIDs.
    QList<ProjectItem*> const children = mManager->ProjectPtr()->SourceTimelineFolder()->ChildItems();
    QCOMPARE(children.size(), 3);
    for (ProjectItem* child : children)
    {
        mSources.append(child->Id());
    }
    mEdit = mManager->DoAddTimelineCmd(QStringLiteral("Edit"), QUuid());
    // The first movie is placed twice, at indices 0 and 2. Deleting that source must therefore
    // remove two clips of this timeline in one step.
    mManager->DoInsertClipsCmd(EditTimeline(), {mSources.at(0), mSources.at(2), mSources.at(0)}, -1);
    QCOMPARE(EditTimeline()->ClipCount(), 3);
    // The source movie gets a bookmark at frame 12 with two strokes and a background stroke. The
    // strokes are assigned directly rather than through a command, so they are part of the state
    // but not of the undo history.
    Timeline* movie = mManager->FindTimelineById(mSources.at(0))->TimelinePtr();
    mManager->DoInsertFrameBookmarkCmd(movie, 12);
    movie->FrameBookmarkAt(12)->strokes = {Stroke(0, 1.0), Stroke(7, 4.0)};
    movie->BackgroundFrameBookmark()->strokes = {Stroke(2, 9.0)};
    // The edit timeline gets a bookmark at 110 with one stroke of type 4 and a range bookmark from
    // 3 to 9, so every field the fingerprint prints has a non-empty value.
    mManager->DoInsertFrameBookmarkCmd(EditTimeline(), 110);
    EditTimeline()->FrameBookmarkAt(110)->strokes = {Stroke(4, 0.5)};
    mManager->DoToggleRangeBookmarkCmd(EditTimeline(), 3, 9);
    // Clearing the stack means each test's undo steps start at index 0 and can never undo into the
    // setup.
    mManager->UndoStackPtr()->clear();
}

void TestProjectManager::CheckRedoUndoRedo(QString const& what, std::function<void()> const& operation,
                                           int expectedSteps)
{
    QUndoStack* stack = mManager->UndoStackPtr();
    // The stack index before the operation, so the number of pushed steps can be checked.
    int const index = stack->index();
    QString const before = Fingerprint(mManager->ProjectPtr());
    operation();
    QString const after = Fingerprint(mManager->ProjectPtr());
    // Without this check an operation that did nothing would pass every comparison below.
    QVERIFY2(before != after, qPrintable(what + QStringLiteral(": changed nothing")));
    // The operation must push exactly expectedSteps commands; a macro counts as one.
    QVERIFY2(stack->index() == index + expectedSteps, qPrintable(what + QStringLiteral(": undo steps")));
    // Two rounds catch a command whose second redo differs from its first, for example one that
    // makes new ids or objects each time it runs.
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < expectedSteps; ++i)
        {
            // Undoing expectedSteps times must return the project to the text taken before the
            // operation.
            stack->undo();
        }
        QString const undone = Fingerprint(mManager->ProjectPtr());
        if (undone != before)
        {
            // Both texts are logged before the check fails, so the differing line can be found in
            // the test output.
            qWarning().noquote() << "expected\n" << before << "\nfound\n" << undone;
        }
        QVERIFY2(undone == before, qPrintable(what + QStringLiteral(": undo round %1").arg(round)));
        for (int i = 0; i < expectedSteps; ++i)
        {
            // Redoing the same number of steps must reproduce the exact text seen after the first
            // run, ids included.
            stack->redo();
        }
        QString const redone = Fingerprint(mManager->ProjectPtr());
        if (redone != after)
        {
            qWarning().noquote() << "expected\n" << after << "\nfound\n" << redone;
        }
        QVERIFY2(redone == after, qPrintable(what + QStringLiteral(": redo round %1").arg(round)));
    }
}

void TestProjectManager::EveryCommandRedoesExactly()
{
    // The steps run in order on one project: each works on the state the previous step left
    // redone, and later steps use the folder made first.
    BuildProject();
    Project* project = mManager->ProjectPtr();
    Timeline* edit = EditTimeline();
    QVERIFY(edit);

    QUuid folder;
    // folder is captured by reference and set on the first run only; the check below relies on
    // redo making the folder again with that same id.
    CheckRedoUndoRedo("add folder with items", [&] {
        folder = mManager->DoAddFolderCmd(QStringLiteral("Shots"), mManager->ProjectFolderId(), {mEdit, mSources.at(1)});
    });
    QCOMPARE(project->FindItemById(mEdit)->ParentId(), folder);
    // Moves the first source to index 2 inside the SOURCES folder it is already in.
    CheckRedoUndoRedo("move within its own folder", [&] {
        mManager->DoMoveProjectItemsCmd({mSources.at(0)}, mManager->SourceTimelineFolderId(), 2);
    });
    CheckRedoUndoRedo("move to another folder", [&] {
        mManager->DoMoveProjectItemsCmd({mSources.at(2), mSources.at(0)}, folder, 0);
    });
    CheckRedoUndoRedo("rename folder", [&] { mManager->DoRenameProjectItemCmd(folder, QStringLiteral("Plates")); });
    // This rename is outside the check so that the next step has a custom name to clear. An empty
    // name is then expected to restore the media file name.
    mManager->DoRenameProjectItemCmd(mSources.at(1), QStringLiteral("music"));
    CheckRedoUndoRedo("rename source back to its media name",
                      [&] { mManager->DoRenameProjectItemCmd(mSources.at(1), QString()); });
    QCOMPARE(project->ProjectItemName(mSources.at(1)), QStringLiteral("tone.wav"));
    // An empty name and the new folder as the parent.
    CheckRedoUndoRedo("add timeline", [&] { mManager->DoAddTimelineCmd(QString(), folder); });
    // Inserts two clips at index 1, between existing clips, rather than appending them.
    CheckRedoUndoRedo("insert clips at an index", [&] {
        mManager->DoInsertClipsCmd(edit, {mSources.at(2), mSources.at(1)}, 1);
    });
    CheckRedoUndoRedo("insert one clip", [&] {
        // Inserts the source timeline's own clip object rather than naming the source by id.
        mManager->DoInsertClipCmd(edit, project->FindSourceTimelineById(mSources.at(0))->SourceClip(), -1);
    });
    CheckRedoUndoRedo("clip order", [&] {
        // The reversed list holds the same ids in the opposite order, so the project text is sure
        // to change.
        QList<QUuid> order = edit->OrderedClipIds();
        std::reverse(order.begin(), order.end());
        mManager->DoSetClipOrderCmd(edit, order);
    });
    CheckRedoUndoRedo("playback range", [&] { mManager->DoSetPlaybackRangeCmd(edit, 5, 40, -1, -1); });
    CheckRedoUndoRedo("audio override", [&] { mManager->DoSetAudioOverrideCmd(edit, mSources.at(1)); });
    CheckRedoUndoRedo("frame bookmark", [&] { mManager->DoInsertFrameBookmarkCmd(edit, 30); });
    // Removes whichever bookmark the list holds first, naming it by its timeline frame. The label
    // expects a bookmark with strokes, whose strokes must come back on undo.
    CheckRedoUndoRedo("remove frame bookmark with strokes",
                      [&] { mManager->DoRemoveFrameBookmarkCmd(edit, edit->FrameBookmarkList().first()->timelineFrame); });
    CheckRedoUndoRedo("range bookmark", [&] { mManager->DoToggleRangeBookmarkCmd(edit, 20, 25); });
    CheckRedoUndoRedo("remove all bookmarks",
                      [&] { mManager->RemoveBookmarks(edit, true, true, false, QStringLiteral("RemoveBookmarks")); });
    // The asserts inside the lambda run on the first call only; undo and redo never call the
    // operation again.
    CheckRedoUndoRedo("delete clips with a repeated index", [&] {
        // The list is expected to be sorted descending in place, with the duplicate kept: {1, 3,
        // 1} becomes {3, 1, 1}. Only two clips go, though. With clips a, b, c, d, removing 3 and
        // then 1 leaves a, c, so c, which was at index 2, ends up at index 1.
        QList<int> indices {1, 3, 1};
        int const count = edit->ClipCount();
        QUuid const kept = edit->ClipAtIndex(2)->Id();
        mManager->DoDeleteClipsCmd(edit, indices);
        QCOMPARE(indices, QList<int>({3, 1, 1}));
        QCOMPARE(edit->ClipCount(), count - 2);
        QCOMPARE(edit->ClipAtIndex(1)->Id(), kept);
    });
    // Duplicates the second movie, which has no bookmarks.
    CheckRedoUndoRedo("duplicate source", [&] { mManager->DoDuplicateSourceCmd(mSources.at(2)); });
    // An add that also places the new source into the edit timeline at clip index 0 must still
    // undo as one step.
    CheckRedoUndoRedo("add sources", [&] {
        ParseSourceData data;
        data.path = Media("h264_cfr25.mp4");
        data.targetTimelineId = mEdit;
        data.targetClipIndex = 0;
        mManager->DoAddSourceTimelinesCmd({data});
    });
    CheckRedoUndoRedo("delete edit timeline", [&] { mManager->DoDeleteTimelineCmd(mEdit); });
    CheckRedoUndoRedo("delete source in use",
                      [&] { mManager->DoDeleteSourceTimelineCmd(mSources.at(0)); });
    // The three lists are folders, timelines and sources, deleted together as one step.
    CheckRedoUndoRedo("delete a selection", [&] {
        mManager->DoDeleteProjectObjectsCmd({folder}, {mEdit}, {mSources.at(1)});
    });
}

void TestProjectManager::DeletingASourceUsedTwiceIsOneStep()
{
    // The first movie ends up used three times: twice in Edit and once in Other, which also takes
    // it as its audio override.
    BuildProject();
    Project* project = mManager->ProjectPtr();
    QUuid const other = mManager->DoAddTimelineCmd(QStringLiteral("Other"), QUuid());
    Timeline* second = mManager->FindTimelineById(other)->TimelinePtr();
    mManager->DoInsertClipsCmd(second, {mSources.at(0)}, -1);
    mManager->DoSetAudioOverrideCmd(second, mSources.at(0));
    QString const before = Fingerprint(project);
    int const index = mManager->UndoStackPtr()->index();

    mManager->DoDeleteSourceTimelineCmd(mSources.at(0));
    // Removing three clips, clearing the override and deleting the source together form one undo
    // step.
    QCOMPARE(mManager->UndoStackPtr()->index(), index + 1);
    // Edit held three clips, two of them from this source, so one is left.
    QCOMPARE(EditTimeline()->ClipCount(), 1);
    QCOMPARE(second->ClipCount(), 0);
    QVERIFY(second->AudioOverrideTimelineId().isNull());
    QVERIFY(!project->FindSourceTimelineById(mSources.at(0)));

    mManager->UndoStackPtr()->undo();
    // After the undo, the text must match exactly, override and clip ids included.
    QCOMPARE(Fingerprint(project), before);
    // Each restored clip must point at the very Source object of the restored source timeline, not
    // at a copy.
    Source* source = project->FindSourceTimelineById(mSources.at(0))->SourcePtr();
    QCOMPARE(EditTimeline()->ClipAtIndex(0)->SourcePtr(), source);
    QCOMPARE(EditTimeline()->ClipAtIndex(2)->SourcePtr(), source);
    QCOMPARE(second->ClipAtIndex(0)->SourcePtr(), source);
}

void TestProjectManager::BookmarkStepsThatDidNothingUndoAsNothing()
{
    BuildProject();
    Timeline* movie = mManager->FindTimelineById(mSources.at(0))->TimelinePtr();
    // A pointer is kept so that identity, not just equal content, can be checked after undo and
    // redo.
    FrameBookmark* existing = movie->FrameBookmarkAt(12);
    QVERIFY(existing);
    QString const before = Fingerprint(mManager->ProjectPtr());

    // Inserting where a bookmark is already, then undoing, keeps it and its strokes.
    mManager->DoInsertFrameBookmarkCmd(movie, 12);
    // Undoing an insert that found a bookmark already there must not remove that bookmark.
    mManager->UndoStackPtr()->undo();
    QCOMPARE(movie->FrameBookmarkAt(12), existing);
    QCOMPARE(existing->strokes.size(), 2);
    mManager->UndoStackPtr()->redo();
    QCOMPARE(movie->FrameBookmarkAt(12), existing);

    // Removing where there is none does nothing either way.
    mManager->DoRemoveFrameBookmarkCmd(movie, 40);
    mManager->UndoStackPtr()->undo();
    QVERIFY(!movie->FrameBookmarkAt(40));
    // After both no-op pairs the project text must equal the text taken before.
    QCOMPARE(Fingerprint(mManager->ProjectPtr()), before);

    // A removed bookmark comes back as the same object, strokes kept and its
    // annotation history empty.
    existing->undoStack.push(new QUndoCommand(QStringLiteral("stroke")));
    mManager->DoRemoveFrameBookmarkCmd(movie, 12);
    QVERIFY(!movie->FrameBookmarkAt(12));
    mManager->UndoStackPtr()->undo();
    QCOMPARE(movie->FrameBookmarkAt(12), existing);
    QCOMPARE(existing->strokes.size(), 2);
    QCOMPARE(existing->undoStack.count(), 0);
}

void TestProjectManager::DuplicateKeepsItsIdsAcrossRedo()
{
    BuildProject();
    Project* project = mManager->ProjectPtr();
    QUndoStack* stack = mManager->UndoStackPtr();
    // The first movie is duplicated. It carries the bookmark at 12 and the strokes set up by
    // BuildProject.
    mManager->DoDuplicateSourceCmd(mSources.at(0));
    FolderItem* sources = project->SourceTimelineFolder();
    // Three sources plus the copy.
    QCOMPARE(sources->ChildCount(), 4);
    // The copy is expected right after its original, at index 1 of the folder.
    QUuid const duplicate = sources->ChildItems().at(1)->Id();
    TimelineItem* copy = project->FindSourceTimelineById(duplicate);
    QVERIFY(copy);
    QCOMPARE(copy->SourcePtr()->MediaPath(), Media("h264_cfr25.mp4"));
    // The copy has one bookmark with two strokes and one background stroke, just like the
    // original, so annotations are copied too.
    QCOMPARE(copy->TimelinePtr()->FrameBookmarkList().size(), 1);
    QCOMPARE(copy->TimelinePtr()->FrameBookmarkList().first()->strokes.size(), 2);
    QCOMPARE(copy->TimelinePtr()->BackgroundFrameBookmark()->strokes.size(), 1);

    // A later command names the duplicate; undoing both and redoing both must
    // find it again.
    mManager->DoRenameProjectItemCmd(duplicate, QStringLiteral("alt take"));
    QString const after = Fingerprint(project);
    // The first undo reverts the rename, the second the duplicate.
    stack->undo();
    stack->undo();
    QVERIFY(!project->FindSourceTimelineById(duplicate));
    stack->redo();
    stack->redo();
    // The rename can only find its target again if the redone duplicate reuses the id from the
    // first run.
    QCOMPARE(project->ProjectItemName(duplicate), QStringLiteral("alt take"));
    QCOMPARE(Fingerprint(project), after);
}

void TestProjectManager::DeletingAFolderEmptiesTheMaps()
{
    BuildProject();
    Project* project = mManager->ProjectPtr();
    // F is created with a null parent and holds the edit timeline. G is nested inside F and holds
    // the second movie, so deleting F must also reach one level further down.
    QUuid const folder = mManager->DoAddFolderCmd(QStringLiteral("F"), QUuid(), {mEdit});
    QUuid const inner = mManager->DoAddFolderCmd(QStringLiteral("G"), folder, {mSources.at(2)});
    Q_UNUSED(inner);
    // The deletion must take the nested folder and both timelines, and undo must restore them all,
    // map entries included.
    CheckRedoUndoRedo("delete folder", [&] { mManager->DoDeleteFolderCmd(folder); });
    // The second argument is passed as true here, and even then the deleted edit timeline must not
    // be found.
    QVERIFY(!project->FindTimelineById(mEdit, true));
    QVERIFY(!project->FindSourceTimelineById(mSources.at(2)));
    QVERIFY(!project->FindItemById(folder));

    // The SOURCES folder alone: every source goes, the folder stays.
    mManager->DoDeleteProjectObjectsCmd({mManager->SourceTimelineFolderId()}, {}, {});
    QVERIFY(project->SourceTimelines().isEmpty());
    QVERIFY(project->SourceTimelineFolder());
}

void TestProjectManager::ImportMakesANewProjectShownInSlotZero()
{
    BuildProject();
    // The old project is being decoded and played while it is replaced.
    mManager->DoOpenTimelineInViewerCmd(mEdit, 0);
    // Playback is started and awaited so that the replacement happens while decoding is running.
    mManager->AvManagerPtr()->Play(true, false);
    QTRY_VERIFY(mManager->AvManagerPtr()->PlaybackTime() > 0);
    Project const* old = mManager->ProjectPtr();
    QSignalSpy blocked(mManager.get(), &ProjectManager::BlockUserInputChanged);
    // Of these three paths only the movie is expected to remain as a source in the new project.
    mManager->ImportFilesByPath({Media("tone.wav"), Media("h264_cfr25.mp4"), Media("fake.txt")}, QUuid(), -1, 0, 1,
                                false, QUuid(), -1, -1, true);
    Project* project = mManager->ProjectPtr();
    // The import replaces the project object itself instead of adding to the old one.
    QVERIFY(project != old);
    QCOMPARE(project->SourceTimelines().size(), 1);
    TimelineItem* item = project->SourceTimelines().first();
    QCOMPARE(item->SourcePtr()->MediaPath(), Media("h264_cfr25.mp4"));
    // The kept source is shown on output 0 and becomes the engine's primary timeline.
    QCOMPARE(item->TimelinePtr()->OutputId(), 0);
    QCOMPARE(mManager->AvManagerPtr()->PrimaryTimeline(), item->TimelinePtr());
    QCOMPARE(mManager->PrimaryTimelineItem(), item);
    int width = 0;
    int height = 0;
    QVERIFY(mManager->PrimaryTimelineWidthHeight(width, height));
    // h264_cfr25.mp4 is expected to have 320 by 240 video.
    QCOMPARE(QSize(width, height), QSize(320, 240));
    // User input is expected to be blocked and released once each, which gives two signals.
    QCOMPARE(blocked.count(), 2);
    // A freshly imported project starts with no unsaved changes.
    QVERIFY(mManager->IsUndoClean());

    // With a target clip index the last in sorted order is kept; "@" skips the test.
    mManager->ImportFilesByPath({Media("h264_cfr25.mp4"), Media("tone.wav") + QLatin1Char('@')}, QUuid(), -1, -1, 1,
                                false, QUuid(), -1, 0, true);
    // The stored path is tone.wav without the '@', so the suffix is stripped before the path is
    // kept.
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().first()->SourcePtr()->MediaPath(), Media("tone.wav"));
}

void TestProjectManager::UnsupportedPathsChangeNothing()
{
    BuildProject();
    Project const* project = mManager->ProjectPtr();
    // The stack count before the call, so any pushed command would show.
    int const count = mManager->UndoStackPtr()->count();
    // Neither path is expected to be imported: the project object and the undo stack must both
    // stay as they were.
    mManager->ImportFilesByPath({QStringLiteral("/tmp/notes.txt"), QStringLiteral("/tmp/project.zeph")}, QUuid(), -1,
                                0, 1, true, QUuid(), -1, -1, true);
    QCOMPARE(mManager->ProjectPtr(), project);
    QCOMPARE(mManager->UndoStackPtr()->count(), count);
}

void TestProjectManager::ProjectReplacementWaitsForTheParse()
{
    // The project that exists before the add.
    Project const* first = mManager->ProjectPtr();
    Project const* during = nullptr;
    bool waited = false;
    // The handler acts only on the first blocking signal. The waited flag stops the NewProject
    // call inside it from starting again when that call blocks input in turn.
    connect(mManager.get(), &ProjectManager::BlockUserInputChanged, this, [&](bool blocked) {
        if (blocked && !waited)
        {
            waited = true;
            // As a message from another instance would, inside the wait.
            mManager->NewProject(false);
            during = mManager->ProjectPtr();
        }
    });
    ParseSourceData data;
    data.path = Media("h264_cfr25.mp4");
    mManager->DoAddSourceTimelinesCmd({data});
    QVERIFY(waited);
    // The replacement was put off: during the wait, and after the add returns, the first project
    // is still current and holds the new source.
    QCOMPARE(during, first);
    QCOMPARE(mManager->ProjectPtr(), first);
    QCOMPARE(first->SourceTimelines().size(), 1);
    // The put-off replacement runs later from the event loop, which QTRY spins, and gives an empty
    // project.
    QTRY_VERIFY(mManager->ProjectPtr() != first);
    QVERIFY(mManager->ProjectPtr()->SourceTimelines().isEmpty());
}

void TestProjectManager::UndoCleanFollowsEditsAndStrokes()
{
    BuildProject();
    mManager->SetUndoClean();
    QVERIFY(mManager->IsUndoClean());
    // The spy counts at least one change, not an exact number, so emitting twice would also pass.
    QSignalSpy changed(mManager.get(), &ProjectManager::UndoCleanChanged);
    mManager->DoToggleRangeBookmarkCmd(EditTimeline(), 1, 2);
    QVERIFY(!mManager->IsUndoClean());
    QVERIFY(changed.count() >= 1);
    // Undoing back to the clean index makes the project clean again.
    mManager->UndoStackPtr()->undo();
    QVERIFY(mManager->IsUndoClean());

    // A stroke drawn on a bookmark is an unsaved change of its own.
    FrameBookmark* bookmark = EditTimeline()->FrameBookmarkAt(110);
    // A command pushed onto a bookmark's own undo stack makes the whole project unclean, even
    // though the project stack is unchanged.
    bookmark->undoStack.push(new QUndoCommand(QStringLiteral("stroke")));
    QVERIFY(!mManager->IsUndoClean());
    mManager->SetUndoClean();
    QVERIFY(mManager->IsUndoClean());

    // The stack is emptied, so no clean index can be reached by undo; the project must still count
    // as modified until it is marked clean.
    mManager->ClearUndoStackAndSetModified();
    QVERIFY(!mManager->IsUndoClean());
    QCOMPARE(mManager->UndoStackPtr()->count(), 0);
    mManager->SetUndoClean();
    QVERIFY(mManager->IsUndoClean());

    // A save that fails leaves the changes unsaved.
    mManager->DoToggleRangeBookmarkCmd(EditTimeline(), 1, 2);
    QVERIFY(!mManager->SaveProject());
    QVERIFY(!mManager->IsUndoClean());
}

void TestProjectManager::ViewerCommands()
{
    BuildProject();
    AvManager* engine = mManager->AvManagerPtr();
    QUndoStack* stack = mManager->UndoStackPtr();
    int const count = stack->count();
    // Opening with these arguments pushes no undo step.
    mManager->DoOpenTimelinesInViewerCmd({mEdit}, 1, false);
    QCOMPARE(stack->count(), count);

    // Opening in output 0 is an undoable step.
    mManager->DoOpenTimelineInViewerCmd(mEdit, 0);
    QCOMPARE(EditTimeline()->OutputId(), 0);
    int const opened = stack->count();
    // Opening the same timeline in the same output again adds no step, and the last command keeps
    // exactly one child.
    mManager->DoOpenTimelineInViewerCmd(mEdit, 0);
    QCOMPARE(stack->index(), opened);
    QCOMPARE(stack->command(opened - 1)->childCount(), 1);

    // Another timeline in output 0 displaces the edit timeline, whose output becomes -1.
    mManager->DoOpenTimelineInViewerCmd(mSources.at(0), 0);
    Timeline* movie = mManager->FindTimelineById(mSources.at(0))->TimelinePtr();
    QCOMPARE(movie->OutputId(), 0);
    QCOMPARE(EditTimeline()->OutputId(), -1);
    // The first undo brings the edit timeline back to output 0 as the engine's primary timeline;
    // the second leaves output 0 empty.
    stack->undo();
    QCOMPARE(EditTimeline()->OutputId(), 0);
    QCOMPARE(engine->PrimaryTimeline(), EditTimeline());
    stack->undo();
    QCOMPARE(EditTimeline()->OutputId(), -1);
    QVERIFY(!engine->PrimaryTimeline());

    // With only output 0 in use, swapping clears it.
    stack->redo();
    mManager->SwapABViewerTimelines();
    QVERIFY(!engine->PrimaryTimeline());
    int w = 0;
    int h = 0;
    // With no primary timeline the size query fails and sets both values to -1.
    QVERIFY(!mManager->PrimaryTimelineWidthHeight(w, h));
    QCOMPARE(QPair(w, h), QPair(-1, -1));
}

void TestProjectManager::UndoLimitWithProjectUndoOff()
{
    // With project undo off, the stack is expected to keep only one command: two folder additions
    // leave a count of 1.
    Settings::projectUndoEnabled = false;
    // A local manager built after the setting changes; the fixture's manager was made with undo
    // on. Shutdown is called before it goes out of scope.
    ProjectManager manager;
    manager.NewProject(false);
    manager.DoAddFolderCmd(QStringLiteral("a"), QUuid(), {});
    manager.DoAddFolderCmd(QStringLiteral("b"), QUuid(), {});
    QCOMPARE(manager.UndoStackPtr()->count(), 1);
    manager.Shutdown();
}

void TestProjectManager::ResizeToFitNeedsAParsedVideoStream()
{
    Settings::resizeToFit = true;
    QSignalSpy resized(mManager.get(), &ProjectManager::ResizeViewerRequested);
    // An audio file, a missing path, an empty movie and a parsed movie, all aimed at viewer 0.
    // Only the last has a parsed video stream.
    for (QString const& path : {Media("tone.wav"), QStringLiteral("/nonexistent-tessarin-media/gone.mov"),
                                Media("empty.mp4"), Media("h264_cfr25.mp4")})
    {
        ParseSourceData data;
        data.path = path;
        data.viewerIndex = 0;
        mManager->DoAddSourceTimelinesCmd({data});
    }
    // Only the movie is expected to request a viewer resize, giving its 320 by 240 size as the
    // signal's first two arguments.
    QCOMPARE(resized.count(), 1);
    QCOMPARE(resized.at(0).at(0).toInt(), 320);
    QCOMPARE(resized.at(0).at(1).toInt(), 240);
    // init also resets this setting, but it is cleared here so the rest of this test function runs
    // with it off.
    Settings::resizeToFit = false;
}

void TestProjectManager::TakenOutItemsOutliveTheirTasks()
{
    AvManager* engine = mManager->AvManagerPtr();
    QUndoStack* stack = mManager->UndoStackPtr();
    // An import shown in slot 0 and playing is undone, then dropped with the
    // undo stack: its source timeline goes only after its decoding has ended.
    for (int round = 0; round < 3; ++round)
    {
        mManager->ImportFilesByPath({Media("numbered_av.mp4")}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1, false);
        QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), 1);
        // A QPointer goes null once the timeline is deleted, which lets the test wait for the
        // deletion.
        QPointer<Timeline> imported = mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr();
        QCOMPARE(imported->OutputId(), 0);
        engine->Play(true, false);
        QTRY_VERIFY(engine->PlaybackTime() > 0);
        stack->undo();
        QVERIFY(mManager->ProjectPtr()->SourceTimelines().isEmpty());
        QVERIFY(!engine->PrimaryTimeline());
        // Clearing the stack destroys the undone import command, and with it the removed source
        // timeline it still held.
        stack->clear();
        // The deletion is waited for rather than checked at once, since it waits for decoding to
        // end.
        QTRY_VERIFY(!imported);
        // The engine's worker count is expected to settle back at one once the removed timeline's
        // work has ended.
        QTRY_COMPARE(engine->TotalWorkerCount(), 1);
    }

    // A source deleted while an edit timeline that used it plays: the edit
    // timeline's decoding may still read the source, so the released source
    // timeline waits for that decoding to end.
    BuildProject();
    mManager->DoOpenTimelineInViewerCmd(mEdit, 0);
    engine->Play(true, false);
    QTRY_VERIFY(engine->PlaybackTime() > 0);
    QPointer<Timeline> movie = mManager->FindTimelineById(mSources.at(0))->TimelinePtr();
    // The edit timeline keeps playing in output 0 with one clip left; the other two came from the
    // deleted source.
    mManager->DoDeleteSourceTimelineCmd(mSources.at(0));
    QCOMPARE(EditTimeline()->OutputId(), 0);
    QCOMPARE(EditTimeline()->ClipCount(), 1);
    stack->clear();
    // The source timeline is still alive after the stack is cleared, because the edit timeline's
    // decoding may read it.
    QVERIFY(movie);
    // Opening a null id in output 0 clears the viewer, which ends that decoding and lets the
    // source timeline go.
    mManager->DoOpenTimelineInViewerCmd(QUuid(), 0);
    QTRY_VERIFY(!movie);

    // A held folder takes the timelines below it along, also one that shows.
    QUuid const folder = mManager->DoAddFolderCmd(QStringLiteral("Shots"), QUuid(), {mEdit});
    QPointer<Timeline> edit = EditTimeline();
    mManager->DoOpenTimelineInViewerCmd(mEdit, 0);
    QCOMPARE(edit->OutputId(), 0);
    // The folder command is pushed directly; QUndoStack::push runs its redo, which removes the
    // folder and the shown edit timeline inside it.
    stack->push(new DeleteFolderCmd(mManager->ProjectPtr(), folder));
    // Clearing destroys the command, and with it the removed items. The viewer is expected to be
    // cleared at once, while the timeline object is deleted later.
    stack->clear();
    QVERIFY(!engine->PrimaryTimeline());
    QTRY_VERIFY(!edit);
    QTRY_COMPARE(engine->TotalWorkerCount(), 1);
}

void TestProjectManager::AbandonedParseHoldsNothingUp()
{
    AvManager* engine = mManager->AvManagerPtr();
    QPointer<TimelineItem> stuck;
    // Records the first source item present when input is blocked, so it can be watched after the
    // import gives up on it.
    QMetaObject::Connection const connection =
        connect(mManager.get(), &ProjectManager::BlockUserInputChanged, this, [&](bool blocked) {
            QList<ProjectItem*> const items = mManager->ProjectPtr()->SourceTimelineFolder()->ChildItems();
            if (blocked && !items.isEmpty())
            {
                stuck = qobject_cast<TimelineItem*>(items.first());
            }
        });
    // Logged by the stuck parse's thread as well as this one.
    LoggedMessages errors(&Logger::ErrorLogged);
    // Holds parse tasks in the engine so the parse cannot finish.
    auto hold = std::make_unique<TaskHold>(engine, AvWorkerTaskType::ParseSource);
    // A short timeout makes the import give up after about 300 ms; it is set back right after so
    // later imports use the default.
    Project::SetParseTimeout(300);
    mManager->ImportFilesByPath({Media("numbered_av.mp4")}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1, false);
    Project::SetParseTimeout(Project::DEFAULT_PARSE_TIMEOUT_MS);
    disconnect(connection);
    QVERIFY(stuck);
    // The abandoned source is not in the project, but its item, tracked by stuck, still exists.
    QVERIFY(mManager->ProjectPtr()->SourceTimelines().isEmpty());
    QStringList const logged = errors.Messages();
    QVERIFY(std::any_of(logged.cbegin(), logged.cend(), [](QString const& error) {
        return error.contains(QStringLiteral("abandoned"));
    }));

    // The stuck parse no longer counts: a new project and an import into it
    // go ahead at once, and the abandoned item is kept for the parser.
    QCOMPARE(engine->TotalWorkerCount(), 1);
    // Ownership leaves the unique_ptr so the hold is not destroyed while its task is still held;
    // it is deleted by hand after Release.
    TaskHold* const first = hold.release();
    mManager->NewProject(false);
    mManager->ImportFilesByPath({Media("h264_cfr25.mp4")}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1, false);
    // A new project and a new import went ahead while that hold was still in place.
    QVERIFY(!first->Released());
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), 1);
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr()->OutputId(), 0);
    QVERIFY(stuck);

    // Once the parse does end, its thread and item go.
    first->Release();
    // Once released, the parse ends and its item is deleted.
    QTRY_VERIFY(!stuck);
    delete first;

    // A decode task that would not end holds up no new project: the old one
    // is kept until that task has ended.
    auto decodeHold = std::make_unique<TaskHold>(engine, AvWorkerTaskType::DecodeVideo);
    mManager->ImportFilesByPath({Media("numbered_av.mp4")}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1, false);
    // The import has shown the movie in output 0, so decoding starts and reaches the hold.
    QVERIFY(decodeHold->WaitUntilHeld());
    QPointer<Project> const old = mManager->ProjectPtr();
    mManager->NewProject(false);
    QVERIFY(!decodeHold->Released());
    QVERIFY(mManager->ProjectPtr() != old);
    QCOMPARE(engine->TotalWorkerCount(), 1);
    // Pending deferred deletions are run, so the old project staying alive comes from the held
    // task and not from a deleteLater not yet processed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old);
    decodeHold->Release();
    // Releasing the decode lets the old project be deleted.
    QTRY_VERIFY(!old);

    // A task still stuck when the player quits holds up neither the shutdown
    // nor the destruction of the manager. The hold stays reachable from a
    // static until the process ends, as the player leaves such a task.
    static TaskHold* last = nullptr;
    last = new TaskHold(engine, AvWorkerTaskType::DecodeVideo);
    mManager->ImportFilesByPath({Media("numbered_av.mp4")}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1, false);
    QVERIFY(last->WaitUntilHeld());
    // Shutdown and destruction must return while the hold still blocks a decode task.
    mManager->Shutdown();
    mManager.reset();
    QVERIFY(!last->Released());
    // The release comes only after the manager is gone; the hold itself is never deleted.
    last->Release();
}


void TestProjectManager::UndoneDeleteReadsTheFileAgain()
{
    // A render replaced on disk while its source was deleted: undo brings the
    // source back with what the file holds now, under the same ids, with its
    // bookmarks and the edit timeline's clip.
    QTemporaryDir dir;
    // A private copy, so the file can be replaced without touching the shared test media.
    QString const render = dir.filePath(QStringLiteral("render.mp4"));
    QVERIFY(QFile::copy(Media("h264_cfr25.mp4"), render));
    ParseSourceData data;
    data.path = render;
    mManager->DoAddSourceTimelinesCmd({data});
    Project* project = mManager->ProjectPtr();
    QCOMPARE(project->SourceTimelines().size(), 1);
    QUuid const id = project->SourceTimelines().firstKey();
    TimelineItem* item = project->FindSourceTimelineById(id);
    // The first file holds 100 frames, so the clip's last frame is 99.
    QCOMPARE(item->SourcePtr()->FrameCount(), 100);
    QUuid const sourceClipId = item->SourceClip()->Id();
    mManager->DoInsertFrameBookmarkCmd(item->TimelinePtr(), 12);
    mEdit = mManager->DoAddTimelineCmd(QStringLiteral("Edit"), QUuid());
    mManager->DoInsertClipsCmd(EditTimeline(), {id}, -1);
    QUuid const editClipId = EditTimeline()->ClipAtIndex(0)->Id();
    QCOMPARE(EditTimeline()->ClipAtIndex(0)->EndFrame(), 99);

    // Deleting the source also removes the edit timeline's clip.
    mManager->DoDeleteSourceTimelineCmd(id);
    QVERIFY(!project->FindSourceTimelineById(id));
    QVERIFY(QFile::remove(render));
    // The file is replaced with different media while the source is deleted; the new file is
    // expected to give 288 frames.
    QVERIFY(QFile::copy(Media("h264_gop250.mp4"), render));
    mManager->UndoStackPtr()->undo();

    item = project->FindSourceTimelineById(id);
    QVERIFY(item);
    // The undo parses the current file again, yet keeps the source's id, its clip's id and its
    // bookmark.
    QCOMPARE(item->SourcePtr()->FrameCount(), 288);
    QCOMPARE(item->SourceClip()->Id(), sourceClipId);
    QVERIFY(item->TimelinePtr()->FrameBookmarkAt(12));
    QCOMPARE(project->SourceTimelineFolder()->ChildItems(), QList<ProjectItem*>({item}));
    Clip const* clip = EditTimeline()->ClipAtIndex(0);
    QCOMPARE(clip->Id(), editClipId);
    QCOMPARE(clip->SourcePtr(), item->SourcePtr());
    // The edit clip now ends at 287, the new frame count minus one.
    QCOMPARE(clip->EndFrame(), 287);

    // The steps before it still undo and redo on the re-read source.
    mManager->UndoStackPtr()->redo();
    QVERIFY(!project->FindSourceTimelineById(id));
    QCOMPARE(EditTimeline()->ClipCount(), 0);
    // The first undo restores the source with its clip; the second undoes the clip insertion,
    // which leaves the edit timeline empty.
    mManager->UndoStackPtr()->undo();
    mManager->UndoStackPtr()->undo();
    QCOMPARE(EditTimeline()->ClipCount(), 0);
    // Redoing the insertion must link the new clip to the re-read Source object.
    mManager->UndoStackPtr()->redo();
    QCOMPARE(EditTimeline()->ClipAtIndex(0)->SourcePtr(), project->FindSourceTimelineById(id)->SourcePtr());
}

void TestProjectManager::RestartBetweenTheSpotsReTimesTheSourceInPlace_data()
{
    // Each row names a long transport stream and the frame count expected once the whole file has
    // been read.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pictures");
    QTest::newRow("step back") << QStringLiteral("numbered_stepback_long.ts") << 1050;
    QTest::newRow("splice") << QStringLiteral("numbered_splice_long.ts") << 1000;
    QTest::newRow("stretch on another clock") << QStringLiteral("numbered_stretch_long.ts") << 1050;
}

void TestProjectManager::RestartBetweenTheSpotsReTimesTheSourceInPlace()
{
    // Above 16 MiB the open reads spots of a transport stream, which pass
    // over these restarts; the whole read behind the parse finds them, and
    // the source, open in the viewer and placed in an edit timeline, is read
    // again in place with one frame for each picture, keeping its state.
    QFETCH(QString, name);
    QFETCH(int, pictures);
    LoggedMessages infos(&Logger::InfoLogged);
    ParseSourceData data;
    data.path = TestMedia::Path(name);
    // A playback frame, a cut-out frame and viewer 0 are set so the test can show they survive the
    // re-timing.
    data.playbackFrame = 700;
    data.cutOutFrame = 800;
    data.viewerIndex = 0;
    mManager->DoAddSourceTimelinesCmd({data});
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), 1);
    QUuid const id = mManager->ProjectPtr()->SourceTimelines().firstKey();
    QUuid const edit = mManager->DoAddTimelineCmd(QStringLiteral("Edit"), QUuid());
    Timeline* editTimeline = mManager->FindTimelineById(edit)->TimelinePtr();
    mManager->DoInsertClipsCmd(editTimeline, {id}, -1);
    // The source is looked up again on every call, since the re-timing may replace the Source
    // object.
    auto source = [this, id]() -> Source* {
        TimelineItem const* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
        return item ? item->SourcePtr() : nullptr;
    };
    QVERIFY(source());
    // Waits up to a minute for the whole-file read to reach the row's frame count.
    QTRY_COMPARE_WITH_TIMEOUT(source()->FrameCount(), pictures, 60000);
    // The first video stream's info is flagged as having restarting timestamps after the
    // re-timing.
    QVERIFY(source()->VideoStreamInfoAtIndex(0, 0)->timestampsRestart);
    // The cut-out and playback frames set at import are kept.
    QCOMPARE(source()->CutOutFrame(), 800);
    Timeline const* timeline = mManager->FindTimelineById(id)->TimelinePtr();
    QCOMPARE(timeline->PlaybackFrame(), 700);
    // The viewer opens it again once the parse has let go of the input.
    QTRY_COMPARE(mManager->FindTimelineById(id)->TimelinePtr()->OutputId(), 0);
    // The edit clip points at the current Source object.
    QCOMPARE(mManager->FindTimelineById(edit)->TimelinePtr()->ClipAtIndex(0)->SourcePtr(), source());
    QStringList const messages = infos.Messages();
    // Exactly one re-timing is logged for the source.
    QCOMPARE(std::count_if(messages.cbegin(), messages.cend(),
                           [](QString const& message) { return message.startsWith(QLatin1String("Re-timing source")); }),
             1);
}

QUuid TestProjectManager::ImportCopyInSlotZero(QTemporaryDir const& dir, QString const& name)
{
    // A copy of its own: a file once read whole after its spots missed a
    // step back is read whole from then on, and is never re-timed.
    QString const media = dir.filePath(name);
    // A null id means the copy failed.
    if (!QFile::copy(TestMedia::Path(name), media))
    {
        return QUuid();
    }
    ParseSourceData data;
    data.path = media;
    data.viewerIndex = 0;
    mManager->DoAddSourceTimelinesCmd({data});
    QMap<QUuid, TimelineItem*> const& sources = mManager->ProjectPtr()->SourceTimelines();
    // Null unless exactly one source timeline came from the add.
    return sources.size() == 1 ? sources.firstKey() : QUuid();
}

void TestProjectManager::ReTimingLeavesPlayInputAndSavesAlone()
{
    // A restart found behind the parse of a long transport stream that
    // plays: the source is parsed again beside the one in play. Meanwhile
    // neither the input nor the client port is held and the play is not
    // paused, so a save is written, with the source as it is; then the play
    // goes on from the frame it stopped on for the swap (before the step
    // back, each picture keeps its number), and the console says why the
    // numbering changed.
    AvManager* engine = mManager->AvManagerPtr();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString const projectPath = dir.filePath(QStringLiteral("retimed.zeph"));
    LoggedMessages infos(&Logger::InfoLogged);
    QUuid const id = ImportCopyInSlotZero(dir, QStringLiteral("numbered_stepback_long.ts"));
    QVERIFY(!id.isNull());
    auto item = [this, id] { return mManager->ProjectPtr()->FindSourceTimelineById(id); };
    // The timeline built from the spot read. Tracking it shows when the re-timed timeline takes
    // its place.
    QPointer<Timeline> const spotted = item()->TimelinePtr();
    // The spot read has not flagged the restart yet.
    QVERIFY(!item()->SourcePtr()->VideoStreamInfoAtIndex(0, 0)->timestampsRestart);
    QCOMPARE(spotted->OutputId(), 0);

    QSignalSpy blocked(mManager.get(), &ProjectManager::BlockUserInputChanged);
    // The spy watches pause requests from the project.
    QSignalSpy pauses(mManager->ProjectPtr(), &Project::PausePlaybackRequested);
    engine->Play(true, false);
    QVERIFY(engine->IsPlaying());

    // Everything below lives as long as this context does.
    QObject context;
    bool saveDone = false;
    bool saved = false;
    bool waitHeldAtSave = true;
    bool playingAtSave = false;
    QPointer<Timeline> timelineAtSave;
    // When the re-timing starts, a save is queued with a zero-length timer, so it runs from the
    // event loop after the logging call. The save records whether parsing held the project,
    // whether playback ran and which timeline the item then had.
    connect(Logger::GetInstance(), &Logger::InfoLogged, &context, [&](QString const& message) {
        if (!message.startsWith(QLatin1String("Re-timing source")))
        {
            return;
        }
        QTimer::singleShot(0, &context, [&] {
            // SourceParsingInProgress is expected to be false here: the re-timing must not hold up
            // client commands and project changes.
            waitHeldAtSave = mManager->ProjectPtr()->SourceParsingInProgress();
            playingAtSave = engine->IsPlaying();
            timelineAtSave = item() ? item()->TimelinePtr() : nullptr;
            saved = mManager->SaveProjectAs(projectPath);
            saveDone = true;
        });
    });
    // As the play goes on: the frame the spot-read source stopped on (that of
    // the picture shown), and the frame it went on from.
    int stoppedFrame = -1;
    int resumedFrame = -1;
    QPointer<Timeline> resumedTimeline;
    // Records the first playback start whose primary timeline is not the spotted one, together
    // with the spotted timeline's frame at that moment.
    connect(engine, &AvManager::PlaybackStateChanged, &context, [&](bool playing) {
        Timeline* primary = engine->PrimaryTimeline();
        if (playing && !resumedTimeline && primary && primary != spotted)
        {
            // The spotted timeline may already be deleted by then, in which case -1 is stored.
            stoppedFrame = spotted ? spotted->PlaybackFrame() : -1;
            resumedFrame = primary->PlaybackFrame();
            resumedTimeline = primary;
        }
    });

    // The whole read gives 1050 frames for this file.
    QTRY_COMPARE_WITH_TIMEOUT(item()->SourcePtr()->FrameCount(), 1050, 60000);
    QVERIFY(item()->SourcePtr()->VideoStreamInfoAtIndex(0, 0)->timestampsRestart);
    QVERIFY(saveDone);
    QVERIFY2(!waitHeldAtSave, "client commands and project changes deferred during the re-timing");
    QVERIFY2(playingAtSave, "play stopped during the re-timing");
    // The save saw the spotted timeline, so it ran before the swap to the re-timed one.
    QVERIFY2(timelineAtSave && timelineAtSave == spotted, "the save came after the re-timing");
    QVERIFY(saved);
    QFile file(projectPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The written project file names the media file.
    QVERIFY(file.readAll().contains("numbered_stepback_long.ts"));
    // No signal may have carried true.
    QVERIFY2(!blocked.contains(QVariantList {true}), "user input held during the re-timing");
    QCOMPARE(pauses.count(), 0);

    // The viewer shows the re-timed source, playing on from the same frame.
    QTRY_COMPARE(item()->TimelinePtr()->OutputId(), 0);
    QTRY_VERIFY2(resumedTimeline, "play not resumed after the re-timing");
    QVERIFY(resumedTimeline != spotted);
    QCOMPARE(resumedTimeline.data(), item()->TimelinePtr());
    QVERIFY(stoppedFrame >= 0);
    // Before the step back, frame numbers match between the two reads, so playback resumes on the
    // same frame it stopped on.
    QCOMPARE(resumedFrame, stoppedFrame);
    QVERIFY(engine->IsPlaying());
    QStringList const messages = infos.Messages();
    // The end of the re-timing is logged exactly once.
    QCOMPARE(std::count_if(messages.cbegin(), messages.cend(),
                           [](QString const& message) { return message.startsWith(QLatin1String("Source re-timed")); }),
             1);
}

void TestProjectManager::ReTimingGivesWayToADeletion()
{
    // A source deleted while it is parsed again beside the project stays
    // deleted when that parse ends; undone, it comes back re-timed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QUuid const id = ImportCopyInSlotZero(dir, QStringLiteral("numbered_splice_long.ts"));
    QVERIFY(!id.isNull());
    QObject context;
    bool deleted = false;
    connect(Logger::GetInstance(), &Logger::InfoLogged, &context, [&](QString const& message) {
        if (message.startsWith(QLatin1String("Re-timing source")))
        {
            // The deletion is queued from the event loop. When it runs, the queue must still
            // report the source as being re-timed, so the deletion happens in the middle of it.
            QTimer::singleShot(0, &context, [&] {
                QVERIFY(mManager->ProjectPtr()->ParseQueue().ReTiming(id));
                mManager->DoDeleteSourceTimelineCmd(id);
                deleted = true;
            });
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(deleted, 60000);
    // Waits for the re-timing to end, then checks that its result did not bring the deleted source
    // back.
    QTRY_VERIFY_WITH_TIMEOUT(!mManager->ProjectPtr()->ParseQueue().ReTiming(id), 60000);
    QVERIFY(!mManager->ProjectPtr()->FindSourceTimelineById(id));
    QVERIFY(mManager->ProjectPtr()->SourceTimelineFolder()->ChildItems().isEmpty());
    // Output 0 shows nothing, because the deleted source was the one on view.
    QVERIFY(!mManager->AvManagerPtr()->TimelineWithOutputId(0));

    // Undo brings the source back; it then settles at the 1000 frames of the whole read.
    mManager->UndoStackPtr()->undo();
    TimelineItem const* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
    QVERIFY(item);
    QCOMPARE(mManager->ProjectPtr()->SourceTimelineFolder()->ChildItems().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(mManager->ProjectPtr()->FindSourceTimelineById(id)->SourcePtr()->FrameCount(), 1000,
                              60000);
}

namespace
{
// A client export command naming every member.
QJsonObject FullExportCommand()
{
    // Every key holds a valid value other than its default, so a test can change one key and still
    // have an otherwise valid command. A padding of 6 is the largest the command accepts.
    return QJsonObject {{"cmd", "queue_export"},
                        {"output_dir_path", "/tmp/out/renders/"},
                        {"base_file_name", "shot010"},
                        {"ext", "png"},
                        {"padding", 6},
                        {"frame_numbering", "match_frame"},
                        {"width", 1920},
                        {"height", 1080},
                        {"ignore_range", true},
                        {"exclude_audio", true},
                        {"viewer_capture", true},
                        {"frames_to_capture", "stepped"},
                        {"exclude_annotations", true},
                        {"annotation_bg_color", QJsonArray {10, 20, 30, 255}}};
}
} // namespace

void TestProjectManager::ClientExportCommandFillsTheRequest()
{
    // The H.264 quality and preset are taken from Settings, not from the command, as the checks
    // below show.
    Settings::h264Quality = 2;
    Settings::h264Preset = 4;
    ExportProperties properties;
    QJsonObject reply;
    QVERIFY(mManager->CmdQueueExport(FullExportCommand(), reply, properties));
    QVERIFY(reply.isEmpty());
    // The trailing slash of the directory is dropped, and a padding of 6 gives six '#' between the
    // base name and the extension.
    QCOMPARE(properties.outputFilePath, QStringLiteral("/tmp/out/renders/shot010.######.png"));
    QVERIFY(properties.imageSequence);
    QCOMPARE(properties.imageDirPath, QStringLiteral("/tmp/out/renders"));
    QCOMPARE(properties.imageBaseName, QStringLiteral("shot010"));
    QCOMPARE(properties.imageExtension, QStringLiteral("png"));
    QCOMPARE(properties.imagePadding, 6);
    // match_frame maps to 2 and stepped maps to 2, as the table below repeats.
    QCOMPARE(properties.imageNumberingType, 2);
    QCOMPARE(properties.width, 1920);
    QCOMPARE(properties.height, 1080);
    QVERIFY(properties.ignoreRange);
    QVERIFY(properties.noAudio);
    QVERIFY(!properties.noVideo);
    QVERIFY(properties.viewerCapture);
    QCOMPARE(properties.framesMode, 2);
    QVERIFY(properties.excludeAnnotations);
    QCOMPARE(properties.annotationBgColor, QList<int>({10, 20, 30, 255}));
    QCOMPARE(properties.h264Quality, 2);
    QCOMPARE(properties.h264Preset, 4);
    // The command leaves the request's timeline unset.
    QVERIFY(!properties.timeline);

    // Each name of the two choices gives its number.
    struct Choice
    {
        char const* key;
        char const* name;
        int number;
        int ExportProperties::*field;
    };
    QList<Choice> const choices = {
        {"frame_numbering", "zero_based", 0, &ExportProperties::imageNumberingType},
        {"frame_numbering", "one_based", 1, &ExportProperties::imageNumberingType},
        {"frame_numbering", "match_frame", 2, &ExportProperties::imageNumberingType},
        {"frames_to_capture", "all", 0, &ExportProperties::framesMode},
        {"frames_to_capture", "bookmarks", 1, &ExportProperties::framesMode},
        {"frames_to_capture", "stepped", 2, &ExportProperties::framesMode},
    };
    for (Choice const& choice : choices)
    {
        QJsonObject command = FullExportCommand();
        // insert overwrites the value already held by the full command.
        command.insert(choice.key, choice.name);
        ExportProperties chosen;
        QVERIFY2(mManager->CmdQueueExport(command, reply, chosen), choice.name);
        // The mapped number must land in the chosen field.
        QCOMPARE(chosen.*choice.field, choice.number);
    }

    // A movie: one file, no numbered pictures; the format read in any case.
    QJsonObject movie = FullExportCommand();
    // The extension is read in any case and written in lower case: "MOV" gives ".mov". A movie is
    // a single file, so the image fields stay empty or zero.
    movie.insert("ext", "MOV");
    ExportProperties video;
    QVERIFY(mManager->CmdQueueExport(movie, reply, video));
    QCOMPARE(video.outputFilePath, QStringLiteral("/tmp/out/renders/shot010.mov"));
    QVERIFY(!video.imageSequence);
    QVERIFY(video.imageExtension.isEmpty());
    QCOMPARE(video.imageNumberingType, 0);
    // reply stays empty on every success.
    QVERIFY(reply.isEmpty());

    // A failure says what it read and what it expected.
    QJsonObject wide = FullExportCommand();
    // The error message quotes the value it read and the allowed range.
    wide.insert("padding", 7);
    QVERIFY(!mManager->CmdQueueExport(wide, reply, video));
    QCOMPARE(reply.value("msg").toString(),
             QStringLiteral("Invalid argument (padding): 7; expected a whole number from 1 to 6"));
    // Padding is set back to a valid value so that only ext is wrong; a string value is quoted in
    // the message and the list of formats follows.
    wide.insert("padding", 4);
    wide.insert("ext", "avi");
    QVERIFY(!mManager->CmdQueueExport(wide, reply, video));
    QCOMPARE(reply.value("msg").toString(),
             QStringLiteral("Invalid argument (ext): \"avi\"; expected an export format: mp4, mov, png, jpg, wav"));
}

void TestProjectManager::ClientExportCommandDefaults()
{
    // No "cmd" key and only the three required keys: every other value comes from defaults.
    QJsonObject const command {{"output_dir_path", "/tmp/out"}, {"base_file_name", "take"}, {"ext", "jpg"}};
    ExportProperties properties;
    QJsonObject reply;
    QVERIFY(mManager->CmdQueueExport(command, reply, properties));
    QVERIFY(reply.isEmpty());
    // The default padding of 4 gives "####" in the path.
    QCOMPARE(properties.imagePadding, 4);
    QCOMPARE(properties.outputFilePath, QStringLiteral("/tmp/out/take.####.jpg"));
    QCOMPARE(properties.imageNumberingType, 0);
    QCOMPARE(properties.framesMode, 0);
    // A default-constructed request ends up at 960 by 540.
    QCOMPARE(properties.width, 960);
    QCOMPARE(properties.height, 540);
    QVERIFY(!properties.ignoreRange);
    QVERIFY(!properties.noAudio);
    QVERIFY(!properties.viewerCapture);
    QVERIFY(!properties.excludeAnnotations);
    QVERIFY(properties.annotationBgColor.isEmpty());

    // Without a size, the request keeps the one it holds.
    ExportProperties sized;
    sized.width = 1280;
    sized.height = 720;
    QVERIFY(mManager->CmdQueueExport(command, reply, sized));
    QCOMPARE(sized.width, 1280);
    QCOMPARE(sized.height, 720);
}

void TestProjectManager::ClientExportCommandRefusesBadValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    // The row name joins the key with the value written as compact JSON. The value is wrapped in
    // an array because QJsonDocument holds only an object or an array.
    auto const row = [](char const* key, QJsonValue const& value) {
        QTest::addRow("%s %s", key, QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact).constData())
            << QString::fromLatin1(key) << value;
    };
    // An undefined value marks rows where the key is left out of the command altogether.
    QJsonValue const missing(QJsonValue::Undefined);
    row("output_dir_path", missing);
    row("output_dir_path", "");
    row("output_dir_path", "renders");
    row("output_dir_path", 5);
    row("base_file_name", missing);
    row("base_file_name", "");
    row("base_file_name", "a/b");
    row("base_file_name", true);
    row("ext", missing);
    row("ext", "avi");
    row("ext", "tif");
    row("ext", "jpeg");
    row("ext", "");
    row("ext", 4);
    // Numbers must be whole and of JSON number type; the string "4" and the fraction 2.5 are
    // refused like out-of-range values.
    row("padding", 0);
    row("padding", 7);
    row("padding", 2.5);
    row("padding", "4");
    row("frame_numbering", "two_based");
    row("frame_numbering", 1);
    row("width", 119);
    row("width", 4097);
    row("width", "1920");
    row("height", 0);
    row("height", 5000);
    row("height", 540.5);
    // Flags must be JSON booleans: strings, numbers and null are refused.
    row("ignore_range", "yes");
    row("exclude_audio", 1);
    row("viewer_capture", "true");
    row("exclude_annotations", QJsonValue::Null);
    row("frames_to_capture", "some");
    row("frames_to_capture", 0);
    // The color must be an array of exactly four whole numbers from 0 to 255; a string or null is
    // refused.
    row("annotation_bg_color", QJsonArray {1, 2, 3});
    row("annotation_bg_color", QJsonArray {1, 2, 3, 4, 5});
    row("annotation_bg_color", QJsonArray {1, 2, 3, 256});
    row("annotation_bg_color", QJsonArray {-1, 2, 3, 4});
    row("annotation_bg_color", QJsonArray {1, 2.5, 3, 4});
    row("annotation_bg_color", QJsonArray {1, "2", 3, 4});
    row("annotation_bg_color", "#ffffff");
    row("annotation_bg_color", QJsonValue::Null);
}

void TestProjectManager::ClientExportCommandRefusesBadValues()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QJsonObject command = FullExportCommand();
    // Undefined rows remove the key; every other row replaces the value in a full, valid command.
    if (value.isUndefined())
    {
        command.remove(key);
    }
    else
    {
        command.insert(key, value);
    }
    ExportProperties properties;
    // Width and color are preset so that any partial write before the refusal would show.
    properties.width = 1234;
    properties.annotationBgColor = {1, 1, 1, 1};
    QJsonObject reply;
    QVERIFY(!mManager->CmdQueueExport(command, reply, properties));
    QString const message = reply.value("msg").toString();
    // The message names the refused key in parentheses.
    QVERIFY2(message.startsWith(QStringLiteral("Invalid argument (%1): ").arg(key)), qPrintable(message));
    // The reply holds only the message key.
    QCOMPARE(reply.keys(), QStringList({"msg"}));
    // Nothing of the request changed.
    QVERIFY(properties.outputFilePath.isEmpty());
    QCOMPARE(properties.width, 1234);
    QCOMPARE(properties.annotationBgColor, QList<int>({1, 1, 1, 1}));
    QVERIFY(!properties.imageSequence);
}

// QTEST_MAIN provides main, which creates the application object and runs every test slot. The moc
// include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestProjectManager)
#include "tst_projectmanager.moc"
