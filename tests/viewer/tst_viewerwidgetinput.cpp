// TESSARIN_TEST: xvfb
// The viewer widget's mouse, wheel and drop handling with real events on an
// X server (software viewer).
#include "ViewerTestRig.h"
#include "../media/EngineTestRig.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/frames/VideoFrame.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "panels/UiHelpers.h"
#include "viewer/AnnotationsOverlay.h"
#include "viewer/InputThreadManager.h"
#include "viewer/ViewerWidget.h"
#include "window/PlaybackControlWidget.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using FramePtr = std::shared_ptr<VideoFrame>;

// Drives the software viewer with synthesized mouse, wheel and drop events and checks the signals
// it emits and the pan and zoom state it reports. Each case gets a fresh timeline in init and
// loses it in cleanup, so a drag, stroke or decode left by one case cannot reach the next;
// settings set in initTestCase hold for every case.
class TestViewerWidgetInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void ScrubStepsAtTheInterval();
    void ScrubIntervalFollowsTheModifiers();
    void PressesNeedATimelineWithClipsWheelDoesNot();
    void CtrlShiftMiddleDragZooms();
    void CtrlMiddleDragPans();
    void ReleaseAfterTheTimelineWentEndsTheStroke();
    void ReleaseAfterTheTimelineWentLiftsTheScrubPause();
    void DroppedTimelinesFoldersAndFiles();
    void DroppedProjectOnlyOpensTheProject();
    void DesktopEdgesWrapAcrossThreeScreens();

private:
    // The move event is built and sent directly, rather than through QTest, so that it carries the
    // held buttons and modifiers the viewer reads during scrubs and drags. The global position is
    // mapped from the viewer, so the endless-drag logic sees desktop coordinates.
    void Move(QPoint position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Press(Qt::MouseButton button, QPoint position, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Release(Qt::MouseButton button, QPoint position, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Sends a drag-enter before the drop, as a real drag would, so the viewer can accept the drag
    // before it is dropped. Both events use the copy action, and the caller keeps ownership of
    // data.
    void Drop(QMimeData* data, QPoint position, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    std::unique_ptr<ProjectManager> mProjectManager;
    std::unique_ptr<QWidget> mHost;
    ViewerWidget* mViewer = nullptr;
    PlaybackControlWidget* mPlaybackControl = nullptr;
    // Replaced in every init and freed in every cleanup, only after the engine is cleared and the
    // viewer has let go of it.
    std::unique_ptr<Timeline> mTimeline;
    std::unique_ptr<VideoStreamInfo> mStream;
    QTemporaryDir mDir;
};

void TestViewerWidgetInput::initTestCase()
{
    // The rendering mode must be set and latched before the ViewerWidget below is built, so this
    // viewer is the software one.
    Settings::hardwareRenderingEnabled = false;
    Settings::LatchHardwareRendering();
    // Endless scrub stays on for the whole run; only the wrap case turns it off, and it turns it
    // back on before it returns.
    Settings::endlessMouseScrub = true;
    Settings::pausePlaybackOnScrub = false;
    mStream = ViewerTestRig::MakeStream(64, 48);
    mProjectManager = std::make_unique<ProjectManager>();
    mHost = std::make_unique<QWidget>();
    mPlaybackControl = new PlaybackControlWidget(mProjectManager->AvManagerPtr(), nullptr, mHost.get());
    mViewer = new ViewerWidget(mProjectManager.get(), nullptr, nullptr, mPlaybackControl, mHost.get());
    mViewer->setGeometry(0, 0, 640, 480);
    mPlaybackControl->setGeometry(0, 480, 640, 40);
    mHost->resize(640, 520);
    mHost->move(200, 200);
    mHost->show();
    QVERIFY(QTest::qWaitForWindowExposed(mHost.get()));
}

void TestViewerWidgetInput::init()
{
    // Pan and zoom are reset and annotation drawing is turned off for each case, so a zoom or a
    // stroke left by one case cannot change the next.
    mTimeline = EngineTestRig::SourceTimeline(QStringLiteral("numbered_24fps.mp4"));
    mTimeline->SetOutputId(0);
    mViewer->SetPrimaryTimeline(mTimeline.get());
    mViewer->ResetPanAndZoom(true);
    mViewer->SetAnnotationDrawingEnabled(false);
}

void TestViewerWidgetInput::cleanup()
{
    // The order matters: the engine is cleared first, then the viewer drops the timeline, and only
    // then is it freed. Freeing it earlier would leave the engine or the viewer pointing at a
    // deleted timeline.
    mProjectManager->AvManagerPtr()->ClearAll(false, 5000);
    mViewer->SetPrimaryTimeline(nullptr);
    mTimeline.reset();
}

void TestViewerWidgetInput::cleanupTestCase()
{
    // The widgets are destroyed before the project manager shuts down, because the viewer and
    // playback control were built on it.
    mHost.reset();
    mProjectManager->Shutdown();
    mProjectManager.reset();
}

void TestViewerWidgetInput::Move(QPoint position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(QEvent::MouseMove, position, mViewer->mapToGlobal(position), Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(mViewer, &event);
}

void TestViewerWidgetInput::Press(Qt::MouseButton button, QPoint position, Qt::KeyboardModifiers modifiers)
{
    QTest::mousePress(mViewer, button, modifiers, position);
}

void TestViewerWidgetInput::Release(Qt::MouseButton button, QPoint position, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseRelease(mViewer, button, modifiers, position);
}

void TestViewerWidgetInput::Drop(QMimeData* data, QPoint position, Qt::KeyboardModifiers modifiers)
{
    QDragEnterEvent enter(position, Qt::CopyAction, data, Qt::NoButton, modifiers);
    QApplication::sendEvent(mViewer, &enter);
    QDropEvent drop(position, Qt::CopyAction, data, Qt::NoButton, modifiers);
    QApplication::sendEvent(mViewer, &drop);
}

// Default interval, 20 pixels from an anchor. The press is at 100: the move to 119 is 19 pixels
// on, so no step; 120 steps once and becomes the anchor. The jump to 165 is 45 pixels on but gives
// a single step, and 165 becomes the anchor. 184 is 19 past that, so nothing. Going back, 146 is
// 19 to the left, so nothing, and 145 gives one previous step.
void TestViewerWidgetInput::ScrubStepsAtTheInterval()
{
    QSignalSpy next(mViewer, &ViewerWidget::SeekNextFrameRequested);
    QSignalSpy previous(mViewer, &ViewerWidget::SeekPreviousFrameRequested);
    Press(Qt::LeftButton, QPoint(100, 200));
    Move(QPoint(119, 200), Qt::LeftButton);
    QCOMPARE(next.size(), 0);
    Move(QPoint(120, 200), Qt::LeftButton);
    QCOMPARE(next.size(), 1);
    // 45 pixels in one move: one step, anchored at the new position.
    Move(QPoint(165, 200), Qt::LeftButton);
    QCOMPARE(next.size(), 2);
    Move(QPoint(184, 200), Qt::LeftButton);
    QCOMPARE(next.size(), 2);
    Move(QPoint(146, 200), Qt::LeftButton);
    QCOMPARE(previous.size(), 0);
    Move(QPoint(145, 200), Qt::LeftButton);
    QCOMPARE(previous.size(), 1);
    Release(Qt::LeftButton, QPoint(145, 200));
    // Without the button nothing scrubs.
    Move(QPoint(300, 200), Qt::NoButton);
    QCOMPARE(next.size(), 2);
    QCOMPARE(previous.size(), 1);
}

// The interval is read from the modifiers on each move, not fixed at the press. Alt gives 5
// pixels: 104 is 4 past the press, 105 is 5. Shift then needs 50 from the anchor at 105, so 154
// does not step and 155 does. Shift with Alt falls back to 20 from 155, reached at 175.
void TestViewerWidgetInput::ScrubIntervalFollowsTheModifiers()
{
    QSignalSpy next(mViewer, &ViewerWidget::SeekNextFrameRequested);
    Press(Qt::LeftButton, QPoint(100, 200), Qt::AltModifier);
    Move(QPoint(104, 200), Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(next.size(), 0);
    Move(QPoint(105, 200), Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(next.size(), 1);
    // Shift: 50 pixels; both: the plain 20.
    Move(QPoint(154, 200), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(next.size(), 1);
    Move(QPoint(155, 200), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(next.size(), 2);
    Move(QPoint(175, 200), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    QCOMPARE(next.size(), 3);
    Release(Qt::LeftButton, QPoint(175, 200));
}

// With no timeline, neither the left scrub drag nor the Ctrl+Shift middle-drag zoom does anything.
// The Ctrl+wheel still zooms.
void TestViewerWidgetInput::PressesNeedATimelineWithClipsWheelDoesNot()
{
    mViewer->SetPrimaryTimeline(nullptr);
    QSignalSpy next(mViewer, &ViewerWidget::SeekNextFrameRequested);
    Press(Qt::LeftButton, QPoint(100, 200));
    Move(QPoint(160, 200), Qt::LeftButton);
    Release(Qt::LeftButton, QPoint(160, 200));
    QCOMPARE(next.size(), 0);
    Press(Qt::MiddleButton, QPoint(100, 200), Qt::ControlModifier | Qt::ShiftModifier);
    Move(QPoint(350, 200), Qt::MiddleButton, Qt::ControlModifier | Qt::ShiftModifier);
    Release(Qt::MiddleButton, QPoint(350, 200));
    QCOMPARE(mViewer->ZoomFactor(), 1.0f);

    // One notch up (120) with Ctrl gives exactly 1.1 and turns pan and zoom on. A plain wheel
    // leaves the zoom as it is, and a Ctrl notch down brings it back to within 1e-5 of 1.
    QWheelEvent wheel(QPointF(100, 100), mViewer->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(mViewer, &wheel);
    QVERIFY(mViewer->PanAndZoomEnabled());
    QCOMPARE(mViewer->ZoomFactor(), 1.1f);
    QWheelEvent plain(QPointF(100, 100), mViewer->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(mViewer, &plain);
    QCOMPARE(mViewer->ZoomFactor(), 1.1f);
    QWheelEvent out(QPointF(100, 100), mViewer->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(mViewer, &out);
    QVERIFY(std::abs(mViewer->ZoomFactor() - 1.0f) < 1e-5f);
}

// Two moves totalling 250 pixels to the right end at zoom 1.5. Shift alone with the middle button
// leaves the zoom where it was.
void TestViewerWidgetInput::CtrlShiftMiddleDragZooms()
{
    Press(Qt::MiddleButton, QPoint(100, 200), Qt::ControlModifier | Qt::ShiftModifier);
    Move(QPoint(225, 200), Qt::MiddleButton, Qt::ControlModifier | Qt::ShiftModifier);
    Move(QPoint(350, 200), Qt::MiddleButton, Qt::ControlModifier | Qt::ShiftModifier);
    Release(Qt::MiddleButton, QPoint(350, 200));
    QVERIFY(mViewer->PanAndZoomEnabled());
    QVERIFY(std::abs(mViewer->ZoomFactor() - 1.5f) < 1e-5f);
    // Other modifiers do nothing.
    Press(Qt::MiddleButton, QPoint(100, 200), Qt::ShiftModifier);
    Move(QPoint(350, 200), Qt::MiddleButton, Qt::ShiftModifier);
    Release(Qt::MiddleButton, QPoint(350, 200));
    QVERIFY(std::abs(mViewer->ZoomFactor() - 1.5f) < 1e-5f);
}

// At zoom 1 there is no overhang, so a Ctrl middle-drag leaves the pan interpolation at the
// origin.
void TestViewerWidgetInput::CtrlMiddleDragPans()
{
    // No pan drag at zoom 1.
    Press(Qt::MiddleButton, QPoint(300, 200), Qt::ControlModifier);
    Move(QPoint(400, 200), Qt::MiddleButton, Qt::ControlModifier);
    Release(Qt::MiddleButton, QPoint(400, 200));
    QCOMPARE(mViewer->PanInterpolation(), QPointF(0.0, 0.0));

    mViewer->SetPanAndZoom(QPointF(0.0, 0.0), 2.0f, true, true);
    // The overhang is 320 x 240 on each side: 160 pixels right is half of it.
    Press(Qt::MiddleButton, QPoint(300, 200), Qt::ControlModifier);
    Move(QPoint(460, 200), Qt::MiddleButton, Qt::ControlModifier);
    Move(QPoint(460, 80), Qt::MiddleButton, Qt::ControlModifier);
    Release(Qt::MiddleButton, QPoint(460, 80));
    QCOMPARE(mViewer->PanInterpolation(), QPointF(0.5, -0.5));
    // A later zoom does not apply the finished drag again.
    mViewer->ZoomIn();
    QCOMPARE(mViewer->PanInterpolation(), QPointF(0.5, -0.5));
}

void TestViewerWidgetInput::ReleaseAfterTheTimelineWentEndsTheStroke()
{
    // Strokes go into a bookmark of the timeline the engine shows.
    AvManager* const av = mProjectManager->AvManagerPtr();
    // Waiting for the first frame makes sure the overlay has a foreground bookmark before the
    // press. Without it the press would start no stroke.
    QVERIFY(mTimeline->InsertFrameBookmark(0) >= 0);
    av->DecodeTimeline(mTimeline.get(), 0, false, true, false);
    QVERIFY(QTest::qWaitFor([&] { return mViewer->FrameInSlot(0, 3) != nullptr; }, 10000));
    QVERIFY(mViewer->AnnotationsOverlayPtr()->ForegroundBookmark());
    mViewer->SetAnnotationDrawingEnabled(true);
    QPoint const centre(320, 240);
    Press(Qt::LeftButton, centre);
    InputThreadManager* const sampling = mViewer->InputThreadManagerPtr();
    QVERIFY(sampling);
    QVERIFY(sampling->IsThreadRunning());
    QVERIFY(mViewer->AnnotationsOverlayPtr()->ActiveStroke());

    // The timeline closes while the button is held.
    mViewer->SetPrimaryTimeline(nullptr);
    // The release arrives with no timeline, yet it must still stop the sampling thread, let its
    // live threads reach zero and drop the active stroke.
    Release(Qt::LeftButton, centre);
    QVERIFY(!sampling->IsThreadRunning());
    QTRY_COMPARE(sampling->LiveThreadCount(), 0);
    QVERIFY(!mViewer->AnnotationsOverlayPtr()->ActiveStroke());
}

// The clip plays in a loop, and the left press pauses it through the left-mouse pause. Taking the
// timeline away before the release must still lift that pause, so playback resumes.
void TestViewerWidgetInput::ReleaseAfterTheTimelineWentLiftsTheScrubPause()
{
    AvManager* const av = mProjectManager->AvManagerPtr();
    av->DecodeTimeline(mTimeline.get(), 0, false, true, false);
    QVERIFY(QTest::qWaitFor([&] { return av->AllVideoFramesReceivedForCurrentTime(); }, 10000));
    av->SetLoopState(LoopState::Loop);
    av->Play(true, false);
    QVERIFY(QTest::qWaitFor([&] { return av->IsPlaying(); }, 5000));

    Press(Qt::LeftButton, QPoint(100, 200));
    QVERIFY(mPlaybackControl->IsLeftMousePauseEnabled());
    QVERIFY(!av->IsPlaying());
    mViewer->SetPrimaryTimeline(nullptr);
    Release(Qt::LeftButton, QPoint(100, 200));
    QVERIFY(!mPlaybackControl->IsLeftMousePauseEnabled());
    QTRY_VERIFY(av->IsPlaying()); // resumed as it ran
    // The case leaves the engine paused, so cleanup's ClearAll does not meet a running playback.
    av->Pause(DecodeBias::None);
}

void TestViewerWidgetInput::DroppedTimelinesFoldersAndFiles()
{
    QSignalSpy timelines(mViewer, &ViewerWidget::OpenTimelinesInViewerRequested);
    QSignalSpy folders(mViewer, &ViewerWidget::OpenFolderInViewerRequested);
    QSignalSpy urls(mViewer, &ViewerWidget::OpenUrlsInViewerRequested);
    QList<QUuid> const ids = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};

    // This payload is on the heap because it is dropped twice, plain and with Ctrl, and then
    // deleted here. The drops do not take ownership of it.
    auto* const data = new QMimeData();
    data->setData(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE, UiHelpers::WriteIdList(ids));
    Drop(data, QPoint(320, 240));
    // Without Ctrl, only the first of the three ids is opened. With Ctrl, the next check expects
    // all of them.
    QCOMPARE(timelines.size(), 1);
    QCOMPARE(timelines.at(0).at(0).value<QList<QUuid>>(), QList<QUuid>{ids.first()});
    QCOMPARE(timelines.at(0).at(1).toInt(), 0);
    QCOMPARE(timelines.at(0).at(2).toBool(), false);
    Drop(data, QPoint(320, 240), Qt::ControlModifier);
    QCOMPARE(timelines.size(), 2);
    QCOMPARE(timelines.at(1).at(0).value<QList<QUuid>>(), ids);
    delete data;

    // A corrupt payload opens nothing.
    QMimeData corrupt;
    corrupt.setData(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE, QByteArray("\x00\x00\x00\x09garbage", 11));
    Drop(&corrupt, QPoint(320, 240));
    QCOMPARE(timelines.size(), 2);

    QMimeData folder;
    folder.setData(UiHelpers::PROJECT_VIEW_FOLDER_MIME_TYPE, UiHelpers::WriteIdList({ids.at(1), ids.at(2)}));
    Drop(&folder, QPoint(10, 10));
    // A folder drop opens only its first id. The Ctrl drop that follows emits nothing new.
    QCOMPARE(folders.size(), 1);
    QCOMPARE(folders.at(0).at(0).toUuid(), ids.at(1));
    Drop(&folder, QPoint(10, 10), Qt::ControlModifier);
    QCOMPARE(folders.size(), 1);

    QString const media = TestMedia::Path(QStringLiteral("numbered_24fps.mp4"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(media), QUrl::fromLocalFile(mDir.filePath(QStringLiteral("missing.mp4")))});
    // Only the existing file reaches the signal, and the missing path is left out. The remaining
    // arguments are checked as the viewer sends them.
    Drop(&files, QPoint(320, 240));
    QCOMPARE(urls.size(), 1);
    QCOMPARE(urls.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(media)});
    QCOMPARE(urls.at(0).at(1).toInt(), 0);
    QCOMPARE(urls.at(0).at(2).toInt(), 1);
    QCOMPARE(urls.at(0).at(3).toBool(), true);
    QCOMPARE(timelines.size(), 2);
}

void TestViewerWidgetInput::DroppedProjectOnlyOpensTheProject()
{
    // The file only has to exist with some content; the drop is told apart by the file itself, not
    // by its URL list.
    QString const project = mDir.filePath(QStringLiteral("review.zeph"));
    QFile file(project);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    QSignalSpy projects(mViewer, &ViewerWidget::OpenProjectRequested);
    QSignalSpy urls(mViewer, &ViewerWidget::OpenUrlsInViewerRequested);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(project)});
    Drop(&data, QPoint(320, 240));
    // The project request carries the dropped path, and no URL open is emitted as well.
    QCOMPARE(projects.size(), 1);
    QCOMPARE(projects.at(0).at(0).toString(), project);
    QCOMPARE(urls.size(), 0);
}

void TestViewerWidgetInput::DesktopEdgesWrapAcrossThreeScreens()
{
    // Three screens side by side, together spanning x from 0 to 5760.
    QList<QRect> const screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080), QRect(3840, 0, 1920, 1080)};
    // This lookup stands in for the real screen query. An empty rect means the point is on no
    // screen.
    mViewer->SetScreenGeometryLookup([screens](QPoint const& point) {
        for (QRect const& screen : screens)
        {
            if (screen.contains(point))
            {
                return screen;
            }
        }
        return QRect();
    });
    QPoint point(0, 500);
    // x 0 is the desktop's left edge and wraps to 5757, just inside the right edge. x 5759 is the
    // last pixel on the right and wraps to 3, just inside the left edge.
    QVERIFY(mViewer->EndlessMouseDragWrapped(point));
    QCOMPARE(point, QPoint(5757, 500));
    point = QPoint(5759, 500);
    QVERIFY(mViewer->EndlessMouseDragWrapped(point));
    QCOMPARE(point, QPoint(3, 500));
    // 1919 is the last column of the first screen, but the second screen continues next to it, so
    // there is no desktop edge here.
    point = QPoint(1919, 500); // between two screens: no edge
    QVERIFY(!mViewer->EndlessMouseDragWrapped(point));
    QCOMPARE(point, QPoint(1919, 500));
    point = QPoint(-50, 500); // on no screen
    QVERIFY(!mViewer->EndlessMouseDragWrapped(point));
    Settings::endlessMouseScrub = false;
    point = QPoint(0, 500);
    QVERIFY(!mViewer->EndlessMouseDragWrapped(point));
    Settings::endlessMouseScrub = true;
    // The lookup is cleared so that later cases query the real screens.
    mViewer->SetScreenGeometryLookup({});
}

QTEST_MAIN(TestViewerWidgetInput)
#include "tst_viewerwidgetinput.moc"
