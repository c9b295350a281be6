/*
 * Main application window: it creates the project manager and key bindings, and Initialize then
 * builds the actions, menus, monitor panel and side bar, wires them together and opens the
 * start-up paths. Most menu actions are registered with the key bindings and forwarded to the
 * monitor panel, the project panel or the engine. Menus refresh their check marks from current
 * state each time they are about to show. Start-up is staged so the window is placed once at its
 * final size and shown while the start-up files are parsed, and its first paint can wait for the
 * first picture. Shutdown runs once, from closeEvent after the user confirms, and saves key
 * bindings, geometry and settings; the destructor then removes widgets before the project manager.
 */
#include "window/TessarinBase.h"

#include "app/ConsoleWindow.h"
#include "app/FileHelpers.h"
#include "app/KeyBindings.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/export/ExportManager.h"
#include "media/export/ExportRecovery.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"
#include "panels/AboutDialog.h"
#include "panels/PreferencesDialog.h"
#include "panels/ProjectPanel.h"
#include "panels/SideBarWidget.h"
#include "viewer/ViewerWidget.h"
#include "window/ConsoleHost.h"
#include "window/FullscreenSwitch.h"
#include "window/GlobalTimeControlWidget.h"
#include "window/HeldCommandKeys.h"
#include "window/LaunchPathOpener.h"
#include "window/MonitorPanel.h"
#include "window/PlaybackControlWidget.h"
#include "window/RangeTimeControlWidget.h"
#include "window/StartupPaintHold.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

// Only the owned parts are made here; the widgets come in Initialize. The launch path opener gets
// a callback instead of the project panel because the panel does not exist until CreateWidgets.
TessarinBase::TessarinBase(QList<QString> const& paths)
    : QMainWindow(nullptr)
    , mProjectManager(new ProjectManager(this))
    , mKeyBindings(new KeyBindings())
    , mStartupPaths(paths)
    , mLaunchPaths(std::make_unique<LaunchPathOpener>(mProjectManager, [this] { return ProjectPanelPtr(); }))
{
    setWindowIcon(QIcon(QStringLiteral(":icons/application_zeph.png")));
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Made here, configured in CreateMenus.
    mMenuPressTimer = new QTimer(this);
    // The window filters its own events so eventFilter can claim F2 before a shortcut takes it.
    installEventFilter(this);
}

TessarinBase::~TessarinBase()
{
    mConsole.reset(); // its window is still there when the window goes without a shutdown
    // The widgets hold on to the project and the engine: they go first, then the
    // project manager, which ends the engine's threads before the project goes.
    delete takeCentralWidget();
    // Deleted explicitly so the dock goes before the project manager, not later with the window's
    // other children; the pointer is cleared after.
    delete mSideBarDock;
    mSideBarDock = nullptr;
    delete mProjectManager;
    mProjectManager = nullptr;
    // The key bindings have no parent and are owned through this raw pointer.
    delete mKeyBindings;
}

// Order matters: actions must exist before HeldCommandKeys and the menus take them, widgets before
// the layout and connections, and the side bar before ConnectProjectActions reaches its project
// panel; user key bindings are read after the actions are bound.
void TessarinBase::Initialize()
{
    SetStyle();
    UpdateFonts();
    CreateActions();
    // HeldCommandKeys is given the save and exit actions; SetBlockUserInputEnabled switches its
    // hold.
    mHeldCommandKeys = new HeldCommandKeys(this, {mSaveProjectAction, mExitAction});
    mKeyBindings->Update();
    CreateMenus();
    CreateWidgets();
    CreateLayout();
    CreateShortcuts();
    CreateConnections();
    mKeyBindings->ReadUserKeyBindings();
    ConnectProjectActions();
    CreateLConnections();
    // The command server starts only when the setting enables it, on the stored port.
    if (Settings::clientApiPortEnabled)
    {
        mProjectManager->InitializeCmdServer(Settings::clientApiPort);
    }
    SetAlwaysOnTopEnabled(Settings::alwaysOnTopEnabled);
    // In full screen the menu bar is left alone; otherwise the stored visibility applies.
    if (!isFullScreen())
    {
        menuBar()->setVisible(Settings::menuBarVisible);
    }
    SetSideBarVisible(Settings::sideBarVisible);
    mMonitorPanel->SetViewerLayoutByType(ViewerLayoutType(0));
    mViewerWidget->SetViewerOverlayDrawable(ViewerOverlayDrawable(0));
    // Marks are set once here, before any menu has been opened; afterwards each menu refreshes its
    // own on aboutToShow.
    SyncActions();
    // A new project exists before any start-up path is opened.
    mProjectManager->NewProject(true);
    UpdateWindowTitle();
    Logger::GetInstance()->Output(
        QStringLiteral("%1 v%2\n").arg(Settings::applicationTitle, Settings::applicationVersion));
    // The settings were read before the log had anywhere to go.
    Settings::ReportReadProblems();
    // An export killed on its way (the player was killed, or the machine
    // went down) may have left the user's files set aside: they go back now.
    ExportRecovery::RecoverInterruptedExports(ExportManager::TempRootPath());
    PostInitialize();
    if (!mStartupPaths.isEmpty())
    {
        // The cache fills ahead of the start-up file's first picture only
        // once that picture is on screen: until then the window's set-up
        // needs the cores.
        AvManager* const engine = mProjectManager->AvManagerPtr();
        engine->HoldFillAhead();
        // The hold ends when the viewer reports its first painted picture; nothing here releases
        // it otherwise.
        connect(mViewerWidget, &ViewerWidget::FirstPicturePainted, engine, &AvManager::ReleaseFillAhead);
        // A paint hold is made only when there are start-up paths; otherwise mStartupPaintHold
        // stays null, which ShowAndOpenStartupFiles checks.
        CreateStartupPaintHold();
    }
    // Showing and opening wait for the event loop's next turn, after Initialize has returned.
    QTimer::singleShot(0, this, &TessarinBase::ShowAndOpenStartupFiles);
}

void TessarinBase::CreateStartupPaintHold()
{
    // The hold starts from the window's first composition, which the OpenGL
    // viewer reports; the software viewer paints with the window itself.
    auto* const viewer = qobject_cast<QOpenGLWidget*>(mViewerWidget->ViewerWidgetPtr());
    // With a software viewer no hold is made and the window paints normally.
    if (viewer == nullptr)
    {
        return;
    }
    mStartupPaintHold = new StartupPaintHold(this, this);
    // Only the first swapped frame counts; the single-shot connection drops itself after it.
    connect(viewer, &QOpenGLWidget::frameSwapped, mStartupPaintHold, &StartupPaintHold::OnFirstComposed,
            Qt::SingleShotConnection);
    StartupPaintHold* const hold = mStartupPaintHold;
    connect(mViewerWidget, &ViewerWidget::PrimaryVideoFrameChanged, hold,
            [hold](std::shared_ptr<VideoFrame> const& frame) {
                // A null frame does not count as the picture.
                if (frame)
                {
                    hold->OnPictureReady();
                }
            });
}

// Null when no hold was made: no start-up paths, or a viewer that is not OpenGL.
StartupPaintHold* TessarinBase::HoldRepaintsForStartupPicture() const
{
    return mStartupPaintHold;
}

void TessarinBase::ShowAndOpenStartupFiles()
{
    // A window that shut down before this queued call ran opens nothing.
    if (mShutDown)
    {
        return;
    }
    // Placed before the show, so that the window (and the viewer's buffers
    // with it) is made once at its final size.
    PlaceOnce();
    // A single project file, or no paths at all, take the plain route: show, then PostShow opens
    // whatever there is.
    bool const opensProject =
        mStartupPaths.size() == 1 && FileHelpers::IsSupportedProjectFilePath(mStartupPaths.first());
    if (opensProject || mStartupPaths.isEmpty())
    {
        // Opening a project may ask the user: the window is there first.
        show();
        PostShow();
        return;
    }
    if (mStartupPaintHold != nullptr)
    {
        // The window's first composition waits for the picture.
        mStartupPaintHold->Begin();
    }
    // The parse of the start-up files starts first, on its own thread, and the
    // show runs while the main thread waits for it (the wait spins the event
    // loop): the window's set-up, its OpenGL context included, overlaps the
    // parse instead of coming before or after it.
    auto const showOnce = [this] {
        if (!mShutDown && !mShownOnce)
        {
            show();
        }
    };
    // This is the queued call that runs during PostShow's wait.
    QTimer::singleShot(0, this, showOnce);
    PostShow();
    // Nothing was parsed (a refused path) or the parse never waited: the
    // window is shown now, not a turn of the event loop later.
    showOnce();
    // No hold: nothing to release.
    if (mStartupPaintHold == nullptr)
    {
        return;
    }
    // The parse is over and the file, when it opened, is in the viewer: with
    // no picture to come, the window paints as it is.
    Timeline const* const primary = mViewerWidget->PrimaryTimeline();
    if (primary == nullptr || !primary->HasVideo())
    {
        mStartupPaintHold->Release();
    }
}

void TessarinBase::SetStyle()
{
    // The style sheet lives in the static library: make sure it is linked in.
    Q_INIT_RESOURCE(stylesheets);
    // Fusion with a dark palette; the style sheet read below is laid over it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QColor const dark(45, 45, 48);
    QColor const light(208, 208, 208);
    QColor const blue(42, 130, 218);
    QPalette palette;
    palette.setColor(QPalette::Window, dark);
    palette.setColor(QPalette::Button, dark);
    palette.setColor(QPalette::AlternateBase, dark);
    palette.setColor(QPalette::WindowText, light);
    palette.setColor(QPalette::Text, light);
    palette.setColor(QPalette::ButtonText, light);
    palette.setColor(QPalette::ToolTipBase, light);
    palette.setColor(QPalette::ToolTipText, light);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, blue);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(palette);

    QFile styleSheet(QStringLiteral(":/stylesheets/fusiondark_macos.qss"));
    // A sheet that cannot be opened leaves only the palette, with no error reported.
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        qApp->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    }
}

// Each font setting is replaced only when its family is installed; otherwise Settings keeps the
// font it had.
void TessarinBase::UpdateFonts()
{
    QStringList const families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Menlo")))
    {
        Settings::fixedFont = QFont(QStringLiteral("Menlo"));
    }
    if (families.contains(QStringLiteral("Helvetica Neue")))
    {
        Settings::generalFont = QFont(QStringLiteral("Helvetica Neue"));
    }
}

// Registers the action with the key bindings under its type and stores it through target, so every
// member pointer is set when CreateActions returns.
void TessarinBase::CreateAction(QAction** target, QString const& text, QString const& statusTip,
                                KeySequenceType type, bool checkable)
{
    auto* action = new QAction(text, this);
    action->setStatusTip(statusTip);
    action->setCheckable(checkable);
    mKeyBindings->SetAction(type, action);
    *target = action;
    // Part of the window, so that its shortcut works without a menu entry.
    addAction(action);
}

void TessarinBase::CreateActions()
{
    using T = KeySequenceType;
    // Most actions' status tip is their text.
    auto const create = [this](QAction** target, QString const& text, T type, bool checkable = false) {
        CreateAction(target, text, text, type, checkable);
    };
    // Entries whose menu text differs from their status tip (the "..." entries and short submenu
    // names) go through CreateAction directly.
    create(&mNewProjectAction, tr("New Project"), T::NewProject);
    CreateAction(&mOpenProjectAction, tr("Open Project..."), tr("Open Project"), T::OpenProject, false);
    create(&mOpenRecentProjectAction, tr("Open Recent Project"), T::OpenRecentProject);
    create(&mSaveProjectAction, tr("Save Project"), T::SaveProject);
    CreateAction(&mSaveProjectAsAction, tr("Save Project As..."), tr("Save Project As"), T::SaveProjectAs, false);
    create(&mImportRecentFileAction, tr("Import Recent File"), T::ImportRecentFile);
    CreateAction(&mCaptureToClipboardAction, tr("To Clipboard"), tr("Capture Image to Clipboard"),
                 T::CaptureToClipboard, false);
    CreateAction(&mCaptureToFolderAction, tr("To Folder..."), tr("Capture Image to Folder"), T::CaptureToFolder,
                 false);
    create(&mOpenNewInstanceAction, tr("Open New Instance"), T::OpenNewInstance);
    create(&mExitAction, tr("Exit"), T::Exit);
    create(&mRangeStartToCurrentAction, tr("Range Start to Current"), T::RangeStartToCurrent);
    create(&mRangeEndToCurrentAction, tr("Range End to Current"), T::RangeEndToCurrent);
    create(&mResetRangeAction, tr("Reset Range"), T::ResetRange);
    create(&mAlwaysOnTopAction, tr("Always on Top"), T::ToggleAlwaysOnTop, true);
    CreateAction(&mPreferencesAction, tr("Preferences..."), tr("Preferences"), T::ShowPreferences, false);
    CreateAction(&mSpeedNormalAction, tr("Normal"), tr("Normal Speed"), T::PlaybackSpeedNormal, false);
    CreateAction(&mSpeedHalfAction, tr("Half"), tr("Half Speed"), T::PlaybackSpeedHalf, false);
    CreateAction(&mSpeedQuarterAction, tr("Quarter"), tr("Quarter Speed"), T::PlaybackSpeedQuarter, false);
    create(&mSpeedToggleLastAction, tr("Toggle Last"), T::TogglePlaybackSpeed);
    CreateAction(&mSpeedIncreaseAction, tr("Increase"), tr("Increase Speed"), T::IncreasePlaybackSpeed, false);
    CreateAction(&mSpeedDecreaseAction, tr("Decrease"), tr("Decrease Speed"), T::DecreasePlaybackSpeed, false);
    create(&mPlayPauseAction, tr("Play/Pause"), T::PlayPause);
    create(&mPlayPauseBookmarksOnlyAction, tr("Play/Pause (Bookmarks Only)"), T::PlayPauseBookmarksOnly);
    create(&mPlayForwardsAction, tr("Play Forwards"), T::PlayForwards);
    create(&mPlayBackwardsAction, tr("Play Backwards"), T::PlayBackwards);
    create(&mPauseAction, tr("Pause"), T::Pause);
    create(&mStepForwardsAction, tr("Step Forwards"), T::StepForwards);
    create(&mStepBackwardsAction, tr("Step Backwards"), T::StepBackwards);
    create(&mMultiStepForwardsAction, tr("Multi-Step Forwards"), T::MultiStepForwards);
    create(&mMultiStepBackwardsAction, tr("Multi-Step Backwards"), T::MultiStepBackwards);
    create(&mSeekStartAction, tr("Go to Start"), T::SeekStart);
    create(&mSeekEndAction, tr("Go to End"), T::SeekEnd);
    create(&mSeekRangeStartAction, tr("Go to Range Start"), T::SeekRangeStart);
    create(&mSeekRangeEndAction, tr("Go to Range End"), T::SeekRangeEnd);
    create(&mSeekPreviousEditAction, tr("Go to Previous Edit"), T::SeekPreviousEdit);
    create(&mSeekNextEditAction, tr("Go to Next Edit"), T::SeekNextEdit);
    create(&mToggleLoopAction, tr("Toggle"), T::ToggleLoop);
    // The three loop-mode entries have no key type and are reached only through the menu.
    create(&mPlayOnceAction, tr("Play Once"), T::None, true);
    create(&mLoopAction, tr("Loop"), T::None, true);
    create(&mPingPongAction, tr("Ping Pong"), T::None, true);
    create(&mTogglePingPongAction, tr("Toggle Ping Pong"), T::TogglePingPong);
    create(&mLoopOnStepScrubAction, tr("Loop on Step/Scrub"), T::ToggleLoopOnStepScrub, true);
    create(&mLoopStepScrubToRangeAction, tr("Loop Step/Scrub to Range"), T::ToggleLoopStepScrubToRange, true);
    create(&mLockStepScrubToRangeAction, tr("Lock Step/Scrub to Range"), T::ToggleLockStepScrubToRange, true);
    create(&mAutoplayAction, tr("Autoplay"), T::ToggleAutoplay, true);
    create(&mAudioScrubAction, tr("Audio Scrub"), T::ToggleAudioScrub, true);
    create(&mIncreaseVolumeAction, tr("Increase Volume"), T::IncreaseVolume);
    create(&mDecreaseVolumeAction, tr("Decrease Volume"), T::DecreaseVolume);
    create(&mMuteAction, tr("Mute"), T::ToggleMute);
    create(&mOverlayOffAction, tr("Off"), T::OverlayOff, true);
    create(&mOverlaySafeAreaAction, tr("Safe Area"), T::OverlaySafeArea, true);
    create(&mOverlayGridAction, tr("Grid"), T::OverlayGrid, true);
    create(&mOverlayCenterAction, tr("Center"), T::OverlayCenter, true);
    create(&mOriginalSizeAction, tr("Original Size"), T::ResizeToOriginal);
    create(&mHalfSizeAction, tr("Half Size"), T::ResizeToHalf);
    create(&mQuarterSizeAction, tr("Quarter Size"), T::ResizeToQuarter);
    create(&mDoubleSizeAction, tr("Double Size"), T::ResizeToDouble);
    CreateAction(&mFullscreenAction, tr("Fullscreen"), tr("Toggle Fullscreen"), T::ToggleFullscreen, true);
    create(&mZoomInAction, tr("Zoom In"), T::ZoomIn);
    create(&mZoomOutAction, tr("Zoom Out"), T::ZoomOut);
    create(&mTogglePanZoomAction, tr("Toggle Pan/Zoom"), T::TogglePanZoom);
    create(&mResetPanZoomAction, tr("Reset Pan/Zoom"), T::ResetPanZoom);
    create(&mFlipHorizontalAction, tr("Flip Horizontal"), T::FlipHorizontal, true);
    create(&mFlipVerticalAction, tr("Flip Vertical"), T::FlipVertical, true);
    create(&mRotateCWAction, tr("Rotate CW"), T::RotateCW);
    create(&mRotateCCWAction, tr("Rotate CCW"), T::RotateCCW);
    create(&mResetFlipRotateAction, tr("Reset Flip/Rotate"), T::ResetFlipRotate);
    create(&mToggleBookmarkAction, tr("Toggle Bookmark"), T::ToggleBookmark);
    create(&mToggleRangeBookmarkAction, tr("Toggle Range Bookmark"), T::ToggleRangeBookmark);
    create(&mCutBookmarkAction, tr("Cut Bookmark"), T::CutBookmark);
    create(&mCopyBookmarkAction, tr("Copy Bookmark"), T::CopyBookmark);
    create(&mPasteBookmarkAction, tr("Paste Bookmark"), T::PasteBookmark);
    create(&mRemoveBookmarksAction, tr("Bookmarks"), T::RemoveBookmarks);
    create(&mRemoveBookmarksInRangeAction, tr("Bookmarks in Range"), T::RemoveBookmarksInRange);
    create(&mRemoveRangeBookmarksAction, tr("Range Bookmarks"), T::RemoveRangeBookmarks);
    create(&mClearAllBookmarksAction, tr("Clear All"), T::ClearAllBookmarks);
    create(&mPreviousBookmarkAction, tr("Previous Bookmark"), T::PreviousBookmark);
    create(&mNextBookmarkAction, tr("Next Bookmark"), T::NextBookmark);
    create(&mPreviousRangeBookmarkAction, tr("Previous Range Bookmark"), T::PreviousRangeBookmark);
    create(&mNextRangeBookmarkAction, tr("Next Range Bookmark"), T::NextRangeBookmark);
    create(&mSwapTimeControlsAction, tr("Swap Time Controls"), T::SwapTimeControls);
    create(&mGlobalTimeControlAction, tr("Global Time Control"), T::ToggleGlobalTimeControl, true);
    create(&mRangeTimeControlAction, tr("Range Time Control"), T::ToggleRangeTimeControl, true);
    create(&mPlaybackControlsAction, tr("Playback Controls"), T::TogglePlaybackControls, true);
    create(&mMenuBarAction, tr("Menu Bar"), T::ToggleMenuBar, true);
    create(&mMediaInfoAction, tr("Media Info"), T::ToggleMediaInfo, true);
    create(&mConsoleAction, tr("Console"), T::ToggleConsole);
    create(&mMayaToolsAction, tr("Maya Tools"), T::ShowMayaTools);
    CreateAction(&mDocumentationAction, tr("Documentation..."), tr("Documentation"), T::OpenDocumentation, false);
    CreateAction(&mAboutAction, tr("About..."), tr("About"), T::None, false);
    create(&mDeleteAction, tr("Delete"), T::ApplicationDel);
    create(&mEscapeAction, tr("Escape"), T::ApplicationEsc);

    // Read by the slots that act on the sender's data.
    mSpeedNormalAction->setData(1.0f);
    // Speed entries carry float rates; the toggle entry carries -1.0, a non-positive value rather
    // than a rate.
    mSpeedHalfAction->setData(0.5f);
    mSpeedQuarterAction->setData(0.25f);
    mSpeedToggleLastAction->setData(-1.0f);
    mMultiStepForwardsAction->setData(1);
    mMultiStepBackwardsAction->setData(-1);
    // Loop entries carry the integers UpdateLoopActions compares with the engine's loop state, so
    // both places must change together.
    mPlayOnceAction->setData(0);
    mLoopAction->setData(1);
    mPingPongAction->setData(2);
    // Overlay entries carry indexes matched against ViewerOverlayDrawableState in
    // UpdateVideoActions, in the same order as the array there.
    mOverlayOffAction->setData(0);
    mOverlaySafeAreaAction->setData(1);
    mOverlayGridAction->setData(2);
    mOverlayCenterAction->setData(3);
    // Size factors multiply the video's width and height in ResizeViewerFromSender: 0.5 on a
    // 1920×1080 video asks for 960×540.
    mOriginalSizeAction->setData(1.0f);
    mHalfSizeAction->setData(0.5f);
    mQuarterSizeAction->setData(0.25f);
    mDoubleSizeAction->setData(2.0f);
}

void TessarinBase::CreateWidgets()
{
    // A window of its own, kept until shutdown.
    mConsole = std::make_unique<ConsoleHost>(mProjectManager);
    // The monitor panel comes first: the full-screen switch below needs it, and CreateMonitor
    // caches its children.
    CreateMonitor();
    mSideBar = new SideBarWidget(mProjectManager, mKeyBindings, this);
    // The side bar's dock: fixed in place, no title bar.
    mSideBarDock = new QDockWidget(tr("SideBar Dock Title"), this);
    mSideBarDock->setMinimumWidth(260);
    mSideBarDock->setObjectName(QStringLiteral("sidebardock"));
    mSideBarDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    mSideBarDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty widget as title bar removes the dock's title.
    mSideBarDock->setTitleBarWidget(new QWidget(mSideBarDock));
    mSideBarDock->setWidget(mSideBar);
    // The switch takes the side bar, its dock and the monitor panel, so all three must exist by
    // now.
    mFullscreen = std::make_unique<FullscreenSwitch>(this, mSideBar, mSideBarDock, mMonitorPanel);
}

// The viewer, time controls and playback control are cached from the panel and live only as long
// as it does.
void TessarinBase::CreateMonitor()
{
    mMonitorPanel = new MonitorPanel(mProjectManager, mKeyBindings, this);
    mViewerWidget = mMonitorPanel->ViewerWidgetPtr();
    mGlobalTimeControl = mMonitorPanel->GlobalTimeControl();
    mRangeTimeControl = mMonitorPanel->RangeTimeControl();
    mPlaybackControl = mMonitorPanel->PlaybackControl();
}

// The monitor panel fills a margin-free central widget; the dock goes on the side stored in the
// settings.
void TessarinBase::CreateLayout()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mMonitorPanel);
    setCentralWidget(central);
    addDockWidget(Settings::sideBarLeft ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, mSideBarDock);
}

MonitorPanel* TessarinBase::MonitorPanelPtr() const
{
    return mMonitorPanel;
}

void TessarinBase::ConnectMonitorPanel()
{
    MonitorPanel* const panel = mMonitorPanel;
    // Drops on the viewer go through the project panel, which asks before
    // the project is replaced and brings the window to the front.
    ProjectPanel* const projectPanel = ProjectPanelPtr();
    connect(panel, &MonitorPanel::OpenProjectRequested, projectPanel, &ProjectPanel::OpenProjectByPath);
    connect(panel, &MonitorPanel::OpenUrlsRequested, projectPanel, &ProjectPanel::OpenUrlsInViewer);
    connect(panel, &MonitorPanel::OpenTimelinesRequested, mProjectManager,
            &ProjectManager::DoOpenTimelinesInViewerCmd);
    connect(panel, &MonitorPanel::ShowConsoleRequested, this, &TessarinBase::ShowConsoleWindow);
    connect(panel, &MonitorPanel::ToggleFullscreenRequested, this, &TessarinBase::ToggleFullscreen);
    connect(panel, &MonitorPanel::ViewerResizeRequested, this, &TessarinBase::ResizeViewer);
    connect(panel, &MonitorPanel::TimeControlPlaybackFrameChanged, this, &TessarinBase::SetPlaybackFrame);
    connect(panel, &MonitorPanel::ToggleSideBarRequested, this, &TessarinBase::ToggleSideBarVisibility);
    connect(mProjectManager, &ProjectManager::ViewerLayoutChangeRequested, panel, &MonitorPanel::SetViewerLayout);
    connect(mProjectManager, &ProjectManager::AdvancedSnapshotRequested, panel, &MonitorPanel::AdvancedSnapshot);

    // For the many actions that call an argument-free panel slot; the triggered(bool) argument is
    // dropped.
    auto const on = [this, panel](QAction* action, void (MonitorPanel::*slot)()) {
        connect(action, &QAction::triggered, panel, slot);
    };
    on(mCaptureToClipboardAction, &MonitorPanel::SnapshotToClipboard);
    on(mCaptureToFolderAction, &MonitorPanel::SnapshotToFolder);
    on(mRangeStartToCurrentAction, &MonitorPanel::RangeStartToCurrent);
    on(mRangeEndToCurrentAction, &MonitorPanel::RangeEndToCurrent);
    on(mResetRangeAction, &MonitorPanel::ResetRange);
    // The four speed entries share one slot and differ only in their data.
    on(mSpeedNormalAction, &MonitorPanel::SetPlaybackSpeedBySender);
    on(mSpeedHalfAction, &MonitorPanel::SetPlaybackSpeedBySender);
    on(mSpeedQuarterAction, &MonitorPanel::SetPlaybackSpeedBySender);
    on(mSpeedToggleLastAction, &MonitorPanel::SetPlaybackSpeedBySender);
    on(mSpeedIncreaseAction, &MonitorPanel::IncreasePlaybackSpeed);
    on(mSpeedDecreaseAction, &MonitorPanel::DecreasePlaybackSpeed);
    on(mPlayPauseAction, &MonitorPanel::TogglePlayPause);
    on(mPlayPauseBookmarksOnlyAction, &MonitorPanel::TogglePlayPauseBookmarksOnly);
    on(mPlayForwardsAction, &MonitorPanel::PlayForwards);
    on(mPlayBackwardsAction, &MonitorPanel::PlayBackwards);
    on(mPauseAction, &MonitorPanel::Pause);
    on(mStepForwardsAction, &MonitorPanel::FrameStepForward);
    on(mStepBackwardsAction, &MonitorPanel::FrameStepBackward);
    on(mMultiStepForwardsAction, &MonitorPanel::MultiFrameStepForward);
    on(mMultiStepBackwardsAction, &MonitorPanel::MultiFrameStepBackward);
    on(mSeekStartAction, &MonitorPanel::SeekTimelineStart);
    on(mSeekEndAction, &MonitorPanel::SeekTimelineEnd);
    on(mSeekRangeStartAction, &MonitorPanel::SeekRangeStart);
    on(mSeekRangeEndAction, &MonitorPanel::SeekRangeEnd);
    on(mSeekPreviousEditAction, &MonitorPanel::SeekPreviousEdit);
    on(mSeekNextEditAction, &MonitorPanel::SeekNextEdit);
    on(mToggleLoopAction, &MonitorPanel::ToggleLoopState);
    on(mPlayOnceAction, &MonitorPanel::SetLoopStateBySender);
    on(mLoopAction, &MonitorPanel::SetLoopStateBySender);
    on(mPingPongAction, &MonitorPanel::SetLoopStateBySender);
    on(mTogglePingPongAction, &MonitorPanel::TogglePingPong);
    on(mIncreaseVolumeAction, &MonitorPanel::IncreaseVolume);
    on(mDecreaseVolumeAction, &MonitorPanel::DecreaseVolume);
    on(mMuteAction, &MonitorPanel::ToggleMute);
    on(mOverlayOffAction, &MonitorPanel::SetViewerOverlayDrawableStateBySender);
    on(mOverlaySafeAreaAction, &MonitorPanel::SetViewerOverlayDrawableStateBySender);
    on(mOverlayGridAction, &MonitorPanel::SetViewerOverlayDrawableStateBySender);
    on(mOverlayCenterAction, &MonitorPanel::SetViewerOverlayDrawableStateBySender);
    on(mZoomInAction, &MonitorPanel::ZoomIn);
    on(mZoomOutAction, &MonitorPanel::ZoomOut);
    on(mTogglePanZoomAction, &MonitorPanel::TogglePanAndZoom);
    on(mResetPanZoomAction, &MonitorPanel::ResetPanAndZoom);
    // Connected directly so the checked state reaches the panel as the slot's argument.
    connect(mFlipHorizontalAction, &QAction::triggered, panel, &MonitorPanel::SetHorizontalFlipEnabled);
    connect(mFlipVerticalAction, &QAction::triggered, panel, &MonitorPanel::SetVerticalFlipEnabled);
    on(mRotateCWAction, &MonitorPanel::RotateClockwise);
    on(mRotateCCWAction, &MonitorPanel::RotateCounterClockwise);
    on(mResetFlipRotateAction, &MonitorPanel::ResetFlipAndRotate);
    // The flip entries toggle their own marks: after a reset they must follow
    // the viewer again, or the next flip would only clear a stale mark.
    connect(mResetFlipRotateAction, &QAction::triggered, this, &TessarinBase::UpdateFlipActions);
    on(mToggleBookmarkAction, &MonitorPanel::ToggleBookmark);
    on(mToggleRangeBookmarkAction, &MonitorPanel::ToggleRangeBoomark);
    on(mCutBookmarkAction, &MonitorPanel::CutBookmark);
    on(mCopyBookmarkAction, &MonitorPanel::CopyBookmark);
    on(mPasteBookmarkAction, &MonitorPanel::PasteBookmark);
    on(mRemoveBookmarksAction, &MonitorPanel::RemoveBookmarks);
    on(mRemoveBookmarksInRangeAction, &MonitorPanel::RemoveBookmarksInRange);
    on(mRemoveRangeBookmarksAction, &MonitorPanel::RemoveRangeBookmarks);
    on(mClearAllBookmarksAction, &MonitorPanel::ClearAllBookmarks);
    on(mPreviousBookmarkAction, &MonitorPanel::SeekPreviousBookmark);
    on(mNextBookmarkAction, &MonitorPanel::SeekNextBookmark);
    on(mPreviousRangeBookmarkAction, &MonitorPanel::SetRangeToPreviousRangeBookmark);
    on(mNextRangeBookmarkAction, &MonitorPanel::SetRangeToNextRangeBookmark);
    on(mSwapTimeControlsAction, &MonitorPanel::SwapTimeControls);
    on(mGlobalTimeControlAction, &MonitorPanel::ToggleGlobalTimeControlVisible);
    on(mRangeTimeControlAction, &MonitorPanel::ToggleRangeTimeControlVisible);
    on(mPlaybackControlsAction, &MonitorPanel::TogglePlaybackControlsVisible);
    on(mMediaInfoAction, &MonitorPanel::ToggleMediaInfoVisibility);
}

void TessarinBase::CreateMenus()
{
    QMenuBar* const bar = menuBar();
    mMenuBar = bar;
    mFileMenu = bar->addMenu(tr("File"));
    mFileMenu->addAction(mFileAction);
    mFileMenu->addAction(mNewProjectAction);
    mFileMenu->addAction(mOpenProjectAction);
    mFileMenu->addAction(mSaveProjectAction);
    mFileMenu->addAction(mSaveProjectAsAction);
    mFileMenu->addSeparator();
    mCaptureImageMenu = mFileMenu->addMenu(tr("Capture Image"));
    mCaptureImageMenu->addAction(mCaptureToClipboardAction);
    mCaptureImageMenu->addAction(mCaptureToFolderAction);
    mFileMenu->addSeparator();
    mFileMenu->addAction(mOpenNewInstanceAction);
    mFileMenu->addSeparator();
    mRecentFilesMenu = mFileMenu->addMenu(tr("Recent Files"));
    mRecentProjectsMenu = mFileMenu->addMenu(tr("Recent Projects"));
    mFileMenu->addSeparator();
    mFileMenu->addAction(mExitAction);

    mEditMenu = bar->addMenu(tr("Edit"));
    mEditMenu->addAction(mRangeStartToCurrentAction);
    mEditMenu->addAction(mRangeEndToCurrentAction);
    mEditMenu->addAction(mResetRangeAction);
    mEditMenu->addSeparator();
    mEditMenu->addAction(mAlwaysOnTopAction);
    mEditMenu->addSeparator();
    mEditMenu->addAction(mPreferencesAction);

    mPlaybackMenu = bar->addMenu(tr("Playback"));
    mSpeedMenu = mPlaybackMenu->addMenu(tr("Speed"));
    mSpeedMenu->addActions({mSpeedNormalAction, mSpeedHalfAction, mSpeedQuarterAction});
    mSpeedMenu->addSeparator();
    mSpeedMenu->addActions({mSpeedIncreaseAction, mSpeedDecreaseAction});
    mSpeedMenu->addSeparator();
    mSpeedMenu->addAction(mSpeedToggleLastAction);
    mPlaybackMenu->addSeparator();
    mPlaybackMenu->addActions(
        {mPlayPauseAction, mPlayPauseBookmarksOnlyAction, mPlayForwardsAction, mPlayBackwardsAction, mPauseAction});
    mPlaybackMenu->addSeparator();
    mFrameStepMenu = mPlaybackMenu->addMenu(tr("Frame Step"));
    mFrameStepMenu->addActions(
        {mStepForwardsAction, mStepBackwardsAction, mMultiStepForwardsAction, mMultiStepBackwardsAction});
    mPlaybackMenu->addSeparator();
    mPlaybackMenu->addActions({mSeekStartAction, mSeekEndAction, mSeekRangeStartAction, mSeekRangeEndAction,
                               mSeekPreviousEditAction, mSeekNextEditAction});
    mPlaybackMenu->addSeparator();
    mLoopingMenu = mPlaybackMenu->addMenu(tr("Looping"));
    mLoopingMenu->addAction(mToggleLoopAction);
    mLoopingMenu->addSeparator();
    mLoopingMenu->addActions({mPlayOnceAction, mLoopAction, mPingPongAction});
    mPlaybackMenu->addSeparator();
    mStepScrubMenu = mPlaybackMenu->addMenu(tr("Stepping and Scrubbing"));
    mStepScrubMenu->addAction(mLoopOnStepScrubAction);
    mStepScrubMenu->addSeparator();
    mStepScrubMenu->addActions({mLoopStepScrubToRangeAction, mLockStepScrubToRangeAction});
    mPlaybackMenu->addSeparator();
    mPlaybackMenu->addAction(mAutoplayAction);

    mAudioMenu = bar->addMenu(tr("Audio"));
    mAudioMenu->addActions({mIncreaseVolumeAction, mDecreaseVolumeAction, mMuteAction});
    mAudioMenu->addSeparator();
    mAudioMenu->addAction(mAudioScrubAction);

    mVideoMenu = bar->addMenu(tr("Video"));
    // Overlays, Size and Pan/Zoom are window-owned menus made on their own and added to the Video
    // menu afterwards.
    mOverlaysMenu = new QMenu(tr("Overlays"), this);
    mOverlaysMenu->addActions({mOverlayOffAction, mOverlaySafeAreaAction, mOverlayGridAction, mOverlayCenterAction});
    mSizeMenu = new QMenu(tr("Size"), this);
    mSizeMenu->addAction(mOriginalSizeAction);
    mSizeMenu->addSeparator();
    mSizeMenu->addActions({mHalfSizeAction, mQuarterSizeAction});
    mSizeMenu->addSeparator();
    mSizeMenu->addAction(mDoubleSizeAction);
    mPanZoomMenu = new QMenu(tr("Pan/Zoom"), this);
    mPanZoomMenu->addActions({mZoomInAction, mZoomOutAction});
    mPanZoomMenu->addSeparator();
    mPanZoomMenu->addActions({mTogglePanZoomAction, mResetPanZoomAction});
    mVideoMenu->addMenu(mOverlaysMenu);
    AddVideoViewEntries();

    mBookmarksMenu = bar->addMenu(tr("Bookmarks"));
    mBookmarksMenu->addActions({mToggleBookmarkAction, mToggleRangeBookmarkAction});
    mBookmarksMenu->addSeparator();
    mBookmarksMenu->addActions({mCutBookmarkAction, mCopyBookmarkAction, mPasteBookmarkAction});
    mBookmarksMenu->addSeparator();
    mRemoveBookmarksMenu = mBookmarksMenu->addMenu(tr("Remove"));
    mRemoveBookmarksMenu->addActions({mRemoveBookmarksAction, mRemoveBookmarksInRangeAction});
    mRemoveBookmarksMenu->addSeparator();
    mRemoveBookmarksMenu->addAction(mRemoveRangeBookmarksAction);
    mRemoveBookmarksMenu->addSeparator();
    mRemoveBookmarksMenu->addAction(mClearAllBookmarksAction);
    mBookmarksMenu->addSeparator();
    mBookmarksMenu->addActions(
        {mPreviousBookmarkAction, mNextBookmarkAction, mPreviousRangeBookmarkAction, mNextRangeBookmarkAction});

    mToolsMenu = bar->addMenu(tr("Tools"));
    // Separators appear between groups; the first group gets none because the menu is still empty.
    AddMenuGroups(mToolsMenu, {{mGlobalTimeControlAction, mRangeTimeControlAction, mSwapTimeControlsAction},
                               {mPlaybackControlsAction, mMenuBarAction},
                               {mMediaInfoAction, mConsoleAction},
                               {mMayaToolsAction}});

    mHelpMenu = bar->addMenu(tr("Help"));
    mHelpMenu->addAction(mDocumentationAction);
    mHelpMenu->addSeparator();
    mHelpMenu->addAction(mAboutAction);

    // The interval is the shortest gap between menu-bar presses that eventFilter lets through.
    mMenuPressTimer->setSingleShot(true);
    mMenuPressTimer->setInterval(Settings::menuWaitBetweenMousePresses);
    bar->installEventFilter(this);
}

void TessarinBase::AddVideoViewEntries()
{
    mVideoMenu->addSeparator();
    mVideoMenu->addMenu(mSizeMenu);
    mVideoMenu->addAction(mFullscreenAction);
    mVideoMenu->addSeparator();
    mVideoMenu->addMenu(mPanZoomMenu);
    mVideoMenu->addSeparator();
    mVideoMenu->addActions(
        {mRotateCWAction, mRotateCCWAction, mFlipHorizontalAction, mFlipVerticalAction, mResetFlipRotateAction});
}

// A separator goes before each group unless the menu is empty, so a menu that already has entries
// gets one before its first group too.
void TessarinBase::AddMenuGroups(QMenu* menu, std::initializer_list<QList<QAction*>> groups)
{
    for (QList<QAction*> const& group : groups)
    {
        if (!menu->isEmpty())
        {
            menu->addSeparator();
        }
        menu->addActions(group);
    }
}

// Needs the console from CreateWidgets and the menus from CreateMenus; menus refresh their marks
// on aboutToShow instead of tracking every change.
void TessarinBase::CreateConnections()
{
    connect(mProjectManager, &ProjectManager::ResizeViewerRequested, this, &TessarinBase::ResizeViewer);
    connect(mProjectManager, &ProjectManager::UndoCleanChanged, this, &TessarinBase::UpdateWindowTitle);
    connect(mProjectManager, &ProjectManager::BlockUserInputChanged, this, &TessarinBase::SetBlockUserInputEnabled);
    connect(mConsole->Window(), &ConsoleWindow::CommandExecuted, this, &TessarinBase::ExecuteConsoleCommand);
    connect(mFileMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateFileActions);
    connect(mRecentFilesMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateRecentFilesSubMenu);
    connect(mRecentProjectsMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateRecentProjectsSubMenu);
    connect(mAudioMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateAudioActions);
    connect(mVideoMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateVideoActions);
    connect(mToolsMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateToolsActions);
    connect(mLoopingMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateLoopActions);
    connect(mStepScrubMenu, &QMenu::aboutToShow, this, &TessarinBase::UpdateStepScrubActions);
    ConnectWindowActions();
    ConnectEngineActions();
    ConnectMonitorPanel();
    ConnectSideBar();
}

void TessarinBase::ConnectWindowActions()
{
    connect(mOpenNewInstanceAction, &QAction::triggered, this, &TessarinBase::OpenNewInstance);
    // Exit closes the window, which passes through closeEvent and its confirmation.
    connect(mExitAction, &QAction::triggered, this, &QWidget::close);
    connect(mAlwaysOnTopAction, &QAction::triggered, this, &TessarinBase::SetAlwaysOnTopEnabled);
    connect(mPreferencesAction, &QAction::triggered, this, &TessarinBase::ShowPreferencesDialog);
    connect(mAboutAction, &QAction::triggered, this, &TessarinBase::ShowAboutDialog);
    connect(mMayaToolsAction, &QAction::triggered, this, &TessarinBase::ShowMayaToolsDialog);
    connect(mLoopOnStepScrubAction, &QAction::triggered, this, &TessarinBase::SetLoopOnStepEnabled);
    connect(mLoopStepScrubToRangeAction, &QAction::triggered, this, &TessarinBase::SetLoopStepToRangeEnabled);
    connect(mLockStepScrubToRangeAction, &QAction::triggered, this, &TessarinBase::SetLockStepToRangeEnabled);
    // The four size entries share ResizeViewerFromSender, which reads each entry's factor.
    for (QAction* const action : {mOriginalSizeAction, mHalfSizeAction, mQuarterSizeAction, mDoubleSizeAction})
    {
        connect(action, &QAction::triggered, this, &TessarinBase::ResizeViewerFromSender);
    }
    connect(mFullscreenAction, &QAction::triggered, this, &TessarinBase::SetFullscreenEnabled);
    connect(mMenuBarAction, &QAction::triggered, this, &TessarinBase::SetMenuBarVisible);
    connect(mConsoleAction, &QAction::triggered, this, &TessarinBase::ShowConsoleWindow);
    connect(mDocumentationAction, &QAction::triggered, this, &TessarinBase::OpenDocumentation);
    connect(mEscapeAction, &QAction::triggered, this, &TessarinBase::ApplicationEscape);
}

void TessarinBase::ConnectEngineActions()
{
    // Autoplay and audio scrub go straight to the engine; their marks are read back from it when
    // the menus open.
    AvManager* const avManager = mProjectManager->AvManagerPtr();
    connect(mAutoplayAction, &QAction::triggered, avManager, &AvManager::SetAutoPlayEnabled);
    connect(mAudioScrubAction, &QAction::triggered, avManager, &AvManager::SetAudioScrubEnabled);
}

void TessarinBase::ConnectProjectActions()
{
    ProjectPanel* const panel = mSideBar->ProjectPanelPtr();
    // Open and Open Recent use the same slot; Open Recent differs only by the data ConnectSideBar
    // gives it.
    connect(mOpenProjectAction, &QAction::triggered, panel, &ProjectPanel::OpenProject);
    connect(mOpenRecentProjectAction, &QAction::triggered, panel, &ProjectPanel::OpenProject);
    connect(mSaveProjectAction, &QAction::triggered, panel, &ProjectPanel::SaveProject);
    connect(mSaveProjectAsAction, &QAction::triggered, panel, &ProjectPanel::SaveProjectAs);
}

void TessarinBase::ConnectSideBar()
{
    ProjectPanel* const panel = mSideBar->ProjectPanelPtr();
    // Both recent entries carry the panel's alias for the most recent path instead of a real path.
    mOpenRecentProjectAction->setData(ProjectPanel::MostRecentPathAlias());
    mImportRecentFileAction->setData(ProjectPanel::MostRecentPathAlias());
    connect(mNewProjectAction, &QAction::triggered, panel, &ProjectPanel::NewProject);
    connect(mImportRecentFileAction, &QAction::triggered, panel, &ProjectPanel::ImportFiles);
    connect(mDeleteAction, &QAction::triggered, this, &TessarinBase::ApplicationDelete);
    connect(mSideBar, &SideBarWidget::SideBarVisibilityChangeRequested, this, &TessarinBase::SetSideBarVisible);
    connect(mSideBar, &SideBarWidget::MoveSideBarRequested, this, &TessarinBase::SetSideBarLeft);
    connect(mSideBar, &SideBarWidget::TimelineNameChanged, this, &TessarinBase::SetTimelineName);
    connect(mSideBar, &SideBarWidget::PanZoomChangeRequested, mMonitorPanel, &MonitorPanel::SetPanAndZoom);
    connect(mMonitorPanel, &MonitorPanel::OpenFolderRequested, panel, &ProjectPanel::OpenFolderInViewer);
    // The project panel can ask the window to leave full screen and to return to it.
    connect(panel, &ProjectPanel::LeaveFullscreenRequested, this, [this] { SetFullscreenEnabled(false); });
    connect(panel, &ProjectPanel::ReturnToFullscreenRequested, this, [this] { SetFullscreenEnabled(true); });
    // Queued: whatever the answer or the export's end let go on comes first.
    connect(panel, &ProjectPanel::QuestionAnswered, this, &TessarinBase::OpenHeldHandOver, Qt::QueuedConnection);
    connect(mMonitorPanel, &MonitorPanel::ExportEnded, this, &TessarinBase::OpenHeldHandOver, Qt::QueuedConnection);
}

ProjectPanel* TessarinBase::ProjectPanelPtr() const
{
    // Valid only after CreateWidgets; the constructor's launch path callback calls it only when it
    // needs the panel.
    return mSideBar->ProjectPanelPtr();
}

bool TessarinBase::ConfirmProjectClose()
{
    return mSideBar->ProjectPanelPtr()->ConfirmProjectClose();
}

void TessarinBase::showEvent(QShowEvent*)
{
    // A window shown by other means than the start-up (a test, a hand-over)
    // is placed now.
    PlaceOnce();
    // Lets the queued showOnce in ShowAndOpenStartupFiles skip a second show.
    mShownOnce = true;
    setFocus(Qt::ActiveWindowFocusReason);
}

void TessarinBase::PlaceOnce()
{
    // Runs once, from the start-up or the first show, whichever comes first.
    if (mPlaced)
    {
        return;
    }
    mPlaced = true;
    // A stored geometry that fails to restore falls back to PlaceFirstWindow; the dock state is
    // restored either way.
    if (!restoreGeometry(Settings::windowGeometry))
    {
        PlaceFirstWindow();
    }
    restoreState(Settings::windowState);
}

void TessarinBase::PlaceFirstWindow()
{
    // Without stored geometry the layout's own minimum would leave the viewer
    // a strip: two thirds of the screen's free area, centred, show a picture.
    QScreen const* screen = this->screen();
    if (screen == nullptr)
    {
        return;
    }
    QRect const available = screen->availableGeometry();
    // Example: a 1920×1080 free area gives 1280×720, raised to the minimum size hint on any side
    // where that is larger.
    QSize const size = (available.size() * 2 / 3).expandedTo(minimumSizeHint());
    QRect area(QPoint(0, 0), size);
    area.moveCenter(available.center());
    setGeometry(area);
}

void TessarinBase::closeEvent(QCloseEvent* event)
{
    // Once shut down, a close is accepted without asking again.
    if (!mShutDown && !ConfirmProjectClose())
    {
        // Refused: nothing is written and everything stays open.
        event->ignore();
        return;
    }
    Shutdown();
    event->accept();
}

void TessarinBase::PostShow()
{
    // Runs once.
    if (mPostShowDone)
    {
        return;
    }
    mPostShowDone = true;
    QString const configDirPath = FileHelpers::GetUserConfigDirPath();
    // An empty path, or a directory that neither exists nor can be created, counts as not ready.
    bool const configDirReady =
        !configDirPath.isEmpty() && (QDir(configDirPath).exists() || FileHelpers::CreateDirectoryAt(configDirPath));
    QString const absoluteConfigDirPath = QDir(configDirPath).absolutePath();
    // Settings and key bindings are written there at shutdown: say so now when
    // they could not be.
    QTemporaryFile probe(absoluteConfigDirPath + QStringLiteral("/tempFile"));
    if (!configDirReady || !probe.open())
    {
        Logger::GetInstance()->Error(QStringLiteral("Failed to write to config directory: %1").arg(absoluteConfigDirPath));
    }
    // std::exchange empties mStartupPaths before the paths open, so nothing opening them later
    // finds the old list.
    OpenPaths(std::exchange(mStartupPaths, {}));
}

// Arguments forwarded by a later launch: the window is brought forward first, then any real
// arguments are handed to the launch path opener.
void TessarinBase::ProcessMessageFromOtherInstance(QList<QString> arguments)
{
    // Empty strings are dropped before the noargs test, so a list of only empty strings counts as
    // no arguments.
    arguments.removeAll(QString());
    if (isHidden())
    {
        show();
    }
    else if (isMinimized())
    {
        showNormal();
    }
    raise();
    if (QWidget* const question = QApplication::activeModalWidget())
    {
        // The keyboard stays with the open question. Activating this window,
        // which the question blocks, would hand the display's focus to it
        // until the question takes it back, and keys typed in between would
        // reach no window.
        question->raise();
        question->activateWindow();
    }
    else
    {
        activateWindow();
    }
    if (arguments.isEmpty() || arguments == QList<QString>{QStringLiteral("noargs")})
    {
        return; // a later launch without arguments only brings the window forward
    }
    // The opener holds the paths; OpenHeldHandOver is also called from the queued QuestionAnswered
    // and ExportEnded connections, and Shutdown takes whatever is still held.
    mLaunchPaths->HoldHandOver(std::move(arguments));
    OpenHeldHandOver();
}

void TessarinBase::OpenHeldHandOver()
{
    // After shutdown the held paths go out with QuitBegun instead.
    if (!mShutDown)
    {
        mLaunchPaths->OpenHeldHandOver();
    }
}

void TessarinBase::OpenPaths(QList<QString> paths)
{
    mLaunchPaths->OpenPaths(std::move(paths));
}

void TessarinBase::ExecuteConsoleCommand(QString const& command)
{
    // Null before CreateWidgets and after the destructor's reset.
    if (mConsole)
    {
        mConsole->ExecuteCommand(command);
    }
}

void TessarinBase::ShowConsoleWindow()
{
    if (!isFullScreen() && mConsole)
    {
        mConsole->Show();
    }
}

void TessarinBase::ShowPreferencesDialog()
{
    // The dialogs and the console are not opened in full screen.
    if (isFullScreen())
    {
        return;
    }
    // Made once and kept, so later calls only show, raise and activate it again with its state
    // intact.
    if (!mPreferencesDialog)
    {
        mPreferencesDialog = new PreferencesDialog(FileHelpers::MostRecentProjectDirPath(), mKeyBindings, this);
        connect(mPreferencesDialog, &QDialog::accepted, this, &TessarinBase::OnPreferencesAccepted);
        // Cache size changes from the dialog go straight to the project manager.
        connect(mPreferencesDialog, &PreferencesDialog::CacheSizeChanged, mProjectManager,
                &ProjectManager::RefreshCache);
    }
    mPreferencesDialog->show();
    mPreferencesDialog->raise();
    mPreferencesDialog->activateWindow();
}

void TessarinBase::OnPreferencesAccepted()
{
    // The key bindings may have changed: the tool tips name the keys.
    mMonitorPanel->UpdateKeyBindings();
    mSideBar->UpdateUserPreferences();
    // The sound on backward play is the audio output's copy of the setting.
    mProjectManager->AvManagerPtr()->UpdateAudioOutputLevels();
}

void TessarinBase::ShowAboutDialog()
{
    if (isFullScreen())
    {
        return;
    }
    if (!mAboutDialog)
    {
        mAboutDialog = new AboutDialog(this);
    }
    // open() shows the dialog window-modal and returns at once.
    mAboutDialog->open();
}

void TessarinBase::ShowMayaToolsDialog()
{
    if (!isFullScreen())
    {
        mMonitorPanel->ShowMayaToolsDialog();
    }
}

void TessarinBase::SetBlockUserInputEnabled(bool block)
{
    // Blocking disables the whole window and tells HeldCommandKeys to hold its keys.
    setEnabled(!block);
    if (mHeldCommandKeys)
    {
        mHeldCommandKeys->SetHeld(block);
    }
}

void TessarinBase::UpdateWindowTitle()
{
    // The title names only what opened: a source that could not be read (a
    // missing or broken file) leaves the application's title.
    TimelineItem const* const primary = mProjectManager->PrimaryTimelineItem();
    bool const unreadSource =
        primary && primary->ItemType() == ProjectItemType::SourceTimeline && primary->HasErrors();
    QString const name = unreadSource ? QString() : mTimelineName;
    // Example: a timeline named shot_010 with unsaved changes gives "shot_010*"; with no name the
    // application title is used, with the same star rule.
    setWindowTitle((name.isEmpty() ? Settings::applicationTitle : name) +
                   (mProjectManager->IsUndoClean() ? QString() : QStringLiteral("*")));
}

void TessarinBase::Shutdown()
{
    // Runs once; the flag also stops the start-up opening and hand-over opening.
    if (mShutDown)
    {
        return;
    }
    mShutDown = true;
    // Paths still held from other launches go out with the quit signal instead of being opened.
    Q_EMIT QuitBegun(mLaunchPaths->TakeHeldHandOver());
    if (mConsole)
    {
        mConsole->Close();
    }
    mKeyBindings->WriteUserKeyBindings();
    if (isFullScreen())
    {
        // The next start opens the window as it was before full screen, with
        // the bars full screen hid.
        mFullscreen->StoreWindowBefore();
    }
    else
    {
        Settings::windowGeometry = saveGeometry();
        Settings::windowState = saveState();
        mSideBar->SaveState();
    }
    // Settings are written after the geometry fields are filled; the project manager shuts down
    // last.
    FileHelpers::SaveUserSettings();
    mProjectManager->Shutdown();
}

void TessarinBase::SetAlwaysOnTopEnabled(bool on)
{
    if (isVisible())
    {
        // Changing the flag hides the window: bring it back where it was.
        Settings::windowGeometry = saveGeometry();
        Settings::windowState = saveState();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        restoreGeometry(Settings::windowGeometry);
        restoreState(Settings::windowState);
        show();
    }
    else
    {
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
    Settings::alwaysOnTopEnabled = on;
}

void TessarinBase::SetMenuBarVisible(bool visible)
{
    // In full screen the request is ignored and the setting is left as it was.
    if (isFullScreen())
    {
        return;
    }
    Settings::menuBarVisible = visible;
    menuBar()->setVisible(visible);
}

void TessarinBase::SetLoopOnStepEnabled(bool enabled)
{
    // The three step/scrub toggles only store the setting; UpdateStepScrubActions reads it back
    // for the marks.
    Settings::loopOnStepScrub = enabled;
}

void TessarinBase::SetLoopStepToRangeEnabled(bool enabled)
{
    Settings::loopStepScrubToRange = enabled;
}

void TessarinBase::SetLockStepToRangeEnabled(bool enabled)
{
    Settings::lockStepScrubToRange = enabled;
}

QSize TessarinBase::ViewerTargetSize(int width, int height, qreal devicePixelRatio)
{
    // Converts device pixels to logical pixels, truncating; a ratio of 0 or less counts as 1.
    // Example: 3840×2160 at 2.0 gives 1920×1080.
    if (devicePixelRatio <= 0.0)
    {
        devicePixelRatio = 1.0;
    }
    return QSize(int(width / devicePixelRatio), int(height / devicePixelRatio));
}

QSize TessarinBase::FitViewerSize(QSize const& target, QSize const& room)
{
    // A target that fits is returned unchanged; otherwise it is scaled by the smaller of the two
    // ratios, keeping its shape, with no side below 1. Example: 2000×1000 into 1500×1200 scales by
    // 0.75 to 1500×750.
    if (target.width() <= room.width() && target.height() <= room.height())
    {
        return target;
    }
    if (target.isEmpty() || room.isEmpty())
    {
        // With an empty target or room no ratio can be taken: the target is clipped to the room,
        // counted as at least 1×1.
        return target.boundedTo(room.expandedTo(QSize(1, 1)));
    }
    double const scale = std::min(double(room.width()) / target.width(), double(room.height()) / target.height());
    return QSize(std::max(1, int(target.width() * scale)), std::max(1, int(target.height() * scale)));
}

// Sizes the viewer area, not the window: the window changes by the difference between the target
// and the viewer's current size.
void TessarinBase::ResizeViewer(int width, int height)
{
    QSize target = ViewerTargetSize(width, height, devicePixelRatioF());
    QSize const current = mMonitorPanel->ViewerSize();
    QRect const frame = frameGeometry();
    QRect geometry = this->geometry();
    QScreen const* screen = this->screen();
    QSize const around = frame.size() - current; // frame, bars and strips
    QRect const available = screen != nullptr ? screen->availableGeometry() : QRect();
    // The smallest frame: the larger of the minimum hint and the set minimum on each side, plus
    // the frame's decorations.
    QSize const smallest = minimumSizeHint().expandedTo(minimumSize()) + (frame.size() - size());
    if (screen == nullptr || smallest.width() > available.width() || smallest.height() > available.height())
    {
        // A screen smaller than the window at its smallest: nothing to fit to.
        geometry.setSize(geometry.size() + (target - current));
        setGeometry(geometry);
        return;
    }
    // The window never grows past the screen's free area: a picture larger
    // than that room is shown as large as fits, with its shape kept.
    target = FitViewerSize(target, available.size() - around);
    // Example: a 1000×700 frame at (100,100) with the viewer at 800×450 and a target of 1000×562
    // gives a 1200×812 frame; if the area ends at x 1199, its right edge at 1299 is pulled back
    // and the frame moves left by 100.
    QRect newFrame(frame.topLeft(), frame.size() + (target - current));
    // The top-left corner stays unless the window would run off the area.
    newFrame.moveRight(std::min(newFrame.right(), available.right()));
    newFrame.moveBottom(std::min(newFrame.bottom(), available.bottom()));
    // Left and top are applied after right and bottom, so a frame larger than the area keeps its
    // top-left corner inside it.
    newFrame.moveLeft(std::max(newFrame.left(), available.left()));
    newFrame.moveTop(std::max(newFrame.top(), available.top()));
    // setGeometry takes client coordinates, so the client rectangle moves by the frame's offset.
    geometry.moveTopLeft(geometry.topLeft() + (newFrame.topLeft() - frame.topLeft()));
    geometry.setSize(geometry.size() + (target - current));
    setGeometry(geometry);
}

void TessarinBase::ResizeViewerFromSender()
{
    // Works only through an action's signal; a direct call has no sender and does nothing.
    auto* const action = qobject_cast<QAction*>(sender());
    if (!action)
    {
        return;
    }
    float const factor = action->data().toFloat();
    // Width and height start at 0 in case the panel leaves them unset.
    int width = 0;
    int height = 0;
    mMonitorPanel->VideoWidthHeight(width, height);
    ResizeViewer(int(width * factor), int(height * factor));
}

void TessarinBase::SetFullscreenEnabled(bool on)
{
    // Enters or leaves only on a real change, but always schedules a repaint after a second and
    // sets the mark to the request.
    if (on && !isFullScreen())
    {
        mFullscreen->Enter();
    }
    else if (!on && isFullScreen())
    {
        mFullscreen->Leave();
    }
    QTimer::singleShot(1000, this, &TessarinBase::ForceRepaint);
    mFullscreenAction->setChecked(on);
}

void TessarinBase::ToggleFullscreen()
{
    SetFullscreenEnabled(!isFullScreen());
}

void TessarinBase::ApplicationEscape()
{
    // Escape only leaves full screen; in a normal window it does nothing here.
    if (isFullScreen())
    {
        SetFullscreenEnabled(false);
    }
}

void TessarinBase::ApplicationDelete()
{
    mSideBar->ApplicationDelete();
}

void TessarinBase::ForceRepaint()
{
    update();
}

void TessarinBase::ToggleSideBarVisibility()
{
    // Toggles from the dock's current hidden state, not from the stored setting.
    SetSideBarVisible(mSideBarDock->isHidden());
}

void TessarinBase::SetSideBarLeft(bool left)
{
    Settings::sideBarLeft = left;
    // Re-adding the dock moves it to the chosen side.
    addDockWidget(left ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, mSideBarDock);
}

void TessarinBase::ToggleSideBarPosition()
{
    SetSideBarLeft(!Settings::sideBarLeft);
}

void TessarinBase::SetTimelineName(QString const& name)
{
    mTimelineName = name;
    UpdateWindowTitle();
}

void TessarinBase::SetPlaybackFrame(int frame, int offset)
{
    // The stored frame is the frame plus its offset; the title is refreshed only when the setting
    // for frame numbers in the title bar is on.
    mPlaybackFrame = frame + offset;
    if (Settings::displayFrameNumberInTitleBar)
    {
        UpdateWindowTitle();
    }
}

void TessarinBase::OpenDocumentation()
{
    QDesktopServices::openUrl(QUrl(Settings::documentationUrl));
}

void TessarinBase::OpenNewInstance()
{
    // Starts a detached copy of this executable with the new-instance flag; a failure to start is
    // only logged.
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {Settings::APPLICATION_FLAG_NEW_INSTANCE}))
    {
        Logger::GetInstance()->Error(QStringLiteral("Failed to launch new instance."));
    }
}

void TessarinBase::UpdateRecentFilesSubMenu()
{
    // Rebuilt each time the menu is about to show; at most numRecentFiles paths are listed, even
    // when more are stored.
    mRecentFilesMenu->clear();
    int const count = std::min<int>(Settings::recentFiles.size(), Settings::numRecentFiles);
    for (int i = 0; i < count; ++i)
    {
        QString const path = Settings::recentFiles.at(i);
        QAction* const entry = mRecentFilesMenu->addAction(path);
        // The panel imports the entry's path (its data), as the player's file
        // command does: replacing the project in the player, adding to it in
        // the browser.
        entry->setData(path);
        connect(entry, &QAction::triggered, ProjectPanelPtr(), &ProjectPanel::ImportFiles);
    }
    mRecentFilesMenu->addSeparator();
    // Clear All is always added after the separator, even when the list is empty.
    connect(mRecentFilesMenu->addAction(tr("Clear All")), &QAction::triggered, this, [] { FileHelpers::ClearRecentFiles(); });
}

void TessarinBase::UpdateRecentProjectsSubMenu()
{
    mRecentProjectsMenu->clear();
    int const count = std::min<int>(Settings::recentProjects.size(), Settings::numRecentProjects);
    for (int i = 0; i < count; ++i)
    {
        QString const path = Settings::recentProjects.at(i);
        QAction* const entry = mRecentProjectsMenu->addAction(path);
        // Each entry's data is its path, as for recent files.
        entry->setData(path);
        connect(entry, &QAction::triggered, ProjectPanelPtr(), &ProjectPanel::OpenProject);
    }
    mRecentProjectsMenu->addSeparator();
    connect(mRecentProjectsMenu->addAction(tr("Clear All")), &QAction::triggered, this,
            [] { FileHelpers::ClearRecentProjects(); });
}

void TessarinBase::UpdateFileActions()
{
    // Every file entry is enabled unconditionally.
    mOpenProjectAction->setEnabled(true);
    mSaveProjectAction->setEnabled(true);
    mSaveProjectAsAction->setEnabled(true);
}

void TessarinBase::UpdateEditActions()
{
    mAlwaysOnTopAction->setChecked(Settings::alwaysOnTopEnabled);
}

void TessarinBase::UpdatePlaybackActions()
{
    mAutoplayAction->setChecked(mProjectManager->AvManagerPtr()->IsAutoPlayEnabled());
}

void TessarinBase::UpdateLoopActions()
{
    // Compared with the data set on the three entries in CreateActions; a state outside 0 to 2
    // leaves all three unchecked.
    int const state = int(mProjectManager->AvManagerPtr()->ActiveLoopState());
    mPlayOnceAction->setChecked(state == 0);
    mLoopAction->setChecked(state == 1);
    mPingPongAction->setChecked(state == 2);
}

void TessarinBase::UpdateStepScrubActions()
{
    mLoopOnStepScrubAction->setChecked(Settings::loopOnStepScrub);
    mLoopStepScrubToRangeAction->setChecked(Settings::loopStepScrubToRange);
    mLockStepScrubToRangeAction->setChecked(Settings::lockStepScrubToRange);
}

void TessarinBase::UpdateAudioActions()
{
    mAudioScrubAction->setChecked(mProjectManager->AvManagerPtr()->IsAudioScrubEnabled());
    mAudioScrubAction->setEnabled(true);
}

void TessarinBase::UpdateVideoActions()
{
    // Index of the active overlay, checked against the entries' order in the array below.
    int const overlay = mMonitorPanel->ViewerOverlayDrawableState();
    // Overlays only draw over one picture (single layout or A over B).
    bool const overlaysAllowed = int(mMonitorPanel->ViewerLayout()) < 2;
    QAction* const overlays[] = {mOverlayOffAction, mOverlaySafeAreaAction, mOverlayGridAction, mOverlayCenterAction};
    // The count must match the four entries in the array.
    for (int i = 0; i < 4; ++i)
    {
        // While disabled the marks stay as they were.
        if (overlaysAllowed)
        {
            overlays[i]->setChecked(i == overlay);
        }
        overlays[i]->setEnabled(overlaysAllowed);
    }
    mFullscreenAction->setChecked(isFullScreen());
    UpdateFlipActions();
}

void TessarinBase::UpdateFlipActions()
{
    mFlipHorizontalAction->setChecked(mMonitorPanel->IsHorizontalFlipEnabled());
    mFlipVerticalAction->setChecked(mMonitorPanel->IsVerticalFlipEnabled());
}

void TessarinBase::UpdateToolsActions()
{
    // Marks follow the panel's visibility of each part and the stored menu bar setting.
    mGlobalTimeControlAction->setChecked(mMonitorPanel->IsGlobalTimeControlVisible());
    mRangeTimeControlAction->setChecked(mMonitorPanel->IsRangeTimeControlVisible());
    mPlaybackControlsAction->setChecked(mMonitorPanel->IsPlaybackControlsVisible());
    mMediaInfoAction->setChecked(mMonitorPanel->IsMediaInfoVisible());
    mMenuBarAction->setChecked(Settings::menuBarVisible);
    mMayaToolsAction->setEnabled(true);
}

void TessarinBase::SyncActions()
{
    // Runs every menu's refresh at once, so the marks are right before any menu opens.
    UpdateFileActions();
    UpdateEditActions();
    UpdatePlaybackActions();
    UpdateLoopActions();
    UpdateStepScrubActions();
    UpdateAudioActions();
    UpdateVideoActions();
    UpdateToolsActions();
}

bool TessarinBase::eventFilter(QObject* watched, QEvent* event)
{
    // The F2 test applies only to the window's own ShortcutOverride; accepting and consuming the
    // override keeps a shortcut bound to F2 from firing.
    if (watched == this && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2)
    {
        // F2 renames in the project tree while it has focus: claim the key
        // before a shortcut bound to it takes it away from the tree.
        ProjectPanel const* panel = mSideBar != nullptr ? mSideBar->ProjectPanelPtr() : nullptr;
        if (panel != nullptr && panel->CanRename())
        {
            event->accept();
            return true;
        }
    }
    if (watched != nullptr && watched == mMenuBar && Settings::menuWaitBetweenMousePressesEnabled)
    {
        // A quick second press on the menu bar would close the menu the first
        // one opened: swallow presses that come too soon.
        if (event->type() == QEvent::MouseButtonDblClick)
        {
            // While the setting is on, double clicks on the bar are always swallowed.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress)
        {
            // Each press let through starts the single-shot timer; a press while it runs is
            // dropped, so the second of two quick presses never reaches the bar.
            if (mMenuPressTimer->isActive())
            {
                event->accept();
                return true;
            }
            mMenuPressTimer->start();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TessarinBase::changeEvent(QEvent* event)
{
    // Keeps the full-screen mark and the monitor panel's own state in step with every window-state
    // change, including changes not made through SetFullscreenEnabled.
    if (event->type() == QEvent::WindowStateChange)
    {
        mFullscreenAction->setChecked(isFullScreen());
        mMonitorPanel->SetFullscreenState(isFullScreen());
    }
}
