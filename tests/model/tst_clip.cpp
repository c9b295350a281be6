/*
 * Qt Test cases for Clip, run on sources whose paths never exist and which FakeParsedMovie makes
 * look parsed, so nothing reads the disk. A clip built from a path is the source clip; clips made
 * with Clip(&original, ...) or Duplicate share its Source, so cut frames set on that source change
 * what the copies report. The cases cover copy identity, cut ranges, time and frame mapping at
 * 23.976 fps, empty or shrunken sources, and frame bookmarks: their sorted insertion, bulk
 * merging, how they follow the cut range, and their hand-over of ownership.
 */
#include "ModelFixtures.h"

#include "model/Clip.h"
#include "model/FrameBookmark.h"
#include "model/Source.h"

#include <QtTest>

#include <memory>

using namespace ModelFixtures;

class TestClip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void CopiesShareTheSourceAndKeepTheirOwnIdentity();
    void InsAndOutsApplyOnlyToMediaClipsThatUseThem();
    void MapsTimesAndFramesAtFractionalRate();
    void ClipOfSourceWithoutFramesHasNoLength();
    void CutInBeyondShorterFileNeverGivesNegativeLength();
    void BookmarksStaySortedAndRefuseDuplicates();
    void BookmarksFollowTheCutRange();
    void BookmarksInBulkMergeAsOneByOne();
    void BookmarkOwnershipPassesCleanly();
};

void TestClip::CopiesShareTheSourceAndKeepTheirOwnIdentity()
{
    Clip original(MissingMoviePath(QStringLiteral("a")), QString(), QUuid(), nullptr);
    QCOMPARE(original.Type(), ClipType::MediaSource);
    QCOMPARE(original.TypeString(), QStringLiteral("Media Source"));
    QCOMPARE(original.SourceClip(), &original);
    QCOMPARE(original.Name(), QStringLiteral("a.mov"));

    // The second argument decides the copy's type: false gives a Media clip that shares the source
    // pointer under a new id, and true keeps the MediaSource type.
    std::unique_ptr<Clip> copy(original.Duplicate(nullptr, false));
    QCOMPARE(copy->Type(), ClipType::Media);
    QCOMPARE(copy->SourcePtr(), original.SourcePtr());
    QCOMPARE(copy->SourceClip(), &original);
    QVERIFY(copy->Id() != original.Id());
    std::unique_ptr<Clip> kept(original.Duplicate(nullptr, true));
    QCOMPARE(kept->Type(), ClipType::MediaSource);

    Clip empty(nullptr, nullptr);
    QCOMPARE(empty.Type(), ClipType::Empty);
    QCOMPARE(empty.Name(), QStringLiteral("Unnamed Clip"));
    QCOMPARE(empty.FrameCount(), 0);
    std::unique_ptr<Clip> emptyCopy(empty.Duplicate(nullptr, false));
    QCOMPARE(emptyCopy->Type(), ClipType::Empty); // no Media clip without a source

    QSignalSpy parsed(copy.get(), &Clip::SourceParsed);
    // The source is parsed only after the copy exists, yet the copy still relays the source's
    // Parsed signal as SourceParsed, exactly once.
    FakeParsedMovie(original.SourcePtr(), 25.0, 10);
    QCOMPARE(parsed.count(), 1);
}

void TestClip::InsAndOutsApplyOnlyToMediaClipsThatUseThem()
{
    Clip original(MissingMoviePath(QStringLiteral("b")), QString(), QUuid(), nullptr);
    FakeParsedMovie(original.SourcePtr(), 25.0, 100);
    original.SourcePtr()->SetCutInFrame(10);
    original.SourcePtr()->SetCutOutFrame(19);
    Clip copy(&original, nullptr);

    // The cuts cover frames 10 to 19 inclusive, hence ten frames in the copy.
    QCOMPARE(original.FrameCount(), 100); // a source clip ignores the cuts
    QCOMPARE(original.CutInFrame(), 0);
    QCOMPARE(original.CutOutFrame(), 99);
    QCOMPARE(copy.FrameCount(), 10);
    QCOMPARE(copy.CutInFrame(), 10);
    // At 25 fps a frame lasts 40000 µs, so CutIn is 10 * 40000 = 400000 and CutOut is the last
    // microsecond before frame 20, 800000 - 1 = 799999.
    QCOMPARE(copy.CutIn(), 400000LL);
    QCOMPARE(copy.CutOut(), 799999LL);

    // With the source's ins and outs turned off, the copy spans the whole source again, up to its
    // duration.
    copy.SetUseSourceInOutsEnabled(false);
    QCOMPARE(copy.FrameCount(), 100);
    QCOMPARE(copy.CutInFrame(), 0);
    QCOMPARE(copy.CutOut(), original.SourcePtr()->Duration() - 1);
}

void TestClip::MapsTimesAndFramesAtFractionalRate()
{
    Clip original(MissingMoviePath(QStringLiteral("c")), QString(), QUuid(), nullptr);
    FakeParsedMovie(original.SourcePtr(), RATE_23976, 48);
    Clip copy(&original, nullptr);
    // Start time in microseconds and start frame: the frame numbers checked below are offset by
    // 30.
    copy.SetStartTime(1000000, 30);
    // 23.976: frame n starts at ceil(n * 41708.33) µs after the clip start.
    QCOMPARE(copy.TimelineTimeAtFrameStart(0), 1000000LL);
    // 3 * 41708.33 = 125125 µs after the clip start.
    QCOMPARE(copy.TimelineTimeAtFrameStart(3), 1125125LL);
    // A frame ends one microsecond before the next one starts.
    QCOMPARE(copy.TimelineTimeAtFrameEnd(2), 1125124LL);
    // 1125124 µs still lies in clip frame 2, that is timeline frame 30 + 2 = 32; one microsecond
    // later it is frame 33.
    QCOMPARE(copy.FrameAtTimelineTime(1125124), 32);
    QCOMPARE(copy.FrameAtTimelineTime(1125125), 33);
    // Clip frame 1 starts at ceil(41708.33) = 41709 µs.
    QCOMPARE(copy.FrameAtClipTime(41709), 1);
    QCOMPARE(copy.EndFrame(), 30 + 48 - 1);

    original.SourcePtr()->SetCutInFrame(4);
    // With cut in 4, the clip's first timeline frame 30 maps to source frame 4, and source frame
    // 10 is six frames later, at timeline frame 36.
    QCOMPARE(copy.TimelineFrameToSourceFrame(30), 4);
    QCOMPARE(copy.SourceFrameToTimelineFrame(10), 36);
    // The source clip ignores the cut and starts at frame 0.
    QCOMPARE(original.TimelineFrameToSourceFrame(0), 0);
}

void TestClip::ClipOfSourceWithoutFramesHasNoLength()
{
    Clip original(MissingMoviePath(QStringLiteral("d")), QString(), QUuid(), nullptr);
    Clip copy(&original, nullptr);
    copy.SetStartTime(500, 7);
    // The source was never parsed, so it has no frames; EndFrame falls one frame before the start
    // frame, 7 - 1 = 6.
    QCOMPARE(copy.FrameCount(), 0);
    QCOMPARE(copy.EndFrame(), 6);
}

void TestClip::CutInBeyondShorterFileNeverGivesNegativeLength()
{
    // Cut stored against a longer render, then the file is parsed again shorter.
    Clip original(MissingMoviePath(QStringLiteral("e")), QString(), QUuid(), nullptr);
    FakeParsedMovie(original.SourcePtr(), 25.0, 100);
    original.SourcePtr()->SetCutInFrame(80);
    // The cut in at 80 outlives the new parse of only 30 frames: the length is held at 0 rather
    // than 30 - 80, and EndFrame is again the start frame minus one.
    FakeParsedMovie(original.SourcePtr(), 25.0, 30);
    Clip copy(&original, nullptr);
    copy.SetStartTime(0, 12);
    QCOMPARE(copy.FrameCount(), 0);
    QCOMPARE(copy.EndFrame(), 11);
}

void TestClip::BookmarksStaySortedAndRefuseDuplicates()
{
    Clip clip(MissingMoviePath(QStringLiteral("f")), QString(), QUuid(), nullptr);
    FakeParsedMovie(clip.SourcePtr(), 25.0, 100);
    clip.SetStartTime(0, 0);
    // The return value is the bookmark's index in the list, kept sorted by frame: 10 goes in front
    // of 40, 25 between them, 90 at the end as index 3.
    QCOMPARE(clip.InsertFrameBookmark(40), 0);
    QCOMPARE(clip.InsertFrameBookmark(10), 0);
    QCOMPARE(clip.InsertFrameBookmark(25), 1);
    QCOMPARE(clip.InsertFrameBookmark(90), 3);

    auto* given = new FrameBookmark(0);
    given->strokes.append(StrokeData());
    QCOMPARE(clip.InsertFrameBookmark(25, given), -1); // the caller keeps it
    QCOMPARE(given->strokes.size(), 1);
    delete given;

    QList<int> frames;
    for (FrameBookmark const* bookmark : clip.FrameBookmarkList())
    {
        frames.append(bookmark->frame);
    }
    QCOMPARE(frames, QList<int>({10, 25, 40, 90}));
    // A lookup matches the exact frame only.
    QVERIFY(clip.FrameBookmarkAt(25));
    QVERIFY(!clip.FrameBookmarkAt(26));
}

void TestClip::BookmarksInBulkMergeAsOneByOne()
{
    // A clip placed later on its timeline, its source cut: what one call
    // leaves is what the same bookmarks inserted one by one leave.
    auto makeClip = [](QString const& name) {
        auto clip = std::make_unique<Clip>(MissingMoviePath(name), QString(), QUuid(), nullptr);
        FakeParsedMovie(clip->SourcePtr(), 25.0, 100);
        clip->SetStartTime(0, 200);
        for (int frame : {210, 240})
        {
            auto* bookmark = new FrameBookmark(0);
            bookmark->strokes.append(StrokeData());
            clip->InsertFrameBookmark(frame, bookmark);
        }
        return clip;
    };
    std::unique_ptr<Clip> const oneByOne = makeClip(QStringLiteral("one-by-one"));
    std::unique_ptr<Clip> const bulk = makeClip(QStringLiteral("bulk"));
    QList<FrameBookmark*> given;
    // One by one, 240 (already present) and the second 205 are refused, so five of the seven are
    // added to 210 and 240.
    for (int frame : {240, 205, 205, 270, 230, 299, 200})
    {
        oneByOne->InsertFrameBookmark(frame);
        given.append(new FrameBookmark(frame));
    }
    given.at(2)->strokes.append(StrokeData()); // the second at 205: not kept
    // The count returned is the number of bookmarks actually added.
    QCOMPARE(bulk->InsertFrameBookmarks(given), 5);
    QList<QPair<int, int>> expected;
    for (FrameBookmark const* bookmark : oneByOne->FrameBookmarkList())
    {
        // Both the source frame and the timeline frame must match, so the bulk path also places
        // each bookmark on the timeline.
        expected.append({bookmark->frame, bookmark->timelineFrame});
    }
    QList<QPair<int, int>> read;
    for (FrameBookmark const* bookmark : bulk->FrameBookmarkList())
    {
        read.append({bookmark->frame, bookmark->timelineFrame});
    }
    QCOMPARE(read, expected);
    QCOMPARE(read.size(), 7);
    // The bookmarks there before keep their strokes; of two given for one
    // frame the first is kept.
    QCOMPARE(bulk->FrameBookmarkAt(240)->strokes.size(), 1);
    QCOMPARE(bulk->FrameBookmarkAt(205)->strokes.size(), 0);
    // A frame that already has a bookmark adds nothing.
    QCOMPARE(bulk->InsertFrameBookmarks({new FrameBookmark(240)}), 0);
}

void TestClip::BookmarksFollowTheCutRange()
{
    Clip original(MissingMoviePath(QStringLiteral("g")), QString(), QUuid(), nullptr);
    FakeParsedMovie(original.SourcePtr(), 25.0, 100);
    Clip copy(&original, nullptr);
    copy.SetStartTime(0, 200);
    // The copy starts at timeline frame 200, so timeline frame 215 is source frame 15.
    QCOMPARE(copy.InsertFrameBookmark(215), 0); // source frame 15
    FrameBookmark const* bookmark = copy.FrameBookmarkAt(215);
    QCOMPARE(bookmark->frame, 15);
    QCOMPARE(bookmark->timelineFrame, 215);

    original.SourcePtr()->SetCutInFrame(20);
    // The test calls UpdateFrameBookmarks after every cut change before it reads timelineFrame; a
    // cut in at 20 leaves frame 15 outside the range, marked -1.
    copy.UpdateFrameBookmarks();
    QCOMPARE(bookmark->timelineFrame, -1);
    original.SourcePtr()->SetCutInFrame(10);
    copy.UpdateFrameBookmarks();
    // 200 + (15 - 10) = 205.
    QCOMPARE(bookmark->timelineFrame, 205);
    original.SourcePtr()->SetCutOutFrame(12);
    copy.UpdateFrameBookmarks();
    // A cut out at 12 excludes frame 15 again.
    QCOMPARE(bookmark->timelineFrame, -1);
}

void TestClip::BookmarkOwnershipPassesCleanly()
{
    // Run under AddressSanitizer: every bookmark below is freed exactly once.
    Clip clip(MissingMoviePath(QStringLiteral("h")), QString(), QUuid(), nullptr);
    FakeParsedMovie(clip.SourcePtr(), 25.0, 50);
    clip.InsertFrameBookmark(3);
    clip.InsertFrameBookmark(7);

    // The removed bookmark goes to the caller, and a second removal of the same frame finds
    // nothing.
    std::unique_ptr<FrameBookmark> removed(clip.RemoveFrameBookmark(3));
    QVERIFY(removed);
    QVERIFY(!clip.RemoveFrameBookmark(3));

    QList<FrameBookmark*> taken;
    // All remaining bookmarks, here only frame 7, move into the list, and the clip keeps none.
    clip.RemoveAllFrameBookmarks(taken);
    QCOMPARE(taken.size(), 1);
    QVERIFY(clip.FrameBookmarkList().isEmpty());

    // Handing a held bookmark back with the new list keeps it alive.
    clip.SetFrameBookmarks(taken);
    clip.SetFrameBookmarks({clip.FrameBookmarkList().first(), new FrameBookmark(9)});
    QCOMPARE(clip.FrameBookmarkList().size(), 2);
    // No start was set on this source clip, so the timeline frame equals the frame, 9.
    QCOMPARE(clip.FrameBookmarkList().last()->timelineFrame, 9);

    QVERIFY(clip.IsUndoClean());
    // The undo stack of any bookmark counts toward the clip's undo state, and SetUndoClean clears
    // that state.
    clip.FrameBookmarkList().first()->undoStack.push(new QUndoCommand(QStringLiteral("stroke")));
    QVERIFY(!clip.IsUndoClean());
    clip.SetUndoClean();
    QVERIFY(clip.IsUndoClean());
}


QTEST_GUILESS_MAIN(TestClip)
#include "tst_clip.moc"
