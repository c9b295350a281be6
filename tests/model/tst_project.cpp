// TESSARIN_TEST: own-home
#include "ModelFixtures.h"
#include "support/TestMedia.h"

#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/Clip.h"
#include "model/FolderItem.h"
#include "model/FrameBookmark.h"
#include "model/Project.h"
#include "model/RangeBookmark.h"
#include "model/Source.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"

#include <QtTest>

#include <functional>
#include <memory>

using namespace ModelFixtures;

namespace
{
// Stands in for the media engine: records parse requests and answers them
// only when the test says so, in any order.
struct FakeEngine
{
    // Each request is appended to requested before onRequest runs, so a handler that reads
    // requested.size() already sees its own request counted: on the third request of a batch the
    // size is 3. The connection has no context object and the lambda captures this, so the engine
    // has to outlive any emission from the project.
    explicit FakeEngine(Project* project)
    {
        QObject::connect(project, &Project::ParseSourceRequested, [this](TimelineItem* item) {
            requested.append(item);
            if (onRequest)
            {
                onRequest(item);
            }
        });
    }
    // Answers a request by handing the item's source to FakeParsedMovie as 25 fps and `frames`
    // frames long. Tests call it from onRequest at once, later from a timer, or by hand, and so
    // choose the order in which parses finish.
    static void Finish(TimelineItem* item, int frames = 50)
    {
        FakeParsedMovie(item->SourcePtr(), 25.0, frames);
    }
    // Held as QPointer, so an item the project has deleted since its request reads as null instead
    // of dangling.
    QList<QPointer<TimelineItem>> requested;
    // Empty by default: requests are then only recorded and never answered, which is how a case
    // makes a parse wait until the timeout.
    std::function<void(TimelineItem*)> onRequest;
};

// A record for a movie file that does not exist; Names() later shows such a source named after its
// file, "a" as "a.mov". The id is left null here. Cases look sources up by records.at(i).id after
// AddSourceTimelines, so that call fills the ids into the list it is given.
ParseSourceData Record(QString const& name, QUuid const& parent = QUuid())
{
    ParseSourceData data;
    data.path = MissingMoviePath(name);
    data.parentId = parent;
    return data;
}

// Child names in order, so one comparison checks both which items a folder holds and where they
// stand.
QStringList Names(FolderItem const* folder)
{
    QStringList names;
    for (ProjectItem const* child : folder->ChildItems())
    {
        names.append(child->Name());
    }
    return names;
}
} // namespace

// QtTest runs each private slot as a case and calls init before every one of them.
class TestProject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void ItemsAndRootRecognition();
    void FindingByIdFollowsEveryChangeOfTheTree();
    void NewProjectAndPlacementRules();
    void PositionsAndMoves();
    void FolderNeverMovesIntoItsOwnSubtree();
    void ProjectSettingsAreClamped();
    void BatchFinishesInRequestOrder();
    void StoredStateIsAppliedAfterTheRealParse();
    void SourceWithMissingFileStaysWithItsError();
    void ParseThatNeverCompletesEndsTheWait();
    void FailedReplacementKeepsTheOldSource();
    void ReplacementSwapsClipsInPlace();
    void ReloadOfAFileBeingWrittenOnlyRearmsTheWatcher();
};

void TestProject::init()
{
    // The parse timeout is static and several cases shorten it; resetting it before each case
    // keeps a short timeout from making parses in later cases give up.
    Project::SetParseTimeout(Project::DEFAULT_PARSE_TIMEOUT_MS);
}

// A folder of the root type and name is a root only while it has no parent: the nested copy is not
// one. Renaming the timelines root to "Cuts" makes it an ordinary folder.
void TestProject::ItemsAndRootRecognition()
{
    FolderItem root(FolderItemType::ProjectFolder, Settings::projectFolderName);
    QVERIFY(root.IsProjectRootFolder());
    auto* nested = new FolderItem(FolderItemType::ProjectFolder, Settings::projectFolderName);
    root.InsertProjectItem(nested, -1);
    QVERIFY(!nested->IsProjectRootFolder());
    QCOMPARE(nested->ParentId(), root.Id());

    FolderItem timelines(FolderItemType::TimelinesFolder, Settings::timelinesFolderName);
    QVERIFY(timelines.IsTimelinesRootFolder());
    timelines.SetName(QStringLiteral("Cuts"));
    QVERIFY(!timelines.IsTimelinesRootFolder());

    // An empty name is ignored and setting the name it already has is no change, so of the three
    // calls only the first "Edits" emits: one signal, and the name is "Edits".
    QSignalSpy renamed(&timelines, &ProjectItem::NameChanged);
    timelines.SetName(QString());
    timelines.SetName(QStringLiteral("Edits"));
    timelines.SetName(QStringLiteral("Edits"));
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(timelines.Name(), QStringLiteral("Edits"));

    // A null id is refused: the item keeps the id it had.
    QUuid const id = timelines.Id();
    timelines.SetId(QUuid());
    QCOMPARE(timelines.Id(), id);

    // An empty name falls back to a default for each kind of item.
    QCOMPARE(FolderItem(FolderItemType::ProjectFolder, QString()).Name(), QStringLiteral("New Folder"));
    // A TimelineItem with no Timeline is an edit timeline; one built on a Timeline with a media
    // path is a source timeline, named by the file name and with the full path as its tool tip.
    TimelineItem edit(nullptr, QString());
    QCOMPARE(edit.Name(), QStringLiteral("New Timeline"));
    QCOMPARE(edit.ItemType(), ProjectItemType::Timeline);
    TimelineItem source(new Timeline(QStringLiteral("/nowhere/shot_010.mov"), QString(), QUuid()), QString());
    QCOMPARE(source.Name(), QStringLiteral("shot_010.mov"));
    QCOMPARE(source.ItemType(), ProjectItemType::SourceTimeline);
    QCOMPARE(source.ToolTip(), QStringLiteral("/nowhere/shot_010.mov"));
}

// FindChildById is checked against walk, a recursive pre-order search that tests each child before
// descending into it and returns the first match; walk is a std::function so the lambda can call
// itself. agree asks each folder for each known item, so misses are checked as well as hits: an
// item outside a folder must give null there, as walk does.
void TestProject::FindingByIdFollowsEveryChangeOfTheTree()
{
    // Checked against a plain pre-order walk after each change.
    std::function<ProjectItem*(FolderItem const*, QUuid const&)> walk = [&walk](FolderItem const* folder,
                                                                              QUuid const& id) -> ProjectItem* {
        for (ProjectItem* child : folder->ChildItems())
        {
            if (child->Id() == id)
            {
                return child;
            }
            if (child->ItemType() == ProjectItemType::Folder)
            {
                if (ProjectItem* found = walk(static_cast<FolderItem*>(child), id))
                {
                    return found;
                }
            }
        }
        return nullptr;
    };
    QList<ProjectItem*> everything;
    auto agree = [&]() {
        for (ProjectItem* item : std::as_const(everything))
        {
            if (item->ItemType() != ProjectItemType::Folder)
            {
                continue;
            }
            auto* folder = static_cast<FolderItem*>(item);
            for (ProjectItem* other : std::as_const(everything))
            {
                if (folder->FindChildById(other->Id()) != walk(folder, other->Id()))
                {
                    return false;
                }
            }
        }
        return true;
    };
    FolderItem root(FolderItemType::ProjectFolder, QStringLiteral("root"));
    auto* a = new FolderItem(FolderItemType::ProjectFolder, QStringLiteral("a"));
    auto* b = new FolderItem(FolderItemType::ProjectFolder, QStringLiteral("b"));
    auto* c = new FolderItem(FolderItemType::ProjectFolder, QStringLiteral("c"));
    auto* t = new TimelineItem(nullptr, QStringLiteral("t"));
    everything = {&root, a, b, c, t};
    // The tree: root holds a and c, a holds b, b holds t.
    root.InsertProjectItem(a, -1);
    a->InsertProjectItem(b, -1);
    b->InsertProjectItem(t, -1);
    root.InsertProjectItem(c, -1);
    QVERIFY(agree());
    QCOMPARE(root.FindChildById(t->Id()), t);
    // c is a separate branch, so it must not find t.
    QVERIFY(!c->FindChildById(t->Id()));

    // An id given after insertion; a subtree moved; a subtree taken out and
    // searched on its own.
    QUuid const newId = QUuid::createUuid();
    // The id changes after t is in the tree; the lookup must find t under its new id at once.
    t->SetId(newId);
    QCOMPARE(root.FindChildById(newId), t);
    // b, with t below it, moves from a to the front of c; the search has to follow the move.
    a->RemoveProjectItem(b);
    c->InsertProjectItem(b, 0);
    QVERIFY(agree());
    QCOMPARE(c->FindChildById(newId), t);
    QVERIFY(!a->FindChildById(newId));
    // With b detached, root no longer reaches t, while b searched on its own still does.
    c->RemoveProjectItem(b);
    QVERIFY(!root.FindChildById(newId));
    QCOMPARE(b->FindChildById(newId), t);
    QVERIFY(agree());

    // Two nodes under one id (a source beside its successor): the first in
    // pre-order answers.
    auto* twin = new TimelineItem(nullptr, QStringLiteral("twin"));
    // twin takes the same id under a. With b back at index 0 of root, pre-order meets b and its t
    // before a and twin, so t answers; once b is removed again, twin is the only match.
    twin->SetId(newId);
    a->InsertProjectItem(twin, -1);
    root.InsertProjectItem(b, 0);
    everything.append(twin);
    QCOMPARE(root.FindChildById(newId), t);
    root.RemoveProjectItem(b);
    QCOMPARE(root.FindChildById(newId), twin);
    QVERIFY(agree());
    // b has no parent after its removal, so the case deletes it; the other items are still in
    // root's tree.
    delete b;
}

// A new project has three top folders in fixed order, each expanded and empty, and no default
// timeline; the rest shows where requests for other parents end up.
void TestProject::NewProjectAndPlacementRules()
{
    Project project;
    QList<FolderItem*> const top = project.TopLevelFolders();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top.at(0)->Name(), QStringLiteral("PROJECT"));
    QCOMPARE(top.at(1)->Name(), QStringLiteral("SOURCES"));
    QCOMPARE(top.at(2)->Name(), QStringLiteral("TIMELINES"));
    for (FolderItem const* folder : top)
    {
        QVERIFY(folder->IsExpanded());
        QCOMPARE(folder->ChildCount(), 0);
    }
    QVERIFY(project.DefaultTimelineId().isNull());

    // Folders go below PROJECT unless their parent is a user folder.
    FolderItem* a = project.AddFolder(QStringLiteral("A"), project.SourceTimelineFolder()->Id(), false);
    FolderItem* b = project.AddFolder(QStringLiteral("B"), project.TimelineFolder()->Id(), false);
    project.AddFolder(QStringLiteral("C"), QUuid::createUuid(), false);
    FolderItem* d = project.AddFolder(QStringLiteral("D"), a->Id(), true);
    QCOMPARE(Names(project.ProjectFolder()), QStringList({"A", "B", "C"}));
    QCOMPARE(d->ParentId(), a->Id());
    QVERIFY(a->IsExpanded());

    // Edit timelines never go into SOURCES.
    TimelineItem* t1 = project.AddTimeline(QString(), project.SourceTimelineFolder()->Id(), false);
    TimelineItem* t2 = project.AddTimeline(QStringLiteral("Edit"), b->Id(), false);
    QCOMPARE(t1->ParentId(), project.TimelineFolder()->Id());
    QCOMPARE(t2->ParentId(), b->Id());
    QCOMPARE(project.FindTimelineById(t2->Id(), false), t2);

    // A source whose parent is TIMELINES goes to the end of SOURCES.
    FakeEngine engine(&project);
    // Requests are answered at once, so AddSourceTimelines returns with both sources made. s1,
    // asked for under TIMELINES with index 0, is placed in SOURCES, while s2 keeps the user folder
    // D.
    engine.onRequest = [](TimelineItem* item) { FakeEngine::Finish(item); };
    QList<ParseSourceData> records {Record("s1", project.TimelineFolder()->Id()), Record("s2", d->Id())};
    records[0].index = 0;
    project.AddSourceTimelines(records);
    TimelineItem* s1 = project.FindSourceTimelineById(records.at(0).id);
    TimelineItem* s2 = project.FindSourceTimelineById(records.at(1).id);
    QVERIFY(s1 && s2);
    QCOMPARE(s1->ParentId(), project.SourceTimelineFolder()->Id());
    QCOMPARE(s2->ParentId(), d->Id());
    // A source timeline item and its source share one id.
    QCOMPARE(s1->SourcePtr()->Id(), s1->Id());

    // Default timeline: never a source timeline, no signal for the same id.
    QSignalSpy changed(&project, &Project::DefaultTimelineChanged);
    // s1 is refused as default because it is a source timeline and emits nothing; t1 is set once
    // and setting it again is no change, so one signal in all.
    project.SetDefaultTimeline(s1->Id());
    project.SetDefaultTimeline(t1->Id());
    project.SetDefaultTimeline(t1->Id());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(project.DefaultTimelineId(), t1->Id());
}

void TestProject::PositionsAndMoves()
{
    FolderItem folder(FolderItemType::ProjectFolder, QStringLiteral("F"));
    // Edit timeline T1, source S1, folder F2, edit timeline T2, source S2.
    auto* t1 = new TimelineItem(nullptr, QStringLiteral("T1"));
    auto* s1 = new TimelineItem(new Timeline(MissingMoviePath("s1"), QString(), QUuid()), QStringLiteral("S1"));
    auto* f2 = new FolderItem(FolderItemType::ProjectFolder, QStringLiteral("F2"));
    auto* t2 = new TimelineItem(nullptr, QStringLiteral("T2"));
    auto* s2 = new TimelineItem(new Timeline(MissingMoviePath("s2"), QString(), QUuid()), QStringLiteral("S2"));
    // An index past the end appends: 1000 and later -1 both put the item last, giving T1, S1, F2,
    // T2, S2.
    for (ProjectItem* item : QList<ProjectItem*> {t1, s1, f2, t2})
    {
        folder.InsertProjectItem(item, 1000);
    }
    folder.InsertProjectItem(s2, -1);
    // ProjectItemIndex counts every child, so S2 stands at 4; its save index counts fewer of the
    // four items before it and is 2.
    QCOMPARE(folder.ProjectItemIndex(s2), 4);
    QCOMPARE(folder.SourceTimelineSaveIndex(s2), 2);
    // An item outside the folder gives -1 from both and has no parent.
    TimelineItem stray(nullptr, QStringLiteral("stray"));
    QCOMPARE(folder.ProjectItemIndex(&stray), -1);
    QCOMPARE(folder.SourceTimelineSaveIndex(&stray), -1);
    QVERIFY(!stray.HasParent());

    // DescendentTimelines appends to the list it is given without clearing it, so t1 appears
    // twice; the empty folder F2 adds nothing and the timelines keep child order.
    QList<TimelineItem*> timelines {t1};
    folder.DescendentTimelines(timelines);
    QCOMPARE(timelines, QList<TimelineItem*>({t1, t1, s1, t2, s2}));

    // Moving within one folder: a drop index counts the item itself, an exact
    // index does not.
    Project project;
    FolderItem* parent = project.AddFolder(QStringLiteral("P"), QUuid(), false);
    QList<FolderItem*> kids;
    for (int i = 0; i < 5; ++i)
    {
        kids.append(project.AddFolder(QString::number(i), parent->Id(), false));
    }
    // With the fourth argument false the index is a drop index, counted with the item still in
    // place: among kids 0 to 4, kid 1 dropped at 3 lands before kid 3, which once kid 1 has left
    // is position 2.
    project.MoveProjectItem(kids.at(1), parent->Id(), 3, false, false);
    QCOMPARE(parent->ProjectItemIndex(kids.at(1)), 2);
    // With true the index is exact: the item ends at that very position, first 1 and then 3.
    project.MoveProjectItem(kids.at(1), parent->Id(), 1, true, false);
    project.MoveProjectItem(kids.at(1), parent->Id(), 3, true, false);
    QCOMPARE(parent->ProjectItemIndex(kids.at(1)), 3);

    // Removal by index keeps the parent id for an undo record.
    parent->RemoveProjectItemAtIndex(0);
    // The removed child keeps its parent id, so an undo can put it back, but its QObject parent is
    // cleared, so nothing else deletes it and the case does.
    QCOMPARE(kids.at(0)->ParentId(), parent->Id());
    QVERIFY(kids.at(0)->parent() == nullptr);
    delete kids.at(0);

    // Refused: an empty list, a folder into itself, a folder into its own child. A timeline may go
    // into that child.
    QVERIFY(!project.MoveDestinationIsValid({}, parent->Id()));
    QVERIFY(!project.MoveDestinationIsValid({parent->Id()}, parent->Id()));
    QVERIFY(!project.MoveDestinationIsValid({parent->Id()}, kids.at(2)->Id()));
    TimelineItem* edit = project.AddTimeline(QString(), QUuid(), false);
    QVERIFY(project.MoveDestinationIsValid({edit->Id()}, kids.at(2)->Id()));
    // The unknown id and the repeated one are dropped and the rest ordered as in the tree, here
    // the parent before its child kid 3.
    QCOMPARE(project.SortProjectItemsForMove({kids.at(3)->Id(), QUuid::createUuid(), parent->Id(), parent->Id()}),
             QList<QUuid>({parent->Id(), kids.at(3)->Id()}));
}

void TestProject::FolderNeverMovesIntoItsOwnSubtree()
{
    Project project;
    FolderItem* outer = project.AddFolder(QStringLiteral("outer"), QUuid(), false);
    FolderItem* inner = project.AddFolder(QStringLiteral("inner"), outer->Id(), false);
    FolderItem* deepest = project.AddFolder(QStringLiteral("deepest"), inner->Id(), false);
    QList<QUuid> const before = project.ProjectTreeDepthFirstHierarchy();

    // A view that already shows the dropped folder at its refused place
    // rebuilds from the project: the refusal still tells it so.
    QSignalSpy updated(&project, &Project::ProjectUpdated);
    // Both moves are refused, into a descendant and into the folder itself, yet each emits
    // ProjectUpdated, so a view that already drew the drop rebuilds from the unchanged tree.
    project.MoveProjectItem(outer, deepest->Id(), -1, false, true);
    project.MoveProjectItem(outer, outer->Id(), -1, false, true);
    QCOMPARE(updated.count(), 2);
    QCOMPARE(project.ProjectTreeDepthFirstHierarchy(), before);
    // outer, added with a null parent, is still in PROJECT, and the deepest folder is still found
    // by its id.
    QCOMPARE(outer->ParentId(), project.ProjectFolder()->Id());
    QCOMPARE(project.FindItemById(deepest->Id()), deepest);

    // A legal move still works.
    project.MoveProjectItem(deepest, outer->Id(), 0, false, true);
    // Moving deepest up into outer at index 0 is allowed and makes it outer's first child.
    QCOMPARE(outer->ChildItems().first(), deepest);
}

void TestProject::ProjectSettingsAreClamped()
{
    Project project;
    // A negative offset is clamped to 0.
    project.SetTimeControlFrameOffset(-5);
    QCOMPARE(project.TimeControlFrameOffset(), 0);
    QSignalSpy rate(&project, &Project::ImageSequenceFrameRateChanged);
    // The image sequence rate is held to 1..120: 0.5 gives 1 and 240 gives 120. Setting 120 while
    // it is already 120 emits nothing, so two signals in all.
    project.SetImageSequenceFrameRate(0.5);
    QCOMPARE(project.ImageSequenceFrameRate(), 1.0);
    project.SetImageSequenceFrameRate(240.0);
    QCOMPARE(project.ImageSequenceFrameRate(), 120.0);
    project.SetImageSequenceFrameRate(120.0);
    QCOMPARE(rate.count(), 2);
    // Without a path the name is "untitled"; with one it is the file name with only its last
    // suffix dropped, so "day 3.v2.zeph" gives "day 3.v2".
    QCOMPARE(project.ProjectName(), QStringLiteral("untitled"));
    project.SetProjectPath(QStringLiteral("/work/reviews/day 3.v2.zeph"));
    QCOMPARE(project.ProjectName(), QStringLiteral("day 3.v2"));
    Project fresh;
    // Settings::projectPath is empty here although the first project was given a path.
    QVERIFY(Settings::projectPath.isEmpty());
    fresh.SetTimeControlFrameOffset(Settings::defaultTimeControlFrameOffset);
}

void TestProject::BatchFinishesInRequestOrder()
{
    Project project;
    FakeEngine engine(&project);
    QSignalSpy updated(&project, &Project::ProjectUpdated);
    QSignalSpy active(&project, &Project::ParseSourceActiveStateChanged);
    QList<bool> finishedFirstEarly;
    // Parses complete in reverse order: nothing may be finished before the
    // first one is.
    engine.onRequest = [&](TimelineItem*) {
        // Nothing is answered until all three are requested. Then, from the event loop, c and b
        // are answered, the case notes whether any source was added yet and clears the update spy,
        // and a is answered last, so the later counts cover only what follows a's answer.
        if (engine.requested.size() < 3)
        {
            return;
        }
        // The timer fires only while AddSourceTimelines waits, so that call runs the event loop
        // until its batch is done; the comparisons after it see the finished batch.
        QTimer::singleShot(0, [&] {
            FakeEngine::Finish(engine.requested.at(2));
            FakeEngine::Finish(engine.requested.at(1));
            finishedFirstEarly.append(project.SourceTimelines().size() > 0);
            updated.clear();
            FakeEngine::Finish(engine.requested.at(0));
        });
    };
    QList<ParseSourceData> records {Record("a"), Record("b"), Record("c")};
    project.AddSourceTimelines(records);
    // false: with b and c answered but not a, no source had been added to the project.
    QCOMPARE(finishedFirstEarly, QList<bool>({false}));
    // The whole batch is reported by one ProjectUpdated after a's answer, and the sources stand in
    // request order, not answer order.
    QCOMPARE(updated.count(), 1);
    QCOMPARE(project.SourceTimelines().size(), 3);
    QCOMPARE(Names(project.SourceTimelineFolder()), QStringList({"a.mov", "b.mov", "c.mov"}));
    // The active state changes twice: true when the batch starts, false when it ends.
    QCOMPARE(active.count(), 2);
    QCOMPARE(active.at(0).at(0).toBool(), true);
    QCOMPARE(active.at(1).at(0).toBool(), false);
    QVERIFY(!project.SourceParsingInProgress());

    // A second batch asked for while the first waits runs after it, and the
    // first call returns with both done.
    engine.requested.clear();
    // The first request of this batch schedules another batch of one, "d"; every item is answered
    // 5 ms after its request. The copy of `more` is captured mutable so it can be handed over as a
    // modifiable list, into which the call writes ids.
    engine.onRequest = [&](TimelineItem* item) {
        if (engine.requested.size() == 1)
        {
            QList<ParseSourceData> more {Record("d")};
            QTimer::singleShot(0, [&project, more]() mutable { project.AddSourceTimelines(more); });
        }
        QTimer::singleShot(5, [item] { FakeEngine::Finish(item); });
    };
    QList<ParseSourceData> next {Record("e")};
    project.AddSourceTimelines(next);
    // The three sources from before plus "e" and "d" make five once both calls are done.
    QTRY_COMPARE(project.SourceTimelines().size(), 5);
}

void TestProject::StoredStateIsAppliedAfterTheRealParse()
{
    Project project;
    AvManager engine;
    connect(&project, &Project::ParseSourceRequested,
            [&engine](TimelineItem* item) { engine.ParseSource(item->TimelinePtr()); });
    // The record's stored state: cuts 10..60, playback frame 30, audio delay, pan and zoom, hold
    // annotations and two range bookmarks, applied once the real engine has parsed the file.
    ParseSourceData data;
    data.path = TestMedia::Path(QStringLiteral("h264_cfr25.mp4"));
    data.id = QUuid::createUuid();
    data.playbackFrame = 30;
    data.cutInFrame = 10;
    data.cutOutFrame = 60;
    data.audioDelay = 40000;
    data.panX = 0.25;
    data.panY = -0.5;
    data.zoom = 2.0f;
    data.panZoomEnabled = true;
    data.holdAnnotations = true;
    data.rangeBookmarks = {{12, 20}, {30, 40}};
    auto* marked = new FrameBookmark(15);
    marked->strokes.append(StrokeData());
    // Pending bookmarks are keyed by the record's id: the group with index 0 arrives as the clip's
    // frame bookmark and the one with -1 as the timeline's background bookmark. They are compared
    // by pointer below, so the project keeps these very objects.
    project.ParseQueue().AddPendingBookmarks(data.id, PendingBookmarks {0, {marked}});
    auto* background = new FrameBookmark(0);
    background->strokes.append(StrokeData());
    background->strokes.append(StrokeData());
    project.ParseQueue().AddPendingBookmarks(data.id, PendingBookmarks {-1, {background}});
    // A record without stored state next to it.
    ParseSourceData plain;
    plain.path = TestMedia::Path(QStringLiteral("tone.wav"));
    QList<ParseSourceData> records {data, plain};
    project.AddSourceTimelines(records);

    TimelineItem* item = project.FindSourceTimelineById(data.id);
    QVERIFY(item);
    Timeline* timeline = item->TimelinePtr();
    Source* source = item->SourcePtr();
    QVERIFY(source->IsParsed());
    QVERIFY(!source->HasErrors());
    QCOMPARE(source->CutInFrame(), 10);
    QCOMPARE(source->CutOutFrame(), 60);
    QCOMPARE(source->AudioDelay(), 40000LL);
    // The cuts become the playback range, and playback frame 30 falls inside it.
    QCOMPARE(timeline->PlaybackRangeStartFrame(), 10);
    QCOMPARE(timeline->PlaybackRangeEndFrame(), 60);
    QCOMPARE(timeline->PlaybackFrame(), 30);
    QVERIFY(timeline->IsPanAndZoomEnabled());
    QCOMPARE(timeline->ZoomFactor(), 2.0f);
    QCOMPARE(timeline->RangeBookmarkList().size(), 2);
    QVERIFY(timeline->HoldAnnotationFramesEnabled());
    QCOMPARE(item->SourceClip()->FrameBookmarkList(), QList<FrameBookmark*>({marked}));
    QCOMPARE(timeline->BackgroundFrameBookmark(), background);
    // The parsed source's path is watched for changes on disk.
    QVERIFY(project.FileWatcher()->files().contains(data.path));

    // The record with no stored state gets defaults: cut in 0 and no range bookmarks.
    TimelineItem* wav = project.FindSourceTimelineById(records.at(1).id);
    QVERIFY(wav && wav->SourcePtr()->IsParsed());
    QCOMPARE(wav->SourcePtr()->CutInFrame(), 0);
    QCOMPARE(wav->TimelinePtr()->RangeBookmarkList().size(), 0);
    // The engine is shut down before it and the project leave scope.
    engine.Shutdown();
}

void TestProject::SourceWithMissingFileStaysWithItsError()
{
    Project project;
    AvManager engine;
    connect(&project, &Project::ParseSourceRequested,
            [&engine](TimelineItem* item) { engine.ParseSource(item->TimelinePtr()); });
    QList<ParseSourceData> records {Record("gone"), ParseSourceData()};
    records[0].addToRecentFiles = true;
    // recentFiles is global, so it is emptied first; the failed parse must not add the file
    // although its record asks for it.
    Settings::recentFiles.clear();
    project.AddSourceTimelines(records);
    TimelineItem* item = project.FindSourceTimelineById(records.at(0).id);
    QVERIFY(item);
    // A missing file gives a source that stays in the project with a non-empty error string.
    QVERIFY(item->HasErrors());
    QVERIFY(!item->ErrorString().isEmpty());
    QVERIFY(Settings::recentFiles.isEmpty());
    // The empty record made nothing.
    QCOMPARE(project.SourceTimelineFolder()->ChildCount(), 1);
    engine.Shutdown();
}

void TestProject::ParseThatNeverCompletesEndsTheWait()
{
    // 150 ms, so the unanswered first parse is given up quickly; init restores the default for the
    // next case.
    Project::SetParseTimeout(150);
    Project project;
    FakeEngine engine(&project);
    // The second answers, the first never does.
    engine.onRequest = [&engine](TimelineItem* item) {
        // Only the second request is answered, on the next pass of the event loop.
        if (engine.requested.size() == 2)
        {
            QTimer::singleShot(0, [item] { FakeEngine::Finish(item); });
        }
    };
    QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
    QList<ParseSourceData> records {Record("stuck"), Record("fine")};
    QElapsedTimer elapsed;
    elapsed.start();
    project.AddSourceTimelines(records);
    // A loose bound: the call must end by the timeout and not wait forever for the first parse.
    QVERIFY(elapsed.elapsed() < 10000);
    QVERIFY(!project.SourceParsingInProgress());
    // The given-up source is gone from the tree and from the source list, the answered one stays
    // as the only child of SOURCES, and one error names the given-up file.
    QVERIFY(!project.FindItemById(records.at(0).id));
    QVERIFY(!project.FindSourceTimelineById(records.at(0).id));
    QVERIFY(project.FindSourceTimelineById(records.at(1).id));
    QCOMPARE(Names(project.SourceTimelineFolder()), QStringList({"fine.mov"}));
    QCOMPARE(errors.count(), 1);
    QVERIFY(errors.at(0).at(0).toString().contains(QStringLiteral("stuck.mov")));

    // A late answer for the failed source changes nothing.
    FakeEngine::Finish(engine.requested.at(0));
    // The late answer for the given-up source adds nothing: one source still.
    QCOMPARE(project.SourceTimelines().size(), 1);
}

void TestProject::FailedReplacementKeepsTheOldSource()
{
    Project project;
    FakeEngine engine(&project);
    engine.onRequest = [](TimelineItem* item) { FakeEngine::Finish(item, 80); };
    QList<ParseSourceData> records {Record("take1")};
    project.AddSourceTimelines(records);
    TimelineItem* old = project.FindSourceTimelineById(records.at(0).id);
    // State a replacement has to leave alone: a range bookmark, a frame bookmark, and a clip of
    // the source in an edit timeline.
    old->TimelinePtr()->InsertRangeBookmark(5, 9);
    old->TimelinePtr()->InsertFrameBookmark(7);
    TimelineItem* edit = project.AddTimeline(QString(), QUuid(), false);
    edit->TimelinePtr()->InsertClipAtIndex(old->SourceClip()->Duplicate(nullptr, false), -1, false);

    // 150 ms, so the replacement's unanswered parse is given up quickly.
    Project::SetParseTimeout(150);
    engine.onRequest = nullptr; // the new parse never completes
    QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
    project.ReplaceSource(old, {MissingMoviePath("take2")});
    // One error, and everything stays as before: the same item under the same id and place,
    // parsed, on take1, with its bookmarks, and the edit's clip still on the old source.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(project.FindSourceTimelineById(records.at(0).id), old);
    QCOMPARE(project.FindItemById(records.at(0).id), old);
    QCOMPARE(project.SourceTimelineFolder()->ChildItems(), QList<ProjectItem*>({old}));
    QVERIFY(old->SourcePtr()->IsParsed());
    QCOMPARE(old->SourcePtr()->MediaPath(), MissingMoviePath("take1"));
    QCOMPARE(old->TimelinePtr()->RangeBookmarkList().size(), 1);
    QCOMPARE(old->SourceClip()->FrameBookmarkList().size(), 1);
    QCOMPARE(edit->TimelinePtr()->ClipAtIndex(0)->SourcePtr(), old->SourcePtr());
}

void TestProject::ReplacementSwapsClipsInPlace()
{
    Project project;
    FakeEngine engine(&project);
    // Each answer comes 1 ms later from a timer, so parses finish while the project waits for
    // them.
    engine.onRequest = [](TimelineItem* item) { QTimer::singleShot(1, [item] { FakeEngine::Finish(item, 50); }); };
    QList<ParseSourceData> records {Record("plate"), Record("other")};
    project.AddSourceTimelines(records);
    TimelineItem* plate = project.FindSourceTimelineById(records.at(0).id);
    TimelineItem* other = project.FindSourceTimelineById(records.at(1).id);
    // State of the old item the refresh must carry over: its name, cuts 5..30 and a range
    // bookmark.
    plate->SetName(QStringLiteral("hero plate"));
    plate->SourcePtr()->SetCutInFrame(5);
    plate->SourcePtr()->SetCutOutFrame(30);
    plate->TimelinePtr()->InsertRangeBookmark(6, 8);

    TimelineItem* edit = project.AddTimeline(QString(), QUuid(), false);
    Timeline* timeline = edit->TimelinePtr();
    // Clips of plate, other and plate; the third gets a frame bookmark 3 frames after its start,
    // and the edit a playback range and frame that must not move.
    for (TimelineItem* source : {plate, other, plate})
    {
        timeline->InsertClipAtIndex(source->SourceClip()->Duplicate(nullptr, false), -1, false);
    }
    timeline->ClipAtIndex(2)->InsertFrameBookmark(timeline->ClipAtIndex(2)->StartFrame() + 3);
    timeline->SetPlaybackRangeByFrame(4, 40);
    timeline->SetPlaybackFrame(20);
    int const clipCount = timeline->ClipCount();
    long long const time = timeline->PlaybackTime();

    // RefreshSource makes a new item under the same id (fresh is another object) at the old place,
    // index 0 of SOURCES, with the name, cuts and range bookmark carried over.
    project.RefreshSource(plate);
    TimelineItem* fresh = project.FindSourceTimelineById(records.at(0).id);
    QVERIFY(fresh && fresh != plate);
    QCOMPARE(fresh->Name(), QStringLiteral("hero plate"));
    QCOMPARE(project.SourceTimelineFolder()->ProjectItemIndex(fresh), 0);
    QCOMPARE(project.SourceTimelineFolder()->ChildCount(), 2);
    QCOMPARE(fresh->SourcePtr()->CutInFrame(), 5);
    QCOMPARE(fresh->SourcePtr()->CutOutFrame(), 30);
    QCOMPARE(fresh->TimelinePtr()->RangeBookmarkList().size(), 1);
    // The edit keeps its clip count; both plate clips now use the new source, the other clip is
    // untouched, the third clip keeps its bookmark, and range and playback time are as before.
    QCOMPARE(timeline->ClipCount(), clipCount);
    QCOMPARE(timeline->ClipAtIndex(0)->SourcePtr(), fresh->SourcePtr());
    QCOMPARE(timeline->ClipAtIndex(1)->SourcePtr(), other->SourcePtr());
    QCOMPARE(timeline->ClipAtIndex(2)->SourcePtr(), fresh->SourcePtr());
    QCOMPARE(timeline->ClipAtIndex(2)->FrameBookmarkList().size(), 1);
    QCOMPARE(timeline->PlaybackRangeStartFrame(), 4);
    QCOMPARE(timeline->PlaybackRangeEndFrame(), 40);
    QCOMPARE(timeline->PlaybackTime(), time);
}

void TestProject::ReloadOfAFileBeingWrittenOnlyRearmsTheWatcher()
{
    // The file exists but is empty. After its source is added and watched, ReloadWatchedSource on
    // that path requests no new parse and leaves the path in the watcher.
    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("render.mov"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Project project;
    FakeEngine engine(&project);
    engine.onRequest = [](TimelineItem* item) { FakeEngine::Finish(item); };
    ParseSourceData data;
    data.path = path;
    QList<ParseSourceData> records {data};
    project.AddSourceTimelines(records);
    QVERIFY(project.FileWatcher()->files().contains(path));
    // Cleared, so any request seen afterwards would come from the reload.
    engine.requested.clear();
    project.ReloadWatchedSource(path);
    QVERIFY(project.FileWatcher()->files().contains(path));
    QVERIFY(engine.requested.isEmpty());
}

// QTEST_MAIN supplies main and the application object that timers and the event loop need; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestProject)
#include "tst_project.moc"
