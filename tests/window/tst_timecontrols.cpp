// TESSARIN_TEST: xvfb
#include "../media/EngineTestRig.h"
#include "ProjectTimelines.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/FrameBookmark.h"
#include "model/ProjectManager.h"
#include "panels/FlatButton.h"
#include "window/GlobalTimeControlWidget.h"
#include "window/PlaybackControlWidget.h"
#include "window/RangeTimeControlWidget.h"

#include <QPainter>
#include <QSignalSpy>
#include <QUndoStack>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

using namespace EngineTestRig;
using namespace TimeControlColors;

namespace
{
// Sends a synthetic move straight to the widget through sendEvent, without queuing. The event's
// own button is always NoButton, while buttons tells which buttons are held; this is how Qt
// reports a drag move. The global position is pos mapped through the widget.
void SendMove(QWidget* widget, QPoint const& pos, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)), Qt::NoButton, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

// This is a move with no button held. The tests use it to stand the pointer on a spot before a
// press, and also to stand for a drag whose release never arrived.
void Hover(QWidget* widget, QPoint const& pos)
{
    SendMove(widget, pos, Qt::NoButton);
}

// This is a move with the left button held, carrying the modifiers that choose the handle step
// sizes tested on the range bar.
void Drag(QWidget* widget, QPoint const& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMove(widget, pos, Qt::LeftButton, modifiers);
}

// A colour drawn over another with its alpha.
QColor Over(QColor const& top, QColor const& below)
{
    // Blends each channel as top × a + below × (1 − a) and drops alpha. For example, red 255 at
    // alpha 0.5 over red 0 gives qRound(127.5) = 128. The picture probes compare against these
    // blends because the bars paint translucent layers over opaque ones.
    double const a = top.alphaF();
    return QColor(qRound(top.red() * a + below.red() * (1 - a)), qRound(top.green() * a + below.green() * (1 - a)),
                  qRound(top.blue() * a + below.blue() * (1 - a)));
}

// Each of red, green and blue may differ by at most 3, which absorbs rounding between this blend
// and the painter's own. Alpha is not compared.
bool Near(QColor const& actual, QColor const& expected)
{
    return qAbs(actual.red() - expected.red()) <= 3 && qAbs(actual.green() - expected.green()) <= 3 &&
           qAbs(actual.blue() - expected.blue()) <= 3;
}

// Builds a failure message that names both colours in #rrggbb form.
QString Describe(QColor const& actual, QColor const& expected, QString const& what)
{
    return QStringLiteral("%1: got %2, expected %3").arg(what, actual.name(), expected.name());
}
} // namespace

// The tests drive the playback, global and range time controls against a real engine decoding
// numbered test media. They check seeks, drags, undo steps, frame stepping, bookmark jumps, cache
// display and painting. One host window and one project serve every test function, so each test
// relies on init to reset the shared state.
class TestTimeControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void PressSeeksTheFrameUnderItAndDragScrubs();
    void StartHandleDragIsOneUndoStep();
    void EndHandleMovesByTheFramesMoved();
    void MovingTheRangeKeepsItsLength();
    void RangeBarHandlesStepWithoutSeeking();
    void StepButtonsMoveOneFrameEachWay();
    void BookmarkOrEditJumpsAndBarPicture();
    void CacheBarFollowsTheFillThenStopsPolling();
    void TimelineSwitchedMidDragGetsNoCommand();
    void ViewerEntryPointsAndBookmarkToggles();
    void InfoTextsStandApartAndShownFrameTimesFollow();

private:
    // Makes the timeline the engine's decoded one with a fresh probe, and returns only once the
    // shown picture matches the playback time.
    void Open(Timeline* timeline);
    // Seeks to the frame, waits for that time's picture, then checks that the global bar reports
    // the same frame.
    void Seek(int frame);
    // Returns the number read from the probe's last picture, or −3 when it has none; no frame of
    // these media can have that value.
    int Shown() const;
    // Gives the point on the global bar at frame's first pixel. A y of 10 is the height used by
    // most scrub presses.
    QPoint GlobalAt(int frame, int y = 10) const;

    std::unique_ptr<ProjectManager> mProjectManager;
    AvManager* mAv = nullptr;
    QUndoStack* mUndo = nullptr;
    Timeline* mTimeline = nullptr; // the project's
    // Holds the timeline last passed to Open. init compares it with mTimeline to find tests that
    // left another timeline open.
    Timeline* mOpen = nullptr;
    // Rebuilt by each Open, so its shown picture, deliveries and mismatches belong to the current
    // timeline.
    std::unique_ptr<ViewerProbe> mProbe;
    // Owns the three controls through Qt parenting, so the raw pointers below are valid only while
    // it lives.
    std::unique_ptr<QWidget> mHost;
    PlaybackControlWidget* mControl = nullptr;
    GlobalTimeControlWidget* mGlobal = nullptr;
    RangeTimeControlWidget* mRange = nullptr;
};

void TestTimeControls::initTestCase()
{
    // Software rendering is chosen and latched before the project or any widget is built.
    Settings::hardwareRenderingEnabled = false;
    Settings::LatchHardwareRendering();
    Settings::loopState = 1;
    Settings::pausePlaybackOnSeek = false;
    mProjectManager = std::make_unique<ProjectManager>();
    mAv = mProjectManager->AvManagerPtr();
    mUndo = mProjectManager->UndoStackPtr();
    // The source's frames run from 0 to 299, as the press and stepping tests assert.
    mTimeline = ProjectTimelines::AddSource(*mProjectManager, QStringLiteral("numbered_gop250.mp4"));
    QVERIFY(mTimeline);

    mHost = std::make_unique<QWidget>();
    mControl = new PlaybackControlWidget(mAv, nullptr, mHost.get());
    mGlobal = new GlobalTimeControlWidget(mProjectManager.get(), mControl, mHost.get());
    mRange = new RangeTimeControlWidget(mProjectManager.get(), mControl, mHost.get());
    // The layout stacks the range bar, the global bar, then the buttons. Zero margins make both
    // bars as wide as the host, so the pixel positions in the tests are bar pixels.
    auto* const layout = new QVBoxLayout(mHost.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mRange);
    layout->addWidget(mGlobal);
    layout->addWidget(mControl);
    // The step buttons only emit requests. These connections make the global bar carry the steps
    // out, which StepButtonsMoveOneFrameEachWay relies on when it clicks them.
    connect(mControl, &PlaybackControlWidget::FrameStepForwardRequested, mGlobal,
            &GlobalTimeControlWidget::FrameStepForward);
    connect(mControl, &PlaybackControlWidget::FrameStepBackwardRequested, mGlobal,
            &GlobalTimeControlWidget::FrameStepBackward);
    // The fixed width of 1000 is what the asserted TimelineRect ends and widths rest on.
    mHost->setFixedWidth(1000);
    mHost->move(200, 200);
    mHost->show();
    // Moves the system pointer away from the host at 200, 200, so the bars react to synthetic
    // events only.
    QCursor::setPos(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(mHost.get()));
    QCOMPARE(mGlobal->width(), 1000);
    Open(mTimeline);
}

void TestTimeControls::cleanupTestCase()
{
    // The widgets are destroyed first, while the engine and project they point at still exist. The
    // probe goes next, before the project shuts down.
    mHost.reset();
    mProbe.reset();
    mProjectManager->Shutdown();
}

void TestTimeControls::init()
{
    // Each test starts with step and scrub looped and locked to the range, because
    // StepButtonsMoveOneFrameEachWay turns two of these settings off.
    Settings::loopOnStepScrub = true;
    Settings::loopStepScrubToRange = true;
    Settings::lockStepScrubToRange = true;
    // A test may leave mOpen on another timeline, for example after a scope guard put the engine
    // back on mTimeline without a new probe. In either case Open restores both the engine and the
    // probe.
    if (mGlobal->TimelinePtr() != mTimeline || mOpen != mTimeline)
    {
        Open(mTimeline);
    }
    // Resets the range, puts the playhead on frame 0 and clears the stack, so each test's undo
    // counts start at zero.
    mTimeline->SetPlaybackRangeByFrame(0, -1);
    Seek(0);
    mUndo->clear();
}

void TestTimeControls::Open(Timeline* timeline)
{
    // A new probe for each timeline, so pictures recorded for the previous timeline cannot satisfy
    // the wait below.
    mProbe = std::make_unique<ViewerProbe>(mAv, timeline);
    mAv->DecodeTimeline(timeline, 0, false, true, false);
    mOpen = timeline;
    // The bar is not told the timeline here, so this checks that it followed the engine to the new
    // one by itself.
    QCOMPARE(mGlobal->TimelinePtr(), timeline);
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()); }, 20000));
}

void TestTimeControls::Seek(int frame)
{
    mAv->SetPlaybackTime(mOpen->TimeAtFrame(frame, false), false, false, true, true);
    // Waiting for the picture, not only the time, keeps the next check from reading an older
    // picture.
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()); }, 20000));
    QCOMPARE(mGlobal->PlaybackFrame(), frame);
}

int TestTimeControls::Shown() const
{
    return mProbe->shown ? ReadNumber(*mProbe->shown) : -3;
}

QPoint TestTimeControls::GlobalAt(int frame, int y) const
{
    // PositionAtFrame gives the first pixel of a frame's cell; PositionAtFrame(151) − 1 still
    // reads as frame 150 in the press test.
    return QPoint(mGlobal->PositionAtFrame(frame), y);
}

void TestTimeControls::PressSeeksTheFrameUnderItAndDragScrubs()
{
    // Fixes where the scale lies in the 1000 px bar; the later pixel positions depend on these
    // ends.
    QCOMPARE(mGlobal->TimelineRect().left(), 106);
    QCOMPARE(mGlobal->TimelineRect().right(), 1000 - 108);
    // Hovering first and then pressing at frame 100 seeks there. The wait on Shown() checks that
    // the decoded picture carries 100, not just that the time is right.
    Hover(mGlobal, GlobalAt(100));
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, GlobalAt(100));
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 100; }, 20000));
    QCOMPARE(mGlobal->PlaybackFrame(), 100);
    // The extra pixel puts the drag inside frame 150's cell rather than on its first pixel.
    Drag(mGlobal, GlobalAt(150) + QPoint(1, 0));
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 150; }, 20000));
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, GlobalAt(150));
    // Scrubbing moves only the playhead, so nothing goes on the undo stack.
    QCOMPARE(mUndo->count(), 0);

    // A press anywhere on the playhead's pixels keeps its frame.
    for (QPoint const pos : {GlobalAt(150), GlobalAt(151) - QPoint(1, 0)})
    {
        // A press seeks at once (the engine takes the time before the press
        // returns): a wrong frame would show here already.
        QTest::mouseClick(mGlobal, Qt::LeftButton, Qt::NoModifier, pos);
        // The loop presses both the first and the last pixel of frame 150's cell, and each must
        // give exactly 150.
        QCOMPARE(mOpen->FrameAtTime(mAv->PlaybackTime()), 150);
    }
    // The last pixel is the last frame, one past the scale too.
    QTest::mouseClick(mGlobal, Qt::LeftButton, Qt::NoModifier, QPoint(mGlobal->TimelineRect().right() + 5, 10));
    // The press lands 5 px past the scale's right end and clamps to 299, the source's last frame.
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 299; }, 20000));
    // The probe records every picture whose number disagreed with its time, and there must be
    // none.
    QVERIFY2(mProbe->mismatches.isEmpty(), qPrintable(mProbe->mismatches.join('\n')));
}

void TestTimeControls::StartHandleDragIsOneUndoStep()
{
    mGlobal->SetPlaybackRangeByFrame(50, 200);
    mUndo->clear();
    int const xs = mGlobal->PositionAtFrame(50);
    // The grab point is 4 px left of frame 50's first pixel, where the start handle is taken, at
    // the y of 30 that all the handle drags use.
    QPoint const grab(xs - 4, 30);
    Hover(mGlobal, grab);
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, grab);
    // A press on the global bar's handle starts a drag and also seeks the playhead to the handle's
    // frame, 50.
    QVERIFY(mGlobal->IsDragging());
    QVERIFY(QTest::qWaitFor([&] { return mGlobal->PlaybackFrame() == 50; }, 20000));
    // The start should land on the frame 30 px right of the handle. It must be past 55, so the
    // drag is a real change.
    int const target = mGlobal->FrameAtPosition(xs + 30);
    QVERIFY(target > 55);
    Drag(mGlobal, grab + QPoint(30, 0));
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), target);
    // During the drag the range changes live, but the command is pushed only on release, and only
    // once.
    QCOMPARE(mUndo->count(), 0);
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, grab + QPoint(30, 0));
    QCOMPARE(mUndo->count(), 1);
    QVERIFY(QTest::qWaitFor([&] { return mGlobal->PlaybackFrame() == target; }, 20000));

    // Undo restores both ends and the bar's own copy of the start.
    mUndo->undo();
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 50);
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 200);
    QCOMPARE(mGlobal->RangeStartFrame(), 50);
    mUndo->redo();
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), target);
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 200);

    // Past the end it is pinned at the end.
    QPoint const again(mGlobal->PositionAtFrame(target) - 4, 30);
    Hover(mGlobal, again);
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, again);
    // Frame 260 lies past the end at 200, so the start stops at 200.
    Drag(mGlobal, QPoint(mGlobal->PositionAtFrame(260), 30));
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 200);
    // Back where it began: no step.
    Drag(mGlobal, again);
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), target);
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, again);
    // The count is still the 1 from the first drag.
    QCOMPARE(mUndo->count(), 1);
    QVERIFY(!mGlobal->IsDragging());

    // A release that never reached the bar: the next move without the button
    // ends the drag with its one step.
    Hover(mGlobal, again);
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, again);
    Drag(mGlobal, again + QPoint(30, 0));
    int const lost = mOpen->PlaybackRangeStartFrame();
    QVERIFY(lost > target);
    // The move arrives with no button held, so the bar treats it as the lost release. It ends the
    // drag and pushes its step, leaving the start at lost even though the pointer moved 60 px
    // further.
    Hover(mGlobal, again + QPoint(90, 0));
    QVERIFY(!mGlobal->IsDragging());
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), lost);
    QCOMPARE(mUndo->count(), 2);
    // The late release finds no drag to end and pushes nothing.
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, again + QPoint(90, 0));
    QCOMPARE(mUndo->count(), 2);
}

void TestTimeControls::EndHandleMovesByTheFramesMoved()
{
    mGlobal->SetPlaybackRangeByFrame(50, 200);
    mUndo->clear();
    // xe is the first pixel after frame 200, the range's right edge. The grab 3 px beyond it takes
    // the end handle.
    int const xe = mGlobal->PositionAtFrame(201);
    QPoint const grab(xe + 3, 30);
    Hover(mGlobal, grab);
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, grab);
    // Pressing the end handle seeks the playhead to the end frame, 200.
    QVERIFY(QTest::qWaitFor([&] { return mGlobal->PlaybackFrame() == 200; }, 20000));
    // No jump on the first move.
    Drag(mGlobal, grab + QPoint(1, 0));
    // A 1 px move leaves the end at 200: the handle moves by the frames the pointer moved since
    // the grab, so it does not jump to the frame under the pointer.
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 200);
    // moved is the pixel span of 20 frames, so a drag by that amount puts the end on 220.
    int const moved = mGlobal->PositionAtFrame(220) - mGlobal->PositionAtFrame(200);
    Drag(mGlobal, grab + QPoint(moved, 0));
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 220);
    Drag(mGlobal, QPoint(10, 30)); // before the start: pinned at it
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 50);
    // The drag returns to 220 before the release, which pushes one step from 200 to 220.
    Drag(mGlobal, grab + QPoint(moved, 0));
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, grab + QPoint(moved, 0));
    QCOMPARE(mUndo->count(), 1);
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 50);
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 220);
}

void TestTimeControls::MovingTheRangeKeepsItsLength()
{
    mGlobal->SetPlaybackRangeByFrame(50, 200);
    mUndo->clear();
    // The press is inside the range at frame 100, away from both handles, so it grabs the whole
    // range.
    QPoint const inside = GlobalAt(100, 30) + QPoint(1, 0);
    Hover(mGlobal, inside);
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, inside);
    Drag(mGlobal, GlobalAt(120, 30) + QPoint(1, 0));
    // Moving 20 frames right shifts both ends by 20, giving 70 to 220.
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 70);
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 220);
    // Pushed against the end: the length stays 151.
    Drag(mGlobal, QPoint(mGlobal->TimelineRect().right() + 100, 30));
    // The length is 200 − 50 + 1 = 151. With the end pinned at 299, the start is 299 − 151 + 1 =
    // 149.
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 149);
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 299);
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, QPoint(mGlobal->TimelineRect().right() + 100, 30));
    QCOMPARE(mUndo->count(), 1);

    // Frame 200 is inside the range 149 to 299.
    QPoint const again = GlobalAt(200, 30) + QPoint(1, 0);
    Hover(mGlobal, again);
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, again);
    Drag(mGlobal, QPoint(0, 30));
    // Pinned at frame 0, the end is 0 + 151 − 1 = 150.
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 0);
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 150);
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, QPoint(0, 30));
    QCOMPARE(mUndo->count(), 2);
    // Undo takes back only the second move.
    mUndo->undo();
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 149);
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 299);
}

void TestTimeControls::RangeBarHandlesStepWithoutSeeking()
{
    // The playhead at 150 sits inside the range 100 to 200.
    mRange->SetPlaybackRangeByFrame(100, 200);
    Seek(150);
    mUndo->clear();
    QCOMPARE(mRange->width(), 1000);
    // Each call grabs the start handle at x 20, drags through xs with the modifiers held on the
    // moves only, and releases at the last x. Every drag that changes the start pushes one undo
    // step.
    auto dragStart = [&](QList<int> const& xs, Qt::KeyboardModifiers modifiers) {
        QPoint const grab(20, 30);
        Hover(mRange, grab);
        QTest::mousePress(mRange, Qt::LeftButton, Qt::NoModifier, grab);
        for (int x : xs)
        {
            Drag(mRange, QPoint(x, 30), modifiers);
        }
        QTest::mouseRelease(mRange, Qt::LeftButton, Qt::NoModifier, QPoint(xs.constLast(), 30));
    };
    // With Shift, a drag of 39 px, from 20 to 59, moves the start one frame; a drag of 40 px moves
    // it two, from 101 to 103.
    dragStart({59}, Qt::ShiftModifier);
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 101);
    dragStart({60}, Qt::ShiftModifier);
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 103);
    // Four moves of 25 px each, 100 px in all, add five frames: 103 to 108.
    dragStart({45, 70, 95, 120}, Qt::ShiftModifier);
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 108);
    // With Control, a drag of 7 px adds 7 frames: 108 to 115.
    dragStart({27}, Qt::ControlModifier);
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 115);
    dragStart({24}, Qt::NoModifier); // under one step of 5 px
    QCOMPARE(mOpen->PlaybackRangeStartFrame(), 115);
    // Four of the five drags changed the start. The last one pushed nothing.
    QCOMPARE(mUndo->count(), 4);
    // A handle press never seeks; the playhead stays inside the range.
    QCOMPARE(mOpen->FrameAtTime(mAv->PlaybackTime()), 150);

    // The end pulled in below the playhead takes the playhead with it.
    int const w = mRange->width();
    // A grab 20 px from the right edge takes the end handle.
    QPoint const endGrab(w - 20, 30);
    Hover(mRange, endGrab);
    QTest::mousePress(mRange, Qt::LeftButton, Qt::NoModifier, endGrab);
    // A drag of 60 px left with Control takes the end from 200 to 140, below the playhead at 150.
    Drag(mRange, endGrab - QPoint(60, 0), Qt::ControlModifier);
    QTest::mouseRelease(mRange, Qt::LeftButton, Qt::NoModifier, endGrab - QPoint(60, 0));
    QCOMPARE(mOpen->PlaybackRangeEndFrame(), 140);
    // The playhead follows to 140 so that it stays in the range. The end change is the fifth step.
    QVERIFY(QTest::qWaitFor([&] { return mGlobal->PlaybackFrame() == 140; }, 20000));
    QCOMPARE(mUndo->count(), 5);

    // A press off the handles scrubs over the range.
    int const x = mRange->PositionAtFrame(120);
    // A y of 40 is off the handles, so this click scrubs to frame 120.
    QTest::mouseClick(mRange, Qt::LeftButton, Qt::NoModifier, QPoint(x, 40));
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 120; }, 20000));
}

void TestTimeControls::StepButtonsMoveOneFrameEachWay()
{
    Seek(100);
    // Waits until frame 101 is cached, so the forward step shows it exactly. The same wait is made
    // for frame 100 before the backward step.
    QVERIFY(QTest::qWaitFor([&] { return mOpen->VideoCacheReadyAtTime(mOpen->TimeAtFrame(101, false)); }, 20000));
    QTest::mouseClick(mControl->NextFrameButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 101; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return mOpen->VideoCacheReadyAtTime(mOpen->TimeAtFrame(100, false)); }, 20000));
    QTest::mouseClick(mControl->PreviousFrameButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 100; }, 20000));

    // Back from frame 0 with looping: the last frame (not cached: not exact).
    Seek(0);
    // With looping, stepping back from 0 wraps to the range end, which after init is the last
    // frame, 299.
    mGlobal->FrameStepBackward();
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 299; }, 20000));
    // Stepping forward from 299 wraps back to 0.
    mGlobal->FrameStepForward();
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 0; }, 20000));

    // Looping over the whole timeline without the range: 1000 µs before the end.
    Settings::loopStepScrubToRange = false;
    Settings::lockStepScrubToRange = false;
    // With the range neither looped nor locked, stepping back from 0 lands on the timeline's end
    // time rather than on a frame start.
    mGlobal->FrameStepBackward();
    // (The engine's end time is the last microsecond of the timeline.)
    QVERIFY(QTest::qWaitFor(
        [&] { return qAbs(mAv->PlaybackTime() - (mOpen->Duration() - 1000)) <= 1; }, 20000));
    // That time still falls in frame 299's picture.
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 299; }, 20000));
    QVERIFY2(mProbe->mismatches.isEmpty(), qPrintable(mProbe->mismatches.join('\n')));
}

void TestTimeControls::BookmarkOrEditJumpsAndBarPicture()
{
    // Two clips of 50 frames: an edit at 50; bookmarks at 20 and 70.
    Timeline* const first = ProjectTimelines::AddSource(*mProjectManager, QStringLiteral("numbered_opengop.mkv"), 0, 49);
    Timeline* const second = ProjectTimelines::AddSource(*mProjectManager, QStringLiteral("numbered_offset.ts"), 0, 49);
    QVERIFY(first && second);
    // The edit joins the two 50-frame clips, so the cut falls at frame 50.
    Timeline* const edit = ProjectTimelines::AddEdit(*mProjectManager, {first, second});
    // The engine must let go of the timelines before they go, whatever happens.
    auto const reopen = qScopeGuard([&] { mAv->DecodeTimeline(mTimeline, 0, false, true, false); });
    QCOMPARE(edit->FrameCount(), 100);
    QVERIFY(edit->InsertFrameBookmark(20) >= 0);
    QVERIFY(edit->InsertFrameBookmark(70) >= 0);
    // The stroke makes the bookmark at 70 an annotated one, which the picture below expects in
    // AnnotationGreen.
    edit->FrameBookmarkAt(70)->strokes.append(StrokeData());
    Open(edit);
    // The bar rereads the bookmarks of the edit it now shows.
    mGlobal->UpdateBookmarks();
    QCOMPARE(mGlobal->FrameBookmarks().size(), 2);

    struct Jump
    {
        int from;
        bool next;
        int to;
    };
    // Next from 70, with nothing after it, wraps to 0. Previous from 10 stops at 0, and previous
    // from 0 wraps to the last bookmark, 70, not to the last frame.
    QList<Jump> const jumps {{10, true, 20}, {20, true, 50}, {50, true, 70}, {70, true, 0},
                             {70, false, 50}, {50, false, 20}, {10, false, 0}, {0, false, 70}};
    for (Jump const& jump : jumps)
    {
        // Each jump starts from its own seek, so a failure does not carry over to the next jump.
        Seek(jump.from);
        if (jump.next)
        {
            mGlobal->SeekNextBookmarkOrEdit();
        }
        else
        {
            mGlobal->SeekPreviousBookmarkOrEdit();
        }
        QVERIFY2(QTest::qWaitFor([&] { return mGlobal->PlaybackFrame() == jump.to; }, 20000),
                 qPrintable(QStringLiteral("from %1 %2: at %3, expected %4")
                                .arg(jump.from)
                                .arg(jump.next ? "next" : "previous")
                                .arg(mGlobal->PlaybackFrame())
                                .arg(jump.to)));
    }

    // The picture of a 600 x 40 bar.
    QWidget host;
    // A second global bar on the same project, with no playback control. It shows the edit the
    // engine has open.
    auto* const bar = new GlobalTimeControlWidget(mProjectManager.get(), nullptr, &host);
    bar->setFixedWidth(600);
    host.resize(600, 40);
    host.move(300, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(bar->TimelinePtr(), edit);
    Settings::globalTimeControlCacheVisible = true;
    Settings::globalTimeControlFrameBookmarksVisible = true;
    // The range is 10 to 30 in the first clip, and the playhead is at 60 in the second clip.
    bar->SetPlaybackRangeByFrame(10, 30);
    Seek(60);
    // Calls UpdateCache until the bar's cached span starts within 0 to 29 and runs past 40, which
    // leaves room for a cached frame beyond the range.
    bool const cacheReady = QTest::qWaitFor(
        [&] {
            bar->UpdateCache();
            return bar->CacheStartFrame() >= 0 && bar->CacheStartFrame() < 30 && bar->CacheEndFrame() > 40;
        },
        20000);
    QVERIFY2(cacheReady, qPrintable(QStringLiteral("cache %1 to %2 (%3 to %4 us)")
                                        .arg(bar->CacheStartFrame())
                                        .arg(bar->CacheEndFrame())
                                        .arg(edit->VideoCacheAdjustedStartTime())
                                        .arg(edit->VideoCacheAdjustedEndTime())));
    int cached = -1;
    // Searches back from the cache end for a frame past 32, at least 3 px wide and not one of the
    // frames listed. The probe pixel then lands on cache over a plain scale cell.
    for (int f = bar->CacheEndFrame() - 1; f > bar->CacheStartFrame(); --f)
    {
        if (f != 60 && f != 61 && f != 70 && f != 71 && f != 45 && f != 50 && bar->FrameWidth(f) >= 3 && f > 32)
        {
            cached = f;
            break;
        }
    }
    QVERIFY(cached > 0);
    // The bar is painted in two ways: through grab() and through PaintGL into a transparent image.
    // Every probe must match in both pictures.
    QImage const picture = bar->grab().toImage();
    QImage painted(bar->size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        bar->PaintGL(painter);
    }
    QColor const black(0, 0, 0);
    // Row 25 is probed for the playhead and bookmark markers, row 28 for the scale, and row 31 for
    // the cache span.
    int const markerY = 25;
    // Frames of the first clip are striped DarkGrey, and frames of the second clip Grey74.
    auto stripe = [&](int frame) { return frame < 50 ? DarkGrey : Grey74; };
    auto inside = [&](int frame) { return QPoint(bar->PositionAtFrame(frame) + 1, 28); };
    struct Probe
    {
        QString what;
        QPoint at;
        QColor expected;
    };
    // For example, the playhead marker must be PlayheadWhite blended over the black background,
    // within 3 per channel.
    QList<Probe> const probes {
        {"clip 0 stripe", inside(5), DarkGrey},
        {"clip 1 stripe", QPoint(bar->TimelineRect().right() - 1, 28), Grey74},
        {"range slider", inside(20), SliderGrey},
        {"playhead marker", QPoint(bar->PositionAtFrame(60), markerY), Over(PlayheadWhite, black)},
        {"playhead cell", QPoint(bar->PositionAtFrame(60) + 2, 28), Over(CellWhite, Grey74)},
        {"cached span", QPoint(bar->PositionAtFrame(cached) + 1, 31), Over(CacheBlue, stripe(cached))},
        {"uncached scale", QPoint(bar->PositionAtFrame(cached) + 1, 28), stripe(cached)},
        {"bookmark on the slider", QPoint(bar->PositionAtFrame(20), markerY + 1), Over(BookmarkGrey, SliderGrey)},
        {"annotated bookmark", QPoint(bar->PositionAtFrame(70), markerY + 1), Over(AnnotationGreen, black)},
        {"background", QPoint(300, 2), black},
    };
    for (Probe const& probe : probes)
    {
        QColor const grabbed = picture.pixelColor(probe.at);
        QVERIFY2(Near(grabbed, probe.expected), qPrintable(Describe(grabbed, probe.expected, probe.what)));
        QColor const gl = painted.pixelColor(probe.at);
        QVERIFY2(Near(gl, probe.expected), qPrintable(Describe(gl, probe.expected, probe.what + " (PaintGL)")));
    }
    // Hidden, the cache span goes; the scale shows through.
    Settings::globalTimeControlCacheVisible = false;
    // With the cache hidden, the pixel at row 31 shows the clip stripe itself.
    QVERIFY(Near(bar->grab().toImage().pixelColor(QPoint(bar->PositionAtFrame(cached) + 1, 31)), stripe(cached)));
    delete bar;
}

void TestTimeControls::CacheBarFollowsTheFillThenStopsPolling()
{
    // The bar polls the cache while it can change and stops once the fill
    // is over with the clock stopped, showing the whole filled span; what
    // makes the engine decode again starts the poll again.
    Settings::globalTimeControlCacheVisible = true;
    auto const restore = qScopeGuard([] { Settings::globalTimeControlCacheVisible = false; });
    // The bar has settled when no poll runs and its start and end frames equal those of the open
    // timeline's cache.
    auto const settled = [&] {
        return !mGlobal->CachePollActive() &&
               mGlobal->CacheStartFrame() == mOpen->FrameAtTime(mOpen->VideoCacheAdjustedStartTime()) &&
               mGlobal->CacheEndFrame() == mOpen->FrameAtTime(mOpen->VideoCacheAdjustedEndTime());
    };
    // Builds a failure text with the poll flag, the bar's span, the cache's span, the end frame
    // and whether decoding is idle.
    auto const state = [&] {
        return QStringLiteral("polling %1, bar %2 to %3, cache %4 to %5 of %6, decoding asleep %7")
            .arg(mGlobal->CachePollActive())
            .arg(mGlobal->CacheStartFrame())
            .arg(mGlobal->CacheEndFrame())
            .arg(mOpen->FrameAtTime(mOpen->VideoCacheAdjustedStartTime()))
            .arg(mOpen->FrameAtTime(mOpen->VideoCacheAdjustedEndTime()))
            .arg(mOpen->EndFrame())
            .arg(mAv->DecodingIdle(mOpen));
    };
    for (int frame : {150, 20})
    {
        // Each seek starts decoding again, and with it the poll, which must already be on when the
        // call returns.
        mAv->SetPlaybackTime(mOpen->TimeAtFrame(frame, false), false, false, true, true);
        QVERIFY(mGlobal->CachePollActive());
        QVERIFY2(QTest::qWaitFor(settled, 30000), qPrintable(state()));
        QVERIFY(mOpen->VideoCacheCoversTime(mOpen->TimeAtFrame(frame, false)));
        QVERIFY(mGlobal->CacheEndFrame() >= frame);
        // Once settled, the engine's decoding for the timeline must also be idle.
        QVERIFY(mAv->DecodingIdle(mOpen));
    }
    // Playing, it keeps polling; paused again, it stops once settled.
    mProbe->Reset();
    mAv->Play(true, false);
    QVERIFY(mGlobal->CachePollActive());
    // Three delivered pictures show that playback runs. The poll must still be on unless playback
    // has already stopped.
    QVERIFY(QTest::qWaitFor([&] { return mProbe->deliveries >= 3; }, 20000));
    QVERIFY(!mAv->IsPlaying() || mGlobal->CachePollActive());
    mAv->Pause(DecodeBias::None);
    // After the pause, the poll stops once the cache fill has settled.
    QVERIFY(QTest::qWaitFor([&] { return !mGlobal->CachePollActive(); }, 30000));
    // Hidden, it does not poll; shown again, it takes a fresh look.
    mGlobal->hide();
    QVERIFY(!mGlobal->CachePollActive());
    mAv->SetPlaybackTime(mOpen->TimeAtFrame(30, false), false, false, true, true);
    QVERIFY(!mGlobal->CachePollActive());
    // Showing the bar starts a poll, which then settles on the current span.
    mGlobal->show();
    QVERIFY(mGlobal->CachePollActive());
    QVERIFY2(QTest::qWaitFor(settled, 30000), qPrintable(state()));
}

void TestTimeControls::TimelineSwitchedMidDragGetsNoCommand()
{
    mGlobal->SetPlaybackRangeByFrame(50, 200);
    mUndo->clear();
    Timeline* const other = ProjectTimelines::AddSource(*mProjectManager, QStringLiteral("numbered_mjpeg.mov"));
    QVERIFY(other);
    auto const reopen = qScopeGuard([&] { mAv->DecodeTimeline(mTimeline, 0, false, true, false); });
    // otherEnd records other's end before the drag, to show that the drag never touches it.
    int const otherEnd = other->PlaybackRangeEndFrame();

    int const xs = mGlobal->PositionAtFrame(50);
    QPoint const grab(xs - 4, 30);
    Hover(mGlobal, grab);
    QTest::mousePress(mGlobal, Qt::LeftButton, Qt::NoModifier, grab);
    Drag(mGlobal, grab + QPoint(30, 0));
    // The start moved on mTimeline, the timeline the drag began on.
    int const dragged = mTimeline->PlaybackRangeStartFrame();
    QVERIFY(dragged > 50);

    // The engine switches to other in the middle of the drag. The moves after the switch change
    // neither timeline.
    Open(other);
    Drag(mGlobal, grab + QPoint(60, 0));
    Drag(mGlobal, grab + QPoint(90, 0));
    QCOMPARE(other->PlaybackRangeStartFrame(), 0);
    QCOMPARE(other->PlaybackRangeEndFrame(), otherEnd);
    QCOMPARE(mTimeline->PlaybackRangeStartFrame(), dragged);
    QTest::mouseRelease(mGlobal, Qt::LeftButton, Qt::NoModifier, grab + QPoint(90, 0));
    QVERIFY(!mGlobal->IsDragging());
    // The drag's one step belongs to the timeline it began on.
    QCOMPARE(mUndo->count(), 1);
    // Undo puts mTimeline's start back to 50 and leaves other at 0.
    mUndo->undo();
    QCOMPARE(mTimeline->PlaybackRangeStartFrame(), 50);
    QCOMPARE(other->PlaybackRangeStartFrame(), 0);
    // Moves without a button after the release drag nothing.
    Hover(mGlobal, grab + QPoint(120, 0));
    QCOMPARE(other->PlaybackRangeStartFrame(), 0);
    QCOMPARE(mUndo->count(), 1);
}

void TestTimeControls::ViewerEntryPointsAndBookmarkToggles()
{
    // The OpenGL viewer sizes the bar, paints it and forwards its mouse
    // events with the bar's offset inside the viewer.
    GlobalTimeControlWidget bar(mProjectManager.get(), mControl);
    QCOMPARE(bar.TimelinePtr(), mTimeline);
    QSignalSpy repaints(&bar, &TimeControlBaseWidget::UpdateRequested);
    // A width of 1000 at offset (0, 500) gives the same scale end as the host's bar.
    bar.UpdateGeometryGL(1000, QPoint(0, 500));
    QCOMPARE(bar.TimelineRect().right(), 1000 - 108);
    bar.SetUnderMouseFromViewer(true);
    QCOMPARE(repaints.count(), 1); // hidden: the viewer is asked to repaint
    // With an offset of 500, events at y 510 land at y 10 in the bar.
    bar.SetViewerMousePosOffsetY(500);
    QPoint const at(bar.PositionAtFrame(40) + 1, 510);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press at frame 40 seeks there. The following move with the left button held scrubs to
    // 50.
    bar.ViewerMousePressEvent(&press);
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 40; }, 20000));
    QPoint const to(bar.PositionAtFrame(50) + 1, 510);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    bar.ViewerMouseMoveEvent(&move);
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 50; }, 20000));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Releasing at the press point ends the drag. The playhead stays on 50, as asserted below.
    bar.ViewerMouseReleaseEvent(&release);
    QVERIFY(!bar.IsDragging());
    QImage painted(1000, 40, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        bar.PaintGL(painter);
    }
    // The playhead marker at frame 50 on row 25 is PlayheadWhite blended over black.
    QVERIFY(Near(painted.pixelColor(bar.PositionAtFrame(50), 25), Over(PlayheadWhite, QColor(0, 0, 0))));

    // Bookmark toggles are undoable steps of the project.
    mUndo->clear();
    QCOMPARE(bar.PlaybackFrame(), 50);
    QVERIFY(!mTimeline->FrameBookmarkAt(50));
    // Toggling at the playhead frame, 50, adds a bookmark as one undo step. Undo removes it from
    // both the timeline and the bar's list.
    bar.ToggleFrameBookmark();
    QCOMPARE(mUndo->count(), 1);
    QVERIFY(mTimeline->FrameBookmarkAt(50));
    QCOMPARE(bar.FrameBookmarks().size(), 1);
    QCOMPARE(bar.FrameBookmarks().constFirst().frame, 50);
    mUndo->undo();
    QVERIFY(!mTimeline->FrameBookmarkAt(50));
    QCOMPARE(bar.FrameBookmarks().size(), 0);
    bar.SetPlaybackRangeByFrame(20, 60);
    // Toggling twice over the range 20 to 60 first adds one range bookmark, then removes it.
    bar.ToggleRangeBookmark();
    QCOMPARE(mTimeline->RangeBookmarkList().size(), 1);
    bar.ToggleRangeBookmark();
    QCOMPARE(mTimeline->RangeBookmarkList().size(), 0);
}

void TestTimeControls::InfoTextsStandApartAndShownFrameTimesFollow()
{
    // A click seeks; the bar keeps the times of the picture shown for it.
    QTest::mouseClick(mGlobal, Qt::LeftButton, Qt::NoModifier, GlobalAt(40));
    QVERIFY(QTest::qWaitFor([&] { return mProbe->Shows(mAv->PlaybackTime()) && Shown() == 40; }, 20000));
    // The comparison retries because the bar may learn the shown picture's times only after the
    // picture is shown.
    QTRY_COMPARE(mGlobal->DisplayedFrameStartTime(), mProbe->shown->adjustedStartTime);
    QCOMPARE(mGlobal->DisplayedFrameEndTime(), mProbe->shown->adjustedEndTime.load());
    // The playback time lies in the half-open span from the shown picture's start time to its end
    // time.
    QVERIFY(mGlobal->DisplayedFrameStartTime() <= mAv->PlaybackTime());
    QVERIFY(mAv->PlaybackTime() < mGlobal->DisplayedFrameEndTime());

    // Rate, measured rate and unit; rate and speed; rate and "Stepped": each
    // text in a box of its own, a figure's width apart (a mere blank reads as
    // "24.000.0"), and all ink inside the boxes.
    mGlobal->SetFps(24.0f, true);
    QFont font = Settings::timeControlFont;
    font.setPointSize(8);
    // blank is the advance width of a '0' in the 8 pt control font, the least gap allowed between
    // two boxes.
    int const blank = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    // State 0 is normal speed and gives three boxes. State 1, half speed, and state 2, stepped,
    // give two boxes each.
    for (int const state : {0, 1, 2})
    {
        mGlobal->SetPlaybackSpeedMultiplier(state == 1 ? 0.5f : 1.0f);
        mGlobal->SetSteppedPlaybackEnabled(state == 2);
        QImage const image = mGlobal->grab().toImage();
        QList<QRect> const boxes = mGlobal->PlaybackInfoRects();
        QCOMPARE(boxes.size(), state == 0 ? 3 : 2);
        for (int i = 1; i < boxes.size(); ++i)
        {
            // A box must start at least blank pixels after the previous box ends. The + 1 is
            // needed because right() is the box's last pixel.
            QVERIFY2(boxes.at(i).left() >= boxes.at(i - 1).right() + 1 + blank,
                     qPrintable(QStringLiteral("state %1: text %2 starts at %3, the one before ends at %4")
                                    .arg(state)
                                    .arg(i)
                                    .arg(boxes.at(i).left())
                                    .arg(boxes.at(i - 1).right())));
            QVERIFY(boxes.at(i).right() < mGlobal->width());
        }
        // The pixel near the bar's bottom-right corner is taken as the background colour.
        QColor const background = image.pixelColor(mGlobal->width() - 3, 38);
        QList<int> inkPerBox(boxes.size(), 0);
        // The scan runs from blank pixels left of the first box to the right edge, over the first
        // box's rows clipped to the image height.
        for (int x = boxes.first().left() - blank; x < mGlobal->width(); ++x)
        {
            for (int y = boxes.first().top(); y <= std::min(boxes.first().bottom(), image.height() - 1); ++y)
            {
                if (image.pixelColor(x, y) == background)
                {
                    continue;
                }
                int box = -1;
                for (int i = 0; i < boxes.size(); ++i)
                {
                    // Each box is widened by 1 px on each side to allow for antialiased edges.
                    if (boxes.at(i).adjusted(-1, 0, 1, 0).contains(x, y))
                    {
                        box = i;
                    }
                }
                // Any pixel that differs from the background must fall inside a box.
                QVERIFY2(box >= 0, qPrintable(QStringLiteral("state %1: ink at %2, %3 outside every text's box")
                                                   .arg(state)
                                                   .arg(x)
                                                   .arg(y)));
                ++inkPerBox[box];
            }
        }
        for (int i = 0; i < boxes.size(); ++i)
        {
            // Every box must contain some drawn pixels.
            QVERIFY2(inkPerBox.at(i) > 0, qPrintable(QString::number(i)));
        }
    }
    // Speed and stepping are restored here, because init does not reset them.
    mGlobal->SetSteppedPlaybackEnabled(false);
    mGlobal->SetPlaybackSpeedMultiplier(1.0f);
}

QTEST_MAIN(TestTimeControls)
#include "tst_timecontrols.moc"
