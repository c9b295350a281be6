// TESSARIN_TEST: xvfb
#include "app/KeyBindings.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "model/ProjectManager.h"
#include "panels/ProjectPanel.h"
#include "panels/ProjectTreeWidget.h"
#include "panels/ProjectTreeWidgetItem.h"
#include "support/LoggedMessages.h"
#include "support/ModalAnswer.h"
#include "support/TestMedia.h"
#include "support/WindowMenus.h"
#include "viewer/ViewerWidget.h"
#include "window/MonitorPanel.h"
#include "window/TessarinX.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QUndoCommand>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

#include <memory>

// Each slot builds its own window on the stack, and most call Shutdown before it goes out of
// scope; Settings statics changed by one slot carry into later ones, so slots set the ones they
// rely on first.
class TestTessarinX : public QObject
{
    Q_OBJECT

private:
    // Thin forwards to WindowMenus, so the menu reading is shared with other tests.
    static QStringList Entries(QMenu* menu) { return WindowMenus::Entries(menu); }
    static QMenu* TopMenu(TessarinX& window, QString const& title) { return WindowMenus::TopMenu(&window, title); }

    // Waits for the window to show itself from the event loop, then for activation, so key clicks
    // reach it; a failing check returns only from this helper.
    static void ShowAndActivate(TessarinX& window)
    {
        QTRY_VERIFY(window.isVisible());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Returns the first entry in menu order whose text starts with the prefix, or null; used for
    // entries whose text changes with state, such as Move Side Bar.
    static QAction* EntryStartingWith(QMenu* menu, QString const& prefix)
    {
        for (QAction* action : menu->actions())
            if (action->text().startsWith(prefix))
                return action;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Called once, before any slot creates a window.
        WindowMenus::UseTestWindowSettings();
    }

    // A first start sizes the window to two-thirds of the screen's available area, e.g. 1920x1080
    // gives 1280x720, with its frame centred within 40 pixels; the geometry set afterwards is
    // stored at Shutdown and taken exactly by the next window.
    void firstWindowShowsTheViewerUsefullyAndStoredGeometryWins()
    {
        // A first start: nothing stored.
        Settings::windowGeometry.clear();
        Settings::windowState.clear();
        QRect stored;
        {
            // The inner scope destroys the first window before the second is built.
            TessarinX window({});
            ShowAndActivate(window);
            QRect const available = window.screen()->availableGeometry();
            QSize const expected = available.size() * 2 / 3;
            QCOMPARE(window.size(), expected);
            QVERIFY2((window.frameGeometry().center() - available.center()).manhattanLength() <= 40,
                     qPrintable(QStringLiteral("%1,%2").arg(window.frameGeometry().x()).arg(window.frameGeometry().y())));
            window.setGeometry(QRect(70, 90, 900, 640));
            QTRY_COMPARE(window.geometry(), QRect(70, 90, 900, 640));
            stored = window.geometry();
            window.Shutdown();
        }
        // Shutdown wrote the geometry into Settings.
        QVERIFY(!Settings::windowGeometry.isEmpty());
        // The next start keeps what the last one left.
        TessarinX window({});
        ShowAndActivate(window);
        QCOMPARE(window.geometry(), stored);
        window.Shutdown();
    }

    // The first three Edit entries belong to undo (mid(3) skips them, with undo at index 0); its
    // enabled state and text follow the project's undo stack, e.g. "Rename Clip" after a push, and
    // it disables again after undo.
    void undoEntriesFollowTheProjectStack()
    {
        Settings::projectUndoEnabled = true;
        TessarinX window({});
        QMenu* edit = TopMenu(window, "Edit");
        QStringList const entries = Entries(edit);
        QCOMPARE(entries.mid(3), (QStringList{"Range Start to Current", "Range End to Current", "Reset Range", "-",
                                              "Always on Top", "-", "Project Settings...", "Preferences..."}));
        QAction* undo = edit->actions().at(0);
        QVERIFY(!undo->isEnabled()); // nothing to undo yet
        window.findChild<ProjectManager*>()->UndoStackPtr()->push(new QUndoCommand("Rename Clip"));
        QVERIFY(undo->isEnabled());
        QVERIFY(undo->text().contains("Rename Clip"));
        window.findChild<ProjectManager*>()->UndoStackPtr()->undo();
        QVERIFY(!undo->isEnabled());

        // While the annotation tools show, the project undo has no key.
        window.SetAnnotationShortcutsEnabled(true);
        QVERIFY(undo->shortcut().isEmpty());
        window.SetAnnotationShortcutsEnabled(false);
    }

    // With project undo off, Edit starts at the range entries and no Undo-prefixed action keeps a
    // shortcut; the setting is put back to true for later slots.
    void noUndoEntriesWithoutProjectUndo()
    {
        Settings::projectUndoEnabled = false;
        TessarinX window({});
        QStringList const entries = Entries(TopMenu(window, "Edit"));
        QCOMPARE(entries.first(), QString("Range Start to Current"));
        QVERIFY(!entries.contains("Undo"));
        for (QAction* action : window.actions())
            if (action->text().startsWith("Undo"))
                QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
        Settings::projectUndoEnabled = true;
    }

    void fileToolsAndSideBarEntries()
    {
        Settings::sideBarLeft = true;
        TessarinX window({});
        ShowAndActivate(window);
        // Only the first 13 File entries are compared here; menusHoldTheirEntriesInOrder checks
        // the whole menu.
        QCOMPARE(Entries(TopMenu(window, "File")).mid(0, 13),
                 (QStringList{"Import File(s)...", "Import Folder...", "-", "New Project", "Open Project...",
                              "Import Project...", "-", "Save Project", "Save Project As...", "-",
                              "Export to File...", ">Capture Image", "-"}));
        QMenu* tools = TopMenu(window, "Tools");
        // The Move Side Bar entry names the side opposite the current one: Right while sideBarLeft
        // is set, Left after choosing it.
        QVERIFY(WindowMenus::OpenAndClose(&window, tools));
        QVERIFY(EntryStartingWith(tools, "Move Side Bar"));
        QCOMPARE(EntryStartingWith(tools, "Move Side Bar")->text(), QString("Move Side Bar Right"));
        QVERIFY(WindowMenus::Choose(&window, tools, EntryStartingWith(tools, "Move Side Bar")));
        QVERIFY(WindowMenus::OpenAndClose(&window, tools));
        QCOMPARE(EntryStartingWith(tools, "Move Side Bar")->text(), QString("Move Side Bar Left"));

        // In the single layout no layout entry is checked.
        QMenu* video = TopMenu(window, "Video");
        QVERIFY(WindowMenus::OpenAndClose(&window, video));
        QMenu* layout = nullptr;
        // The Layout submenu is found by text among Video's entries; in the single layout none of
        // its entries may be checked.
        for (QAction* action : video->actions())
            if (action->menu() && action->text() == "Layout")
                layout = action->menu();
        QVERIFY(layout);
        for (QAction* action : layout->actions())
            QVERIFY2(!action->isChecked(), qPrintable(action->text()));
        window.Shutdown();
    }

    void menusHoldTheirEntriesInOrder()
    {
        Settings::sideBarLeft = true;
        TessarinX window({});
        ShowAndActivate(window);
        QCOMPARE(Entries(TopMenu(window, "File")),
                 (QStringList{"Import File(s)...", "Import Folder...", "-", "New Project", "Open Project...",
                              "Import Project...", "-", "Save Project", "Save Project As...", "-",
                              "Export to File...", ">Capture Image", "-", "Open New Instance", "-", ">Recent Files",
                              ">Recent Projects", "-", "Exit"}));
        QMenu* video = TopMenu(window, "Video");
        QCOMPARE(Entries(video), (QStringList{">Layout", "-", ">Annotations", ">Overlays", ">A/B Wipe", "-", ">Size",
                                              "Fullscreen", "-", ">Pan/Zoom", "-", "Rotate CW", "Rotate CCW",
                                              "Flip Horizontal", "Flip Vertical", "Reset Flip/Rotate"}));
        QCOMPARE(Entries(WindowMenus::SubMenu(video, "Layout")),
                 (QStringList{"A/B", "Horizontal", "Vertical", "Grid"}));
        QCOMPARE(Entries(WindowMenus::SubMenu(video, "Annotations")),
                 (QStringList{"On", "Off During Playback", "Off"}));
        QCOMPARE(Entries(WindowMenus::SubMenu(video, "A/B Wipe")),
                 (QStringList{"Toggle A/B Wipe", "Reset A/B Wipe", "-", "Snap on Move/Rotate", "Snap Guides"}));
        QVERIFY(WindowMenus::OpenAndClose(&window, TopMenu(window, "Tools")));
        QCOMPARE(Entries(TopMenu(window, "Tools")),
                 (QStringList{"Swap A/B Timelines", "Clear All Viewer Timelines", "-", "Global Time Control",
                              "Range Time Control", "Swap Time Controls", "-", "Playback Controls", "Viewer Controls",
                              "Menu Bar", "-", "Side Bar", "Move Side Bar Right", "-", "Annotation Tools", "-",
                              "Media Info", "Console", "-", "Maya Tools"}));
        // The tool keys and the command list stand in no menu but are the window's.
        for (char const* text : {"Activate Pencil", "Activate Rectangle", "Increase Tool Size", "Activate Eyedropper",
                                 "Hold Annotations", "Ghosting", "Undo Annotation", "Recent Commands List"})
            QVERIFY2(WindowMenus::WindowAction(&window, text), text);
        window.Shutdown();
    }

    void everyBoundCommandHasItsDefaultShortcut()
    {
        TessarinX window({});
        QList<QKeySequence> inForce;
        for (QAction* action : window.actions())
            inForce.append(action->shortcuts());
        KeyBindings defaults;
        for (KeySequence const* row : defaults.GetKeySequences())
        {
            // Rows the full edition offers no action for: the player's own file
            // commands.
            bool const unbound = row->type == KeySequenceType::SaveSourceAs ||
                                 row->type == KeySequenceType::ReplaceSource ||
                                 row->type == KeySequenceType::ShowInFolder;
            for (QKeySequence const& sequence : row->defaultSequences)
                QVERIFY2(sequence.isEmpty() || unbound || inForce.contains(sequence), qPrintable(row->name));
        }
        QCOMPARE(WindowMenus::WindowAction(&window, "Import File(s)...")->shortcut(), QKeySequence(QKeySequence::Open));
        window.Shutdown();
    }

    void projectActionsRunOncePerTrigger()
    {
        TessarinX window({});
        ShowAndActivate(window);
        QTemporaryDir dir;
        // The check lives in WindowMenus; an empty string means it passed, otherwise the text
        // explains the failure.
        QString const error = WindowMenus::CheckProjectActionsRunOnce(&window, dir.filePath("review.zeph"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        window.Shutdown();
    }

    void saveAndExitPressedWhileSourcesAreReadRunAfter()
    {
        // While sources are read the window takes no keys; Save and Exit
        // pressed meanwhile are said to wait, and run in turn once the
        // sources are read (Save once, however often pressed).
        TessarinX window({});
        ShowAndActivate(window);
        auto* manager = window.findChild<ProjectManager*>();
        QTemporaryDir dir;
        QString const path = dir.filePath(QStringLiteral("held.zeph"));
        // Save writes to this path, so whether the file exists shows whether Save ran.
        manager->SetProjectPath(path);
        QAction* const save = WindowMenus::WindowAction(&window, "Save Project");
        QAction* const exit = WindowMenus::WindowAction(&window, "Exit");
        QVERIFY(save && exit && !save->shortcut().isEmpty() && !exit->shortcut().isEmpty());
        QSignalSpy saves(save, &QAction::triggered);
        QSignalSpy exits(exit, &QAction::triggered);
        LoggedMessages said(&Logger::InfoLogged);

        // Blocking input disables the whole window, which is checked before any key is pressed.
        emit manager->BlockUserInputChanged(true);
        QVERIFY(!window.isEnabled());
        // Save is pressed twice and Exit once: nothing triggers and nothing is written, yet the
        // three presses log two "once the sources are read" messages.
        QTest::keySequence(&window, save->shortcut());
        QTest::keySequence(&window, save->shortcut());
        QTest::keySequence(&window, exit->shortcut());
        QCoreApplication::processEvents();
        QCOMPARE(saves.count() + exits.count(), 0);
        QVERIFY2(!QFile::exists(path), "saved while the sources were read");
        QCOMPARE(said.Messages().filter(QStringLiteral("once the sources are read")).size(), 2);

        // Connected only now, so the list records the order in which the held actions run after
        // unblocking: Save, then Exit, each once.
        QList<QAction*> ran;
        connect(save, &QAction::triggered, this, [&] { ran << save; });
        connect(exit, &QAction::triggered, this, [&] { ran << exit; });
        emit manager->BlockUserInputChanged(false);
        QTRY_COMPARE(ran.size(), 2);
        QCOMPARE(ran, (QList<QAction*> {save, exit}));
        QVERIFY2(QFile::exists(path), "the Save pressed while the sources were read was dropped");
        // Exit running closes the window, so the wait ends once it is hidden.
        QTRY_VERIFY2(!window.isVisible(), "the Exit pressed while the sources were read was dropped");
        QCOMPARE(saves.count(), 1);
    }

    void f2RenamesInTheProjectTree()
    {
        Settings::sideBarVisible = true;
        TessarinX window({});
        ShowAndActivate(window);
        auto* manager = window.findChild<ProjectManager*>();
        // The new folder is added through the manager, then the refresh is flushed so the tree
        // holds its row now rather than later.
        QUuid const folder = manager->DoAddFolderCmd(QStringLiteral("Plates"), manager->ProjectFolderId(), {});
        ProjectPanel* panel = window.findChild<ProjectPanel*>();
        panel->RefreshProject();
        panel->FlushPendingRefresh();
        ProjectTreeWidget* tree = panel->TreeWidget();
        tree->expandAll();
        ProjectTreeWidgetItem* row = tree->FindItemById(folder);
        QVERIFY(row);
        QTRY_VERIFY(tree->isVisible());
        // Clicking the row's centre selects it and gives the tree focus, so F2 reaches the tree.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(row).center());
        QTRY_VERIFY(tree->hasFocus());
        QVERIFY(row->isSelected());

        QAction* const globalBarAction = WindowMenus::WindowAction(&window, "Global Time Control");
        QSignalSpy triggers(globalBarAction, &QAction::triggered);
        // Inside the tree F2 starts editing the selected row and must not trigger Global Time
        // Control, which F2 otherwise runs.
        QTest::keyClick(tree, Qt::Key_F2);
        QTRY_VERIFY(tree->InEditingState());
        QCOMPARE(triggers.count(), 0);
        // Escape goes to whatever holds focus during editing and cancels the edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!tree->InEditingState());

        // Away from the tree F2 keeps its own command.
        window.activateWindow();
        window.setFocus();
        QTRY_VERIFY(!tree->hasFocus());
        QTest::keyClick(&window, Qt::Key_F2);
        // Once focus leaves the tree, F2 triggers Global Time Control exactly once.
        QCOMPARE(triggers.count(), 1);
        window.Shutdown();
    }

    void dialogsRefusedInFullScreenKeepState()
    {
        Settings::sideBarVisible = true;
        TessarinX window({});
        ShowAndActivate(window);
        auto* dock = window.findChild<QDockWidget*>("sidebardock");
        QTRY_VERIFY(dock->isVisible());
        QVERIFY(window.menuBar()->isVisible());

        // Entering full screen hides the side dock and the menu bar.
        QTest::keySequence(&window, WindowMenus::WindowAction(&window, "Fullscreen")->shortcut());
        QTRY_VERIFY(window.isFullScreen());
        QVERIFY(dock->isHidden());
        QVERIFY(!window.menuBar()->isVisible());

        // Each listed command that would open a dialog opens none while in full screen: every
        // other top-level widget stays hidden, full screen and the hidden dock are kept, and the
        // guard records nothing closed.
        WindowMenus::ModalDialogGuard guard;
        for (QString const text : {"Export to File...", "Project Settings...", "Recent Commands List",
                                   "Import Project...", "Import Folder...", "Import File(s)...", "Preferences..."})
        {
            QAction* action = WindowMenus::WindowAction(&window, text);
            QVERIFY2(action, qPrintable(text));
            WindowMenus::Press(&window, action);
            for (QWidget* widget : QApplication::topLevelWidgets())
                QVERIFY2(widget == &window || widget->isHidden(), qPrintable(text + ": " + widget->windowTitle()));
            QVERIFY(window.isFullScreen());
            QVERIFY(dock->isHidden());
        }
        QCOMPARE(guard.Closed(), QStringList());

        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Escape leaves full screen and restores the dock, the menu bar, the sideBarVisible
        // setting and the checked Side Bar entry.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!window.isFullScreen());
        QTRY_VERIFY(dock->isVisible());
        QVERIFY(Settings::sideBarVisible);
        QVERIFY(window.menuBar()->isVisible());
        QVERIFY(WindowMenus::OpenAndClose(&window, TopMenu(window, "Tools")));
        QVERIFY(WindowMenus::WindowAction(&window, "Side Bar")->isChecked());
        window.Shutdown();
    }

    void fullScreenGivesBackTheWindowItTook()
    {
        Settings::sideBarVisible = true;
        Settings::menuBarVisible = true;
        TessarinX window({});
        ShowAndActivate(window);
        QAction* const fullscreen = WindowMenus::WindowAction(&window, "Fullscreen");
        // Full screen entered from maximized must return to maximized when Escape leaves it.
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        WindowMenus::Press(&window, fullscreen);
        QTRY_VERIFY(window.isFullScreen());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!window.isFullScreen());
        QVERIFY(window.isMaximized());
        window.Shutdown();
    }

    void quittingInFullScreenStoresTheWindowOfBefore()
    {
        Settings::sideBarVisible = true;
        Settings::menuBarVisible = true;
        TessarinX window({});
        ShowAndActivate(window);
        // Full screen clears menuBarVisible and sideBarVisible in Settings; closing the window
        // puts both back.
        WindowMenus::Press(&window, WindowMenus::WindowAction(&window, "Fullscreen"));
        QTRY_VERIFY(window.isFullScreen());
        QVERIFY(!Settings::menuBarVisible);
        QVERIFY(!Settings::sideBarVisible);
        QVERIFY(window.close());
        QVERIFY(Settings::menuBarVisible);
        QVERIFY(Settings::sideBarVisible);
        // Restoring the stored geometry into a plain widget shows that what was saved is the state
        // before full screen.
        QWidget next;
        QVERIFY(next.restoreGeometry(Settings::windowGeometry));
        QVERIFY(!next.windowState().testFlag(Qt::WindowFullScreen));
    }

    void viewerDropsAddToTheBrowsersProject()
    {
        TessarinX window({});
        ShowAndActivate(window);
        auto* manager = window.findChild<ProjectManager*>();
        auto* viewer = window.findChild<ViewerWidget*>();
        QString const first = TestMedia::Path("h264_cfr25.mp4");
        QString const second = TestMedia::Path("vfr.mkv");
        // Answers Cancel to any question asked while this object lives; Asked() counts the
        // questions, and zero shows the drops replaced nothing.
        ModalAnswer cancel(QMessageBox::Cancel);
        for (QString const& path : {first, second})
        {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            QPoint const middle = viewer->rect().center();
            // A drag-enter is sent before each drop, directly to the viewer; each path must join
            // the project within 10 s.
            QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewer, &enter);
            QDropEvent drop(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewer, &drop);
            QTRY_VERIFY_WITH_TIMEOUT(manager->MediaPathExistsInProject(path), 10000);
        }
        // The browser's project grows: nothing is replaced, so nothing is asked.
        QVERIFY(manager->MediaPathExistsInProject(first));
        QCOMPARE(cancel.Asked(), 0);
        // Waits for source parsing to end before Shutdown.
        QTRY_VERIFY_WITH_TIMEOUT(!manager->SourceParsingInProgress(), 10000);
        window.Shutdown();
    }
};

// Builds the application and runs the slots in declaration order.
QTEST_MAIN(TestTessarinX)
#include "tst_tessarinx.moc"
