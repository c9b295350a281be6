// TESSARIN_TEST: own-home
// The viewer widget's frame slots, driven with synthetic frames, and its
// layout, wipe, pan/zoom and frame-rate rules (software viewer).
#include "ViewerTestRig.h"
#include "../media/EngineTestRig.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/frames/VideoFrame.h"
#include "model/FrameBookmark.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "viewer/AnnotationsOverlay.h"
#include "viewer/ViewerBase.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerWidget.h"
#include "viewer/ViewportOutput.h"

#include <QSignalSpy>
#include <QtTest>

using FramePtr = std::shared_ptr<VideoFrame>;

// Fixture for every test below: one software viewer and project manager are built once and shared,
// while `init` builds a fresh primary timeline and `cleanup` detaches it.
class TestViewerWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void FrameCoveringThePlaybackTimeIsShown();
    void LaterCandidateWinsWhenTwoCoverTheTime();
    void NoPictureFrameClearsTheAnnotationBookmark();
    void OutputsWithoutSlotsAreIgnored();
    void SwitchDropsFramesOfThePreviousTimeline();
    void DeletedTimelineIsNeverTouched();
    void WipeIsRefusedInTheGridWhichTurnsItOff();
    void ZoomAndPanAreClamped();
    void FrameRateResetsOnSeeksAndPlayStateChanges();

private:
    // Builds a synthetic frame of `timeline` that covers microseconds `start` to `end` inclusive;
    // the tests only vary these fields and `noPicture`.
    FramePtr Frame(Timeline* timeline, int frame, long long start, long long end, bool noPicture = false);

    // Built before the viewer and shut down after it, since the viewer is constructed with a
    // pointer to it.
    std::unique_ptr<ProjectManager> mProjectManager;
    std::unique_ptr<ViewerWidget> mViewer;
    std::unique_ptr<Timeline> mTimeline;
    // Kept for the whole run because every synthetic frame from `Frame` is built against this
    // 64x48 stream.
    std::unique_ptr<VideoStreamInfo> mStream;
};

void TestViewerWidget::initTestCase()
{
    // Set and latched before the viewer is constructed, so the viewer built below is the software
    // viewer that these tests cover.
    Settings::hardwareRenderingEnabled = false;
    Settings::LatchHardwareRendering();
    mStream = ViewerTestRig::MakeStream(64, 48);
    mProjectManager = std::make_unique<ProjectManager>();
    // The three null arguments are the global bar, the range bar and the playback control, so this
    // viewer draws no time bars.
    mViewer = std::make_unique<ViewerWidget>(mProjectManager.get(), nullptr, nullptr, nullptr);
    mViewer->resize(640, 480);
    mViewer->show();
    // Waits until the 640x480 size is real; the pan/zoom test derives its 1280x960 viewer size
    // from it.
    QVERIFY(QTest::qWaitForWindowExposed(mViewer.get()));
}

void TestViewerWidget::init()
{
    // A fresh timeline on output 0 per test, so frames from one test never reach the next.
    mTimeline = EngineTestRig::SourceTimeline(QStringLiteral("numbered_24fps.mp4"));
    QVERIFY(mTimeline->ClipCount() > 0);
    mTimeline->SetOutputId(0);
    mViewer->SetPrimaryTimeline(mTimeline.get());
}

void TestViewerWidget::cleanup()
{
    // The timeline is detached before it is destroyed, and the layout and pan/zoom are reset, so
    // each test starts from Single with no zoom.
    mViewer->SetPrimaryTimeline(nullptr);
    mViewer->SetViewerLayoutByType(ViewerLayoutType::Single);
    mViewer->ResetPanAndZoom(true);
    mTimeline.reset();
}

void TestViewerWidget::cleanupTestCase()
{
    // The viewer goes first because it holds a pointer into the project manager.
    mViewer.reset();
    mProjectManager->Shutdown();
    mProjectManager.reset();
}

FramePtr TestViewerWidget::Frame(Timeline* timeline, int frame, long long start, long long end, bool noPicture)
{
    // Every frame shares one flat picture; only the timing and emptiness fields set below tell
    // them apart.
    FramePtr picture = ViewerTestRig::FlatFrame(VideoFramePixelFormat::YUV420P, 64, 48, ViewerTestRig::QUADRANTS[0],
                                                mStream.get());
    picture->timeline = timeline;
    picture->startFrame = frame;
    picture->endFrame = frame;
    picture->adjustedStartTime = start;
    picture->adjustedEndTime = end;
    // Marks the frame as carrying no picture.
    picture->emptyFrame = noPicture;
    return picture;
}

void TestViewerWidget::FrameCoveringThePlaybackTimeIsShown()
{
    Timeline* const t = mTimeline.get();
    // Three adjacent 40 ms frames in microseconds; each end is one microsecond before the next
    // frame's start, so no time is covered twice.
    FramePtr const previous = Frame(t, 0, 0, 39999);
    FramePtr const current = Frame(t, 1, 40000, 79999);
    FramePtr const next = Frame(t, 2, 80000, 119999);
    QSignalSpy shown(mViewer.get(), &ViewerWidget::PrimaryVideoFrameChanged);
    // The slots read below are 0 for current, 1 for next, 2 for previous and 3 for the frame being
    // shown, which starts as current.
    mViewer->UpdateVideoFrameCache(0, current, previous, next);
    QCOMPARE(mViewer->FrameInSlot(0, 0), current);
    QCOMPARE(mViewer->FrameInSlot(0, 1), next);
    QCOMPARE(mViewer->FrameInSlot(0, 2), previous);
    QCOMPARE(mViewer->FrameInSlot(0, 3), current);
    QCOMPARE(mViewer->ViewerPtr()->ViewportOutputByIndex(0)->frame, current);
    QCOMPARE(shown.size(), 1);

    // The first and the last microsecond of each frame.
    struct Step
    {
        long long time;
        FramePtr expected;
    };
    // 120000 lies past next's end, so no candidate covers it, and the frame shown for the previous
    // step, previous at 0, stays.
    for (Step const& step : {Step{80000, next}, Step{119999, next}, Step{79999, current}, Step{40000, current},
                             Step{39999, previous}, Step{0, previous}, Step{120000, previous}})
    {
        mViewer->UpdateViewportFrames(step.time);
        QVERIFY2(mViewer->FrameInSlot(0, 3) == step.expected, qPrintable(QString::number(step.time)));
        QCOMPARE(mViewer->ViewerPtr()->ViewportOutputByIndex(0)->frame, step.expected);
    }
    // The same delivery again does not hand the shown frame over twice.
    shown.clear();
    // After the loop, previous is already shown, so delivering it again as current emits nothing.
    mViewer->UpdateVideoFrameCache(0, previous, nullptr, current);
    QCOMPARE(shown.size(), 0);
}

void TestViewerWidget::LaterCandidateWinsWhenTwoCoverTheTime()
{
    Timeline* const t = mTimeline.get();
    // At 80000 all three candidates cover the time, because the ends are inclusive: current ends
    // at 80000, next starts at 80000 and previous spans 0 to 80000.
    FramePtr const current = Frame(t, 1, 40000, 80000);
    FramePtr const next = Frame(t, 2, 80000, 120000);
    FramePtr const previous = Frame(t, 0, 0, 80000);
    // An earlier delivery of a far frame (200000 to 240000), so the checked result comes only from
    // the choice made at 80000.
    mViewer->UpdateVideoFrameCache(0, Frame(t, 5, 200000, 240000), nullptr, nullptr);
    mViewer->UpdateVideoFrameCache(0, current, previous, next);
    mViewer->UpdateViewportFrames(80000);
    // Examined in the order to show, next, previous: the last that covers stays.
    QCOMPARE(mViewer->FrameInSlot(0, 3), previous);
}

void TestViewerWidget::NoPictureFrameClearsTheAnnotationBookmark()
{
    Timeline* const t = mTimeline.get();
    // The bookmark sits on frame 3, the start frame of the synthetic frames delivered below.
    QVERIFY(t->InsertFrameBookmark(3) >= 0);
    FrameBookmark* const bookmark = t->FrameBookmarkAt(3);
    QVERIFY(bookmark);
    AnnotationsOverlay* const overlay = mViewer->AnnotationsOverlayPtr();

    mViewer->UpdateVideoFrameCache(0, Frame(t, 3, 120000, 159999), nullptr, nullptr);
    QCOMPARE(overlay->ForegroundBookmark(), bookmark);
    // The same frame with `noPicture` set drops the bookmark even though its frame number is
    // unchanged.
    mViewer->UpdateVideoFrameCache(0, Frame(t, 3, 120000, 159999, true), nullptr, nullptr);
    QCOMPARE(overlay->ForegroundBookmark(), nullptr);
    // Without a picture the playback frame drives the annotations.
    mViewer->UpdateNoVideoFrameBookmarks(3);
    QCOMPARE(overlay->ForegroundBookmark(), bookmark);
    mViewer->ClearBookmarks(0);
    QCOMPARE(overlay->ForegroundBookmark(), nullptr);
    // With a picture shown the playback frame does not override it.
    mViewer->UpdateVideoFrameCache(0, Frame(t, 4, 160000, 199999), nullptr, nullptr);
    mViewer->UpdateNoVideoFrameBookmarks(3);
    QCOMPARE(overlay->ForegroundBookmark(), nullptr);
    // Removing the bookmark hands it back to the caller, which deletes it.
    delete t->RemoveFrameBookmark(3);
}

void TestViewerWidget::OutputsWithoutSlotsAreIgnored()
{
    Timeline* const t = mTimeline.get();
    FramePtr const kept = Frame(t, 1, 40000, 79999);
    mViewer->UpdateVideoFrameCache(0, kept, nullptr, nullptr);
    // Output ids the viewer keeps no slots for, on both sides of 0; neither frames nor nulls sent
    // to them disturb output 0.
    for (int const outputId : {-1, 1, 15, 99})
    {
        FramePtr const other = Frame(t, 2, 80000, 119999);
        mViewer->UpdateVideoFrameCache(outputId, other, other, other);
        mViewer->UpdateVideoFrameCache(outputId, nullptr, nullptr, nullptr);
        QCOMPARE(mViewer->FrameInSlot(0, 3), kept);
        // Asking for a slot of an output the viewer does not have returns null rather than
        // failing.
        QCOMPARE(mViewer->FrameInSlot(outputId, 0), nullptr);
    }
    QCOMPARE(mViewer->ViewerPtr()->ViewportOutputByIndex(0)->frame, kept);
    // Null frames of its own output clear it (decoding ended).
    mViewer->UpdateVideoFrameCache(0, nullptr, nullptr, nullptr);
    QCOMPARE(mViewer->ViewerPtr()->ViewportOutputByIndex(0)->frame, nullptr);
}

void TestViewerWidget::SwitchDropsFramesOfThePreviousTimeline()
{
    Timeline* const first = mTimeline.get();
    std::unique_ptr<Timeline> second = EngineTestRig::SourceTimeline(QStringLiteral("numbered_24fps.mp4"));
    second->SetOutputId(0);
    FramePtr const old = Frame(first, 1, 40000, 79999);
    FramePtr const oldNext = Frame(first, 2, 80000, 119999);
    mViewer->UpdateVideoFrameCache(0, old, nullptr, oldNext);
    QCOMPARE(mViewer->FrameInSlot(0, 3), old);

    // The old timeline leaves output 0 before the switch, so only the new one owns that output.
    first->SetOutputId(-1);
    mViewer->SetPrimaryTimeline(second.get());
    for (int slot = 0; slot < 4; ++slot)
    {
        QCOMPARE(mViewer->FrameInSlot(0, slot), nullptr);
    }
    QCOMPARE(mViewer->ViewerPtr()->ViewportOutputByIndex(0)->frame, nullptr);
    // Queued before the switch: dropped, and none shown at any time.
    mViewer->UpdateVideoFrameCache(0, oldNext, old, nullptr);
    mViewer->UpdateViewportFrames(40000);
    mViewer->UpdateViewportFrames(80000);
    QCOMPARE(mViewer->FrameInSlot(0, 3), nullptr);
    QCOMPARE(mViewer->ViewerPtr()->ViewportOutputByIndex(0)->frame, nullptr);
    // The new timeline's frames are shown.
    FramePtr const fresh = Frame(second.get(), 1, 40000, 79999);
    mViewer->UpdateVideoFrameCache(0, fresh, nullptr, nullptr);
    QCOMPARE(mViewer->FrameInSlot(0, 3), fresh);
    // Detached before `second` is destroyed at the end of this scope.
    mViewer->SetPrimaryTimeline(nullptr);
}

void TestViewerWidget::DeletedTimelineIsNeverTouched()
{
    // Raw `new` so the primary timeline can be deleted in the middle of the test while the viewer
    // still uses it.
    auto* const doomed = new Timeline(nullptr, true);
    doomed->SetOutputId(0);
    mViewer->SetPrimaryTimeline(doomed);
    FramePtr const frame = Frame(doomed, 0, 0, 39999);
    FramePtr const next = Frame(doomed, 1, 40000, 79999);
    mViewer->UpdateVideoFrameCache(0, frame, nullptr, next);
    QCOMPARE(mViewer->FrameInSlot(0, 3), frame);
    // Deleting the primary timeline makes the viewer drop its pointer and every cached frame of
    // it.
    delete doomed;
    QCOMPARE(mViewer->PrimaryTimeline(), nullptr);
    QCOMPARE(mViewer->FrameInSlot(0, 1), nullptr);
    QCOMPARE(mViewer->ViewerPtr()->ViewportOutputByIndex(0)->frame, nullptr);
    // Frames still queued name the deleted timeline: compared, never read.
    mViewer->UpdateVideoFrameCache(0, next, frame, nullptr);
    mViewer->UpdateViewportFrames(40000);
    mViewer->UpdateNoVideoFrameBookmarks(1);
    QCOMPARE(mViewer->FrameInSlot(0, 3), nullptr);
    // With no primary timeline, zoom calls have no timeline to store state in and must still
    // succeed.
    mViewer->ZoomIn();
    mViewer->ResetPanAndZoom(true);
}

void TestViewerWidget::WipeIsRefusedInTheGridWhichTurnsItOff()
{
    QSignalSpy wipe(mViewer.get(), &ViewerWidget::ViewerWipeStateChanged);
    QSignalSpy layout(mViewer.get(), &ViewerWidget::ViewerLayoutChanged);
    // The grid layout refuses the wipe: no state signal, and it stays off.
    mViewer->SetViewerLayoutByType(ViewerLayoutType::Grid);
    QCOMPARE(layout.constLast().at(0).value<ViewerLayoutType>(), ViewerLayoutType::Grid);
    wipe.clear();
    mViewer->SetWipeEnabled(true);
    QCOMPARE(wipe.size(), 0);
    QVERIFY(!mViewer->IsWipeEnabled());

    mViewer->SetViewerLayoutByType(ViewerLayoutType::Single);
    // The grid overlay is turned on so the switch to a split below can be seen turning it off.
    mViewer->SetViewerOverlayDrawable(ViewerOverlayDrawable::Grid);
    QVERIFY(mViewer->IsGridVisible());
    mViewer->SetWipeEnabled(true);
    QCOMPARE(wipe.constLast().at(0).toBool(), true);
    QVERIFY(mViewer->IsWipeEnabled() && mViewer->ViewerPtr()->WipeEnabled());

    QSignalSpy drawable(mViewer.get(), &ViewerWidget::ViewerOverlayDrawableChanged);
    // A split layout turns off both the wipe and the grid overlay, reporting the wipe state and
    // `Off`.
    mViewer->SetViewerLayoutByType(ViewerLayoutType::HorizontalSplit);
    QCOMPARE(wipe.constLast().at(0).toBool(), false);
    QVERIFY(!mViewer->IsWipeEnabled() && !mViewer->ViewerPtr()->WipeEnabled());
    QVERIFY(!mViewer->IsGridVisible());
    QVERIFY(!drawable.isEmpty());
    QCOMPARE(drawable.constLast().at(0).value<ViewerOverlayDrawable>(), ViewerOverlayDrawable::Off);

    // A over B keeps the wipe.
    mViewer->SetViewerLayoutByType(ViewerLayoutType::AOverB);
    mViewer->SetWipeEnabled(true);
    QVERIFY(mViewer->IsWipeEnabled());
    // Turned off here because `cleanup` resets the layout and pan/zoom but not the wipe.
    mViewer->SetWipeEnabled(false);
}

void TestViewerWidget::ZoomAndPanAreClamped()
{
    // Zoom is clamped to the range 1 to 4 (0.5 becomes 1, 6 becomes 4), and each pan axis is
    // clamped to -1 to 1.
    mViewer->SetPanAndZoom(QPointF(0.0, 0.0), 0.5f, true, true);
    QCOMPARE(mViewer->ZoomFactor(), 1.0f);
    mViewer->SetPanAndZoom(QPointF(0.0, 0.0), 6.0f, true, true);
    QCOMPARE(mViewer->ZoomFactor(), 4.0f);
    mViewer->SetPanAndZoom(QPointF(1.5, -3.0), 2.0f, true, true);
    QCOMPARE(mViewer->PanInterpolation(), QPointF(1.0, -1.0));
    // The state follows the primary timeline.
    QCOMPARE(mTimeline->PanInterpolation(), QPointF(1.0, -1.0));
    QCOMPARE(mTimeline->ZoomFactor(), 2.0f);
    QVERIFY(mTimeline->IsPanAndZoomEnabled());
    // The software viewer is enlarged and moved: pan (1, -1) puts the zoomed
    // picture's left edge at the view's and its bottom at the view's.
    QCOMPARE(mViewer->ViewerPtr()->ViewerSize(), QSize(1280, 960));
    QCOMPARE(mViewer->PanZoomPositionOffset(), QPoint(0, -480));

    // Stored disabled with zoom 3; the first ZoomIn from the disabled state starts over from 1.0,
    // giving 1.1 with the pan centred.
    mViewer->SetPanAndZoom(QPointF(0.5, 0.5), 3.0f, false, true);
    mViewer->ZoomIn();
    QVERIFY(mViewer->PanAndZoomEnabled());
    QCOMPARE(mViewer->ZoomFactor(), 1.1f);
    QCOMPARE(mViewer->PanInterpolation(), QPointF(0.0, 0.0));
    mViewer->ZoomIn();
    QCOMPARE(mViewer->ZoomFactor(), 1.2f);
    mViewer->ResetPanAndZoom(false);
    mViewer->ZoomOut(); // from off: 0.9, clamped to 1.0
    QCOMPARE(mViewer->ZoomFactor(), 1.0f);
    mViewer->ResetPanAndZoom(true);
    // A full reset gives the software viewer back the widget's own size with no offset.
    QCOMPARE(mViewer->ViewerPtr()->ViewerSize(), mViewer->size());
    QCOMPARE(mViewer->PanZoomPositionOffset(), QPoint(0, 0));
}

void TestViewerWidget::FrameRateResetsOnSeeksAndPlayStateChanges()
{
    AvManager* const av = mProjectManager->AvManagerPtr();
    QSignalSpy fps(mViewer.get(), &ViewerWidget::FpsChanged);
    // A seek reports a rate of 0 with the flag set, exactly once.
    Q_EMIT av->SeekInProgress();
    QCOMPARE(fps.size(), 1);
    QCOMPARE(fps.at(0).at(0).toFloat(), 0.0f);
    QCOMPARE(fps.at(0).at(1).toBool(), true);
    // Each play state change, start or stop, reports once more: 1 + 2 = 3 reports, all zero.
    Q_EMIT av->PlaybackStateChanged(true, true);
    Q_EMIT av->PlaybackStateChanged(false, true);
    QCOMPARE(fps.size(), 3);
    for (QList<QVariant> const& report : std::as_const(fps))
    {
        QCOMPARE(report.at(0).toFloat(), 0.0f);
        QCOMPARE(report.at(1).toBool(), true);
    }
}

QTEST_MAIN(TestViewerWidget)
#include "tst_viewerwidget.moc"
