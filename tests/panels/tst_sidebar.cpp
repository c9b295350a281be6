// TESSARIN_TEST: xvfb
// The side bar on the real project manager and engine: collapsing, swapping and
// keeping the views' order and sizes, the range and delay boxes, the title-bar
// buttons and what a grab of the bar shows.

#include "support/TestMedia.h"

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/FolderItem.h"
#include "model/ParseSourceData.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"
#include "panels/FlatButton.h"
#include "panels/ProjectPanel.h"
#include "panels/ProjectTreeWidget.h"
#include "panels/ProjectViewWidget.h"
#include "panels/SideBarWidget.h"
#include "panels/TimelineOverviewListWidget.h"
#include "panels/TimelineOverviewPanel.h"
#include "panels/TimelinePanel.h"
#include "panels/TimelinePropertiesPanel.h"
#include "panels/TimelineViewWidget.h"
#include "panels/UiHelpers.h"

#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QMimeData>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace
{
// Builds the full path of a named test media file through TestMedia::Path, reading the name as
// Latin-1.
QString Media(char const* name)
{
    return TestMedia::Path(QString::fromLatin1(name));
}

// Whether the image has, inside rect, a pixel far from the colour at its
// top-left corner: something is drawn there.
bool HasInk(QImage const& image, QRect const& rect)
{
    // Clipping to the image keeps every pixelColor read inside it; a rect lying wholly outside the
    // image gives an empty area and so no ink.
    QRect const area = rect.intersected(image.rect());
    if (area.isEmpty())
    {
        return false;
    }
    // The reference colour comes from the clipped area's own top-left pixel, not the image's, so a
    // rect that starts on drawn ink compares against that ink.
    QColor const background = image.pixelColor(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
    {
        for (int x = area.left(); x <= area.right(); ++x)
        {
            QColor const c = image.pixelColor(x, y);
            // Sum of absolute RGB differences, alpha ignored: against a white background,
            // (200,200,200) gives 165 and counts as ink, while (230,230,230) gives 75 and does
            // not.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                120)
            {
                return true;
            }
        }
    }
    return false;
}

// Gives a point a third of the way across the view's title bar and at its vertical centre, mapped
// from splitter to bar coordinates so mouse events sent to the bar land on that title; the rect is
// treated as splitter coordinates and x is measured from the splitter's left edge.
QPoint TitlePoint(SideBarWidget* bar, SideBarViewWidget* view)
{
    QRect const title = view->TitleBarGeometry();
    return bar->Splitter()->mapTo(bar, QPoint(title.width() / 3, title.center().y()));
}
} // namespace

// Each test gets a fresh project manager and a freshly built side bar in its own window, made in
// init and torn down in cleanup.
class TestSideBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests; the Settings values are static and shared by every test.
    void initTestCase();
    // Runs before each test: resets the side-bar settings, makes a new project and builds the bar
    // on it.
    void init();
    // Runs after each test, destroying the widgets before the manager they point at.
    void cleanup();

    void ViewsCollapseSwapAndKeepTheirArrangement();
    void RangeAndDelayBoxesApplyFinishedEntries();
    void OneTitleButtonPressRunsOnce();
    void GrabShowsTitleRowsSlotAndDefault();
    void ViewFrameRules();
    void PropertiesFollowTheTimelineKind();
    void TreeKeysAndCurrentFolder();

private:
    // Replaces any existing window, so calling it again mid-test builds a second bar from whatever
    // the settings hold at that moment.
    void MakeSideBar();
    // Returns the id of the last timeline in the source folder after the add, or a null QUuid if
    // that folder has none.
    QUuid AddSource(char const* name);

    // Owns the project; it is created before the bar and shut down only after the window is gone.
    std::unique_ptr<ProjectManager> mManager;
    // Owns the side bar through Qt parenting; resetting it deletes the bar.
    std::unique_ptr<QWidget> mWindow;
    // Non-owning; valid only while mWindow lives and refreshed by each MakeSideBar call.
    SideBarWidget* mSideBar = nullptr;
};

void TestSideBar::initTestCase()
{
    // Turned off for the whole run so opening a timeline in the viewer neither starts playback nor
    // resizes anything.
    Settings::autoPlayEnabled = false;
    Settings::resizeToFit = false;
}

void TestSideBar::init()
{
    // Without these resets a swap or splitter move saved by an earlier test would set the order
    // and sizes of the next bar.
    Settings::sideBarOrder.clear();
    Settings::sideBarViewState.clear();
    Settings::sideBarProjectExpanded = true;
    Settings::sideBarTimelineExpanded = true;
    // Offset 0 makes the range boxes show raw frame numbers unless a test sets its own offset.
    Settings::timeControlFrameOffset = 0;
    mManager = std::make_unique<ProjectManager>();
    mManager->NewProject(false);
    MakeSideBar();
}

void TestSideBar::MakeSideBar()
{
    // Assigning a new window destroys the old one and the bar inside it, so mSideBar must be set
    // again at once below.
    mWindow = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(mWindow.get());
    layout->setContentsMargins(0, 0, 0, 0);
    mSideBar = new SideBarWidget(mManager.get(), nullptr, mWindow.get());
    layout->addWidget(mSideBar);
    // A fixed size makes splitter sizes comparable between two bars built in one test.
    mWindow->resize(320, 700);
    mWindow->show();
    // QVERIFY in a helper returns only from MakeSideBar; the calling test goes on after a failure
    // here.
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    mWindow->activateWindow();
    // Later focus checks such as hasFocus depend on this window being the active one.
    QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
}

void TestSideBar::cleanup()
{
    // The bar was given the manager pointer, so it is destroyed before the manager shuts down and
    // is freed.
    mWindow.reset();
    mManager->Shutdown();
    mManager.reset();
}

QUuid TestSideBar::AddSource(char const* name)
{
    ParseSourceData data;
    data.path = Media(name);
    // The new timeline goes into the source folder, where the lookup below finds it;
    // addToDefaultTimeline is false so nothing is added to the default timeline.
    data.parentId = mManager->SourceTimelineFolderId();
    data.addToDefaultTimeline = false;
    mManager->DoAddSourceTimelinesCmd({data});
    QList<TimelineItem*> timelines;
    // Gathers the source folder's child timelines and takes the last one as the timeline just
    // added.
    mManager->FindFolderById(mManager->SourceTimelineFolderId())->ChildTimelines(timelines);
    return timelines.isEmpty() ? QUuid() : timelines.last()->Id();
}

void TestSideBar::ViewsCollapseSwapAndKeepTheirArrangement()
{
    ProjectViewWidget* project = mSideBar->ProjectViewPtr();
    TimelineViewWidget* timeline = mSideBar->TimelineViewPtr();

    // Collapsing both through the title bars re-expands the other one.
    QTest::mouseDClick(mSideBar, Qt::LeftButton, Qt::NoModifier, TitlePoint(mSideBar, project));
    QVERIFY(!project->IsExpanded());
    QCOMPARE(project->height(), SideBarViewWidget::TITLE_BAR_HEIGHT);
    QVERIFY(!Settings::sideBarProjectExpanded);
    // Collapsing the timeline view while the project view is collapsed re-expands the project
    // view, so both are never collapsed together and the stretch filler stays hidden.
    QTest::mouseDClick(mSideBar, Qt::LeftButton, Qt::NoModifier, TitlePoint(mSideBar, timeline));
    QVERIFY(!timeline->IsExpanded());
    QVERIFY(project->IsExpanded());
    QVERIFY(!mSideBar->StretchWidget()->isVisible());
    QTest::mouseDClick(mSideBar, Qt::LeftButton, Qt::NoModifier, TitlePoint(mSideBar, timeline));
    QVERIFY(timeline->IsExpanded());

    // A view drop swaps the views and is saved at once as "1", "0"; a drop of a
    // view on itself changes nothing; a payload of the wrong length is ignored.
    QMimeData self;
    // A one-byte payload holding 0 names the view at splitter index 0, currently the project view.
    self.setData(UiHelpers::SIDE_BAR_VIEW_MIME_TYPE, QByteArray(1, char(0)));
    QPoint const onProject = mSideBar->Splitter()->mapTo(mSideBar, project->geometry().center());
    QPoint const onTimeline = mSideBar->Splitter()->mapTo(mSideBar, timeline->geometry().center());
    // Over the project view the drop target index is 0, the same view the payload names.
    QCOMPARE(mSideBar->DropIndexAt(&self, onProject), 0);
    QDragEnterEvent enterSelf(onProject, Qt::MoveAction, &self, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mSideBar, &enterSelf);
    // Entering over the dragged view itself shows no drop overlay, since such a drop would change
    // nothing.
    QVERIFY(!project->IsOverlayVisible());
    QMimeData wrong;
    wrong.setData(UiHelpers::SIDE_BAR_VIEW_MIME_TYPE, QByteArray(2, char(0)));
    // A two-byte payload is rejected with -1 whatever view it is over.
    QCOMPARE(mSideBar->DropIndexAt(&wrong, onTimeline), -1);

    QDragMoveEvent move(onTimeline, Qt::MoveAction, &self, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mSideBar, &move);
    // Moving over the other view shows its overlay as the drop target.
    QVERIFY(timeline->IsOverlayVisible());
    QDropEvent drop(onTimeline, Qt::MoveAction, &self, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mSideBar, &drop);
    // The drop hides the overlay, moves the timeline view to index 0 and writes the new order
    // straight to the settings.
    QVERIFY(!timeline->IsOverlayVisible());
    QCOMPARE(mSideBar->Splitter()->indexOf(timeline), 0);
    QCOMPARE(Settings::sideBarOrder, QStringList({"1", "0"}));

    // Moving the splitter handle is saved at once; hiding and showing keep it.
    QSplitterHandle* handle = mSideBar->Splitter()->handle(1);
    // Pressed at the handle's top centre and dragged 120 px down, then released.
    QPoint const start(handle->width() / 2, 0);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(handle, start + QPoint(0, 120));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 120));
    // Recorded for comparison after hide/show and after rebuilding the bar.
    QList<int> const sizes = mSideBar->Splitter()->sizes();
    // The splitter state is saved when the drag ends, with no explicit save call.
    QCOMPARE(Settings::sideBarViewState, mSideBar->Splitter()->saveState());
    // Hiding and showing must not reset the sizes or the order.
    mSideBar->hide();
    mSideBar->show();
    QCOMPARE(mSideBar->Splitter()->sizes(), sizes);
    QCOMPARE(mSideBar->Splitter()->indexOf(timeline), 0);

    // What another run reads back from the settings file gives the same
    // order and sizes.
    mSideBar->SaveState();
    QVERIFY(FileHelpers::SaveUserSettings());
    QByteArray const state = Settings::sideBarViewState;
    Settings::sideBarOrder.clear();
    Settings::sideBarViewState.clear();
    FileHelpers::LoadUserSettings();
    QCOMPARE(Settings::sideBarOrder, QStringList({"1", "0"}));
    QCOMPARE(Settings::sideBarViewState, state);
    // A second bar of the same window size built from the loaded settings must restore the swapped
    // order and the dragged sizes.
    MakeSideBar();
    QCOMPARE(mSideBar->Splitter()->indexOf(mSideBar->TimelineViewPtr()), 0);
    QCOMPARE(mSideBar->Splitter()->sizes(), sizes);
}

void TestSideBar::RangeAndDelayBoxesApplyFinishedEntries()
{
    QUuid const id = AddSource("h264_cfr25.mp4");
    // With offset 1001 the boxes show frame n as 1001 + n, so frame 0 reads 1001.
    mManager->SetTimeControlFrameOffset(1001);
    mManager->DoOpenTimelinesInViewerCmd({id}, 0, false);
    TimelinePropertiesPanel* properties = mSideBar->TimelineViewPtr()->TimelinePropertiesPanelPtr();
    Timeline* timeline = mManager->FindTimelineById(id)->TimelinePtr();
    // Polls until the properties panel has picked up the opened timeline.
    QTRY_COMPARE(properties->TimelinePtr(), timeline);
    // Index 1 is the tab holding the properties panel.
    mSideBar->TimelineViewPtr()->TimelinePanelPtr()->TabWidget()->setCurrentIndex(1);
    QSpinBox* start = properties->RangeStartSpinBox();
    QSpinBox* end = properties->RangeEndSpinBox();
    QCOMPARE(start->value(), 1001);
    // Any frame number may be typed; the timeline clamps what it is given.
    QCOMPARE(start->minimum(), 0);
    QCOMPARE(end->minimum(), 0);
    // The end box shows the offset plus the timeline's last frame.
    QCOMPARE(end->value(), 1001 + timeline->EndFrame());

    // Typing 1010 and Return is one change to frame 9, nothing per keystroke,
    // made directly: no undo step.
    QSignalSpy changes(timeline, &Timeline::PlaybackRangeChanged);
    // The undo index is recorded to prove the edits below push no undo step.
    int const index = mManager->UndoStackPtr()->index();
    start->setFocus();
    start->selectAll();
    QTest::keyClicks(start, QStringLiteral("1010"));
    QCOMPARE(changes.count(), 0);
    QTest::keyClick(start, Qt::Key_Return);
    // 1010 − 1001 = 9.
    QCOMPARE(timeline->PlaybackRangeStartFrame(), 9);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(mManager->UndoStackPtr()->index(), index);
    // The box keeps the typed value, since 9 needs no clamping.
    QCOMPARE(start->value(), 1010);
    // Return hands the keys back to the window: the box no longer holds the
    // focus that would swallow the playback keys.
    QVERIFY2(!start->hasFocus() && !start->isAncestorOf(QApplication::focusWidget()),
             "the range start box keeps the focus after Return");

    // A start below the offset is the first frame.
    start->setFocus();
    start->selectAll();
    QTest::keyClicks(start, QStringLiteral("5"));
    QTest::keyClick(start, Qt::Key_Return);
    // 5 − 1001 = −996, clamped by the timeline to 0, and the box then shows 0 + 1001 = 1001.
    QCOMPARE(timeline->PlaybackRangeStartFrame(), 0);
    QCOMPARE(start->value(), 1001);
    // The clamped entry still counts as one range change.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(mManager->UndoStackPtr()->index(), index);

    // A frame past the end, typed in full, is the end.
    end->setFocus();
    end->selectAll();
    // 999999 − 1001 is far past the end, so the timeline clamps it to EndFrame and the box shows
    // offset plus EndFrame.
    QTest::keyClicks(end, QStringLiteral("999999"));
    QTest::keyClick(end, Qt::Key_Return);
    QCOMPARE(timeline->PlaybackRangeEndFrame(), timeline->EndFrame());
    QCOMPARE(end->value(), 1001 + timeline->EndFrame());
    QVERIFY(!end->hasFocus());

    // The end never goes below the start, nor below the offset.
    end->setFocus();
    end->selectAll();
    // 1005 is frame 4; only the rule end ≥ start and end ≥ 0 is checked, not which value the
    // clamping picked.
    QTest::keyClicks(end, QStringLiteral("1005"));
    QTest::keyClick(end, Qt::Key_Return);
    QVERIFY(timeline->PlaybackRangeEndFrame() >= timeline->PlaybackRangeStartFrame());
    QVERIFY(timeline->PlaybackRangeEndFrame() >= 0);

    // The audio delay box: milliseconds in, microseconds stored, on finishing.
    QSpinBox* delay = properties->AudioDelaySpinBox();
    delay->setFocus();
    delay->selectAll();
    QTest::keyClicks(delay, QStringLiteral("40"));
    // Nothing is applied while typing; only Return finishes the entry.
    QCOMPARE(timeline->AudioDelay(), 0LL);
    QTest::keyClick(delay, Qt::Key_Return);
    // 40 ms × 1000 = 40000 µs.
    QCOMPARE(timeline->AudioDelay(), 40000LL);
    // −1500 µs is −1.5 ms; the box shows −1, not −2.
    timeline->SetAudioDelay(-1500);
    properties->UpdateAudioDelay();
    QCOMPARE(delay->value(), -1);
}

void TestSideBar::OneTitleButtonPressRunsOnce()
{
    // Three source timelines of different media, all inserted into one new edit timeline.
    QList<QUuid> sources {AddSource("h264_cfr25.mp4"), AddSource("tone.wav"), AddSource("numbered_gop250.mp4")};
    QUuid const editId = mManager->DoAddTimelineCmd(QStringLiteral("Edit"), mManager->TimelineFolderId());
    Timeline* timeline = mManager->FindTimelineById(editId)->TimelinePtr();
    // Position −1; the list check below then finds three clips.
    mManager->DoInsertClipsCmd(timeline, sources, -1);
    mManager->DoOpenTimelinesInViewerCmd({editId}, 0, false);
    TimelineViewWidget* view = mSideBar->TimelineViewPtr();
    TimelineOverviewListWidget* list = view->TimelineOverviewPanelPtr()->ListWidget();
    // Polls until the overview list shows the three clips.
    QTRY_COMPARE(list->count(), 3);
    QTabWidget* tabs = view->TimelinePanelPtr()->TabWidget();
    // Tab 0 exists only for edit timelines; making it current shows the clip list.
    QVERIFY(tabs->isTabVisible(0));
    tabs->setCurrentIndex(0);

    // Select the last clip with a real click: the list takes the focus and
    // the title-bar buttons show.
    QRect const last = list->visualItemRect(list->item(2));
    // A real click on the third item, numbered_gop250.mp4, rather than setting the selection in
    // code.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
    QTRY_VERIFY(list->hasFocus());
    // The first title-bar button is the one that moves the selected clip up.
    FlatButton* moveUp = view->TitleBarButtons().first();
    QTRY_VERIFY(moveUp->isVisible());

    QUndoStack* stack = mManager->UndoStackPtr();
    int const index = stack->index();
    // Hovers first so the button sees the cursor enter before the press.
    QTest::mouseMove(moveUp, moveUp->rect().center());
    QTest::mouseClick(moveUp, Qt::LeftButton, Qt::NoModifier, moveUp->rect().center());
    // A deferred action queued by the press would run before this marker.
    bool flushed = false;
    // A zero-delay timer queued after the click runs after anything the press queued, so once it
    // fires every deferred action has run.
    QTimer::singleShot(0, view, [&flushed] { flushed = true; });
    QVERIFY(QTest::qWaitFor([&flushed] { return flushed; }));
    // Exactly one new undo step: the press moved the clip once, not twice.
    QCOMPARE(stack->index(), index + 1);
    // The last clip moved up one place, from index 2 to index 1.
    QCOMPARE(list->item(1)->text(), QStringLiteral("numbered_gop250.mp4"));
    // Focus returns to the list after the button press.
    QTRY_VERIFY(list->hasFocus());
}

void TestSideBar::GrabShowsTitleRowsSlotAndDefault()
{
    QUuid const source = AddSource("h264_cfr25.mp4");
    QUuid const editId = mManager->DoAddTimelineCmd(QStringLiteral("Edit"), mManager->TimelineFolderId());
    // Edit becomes the default timeline while the source is opened in the viewer at index 0.
    mManager->SetDefaultTimeline(editId);
    mManager->DoOpenTimelinesInViewerCmd({source}, 0, false);
    ProjectPanel* panel = mSideBar->ProjectPanelPtr();
    panel->RefreshProject();
    // Setting the project path updates the project view's title, upper-cased from the file's base
    // name.
    mManager->SetProjectPath(QStringLiteral("/tmp/Review Session.zeph"));
    ProjectTreeWidget* tree = panel->TreeWidget();
    tree->expandAll();
    // Pending tree refreshes are applied now so the row texts below are current.
    panel->FlushPendingRefresh();

    QTRY_VERIFY(mSideBar->ProjectViewPtr()->ViewNameText().contains(QStringLiteral("REVIEW SESSION")));
    ProjectTreeWidgetItem* sourceRow = tree->FindItemById(source);
    ProjectTreeWidgetItem* editRow = tree->FindItemById(editId);
    // The source row shows "A" in column 1 and the default row shows "*" in column 2, each with
    // the other column empty.
    QCOMPARE(sourceRow->text(1), QStringLiteral("A"));
    QCOMPARE(editRow->text(2), QStringLiteral("*"));
    QCOMPARE(editRow->text(1), QString());
    // Three top-level rows, each checked for drawn content below.
    QCOMPARE(tree->topLevelItemCount(), 3);

    // A single grab of the whole bar; all rects below are mapped into bar coordinates to match it.
    QImage const image = mSideBar->grab().toImage();
    // Maps a rect given in tree-viewport coordinates into side-bar coordinates, keeping its size.
    auto const inBar = [this, tree](QRect const& rect) {
        return QRect(tree->viewport()->mapTo(mSideBar, rect.topLeft()), rect.size());
    };
    QLabel* title = mSideBar->ProjectViewPtr()->NameLabel();
    // The project view's name label must have something drawn on it.
    QVERIFY(HasInk(image, QRect(title->mapTo(mSideBar, QPoint(0, 0)), title->size())));
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        QRect rect = tree->visualItemRect(row);
        // Only the first column is checked, so each row must draw its name or icon there.
        rect.setWidth(tree->columnWidth(0));
        QVERIFY(HasInk(image, inBar(rect)));
    }
    // Column x is the sum of the earlier column widths, e.g. column 2 starts at width(0) +
    // width(1); horizontal scrolling is not taken into account.
    auto const cell = [tree](QTreeWidgetItem* row, int column) {
        QRect rect = tree->visualItemRect(row);
        int x = 0;
        for (int c = 0; c < column; ++c)
        {
            x += tree->columnWidth(c);
        }
        return QRect(x, rect.top(), tree->columnWidth(column), rect.height());
    };
    // Ink only where a mark is set: "A" in the source row's column 1, "*" in the edit row's column
    // 2, with the other cells blank.
    QVERIFY(HasInk(image, inBar(cell(sourceRow, 1))));
    QVERIFY(!HasInk(image, inBar(cell(sourceRow, 2))));
    QVERIFY(HasInk(image, inBar(cell(editRow, 2))));
    QVERIFY(!HasInk(image, inBar(cell(editRow, 1))));
}

void TestSideBar::ViewFrameRules()
{
    // A standalone view with no parent bar, used to check its own layout and state rules.
    SideBarViewWidget view(nullptr, nullptr);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A null button is ignored and not added.
    view.AppendTitleBarButton(nullptr);
    QVERIFY(view.TitleBarButtons().isEmpty());
    auto* first = FlatButton::CreateButton(QImage(), view.GetTitleBarButtonSize(), 3, QString());
    auto* second = FlatButton::CreateButton(QImage(), view.GetTitleBarButtonSize(), 3, QString());
    for (FlatButton* button : {first, second})
    {
        button->setParent(&view);
        view.AppendTitleBarButton(button);
    }
    // Counts expanded-state announcements for the checks below.
    QSignalSpy expanded(&view, &SideBarViewWidget::ExpandedStateChanged);

    // Two visible 18 px buttons and the arrow: the name may take the rest less 54.
    view.SetTitleBarButtonsAlwaysVisible(true);
    QVERIFY(first->isVisible() && second->isVisible());
    QLabel* arrow = nullptr;
    // The only other QLabel child is taken as the arrow; the loop keeps the last non-name label it
    // finds.
    for (QLabel* label : view.findChildren<QLabel*>())
    {
        if (label != view.NameLabel())
        {
            arrow = label;
        }
    }
    QVERIFY(arrow);
    // Each button takes 18 + 3, so two take 42, and 12 more make 54; at width 300 the cap is 300 −
    // arrow − 54.
    QCOMPARE(view.NameLabel()->maximumWidth(), view.width() - arrow->width() - 2 * (18 + 3) - 12);

    // Disabled buttons stay hidden until enabled and asked for again.
    view.SetTitleBarButtonsEnabled(false);
    QVERIFY(!first->isVisible());
    // With no button visible the name width is no longer capped.
    QCOMPARE(view.NameLabel()->maximumWidth(), QWIDGETSIZE_MAX);
    view.SetTitleBarButtonsVisible(true);
    // Asking for visibility while disabled does nothing, and re-enabling alone does not show them;
    // only a later request does.
    QVERIFY(!first->isVisible());
    view.SetTitleBarButtonsEnabled(true);
    QVERIFY(!first->isVisible());
    view.SetTitleBarButtonsVisible(true);
    QVERIFY(first->isVisible());

    // A collapsed view is one title bar high and shows no button.
    view.SetExpanded(false);
    QCOMPARE(expanded.count(), 1);
    QTRY_COMPARE(view.height(), SideBarViewWidget::TITLE_BAR_HEIGHT);
    // Buttons stay hidden while the view is collapsed, even when asked for.
    view.SetTitleBarButtonsVisible(true);
    QVERIFY(!first->isVisible());
    // Not collapsible: nothing changes, nothing is announced.
    view.SetCollapsible(false);
    // Once not collapsible, SetExpanded(true) leaves the view collapsed and emits no signal.
    view.SetExpanded(true);
    QVERIFY(!view.IsExpanded());
    QCOMPARE(expanded.count(), 1);
    view.SetViewName(QStringLiteral("Shots"));
    // The name is upper-cased and wrapped in STRONG tags.
    QCOMPARE(view.ViewNameText(), QStringLiteral("<STRONG>SHOTS</STRONG>"));
}

void TestSideBar::PropertiesFollowTheTimelineKind()
{
    QUuid const source = AddSource("h264_cfr25.mp4");
    QUuid const edit = mManager->DoAddTimelineCmd(QStringLiteral("Cut"), mManager->TimelineFolderId());
    TimelineViewWidget* view = mSideBar->TimelineViewPtr();
    TimelinePropertiesPanel* properties = view->TimelinePropertiesPanelPtr();
    QTabWidget* tabs = view->TimelinePanelPtr()->TabWidget();
    // Records the names the bar announces when the shown timeline changes.
    QSignalSpy names(mSideBar, &SideBarWidget::TimelineNameChanged);

    mManager->DoOpenTimelinesInViewerCmd({edit}, 0, false);
    // Polls until the properties panel has a timeline.
    QTRY_VERIFY(properties->TimelinePtr());
    QVERIFY(tabs->isTabVisible(0));
    tabs->setCurrentIndex(0);
    QCOMPARE(view->ViewNameText(), QStringLiteral("<STRONG>CUT</STRONG>"));
    QVERIFY(!names.isEmpty());
    QCOMPARE(names.last().first().toString(), QStringLiteral("Cut"));
    // An edit timeline shows the audio override and options groups and hides the source input
    // group; its range group is titled "Range".
    QVERIFY(properties->AudioOverrideGroup()->isVisibleTo(properties));
    QVERIFY(properties->OptionsGroup()->isVisibleTo(properties));
    QVERIFY(!properties->SourceInputGroup()->isVisibleTo(properties));
    QCOMPARE(properties->RangeGroup()->title(), QStringLiteral("Range"));

    // A source timeline shows its properties alone, without tabs; back on the
    // edit timeline the clip list is current again.
    mManager->DoOpenTimelinesInViewerCmd({source}, 0, false);
    // Polls until the panel follows the source timeline.
    QTRY_COMPARE(properties->TimelinePtr(), mManager->FindTimelineById(source)->TimelinePtr());
    // For a source timeline tab 0 is hidden and tab 1, the properties, is current.
    QVERIFY(!tabs->isTabVisible(0));
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(properties->SourceInputGroup()->isVisibleTo(properties));
    QVERIFY(properties->AudioDelayGroup()->isVisibleTo(properties));
    QVERIFY(!properties->AudioOverrideGroup()->isVisibleTo(properties));
    QCOMPARE(properties->RangeGroup()->title(), QStringLiteral("Source In/Out"));
    // The source path box shows the full media path of the source.
    QCOMPARE(properties->SourcePathEdit()->text(), Media("h264_cfr25.mp4"));
    mManager->DoOpenTimelinesInViewerCmd({edit}, 0, false);
    // Reopening the edit timeline shows tab 0 again and makes it current.
    QTRY_VERIFY(tabs->isTabVisible(0));
    QCOMPARE(tabs->currentIndex(), 0);

    // Pan and zoom: a request per change; Reset asks for no pan, zoom 1, off.
    QSignalSpy panZoom(mSideBar, &SideBarWidget::PanZoomChangeRequested);
    // Setting pan X to 0.5 sends exactly one request.
    properties->PanXSpinBox()->setValue(0.5);
    QCOMPARE(panZoom.count(), 1);
    // Reset sends a second request: pan (0, 0), zoom 1 and the flag false.
    QTest::mouseClick(properties->PanZoomResetButton(), Qt::LeftButton);
    QCOMPARE(panZoom.count(), 2);
    QCOMPARE(panZoom.last().at(0).toPointF(), QPointF(0, 0));
    QCOMPARE(panZoom.last().at(1).toFloat(), 1.0f);
    QCOMPARE(panZoom.last().at(2).toBool(), false);
}

void TestSideBar::TreeKeysAndCurrentFolder()
{
    QUuid const source = AddSource("h264_cfr25.mp4");
    QUuid const folder = mManager->DoAddFolderCmd(QStringLiteral("F"), mManager->ProjectFolderId(), {});
    ProjectPanel* panel = mSideBar->ProjectPanelPtr();
    panel->RefreshProject();
    ProjectTreeWidget* tree = panel->TreeWidget();
    tree->expandAll();
    panel->FlushPendingRefresh();

    // Clears the selection and then selects exactly the given items.
    auto const select = [tree](QList<QUuid> const& ids) {
        tree->clearSelection();
        for (QUuid const& id : ids)
        {
            tree->FindItemById(id)->setSelected(true);
        }
    };
    select({source});
    // A selected timeline gives its parent folder as the current folder.
    QCOMPARE(tree->CurrentFolder()->ProjectItemId(), mManager->SourceTimelineFolderId());
    select({folder});
    // A selected folder is itself the current folder.
    QCOMPARE(tree->CurrentFolder()->ProjectItemId(), folder);
    select({folder, source});
    // A mixed selection of a folder and a timeline gives no current folder, and so does an empty
    // one.
    QVERIFY(!tree->CurrentFolder());
    tree->clearSelection();
    QVERIFY(!tree->CurrentFolder());

    // F2 on a root does nothing; on a user folder it opens the editor; arrow
    // keys do nothing.
    tree->setFocus();
    select({mManager->SourceTimelineFolderId()});
    tree->setCurrentItem(tree->FindItemById(mManager->SourceTimelineFolderId()));
    // F2 on the root source folder opens no editor.
    QTest::keyClick(tree, Qt::Key_F2);
    QVERIFY(!tree->InEditingState());
    QTreeWidgetItem* current = tree->currentItem();
    // Down leaves the current item where it was.
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentItem(), current);
    select({folder});
    // F2 on the user folder opens the name editor.
    QTest::keyClick(tree, Qt::Key_F2);
    QVERIFY(tree->InEditingState());
}

// Makes the application object, runs each test slot between init and cleanup, and pulls in the moc
// output for the class declared in this file.
QTEST_MAIN(TestSideBar)
#include "tst_sidebar.moc"
