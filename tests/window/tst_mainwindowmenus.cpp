// TESSARIN_TEST: xvfb
#include "app/ConsoleWindow.h"
#include "app/FileHelpers.h"
#include "app/KeyBindings.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/export/ExportProperties.h"
#include "model/ProjectManager.h"
#include "model/Source.h"
#include "panels/FlatButton.h"
#include "panels/KeySequenceLineEdit.h"
#include "panels/PreferencesDialog.h"
#include "panels/ProjectPanel.h"
#include "remote/CmdServer.h"
#include "support/LoggedMessages.h"
#include "support/ModalAnswer.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"
#include "support/WindowMenus.h"
#include "viewer/SnapshotProperties.h"
#include "viewer/ViewerBase.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerWidget.h"
#include "window/MonitorPanel.h"
#include "window/PlaybackControlWidget.h"
#include "window/TessarinOrvel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QUndoCommand>
#include <QUndoStack>
#include <QtTest>

#include <memory>

namespace
{
// A window whose project panel may refuse to close the project.
class RefusingWindow : public TessarinOrvel
{
public:
    using TessarinOrvel::TessarinOrvel;
    // Read by ConfirmProjectClose on each close request; cleanupTestCase clears it before the
    // final close, and refusedCloseWritesNothing sets it so that close() is turned down.
    bool refuse = false;

protected:
    // With refuse set, the && short-circuits, so the base confirmation is never called and nothing
    // is asked; with refuse clear, the base class alone decides.
    bool ConfirmProjectClose() override { return !refuse && TessarinOrvel::ConfirmProjectClose(); }
};

// The windows other than the main one that show.
QList<QWidget*> OtherVisibleWindows(QWidget* mainWindow)
{
    // Walks every top-level widget and keeps those that are visible windows other than the given
    // main window, so an empty result means no dialog, chooser or tool window is showing.
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != mainWindow && widget->isVisible() && widget->isWindow())
            windows << widget;
    return windows;
}
} // namespace

using WindowMenus::Entries;
using WindowMenus::SubMenu;

// QtTest runs the private slots in declaration order against one shared window, so each test
// starts from what the one before left behind: the open clip, loop state, key bindings and
// settings. Helpers built on QVERIFY return only from themselves on failure; QtTest still records
// the failure against the running slot.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT

private:
    // Built once in initTestCase and destroyed in cleanupTestCase; every helper dereferences it
    // unchecked, so helpers may only run between those two slots.
    std::unique_ptr<RefusingWindow> mWindow;

    QMenu* TopMenu(QString const& title) const { return WindowMenus::TopMenu(mWindow.get(), title); }

    // The optional tip goes along with the text to the lookup, as the speed and full-screen
    // presses below do where a text alone is not used.
    QAction* WindowAction(QString const& text, QString const& tip = QString()) const
    {
        return WindowMenus::WindowAction(mWindow.get(), text, tip);
    }

    // Key clicks and shortcut sequences below reach only the active window, so activation is
    // requested and then waited for before any of them.
    void Activate()
    {
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
    }

    // Opening and closing a menu before reading check marks or enabled states; the looping,
    // overlay and flip tests read marks only after such a showing.
    void Show(QMenu* menu) { QVERIFY(WindowMenus::OpenAndClose(mWindow.get(), menu)); }
    void Choose(QMenu* menu, QString const& text)
    {
        // The entry's text goes into the failure message, so a missing or unchosen entry is named.
        QVERIFY2(WindowMenus::Choose(mWindow.get(), menu, WindowAction(text)), qPrintable(text));
    }
    void Press(QString const& text, QString const& tip = QString())
    {
        // Unlike Choose, no result is checked here; callers verify the effect afterwards, often
        // with QTRY.
        WindowMenus::Press(mWindow.get(), WindowAction(text, tip));
    }

    // findChild returns the first matching descendant; the tests assume each of these exists
    // exactly once in the window.
    ViewerWidget* Viewer() const { return mWindow->findChild<ViewerWidget*>(); }
    ProjectManager* Manager() const { return mWindow->findChild<ProjectManager*>(); }
    // The unsaved mark is a trailing '*' on the title, e.g. "Tessarin ORVEL*" after an undo
    // command is pushed in titleMarksAnEditedProject.
    bool Unsaved() const { return mWindow->windowTitle().endsWith('*'); }

    // The window holding the display's keyboard focus, asked of the display
    // by another client (0 when it cannot be asked).
    static WId XInputFocus()
    {
        // Runs an external command synchronously for up to 30 s; failing to finish or a non-zero
        // exit gives 0, and output that is not a number also gives 0, since toULongLong returns 0
        // then.
        QProcess query;
        query.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
        if (!query.waitForFinished(30000) || query.exitCode() != 0)
        {
            return 0;
        }
        return WId(query.readAllStandardOutput().trimmed().toULongLong());
    }

    // Drops files on the middle of the viewer, as a file manager does; false
    // when the viewer refused the drag, so that a real drop would never come.
    bool DropOnViewer(QStringList const& paths)
    {
        // Lives on the stack for the whole call, which is enough because sendEvent delivers both
        // events synchronously.
        QMimeData data;
        QList<QUrl> urls;
        for (QString const& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QPoint const middle = Viewer()->rect().center();
        // The drop is sent whether or not the enter was accepted; only the enter's acceptance is
        // returned, so a caller can tell a refused drag from a file refused after dropping.
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Viewer(), &enter);
        QDropEvent drop(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Viewer(), &drop);
        return enter.isAccepted();
    }

    // Opens a clip as the player's recent-file key does and sets a bookmark on
    // it, which leaves the project with unsaved work.
    void OpenClipWithBookmark(QString const& clip)
    {
        // The recent-file key opens the first entry of this list, as recentFileOpensByItsKey shows
        // with two entries.
        Settings::recentFiles = {clip};
        Activate();
        Press("Import Recent File");
        // Both the import and its parsing are waited for before the title is read, so the
        // clean-title check sees the settled project.
        QTRY_VERIFY_WITH_TIMEOUT(Manager()->MediaPathExistsInProject(clip), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!Manager()->SourceParsingInProgress(), 10000);
        QVERIFY(!Unsaved());
        Press("Toggle Bookmark");
        // The bookmark is the one edit made; callers rely on the '*' being present once this
        // returns.
        QTRY_VERIFY(Unsaved());
    }
    // Same lookup as Manager(), then the manager's engine.
    AvManager* Engine() const { return mWindow->findChild<ProjectManager*>()->AvManagerPtr(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Called before the window is constructed, so the window is built under the test settings.
        WindowMenus::UseTestWindowSettings();
        mWindow = std::make_unique<RefusingWindow>(QList<QString>{});
        // Visibility is polled for up to 5 s, then exposure is awaited, since menu grabs and pixel
        // reads below need a painted window.
        QTRY_VERIFY_WITH_TIMEOUT(mWindow->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    }

    void cleanupTestCase()
    {
        // Cleared so that ConfirmProjectClose defers to the base again and the final close can go
        // through.
        mWindow->refuse = false;
        mWindow->close();
        // The close is expected to write both user files; refusedCloseWritesNothing deleted them
        // just before, so finding them now shows this close wrote them.
        QVERIFY(QFile::exists(FileHelpers::GetUserConfigFilePath()));
        QVERIFY(QFile::exists(KeyBindings::GetUserKeyBindingsPath()));
        // Destroys the window while the application object made by QTEST_MAIN is still alive.
        mWindow.reset();
    }

    // In these lists "-" stands for a separator and ">" marks an entry that opens a submenu, the
    // same names that SubMenu is later given.
    void menusHoldTheirEntriesInOrder()
    {
        QStringList titles;
        for (QAction* action : mWindow->menuBar()->actions())
            titles << action->text();
        // The menu bar's own actions give the top-level titles, compared in order.
        QCOMPARE(titles, (QStringList{"File", "Edit", "Playback", "Audio", "Video", "Bookmarks", "Tools", "Help"}));

        QCOMPARE(Entries(TopMenu("File")),
                 (QStringList{"Open File...", "-", "New Project", "Open Project...", "Save Project",
                              "Save Project As...", "-", "Save Source As...", "Replace Source...", "-",
                              ">Capture Image", "-", "Open New Instance", "-", ">Recent Files", ">Recent Projects",
                              "-", "Exit"}));
        QCOMPARE(Entries(SubMenu(TopMenu("File"), "Capture Image")), (QStringList{"To Clipboard", "To Folder..."}));
        QCOMPARE(Entries(TopMenu("Edit")), (QStringList{"Range Start to Current", "Range End to Current", "Reset Range",
                                                        "-", "Always on Top", "-", "Preferences..."}));
        QMenu* playback = TopMenu("Playback");
        QCOMPARE(Entries(playback),
                 (QStringList{">Speed", "-", "Play/Pause", "Play/Pause (Bookmarks Only)", "Play Forwards",
                              "Play Backwards", "Pause", "-", ">Frame Step", "-", "Go to Start", "Go to End",
                              "Go to Range Start", "Go to Range End", "Go to Previous Edit", "Go to Next Edit", "-",
                              ">Looping", "-", ">Stepping and Scrubbing", "-", "Autoplay"}));
        QCOMPARE(Entries(SubMenu(playback, "Speed")),
                 (QStringList{"Normal", "Half", "Quarter", "-", "Increase", "Decrease", "-", "Toggle Last"}));
        QCOMPARE(Entries(SubMenu(playback, "Frame Step")),
                 (QStringList{"Step Forwards", "Step Backwards", "Multi-Step Forwards", "Multi-Step Backwards"}));
        QCOMPARE(Entries(SubMenu(playback, "Looping")), (QStringList{"Toggle", "-", "Play Once", "Loop", "Ping Pong"}));
        QCOMPARE(Entries(SubMenu(playback, "Stepping and Scrubbing")),
                 (QStringList{"Loop on Step/Scrub", "-", "Loop Step/Scrub to Range", "Lock Step/Scrub to Range"}));
        QCOMPARE(Entries(TopMenu("Audio")),
                 (QStringList{"Increase Volume", "Decrease Volume", "Mute", "-", "Audio Scrub"}));
        QMenu* video = TopMenu("Video");
        QCOMPARE(Entries(video), (QStringList{">Overlays", "-", ">Size", "Fullscreen", "-", ">Pan/Zoom", "-",
                                              "Rotate CW", "Rotate CCW", "Flip Horizontal", "Flip Vertical",
                                              "Reset Flip/Rotate"}));
        QCOMPARE(Entries(SubMenu(video, "Overlays")), (QStringList{"Off", "Safe Area", "Grid", "Center"}));
        QCOMPARE(Entries(SubMenu(video, "Size")),
                 (QStringList{"Original Size", "-", "Half Size", "Quarter Size", "-", "Double Size"}));
        QCOMPARE(Entries(SubMenu(video, "Pan/Zoom")),
                 (QStringList{"Zoom In", "Zoom Out", "-", "Toggle Pan/Zoom", "Reset Pan/Zoom"}));
        QMenu* bookmarks = TopMenu("Bookmarks");
        QCOMPARE(Entries(bookmarks),
                 (QStringList{"Toggle Bookmark", "Toggle Range Bookmark", "-", "Cut Bookmark", "Copy Bookmark",
                              "Paste Bookmark", "-", ">Remove", "-", "Previous Bookmark", "Next Bookmark",
                              "Previous Range Bookmark", "Next Range Bookmark"}));
        QCOMPARE(Entries(SubMenu(bookmarks, "Remove")),
                 (QStringList{"Bookmarks", "Bookmarks in Range", "-", "Range Bookmarks", "-", "Clear All"}));
        QCOMPARE(Entries(TopMenu("Tools")),
                 (QStringList{"Global Time Control", "Range Time Control", "Swap Time Controls", "-",
                              "Playback Controls", "Menu Bar", "-", "Media Info", "Console", "-", "Maya Tools"}));
        QCOMPARE(Entries(TopMenu("Help")), (QStringList{"Documentation...", "-", "About..."}));

        // The entries without a menu are still the window's, so their keys work.
        QVERIFY(WindowAction("Open Recent Project"));
        QVERIFY(WindowAction("Import Recent File"));
        QVERIFY(WindowAction("Show in Folder"));
        // The hidden recent-project action carries a literal marker string as its data, compared
        // exactly.
        QCOMPARE(WindowAction("Open Recent Project")->data().toString(), QString("%MOST_RECENT%"));
    }

    void darkStyleIsApplied()
    {
        QPalette const palette = QApplication::palette();
        // Each colour must match in all three colour groups, not just the active one.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        {
            QCOMPARE(palette.color(group, QPalette::Window), QColor(45, 45, 48));
            QCOMPARE(palette.color(group, QPalette::Text), QColor(208, 208, 208));
            QCOMPARE(palette.color(group, QPalette::Base), QColor(25, 25, 25));
            QCOMPARE(palette.color(group, QPalette::Highlight), QColor(42, 130, 218));
            QCOMPARE(palette.color(group, QPalette::HighlightedText), QColor(Qt::black));
        }
        QFile sheet(":/stylesheets/fusiondark_macos.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        // Compared with the resource file's whole text, so the applied sheet must be exactly that
        // file.
        QCOMPARE(qApp->styleSheet(), QString::fromUtf8(sheet.readAll()));
        // The empty end of the menu bar shows the dark window colour.
        QImage const bar = mWindow->menuBar()->grab().toImage();
        // Samples 4 px in from the right edge at half height, where no menu title sits; a grey
        // level under 70 of 255 counts as dark.
        QVERIFY(qGray(bar.pixel(bar.width() - 4, bar.height() / 2)) < 70);
    }

    void loopAndSpeedChecksFollowTheEngine()
    {
        QMenu* looping = SubMenu(TopMenu("Playback"), "Looping");
        // The checks that follow expect state 2 to mark Ping Pong, and later state 0 to mark Play
        // Once.
        Engine()->SetLoopState(LoopState(2));
        Show(looping);
        QVERIFY(WindowAction("Ping Pong")->isChecked());
        QVERIFY(!WindowAction("Loop")->isChecked());
        QVERIFY(!WindowAction("Play Once")->isChecked());
        // Pressing an entry sets the engine's state; the marks follow on the next showing.
        Choose(looping, "Play Once");
        QTRY_COMPARE(int(Engine()->ActiveLoopState()), 0);
        Show(looping);
        QVERIFY(WindowAction("Play Once")->isChecked());
        QVERIFY(!WindowAction("Ping Pong")->isChecked());

        // Toggle Last alternates between normal speed and the last other speed: 0.5, then 1.0,
        // then 0.5 again.
        Press("Half", "Half Speed");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 0.5f);
        Press("Toggle Last");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 1.0f);
        Press("Toggle Last");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 0.5f);
        Press("Normal", "Normal Speed");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 1.0f);
        // 1.5, then Half: the toggle goes to 1.0, and back to the last other speed.
        Press("Increase", "Increase Speed");
        Press("Increase", "Increase Speed");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 1.5f);
        Press("Half", "Half Speed");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 0.5f);
        Press("Toggle Last");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 1.0f);
        Press("Toggle Last");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 0.5f);
        Press("Normal", "Normal Speed");
        QTRY_COMPARE(Engine()->PlaybackSpeed(), 1.0f);

        // The setting is written directly, not through the action; the press must still turn it
        // off, and the next showing of the submenu must leave the entry unchecked.
        Settings::loopOnStepScrub = true;
        Press("Loop on Step/Scrub"); // checked -> unchecked
        QVERIFY(!Settings::loopOnStepScrub);
        Show(SubMenu(TopMenu("Playback"), "Stepping and Scrubbing"));
        QVERIFY(!WindowAction("Loop on Step/Scrub")->isChecked());
    }

    void pingPongKeyTurnsPingPongOnAndBack()
    {
        Activate();
        // Ctrl+Shift+L is clicked on the window made active just above.
        auto const press = [this] { QTest::keyClick(mWindow.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier); };
        // From each state to ping-pong and back to that same state.
        for (LoopState const before : {LoopState::Off, LoopState::Loop})
        {
            Engine()->SetLoopState(before);
            press();
            QTRY_COMPARE(Engine()->ActiveLoopState(), LoopState::PingPong);
            press();
            QTRY_COMPARE(Engine()->ActiveLoopState(), before);
        }
        // Ping-pong chosen in the menu: the key goes back to the state before it.
        Engine()->SetLoopState(LoopState::Off);
        // Ping-pong is reached here through the menu, not the key; the key still goes back to Off,
        // so the state before ping-pong is remembered whichever way it was entered.
        Choose(SubMenu(TopMenu("Playback"), "Looping"), "Ping Pong");
        QTRY_COMPARE(Engine()->ActiveLoopState(), LoopState::PingPong);
        press();
        QTRY_COMPARE(Engine()->ActiveLoopState(), LoopState::Off);
    }

    void overlayActionsOnlyInOnePictureLayouts()
    {
        QMenu* video = TopMenu("Video");
        QMenu* overlays = SubMenu(video, "Overlays");
        // The same QAction is read after each showing, so its marks and enabled state are the live
        // ones.
        QAction* grid = WindowAction("Grid");
        Choose(overlays, "Grid");
        Show(video);
        QVERIFY(grid->isChecked());
        QVERIFY(grid->isEnabled());
        // For layouts 2, 3 and 4 both Grid and Off are expected disabled while Grid keeps its
        // mark; layout 0 enables them again. The layout number goes into the failure message.
        for (int layout : {2, 3, 4})
        {
            Viewer()->SetViewerLayoutByType(ViewerLayoutType(layout));
            Show(video);
            QVERIFY2(!grid->isEnabled(), qPrintable(QString::number(layout)));
            QVERIFY(grid->isChecked()); // the mark stays
            QVERIFY(!WindowAction("Off")->isEnabled());
        }
        Viewer()->SetViewerLayoutByType(ViewerLayoutType(0));
        Show(video);
        QVERIFY(grid->isEnabled());
        // After Off is chosen Grid loses its mark and Off gains one, so the overlay entries behave
        // as one exclusive choice.
        Choose(overlays, "Grid");
        Choose(overlays, "Off");
        Show(video);
        QVERIFY(WindowAction("Off")->isChecked());
        QVERIFY(!grid->isChecked());
    }

    void titleMarksAnEditedProject()
    {
        QCOMPARE(mWindow->windowTitle(), QString("Tessarin ORVEL"));
        // Pushing a command makes the stack dirty and the title gains '*'; undo returns it to its
        // clean index and the star goes. A timeline name replaces the title at once, without
        // polling, and an empty name brings the default back.
        QUndoStack* stack = mWindow->findChild<ProjectManager*>()->UndoStackPtr();
        stack->push(new QUndoCommand("edit"));
        QTRY_COMPARE(mWindow->windowTitle(), QString("Tessarin ORVEL*"));
        stack->undo();
        QTRY_COMPARE(mWindow->windowTitle(), QString("Tessarin ORVEL"));
        mWindow->SetTimelineName("Shot 010");
        QCOMPARE(mWindow->windowTitle(), QString("Shot 010"));
        mWindow->SetTimelineName(QString());
        QCOMPARE(mWindow->windowTitle(), QString("Tessarin ORVEL"));
    }

    void resizeViewerInDevicePixels()
    {
        // Each side is divided by the device pixel ratio and truncated: 1921 / 2.0 = 960.5 gives
        // 960, and 1081 / 2.0 = 540.5 gives 540.
        QCOMPARE(TessarinBase::ViewerTargetSize(1920, 1080, 2.0), QSize(960, 540));
        QCOMPARE(TessarinBase::ViewerTargetSize(1921, 1081, 2.0), QSize(960, 540)); // truncated
        QCOMPARE(TessarinBase::ViewerTargetSize(640, 360, 1.0), QSize(640, 360));

        // The top-left corner is recorded so the resize can be checked to keep the window in
        // place; QSize divided by the ratio rounds each side, so at ratio 1.0 a 1000x500 request
        // expects 1000x500.
        QPoint const topLeft = mWindow->geometry().topLeft();
        mWindow->ResizeViewer(1000, 500);
        QTRY_COMPARE(Viewer()->ViewerSize(), QSize(1000, 500) / mWindow->devicePixelRatioF());
        QCOMPARE(mWindow->geometry().topLeft(), topLeft);
        mWindow->ResizeViewer(960, 540);
        QTRY_COMPARE(Viewer()->ViewerSize(), QSize(960, 540) / mWindow->devicePixelRatioF());
    }

    void fullScreenKeepsHiddenBarsHidden()
    {
        auto* panel = mWindow->findChild<MonitorPanel*>();
        // Recorded so the viewer controls can be compared after full screen is left.
        bool const controlsBefore = panel->IsViewerControlsVisible();
        mWindow->SetMenuBarVisible(false);
        QVERIFY(!mWindow->menuBar()->isVisible());

        mWindow->SetFullscreenEnabled(true);
        QTRY_VERIFY(mWindow->isFullScreen());
        QVERIFY(!panel->IsViewerControlsVisible());
        QVERIFY(!mWindow->menuBar()->isVisible());
        // The full-screen action is looked up with its tip and must be checked while full screen
        // is on.
        QVERIFY(WindowAction("Fullscreen", "Toggle Fullscreen")->isChecked());
        // The menu bar can't be brought back while in full screen.
        mWindow->SetMenuBarVisible(true);
        QVERIFY(!mWindow->menuBar()->isVisible());

        // Escape leaves full screen, through its shortcut.
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        QTest::keyClick(mWindow.get(), Qt::Key_Escape);
        QTRY_VERIFY(!mWindow->isFullScreen());
        QVERIFY(!mWindow->menuBar()->isVisible());
        // The bar was hidden before full screen, so leaving keeps it hidden and the stored setting
        // stays false.
        QVERIFY(!Settings::menuBarVisible);
        QCOMPARE(panel->IsViewerControlsVisible(), controlsBefore);
        QVERIFY(!WindowAction("Fullscreen", "Toggle Fullscreen")->isChecked());

        // Leaving when not in full screen changes nothing but the mark.
        mWindow->SetFullscreenEnabled(false);
        QVERIFY(!mWindow->isFullScreen());
        mWindow->SetMenuBarVisible(true);
        QVERIFY(mWindow->menuBar()->isVisible());
        QVERIFY(Settings::menuBarVisible);
    }

    void dialogsRefusedInFullScreenKeepState()
    {
        auto* panel = mWindow->findChild<MonitorPanel*>();
        // This time the bar is visible before entering, so leaving must bring it back.
        mWindow->SetMenuBarVisible(true);
        bool const controlsBefore = panel->IsViewerControlsVisible();
        QCOMPARE(OtherVisibleWindows(mWindow.get()), QList<QWidget*>());
        Activate();
        // The key comes from the action's own shortcut, so the press follows any rebinding.
        QTest::keySequence(mWindow.get(), WindowAction("Fullscreen")->shortcut());
        QTRY_VERIFY(mWindow->isFullScreen());
        QVERIFY(!mWindow->menuBar()->isVisible());

        // Lives through the loop; the list it reports afterwards must be empty.
        WindowMenus::ModalDialogGuard guard;
        // Each entry is pressed in full screen; after each, no other window may show and the bars
        // must stay hidden. The text goes into failure messages.
        for (QString const text : {"Preferences...", "About...", "Console", "Maya Tools", "Open File...",
                                   "Open Project...", "Save Project As...", "Save Source As...", "Replace Source..."})
        {
            QAction* action = WindowAction(text);
            QVERIFY2(action, qPrintable(text));
            WindowMenus::Press(mWindow.get(), action);
            QVERIFY2(OtherVisibleWindows(mWindow.get()).isEmpty(), qPrintable(text));
            QVERIFY(mWindow->isFullScreen());
            QVERIFY(!mWindow->menuBar()->isVisible());
            QVERIFY(!panel->IsViewerControlsVisible());
        }
        QCOMPARE(guard.Closed(), QStringList());

        // Leaving brings back what full screen hid.
        Activate();
        QTest::keyClick(mWindow.get(), Qt::Key_Escape);
        QTRY_VERIFY(!mWindow->isFullScreen());
        QVERIFY(mWindow->menuBar()->isVisible());
        QVERIFY(Settings::menuBarVisible);
        QCOMPARE(panel->IsViewerControlsVisible(), controlsBefore);
        QVERIFY(!WindowAction("Fullscreen")->isChecked());
        QCOMPARE(OtherVisibleWindows(mWindow.get()), QList<QWidget*>());
    }

    void acceptedPreferencesRefreshTheToolTips()
    {
        // The play button's tool tip ends with its key in parentheses; it is read before and after
        // the rebinding.
        FlatButton* play = mWindow->findChild<MonitorPanel*>()->PlaybackControl()->PlayForwardsButton();
        QVERIFY2(play->toolTip().endsWith("(L)"), qPrintable(play->toolTip()));
        Activate();
        QTest::keySequence(mWindow.get(), WindowAction("Preferences...")->shortcut());
        auto* dialog = mWindow->findChild<PreferencesDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // Dialog widgets are reached by object name, so these names must match the dialog's.
        auto* pages = dialog->findChild<QListWidget*>("menuListWdg");
        QListWidgetItem* keyboard = pages->findItems("Keyboard", Qt::MatchExactly).value(0);
        QVERIFY(keyboard);
        // Clicking at the centre of an item's visual rect selects it as a user would; the command
        // list is scrolled first so that rect lies inside the viewport.
        QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualItemRect(keyboard).center());
        auto* commands = dialog->findChild<QListWidget*>("keyboardCommandListWdg");
        QTRY_VERIFY(commands->isVisible());
        QListWidgetItem* command = commands->findItems("Play Forwards/Pause", Qt::MatchExactly).value(0);
        QVERIFY(command);
        commands->scrollToItem(command);
        QTest::mouseClick(commands->viewport(), Qt::LeftButton, {}, commands->visualItemRect(command).center());
        QCOMPARE(commands->currentItem(), command);
        // L gives way to F12.
        QCOMPARE(dialog->findChild<QComboBox*>("assignedShortcutCmb")->currentText(), QString("L"));
        // Removing L, typing F12 and assigning it all happen inside the dialog; only the OK press
        // applies them to the window.
        QTest::mouseClick(dialog->findChild<QPushButton*>("removeShortcutBtn"), Qt::LeftButton);
        QTest::keyClick(dialog->findChild<KeySequenceLineEdit*>("pressShortcutKeysLE"), Qt::Key_F12);
        QTest::mouseClick(dialog->findChild<QPushButton*>("assignShortcutBtn"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        QTRY_VERIFY(dialog->isHidden());

        // Exactly one shortcut must remain, so L is gone; this binding then stays in force for the
        // slots that follow.
        QCOMPARE(WindowAction("Play Forwards")->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_F12)});
        QCOMPARE(play->toolTip(), QString("Play Forwards (F12)"));
    }

    void projectActionsRunOncePerTrigger()
    {
        QTemporaryDir dir;
        // The temporary directory and anything written into it are removed when the slot returns;
        // an empty error string means the check passed, otherwise it is printed.
        QString const error = WindowMenus::CheckProjectActionsRunOnce(mWindow.get(), dir.filePath("review.zeph"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void flipMarksFollowTheViewer()
    {
        ViewerBase* viewer = Viewer()->ViewerPtr();
        Activate();
        // Each press takes effect at once, so the viewer's flip state is read without polling.
        Press("Flip Horizontal");
        QVERIFY(viewer->HorizontalFlipEnabled());
        Press("Flip Vertical");
        QVERIFY(viewer->VerticalFlipEnabled());
        Press("Reset Flip/Rotate");
        QVERIFY(!viewer->HorizontalFlipEnabled() && !viewer->VerticalFlipEnabled());
        QVERIFY(!WindowAction("Flip Horizontal")->isChecked());
        QVERIFY(!WindowAction("Flip Vertical")->isChecked());
        // The next flip after a reset flips again.
        Press("Flip Horizontal");
        QVERIFY(viewer->HorizontalFlipEnabled());
        Show(TopMenu("Video"));
        QVERIFY(WindowAction("Flip Horizontal")->isChecked());
        QVERIFY(!WindowAction("Flip Vertical")->isChecked());
        // Leaves the viewer unflipped for later slots.
        Press("Reset Flip/Rotate");
    }

    void mediaInfoDurationReadsBack()
    {
        // A duration of seven significant figures.
        auto* manager = mWindow->findChild<ProjectManager*>();
        manager->ImportFilesByPath({TestMedia::Path("numbered_badpts.ts") + '@'}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1,
                                   true);
        QTRY_VERIFY_WITH_TIMEOUT(Engine()->PrimaryTimelineSourceAtCurrentTime(), 10000);
        double const seconds = Engine()->PrimaryTimelineSourceAtCurrentTime()->DurationInSeconds();
        // Requires a duration that six significant digits cannot hold: a value such as 12.34567
        // prints as 12.3457 with 'g' and 6, which reads back different, so the overlay must print
        // more digits.
        QVERIFY2(QString::number(seconds, 'g', 6).toDouble() != seconds, qPrintable(QString::number(seconds, 'g', 17)));
        Activate();
        // Media Info toggles the overlay, so it is pressed only when hidden; the press at the end
        // of the slot hides it again.
        if (!Viewer()->ViewerOverlayPtr()->IsMediaInfoVisible())
        {
            Press("Media Info");
        }
        QVERIFY(Viewer()->ViewerOverlayPtr()->IsMediaInfoVisible());
        QString duration;
        // The fourth overlay line is polled until it ends with " seconds)", since the text may
        // fill in after the overlay shows.
        QTRY_VERIFY((duration = Viewer()->ViewerOverlayPtr()->MediaInfoTexts().value(3)).endsWith(" seconds)"));
        // Takes the text after the last '(' and its first word: "... (12.34567 seconds)" gives
        // "12.34567".
        QString const number = duration.section('(', -1).section(' ', 0, 0);
        QCOMPARE(number.toDouble(), seconds);
        // Must equal the shortest round-trip form, so no padding digits are printed.
        QCOMPARE(number, QString::number(seconds, 'g', QLocale::FloatingPointShortest));
        Press("Media Info");
    }

    void originalSizeFitsTheScreen()
    {
        // A picture as large as the screen: at its own size the window with
        // its bars would not fit, so it gets as large as fits, shape kept.
        QTemporaryDir dir;
        // Two numbered frames the size of a 1920x1080 screen are written, and the first is
        // imported.
        QImage picture(1920, 1080, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(dir.filePath("plate.0001.png")));
        QVERIFY(picture.save(dir.filePath("plate.0002.png")));
        auto* manager = mWindow->findChild<ProjectManager*>();
        manager->ImportFilesByPath({dir.filePath("plate.0001.png") + '@'}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1, true);
        auto* panel = mWindow->findChild<MonitorPanel*>();
        auto const videoSize = [panel] {
            int width = 0;
            int height = 0;
            panel->VideoWidthHeight(width, height);
            return QSize(width, height);
        };
        // Polls the monitor's reported video size until the picture is loaded, for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(videoSize(), QSize(1920, 1080), 10000);
        // Leaves any full-screen or maximised state and starts from a window smaller than the
        // picture.
        mWindow->showNormal();
        mWindow->resize(800, 600);
        Activate();
        Press("Original Size");
        QRect const available = mWindow->screen()->availableGeometry();
        // The frame geometry includes the decorations, and all of it must lie inside the screen's
        // available area.
        QTRY_VERIFY2(available.contains(mWindow->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(mWindow->frameGeometry().x())
                                    .arg(mWindow->frameGeometry().y())
                                    .arg(mWindow->frameGeometry().width())
                                    .arg(mWindow->frameGeometry().height())));
        QSize const viewer = panel->ViewerSize();
        // The viewer must be wider than half the available width, so the fit did not shrink it
        // needlessly.
        QVERIFY2(viewer.width() > available.width() / 2, qPrintable(QString::number(viewer.width())));
        // Cross-multiplying compares the viewer's shape with 1920:1080; a width of 1000 expects a
        // height of 562.5, and 562 gives 1000*1080 - 562*1920 = 960, within the 1920 bound, while
        // 564 gives 2880 and fails.
        QVERIFY2(qAbs(viewer.width() * 1080 - viewer.height() * 1920) <= 1920, // within a pixel
                 qPrintable(QStringLiteral("%1x%2").arg(viewer.width()).arg(viewer.height())));
        // Restores a modest size for the slots that follow.
        mWindow->resize(800, 600);
    }

    void requestsOfTheProjectManagerReachTheMonitor()
    {
        auto* manager = mWindow->findChild<ProjectManager*>();
        auto* panel = mWindow->findChild<MonitorPanel*>();
        manager->ImportFilesByPath({TestMedia::Path("numbered_24fps.mp4")}, QUuid(), -1, 0, 1, false, QUuid(), -1, -1,
                                   true);
        QTRY_VERIFY_WITH_TIMEOUT(Viewer()->PrimaryTimeline() && Engine()->AllVideoFramesReceivedForCurrentTime(), 10000);
        QTemporaryDir dir;
        SnapshotProperties snapshot;
        snapshot.dirPath = dir.path();
        snapshot.name = QStringLiteral("still");
        snapshot.extension = QStringLiteral("png");
        // The signal is emitted on the manager directly, as the manager would emit it itself.
        emit manager->AdvancedSnapshotRequested(snapshot);
        // Counted right after the emit without polling, so the file must already exist when emit
        // returns; the pattern lets the name carry a suffix after "still".
        QCOMPARE(QDir(dir.path()).entryList({"still*.png"}).size(), 1);
        // An export without an output is refused by the monitor, with its reason.
        QSignalSpy lines(panel, &MonitorPanel::ExportLogMsgReceived);
        emit manager->ExportRequested(ExportProperties());
        QVERIFY(!lines.isEmpty());
        // The third argument of the first emission is read as the error flag.
        QVERIFY(lines.first().at(2).toBool()); // an error line
        QVERIFY(!Settings::exportInProgress);
    }

    void recentFileOpensByItsKey()
    {
        // "Import Recent File" has no menu entry: only its key reaches it.
        QString const clip = TestMedia::Path("h264_cfr25.mp4");
        Settings::recentFiles = {clip};
        auto* manager = mWindow->findChild<ProjectManager*>();
        // The clip must be absent first, so the key press is what brings it in.
        QVERIFY(!manager->MediaPathExistsInProject(clip));
        Activate();
        QTest::keySequence(mWindow.get(), WindowAction("Import Recent File")->shortcut());
        QTRY_VERIFY_WITH_TIMEOUT(manager->MediaPathExistsInProject(clip), 10000);

        // The player holds what it opened last, and nothing of it is unsaved:
        // each opening replaces the project, from the key or the submenu.
        QString const other = TestMedia::Path("vfr.mkv");
        Settings::recentFiles = {other, clip};
        QTest::keySequence(mWindow.get(), WindowAction("Import Recent File")->shortcut());
        QTRY_VERIFY_WITH_TIMEOUT(manager->MediaPathExistsInProject(other), 10000);
        QVERIFY(!manager->MediaPathExistsInProject(clip));
        // The recent-files submenu entry is picked by its text, which is the clip's path.
        QVERIFY(WindowMenus::ChooseText(mWindow.get(), SubMenu(TopMenu("File"), "Recent Files"), clip));
        QTRY_VERIFY_WITH_TIMEOUT(manager->MediaPathExistsInProject(clip), 10000);
        QVERIFY(!manager->MediaPathExistsInProject(other));
        // Parsing is waited for so that a late change cannot set the unsaved mark after the check.
        QTRY_VERIFY_WITH_TIMEOUT(!manager->SourceParsingInProgress(), 10000);
        QVERIFY(!Unsaved());
    }

    void unsavedWorkIsAskedForBeforeItGoes()
    {
        QTemporaryDir dir;
        QString const clip = TestMedia::Path("h264_cfr25.mp4");
        QString const other = TestMedia::Path("vfr.mkv");
        // Leaves the project with unsaved work, so every route below has something to ask about.
        OpenClipWithBookmark(clip);
        auto* panel = mWindow->findChild<ProjectPanel*>();
        {
            // Every way of replacing or closing the project asks; Cancel keeps it.
            ModalAnswer cancel(QMessageBox::Cancel);
            Press("New Project");
            QCOMPARE(cancel.Asked(), 1);
            Settings::recentFiles = {other};
            Press("Import Recent File");
            QCOMPARE(cancel.Asked(), 2);
            mWindow->ProcessMessageFromOtherInstance({other});
            QCOMPARE(cancel.Asked(), 3);
            DropOnViewer({other});
            QCOMPARE(cancel.Asked(), 4);
            // The recent project need not exist: the question is expected before anything is
            // opened.
            Settings::recentProjects = {dir.filePath("elsewhere.zeph")};
            Press("Open Recent Project");
            QCOMPARE(cancel.Asked(), 5);
            Activate();
            Press("Exit");
            QCOMPARE(cancel.Asked(), 6);
            QVERIFY(mWindow->isVisible());
            QVERIFY(Manager()->MediaPathExistsInProject(clip));
            QVERIFY(!Manager()->MediaPathExistsInProject(other));
            QVERIFY(Unsaved());

            // A save that fails keeps the mark, and quitting still asks.
            QFile blocker(dir.filePath("not_a_folder"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            QVERIFY(!panel->SaveProjectAsByPath(blocker.fileName() + "/review"));
            QVERIFY(Unsaved());
            Activate();
            Press("Exit");
            QCOMPARE(cancel.Asked(), 7);
            QVERIFY(mWindow->isVisible());

            // Full screen refuses dialogs: it is left so that the question can show.
            Activate();
            Press("Fullscreen");
            QTRY_VERIFY(mWindow->isFullScreen());
            Press("New Project");
            QCOMPARE(cancel.Asked(), 8);
            // Cancel keeps the project, and the window goes back to full screen.
            QTRY_VERIFY(mWindow->isFullScreen());
            QVERIFY(Manager()->MediaPathExistsInProject(clip));
            Press("Fullscreen");
            QTRY_VERIFY(!mWindow->isFullScreen());
        }
        {
            // Save writes the project, then the new one replaces it.
            QVERIFY(panel->SaveProjectAsByPath(dir.filePath("review")));
            QVERIFY(!Unsaved());
            // A Save As that writes nothing keeps the path and the name, so
            // that the next save goes to the file that was written.
            QVERIFY(!panel->SaveProjectAsByPath(dir.filePath("not_a_folder") + "/other"));
            QCOMPARE(FileHelpers::ProjectPath(), dir.filePath("review.zeph"));
            QCOMPARE(Manager()->ProjectName(), QString("review"));
            Activate();
            Press("Go to End");
            Press("Toggle Bookmark");
            QTRY_VERIFY(Unsaved());
            // Read before the Save answer so that the write on New Project can be seen as a change
            // of bytes.
            QByteArray const before = TestFiles::ReadAll(dir.filePath("review.zeph"));
            ModalAnswer save(QMessageBox::Save);
            Press("New Project");
            QCOMPARE(save.Asked(), 1);
            QVERIFY(!Manager()->MediaPathExistsInProject(clip));
            QVERIFY(TestFiles::ReadAll(dir.filePath("review.zeph")) != before);
            QVERIFY(!Unsaved());
        }
    }

    // A client's import over unsaved work asks the window's question, and the
    // reply waits for the answer; only commands that change the project mark it.
    void clientCommandsKeepUnsavedWork()
    {
        QString const clip = TestMedia::Path("h264_cfr25.mp4");
        QString const other = TestMedia::Path("vfr.mkv");
        // Listening on port 0 lets the system pick a free port; the probe is closed so the command
        // server can listen on that number.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        quint16 const port = probe.serverPort();
        probe.close();
        Manager()->InitializeCmdServer(port);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(3000));
        QByteArray received;
        auto payloadOf = [](QJsonObject const& request) {
            return QJsonDocument(request).toJson(QJsonDocument::Compact);
        };
        auto write = [&client, payloadOf](QJsonObject const& request) {
            QByteArray const payload = payloadOf(request);
            // Each request is framed by its length in decimal, zero-padded to 10 characters: a
            // 27-byte payload is sent as "0000000027" followed by the payload.
            client.write(QByteArray::number(payload.size()).rightJustified(10, '0') + payload);
            client.flush();
        };
        auto send = [&](QJsonObject const& request) {
            write(request);
            received.clear();
            bool const replied = QTest::qWaitFor(
                [&] {
                    received += client.readAll();
                    // A reply is complete once the 10 header bytes are in and the buffer holds 10
                    // plus the length they give; a header of "0000000040" needs 50 bytes.
                    return received.size() >= 10 && received.size() >= 10 + received.left(10).toLongLong();
                },
                20000);
            if (!replied)
            {
                // Else a missing reply would read as a refusal.
                QTest::qFail(("no reply within 20 s to " + payloadOf(request)).constData(), __FILE__, __LINE__);
            }
            // Parses the body after the header; text that is not a JSON object gives an empty
            // object, whose "success" then reads false.
            return QJsonDocument::fromJson(received.mid(10)).object();
        };
        // Commands that change nothing leave the project saved.
        QVERIFY(!Unsaved());
        // get_frame is refused before the initialize handshake and accepted after it; an unknown
        // command is refused; none of these marks the project.
        QVERIFY(!send({{"cmd", "get_frame"}}).value("success").toBool()); // before the handshake: refused
        QVERIFY(send({{"cmd", "initialize"}, {"api_version", "1.0.0"}}).value("success").toBool());
        QVERIFY(send({{"cmd", "get_frame"}}).value("success").toBool());
        QVERIFY(!send({{"cmd", "xyz"}}).value("success").toBool());
        QVERIFY(!Unsaved());

        // Unsaved work is kept through the replies that empty the undo stack;
        // a file that cannot be opened is refused before anything is asked or lost.
        OpenClipWithBookmark(clip);
        // Held in a unique_ptr so it can be dropped with reset before the Discard answer is set
        // up.
        auto cancel = std::make_unique<ModalAnswer>(QMessageBox::Cancel);
        QVERIFY(send({{"cmd", "echo"}, {"text", "b"}}).value("success").toBool());
        QVERIFY(Unsaved());
        // The missing file is refused with this exact message before any question, so the counter
        // stays at 0.
        QCOMPARE(send({{"cmd", "import_file"}, {"file_path", "/no/such/clip.mp4"}}).value("msg").toString(),
                 QString("Failed to create source for file (/no/such/clip.mp4): file not found"));
        QCOMPARE(cancel->Asked(), 0);
        // Cancel: refused, the project stays.
        QCOMPARE(send({{"cmd", "import_file"}, {"file_path", other}}),
                 (QJsonObject{{"cmd", "import_file"}, {"msg", "Project has unsaved changes"}, {"success", false}}));
        QCOMPARE(cancel->Asked(), 1);
        cancel.reset();
        QVERIFY(Manager()->MediaPathExistsInProject(clip));
        QVERIFY(!Manager()->MediaPathExistsInProject(other));
        QVERIFY(Unsaved());
        {
            // Discard: the file replaces the project; the import counts as a change.
            ModalAnswer discard(QMessageBox::Discard);
            QVERIFY(send({{"cmd", "import_file"}, {"file_path", other}}).value("success").toBool());
            QCOMPARE(discard.Asked(), 1);
            QVERIFY(Manager()->MediaPathExistsInProject(other));
            QVERIFY(!Manager()->MediaPathExistsInProject(clip));
            QVERIFY(Unsaved());
            // A new project starts clean, whatever a client did to the old one.
            QVERIFY(send({{"cmd", "set_frame"}, {"frame", 3}}).value("success").toBool());
            OpenClipWithBookmark(clip);
            QCOMPARE(discard.Asked(), 2);
        }

        // While the window asks, a client's import waits for the answer and is
        // asked about next.
        bool heldWhileAsked = false;
        int boxes = 0;
        QTimer answer;
        // Polls every 5 ms for a visible modal message box; the "answered" property marks a box
        // already handled, so later ticks on the same box do nothing.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            // On the first box only, an import is written while the window's question is open; the
            // command must be taken, shown by CmdServer::ExecuteCmd within 5 s, yet no reply may
            // arrive and the clip must stay open.
            if (boxes++ == 0)
            {
                QSignalSpy taken(Manager()->CmdServerPtr(), &CmdServer::ExecuteCmd);
                received.clear();
                write({{"cmd", "import_file"}, {"file_path", other}});
                heldWhileAsked = taken.wait(5000);
                QCoreApplication::processEvents();
                received += client.readAll();
                heldWhileAsked = heldWhileAsked && received.isEmpty() && Manager()->MediaPathExistsInProject(clip);
            }
            // Every box is answered Cancel; the second box is the import's own question, so the
            // import is refused.
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        answer.start(5);
        Press("New Project");
        QVERIFY(QTest::qWaitFor([&] { received += client.readAll(); return received.size() > 10; }, 20000));
        QVERIFY(heldWhileAsked);
        // Two boxes: the window's New Project question, then the client's import question.
        QCOMPARE(boxes, 2);
        QVERIFY(received.endsWith(R"("msg":"Project has unsaved changes","success":false})"));
        QVERIFY(Manager()->MediaPathExistsInProject(clip));
        // Marks the undo stack clean so that later slots start without unsaved work.
        Manager()->SetUndoClean();
    }

    // A later launch's hand-over waits for an open question and for a
    // running export, instead of acting under them.
    void handOversWaitForQuestionsAndExports()
    {
        QString const clip = TestMedia::Path("h264_cfr25.mp4");
        QString const other = TestMedia::Path("vfr.mkv");
        OpenClipWithBookmark(clip);
        int stage = 0; // 1: handing over during the quit question, 2: handed over, 3: quit cancelled
        // stacked counts other questions seen before the quit question is cancelled; later counts
        // those seen after.
        int stacked = 0;
        int later = 0;
        bool keptWhileAsked = false;
        WId focusAfterHandOver = 0;
        WId questionWindow = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            bool const quitQuestion = box->property("quit").toBool();
            if (stage == 0)
            {
                // The first box is Exit's question; tagging it "quit" lets later ticks tell it
                // from others.
                box->setProperty("quit", true);
                stage = 1;
                // A zero-delay single shot on the window runs the hand-over inside the question's
                // own event loop, while it is still open; box is captured by value for its window
                // id.
                QTimer::singleShot(0, mWindow.get(), [&, box] {
                    mWindow->ProcessMessageFromOtherInstance({other});
                    keptWhileAsked = Manager()->MediaPathExistsInProject(clip);
                    // Where the display has the keyboard now, before this
                    // process could bounce it anywhere: keys typed in a gap
                    // would reach no window.
                    focusAfterHandOver = XInputFocus();
                    questionWindow = box->winId();
                    stage = 2;
                });
            }
            else if (!quitQuestion)
            {
                (stage < 3 ? stacked : later) += 1;
                QTest::mouseClick(box->button(QMessageBox::Discard), Qt::LeftButton);
            }
            else if (stage == 2)
            {
                stage = 3;
                QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
            }
        });
        answer.start(5);
        Activate();
        Press("Exit");
        // The waiting hand-over's question comes after the cancel and is discarded, so the other
        // file replaces the clip.
        QTRY_VERIFY_WITH_TIMEOUT(Manager()->MediaPathExistsInProject(other), 10000);
        answer.stop();
        QVERIFY(mWindow->isVisible());
        QCOMPARE(stacked, 0);
        QVERIFY(keptWhileAsked);
        QVERIFY2(focusAfterHandOver == questionWindow,
                 qPrintable(QStringLiteral("a hand-over moved the keyboard from the open question (window %1) to %2")
                                .arg(questionWindow)
                                .arg(focusAfterHandOver)));
        QCOMPARE(later, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!Manager()->SourceParsingInProgress(), 10000);

        // During an export the file waits, with a word in the log.
        LoggedMessages infos(&Logger::InfoLogged);
        // The flag is set directly with no export running, and ExportEnded is emitted by hand to
        // release the waiting file.
        Settings::exportInProgress = true;
        mWindow->ProcessMessageFromOtherInstance({clip});
        QVERIFY(!Manager()->MediaPathExistsInProject(clip));
        QVERIFY(infos.Messages().join("\n").contains("once the running export has ended"));
        Settings::exportInProgress = false;
        emit mWindow->MonitorPanelPtr()->ExportEnded();
        QTRY_VERIFY_WITH_TIMEOUT(Manager()->MediaPathExistsInProject(clip), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!Manager()->SourceParsingInProgress(), 10000);
    }

    void dropsOnTheViewerBringTheWindowForward()
    {
        // Another window is made active first, so the drop must bring the main window forward
        // itself.
        Settings::activateWindowOnFileDrop = true;
        QWidget other;
        other.resize(200, 200);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QString const clip = TestMedia::Path("h264_cfr25.mp4");
        DropOnViewer({clip});
        QTRY_VERIFY(mWindow->isActiveWindow());
        QTRY_VERIFY_WITH_TIMEOUT(Manager()->MediaPathExistsInProject(clip), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!Manager()->SourceParsingInProgress(), 10000);
        QVERIFY(!Unsaved()); // a clip just opened: nothing to ask about later
    }

    // A file of a type the player does not open, chosen with Open File or
    // dropped, is said with the reason, on the console that comes up; a clip
    // dropped with it still opens.
    void refusedFileTypesSayWhy()
    {
        QString const stream = TestMedia::Path("numbered_mpeg2.ts");
        QString const clip = TestMedia::Path("numbered_24fps.mp4");
        QString const said = stream + " is not a media file type the player opens";
        ConsoleWindow* console = nullptr;
        // Keeps the last console found among the top-level widgets; none found fails the next
        // check.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<ConsoleWindow*>(widget))
                console = found;
        QVERIFY(console);
        auto* showOn = console->findChild<QComboBox*>();
        showOn->setCurrentIndex(1); // errors only, the user's default
        // Restores the filter's first index and hides the console when the slot ends, whether it
        // passes or fails.
        auto const quiet = qScopeGuard([&] {
            showOn->setCurrentIndex(0);
            console->hide();
        });
        console->hide();
        LoggedMessages const errors(&Logger::ErrorLogged);
        // Open File's chooser hands its path here.
        mWindow->findChild<ProjectPanel*>()->ImportFilesByPath({stream}, QUuid(), -1, -1, 0, false, QUuid(), -1, -1);
        QCOMPARE(errors.Messages(), QStringList{said});
        QTRY_VERIFY(console->isVisible());

        console->hide();
        // The drag itself is accepted even for a refused type; the refusal comes afterwards as the
        // same message.
        QVERIFY(DropOnViewer({stream}));
        QCOMPARE(errors.Messages(), (QStringList{said, said}));
        QTRY_VERIFY(console->isVisible());
        QVERIFY(!Manager()->MediaPathExistsInProject(stream));

        // A mixed drop logs the refusal again while the clip still opens and the stream stays out.
        QVERIFY(DropOnViewer({stream, clip}));
        QCOMPARE(errors.Messages(), (QStringList{said, said, said}));
        QTRY_VERIFY_WITH_TIMEOUT(Manager()->MediaPathExistsInProject(clip), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!Manager()->SourceParsingInProgress(), 10000);
        QVERIFY(!Manager()->MediaPathExistsInProject(stream));
    }

    void refusedCloseWritesNothing()
    {
        // Both files are removed so that any write during the refused close would recreate them.
        QFile::remove(FileHelpers::GetUserConfigFilePath());
        QFile::remove(KeyBindings::GetUserKeyBindingsPath());
        mWindow->refuse = true;
        // QWidget::close returns false when the close is turned down, and the window must stay
        // shown.
        QVERIFY(!mWindow->close());
        QVERIFY(mWindow->isVisible());
        QVERIFY(!QFile::exists(FileHelpers::GetUserConfigFilePath()));
        QVERIFY(!QFile::exists(KeyBindings::GetUserKeyBindingsPath()));
        // The window still works.
        Choose(SubMenu(TopMenu("Playback"), "Looping"), "Loop");
        QTRY_COMPARE(int(Engine()->ActiveLoopState()), 1);
    }
};

// Defines main, creates the application object and runs the private slots in declaration order;
// the moc include builds the meta-object for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"
