#include "window/FullscreenSwitch.h"

#include "app/Settings.h"
#include "panels/ProjectPanel.h"
#include "panels/SideBarWidget.h"
#include "window/MonitorPanel.h"
#include "window/TessarinBase.h"

#include <QDockWidget>
#include <QMenuBar>

FullscreenSwitch::FullscreenSwitch(TessarinBase* window, SideBarWidget* sideBar, QDockWidget* sideBarDock,
                                   MonitorPanel* monitor)
    : window(window)
    , sideBar(sideBar)
    , sideBarDock(sideBarDock)
    , monitor(monitor)
{
}

void FullscreenSwitch::Enter()
{
    windowStatesBefore = window->windowState() & ~Qt::WindowFullScreen;
    geometryBefore = Settings::windowGeometry = window->saveGeometry();
    dockStateBefore = Settings::windowState = window->saveState();
    sideBarSettingBefore = Settings::sideBarVisible;
    sideBar->SaveState();
    // No file chooser may open over the full-screen picture.
    sideBar->ProjectPanelPtr()->SetDialogsEnabled(false);
    menuBarWasVisible = window->menuBar()->isVisible();
    if (menuBarWasVisible)
    {
        window->menuBar()->hide();
        Settings::menuBarVisible = false;
    }
    sideBarWasVisible = sideBarDock && sideBarDock->isVisible();
    if (sideBarWasVisible)
    {
        window->SetSideBarVisible(false);
    }
    viewerControlsWereVisible = monitor->IsViewerControlsVisible();
    if (viewerControlsWereVisible)
    {
        monitor->SetViewerControlsVisible(false);
    }
    window->showFullScreen();
}

void FullscreenSwitch::Leave()
{
    window->restoreState(Settings::windowState);
    // Back to the state from before: a maximised window stays maximised.
    if (windowStatesBefore.testFlag(Qt::WindowMaximized))
    {
        window->showMaximized();
    }
    else
    {
        window->showNormal();
    }
    sideBar->RestoreState();
    sideBar->ProjectPanelPtr()->SetDialogsEnabled(true);
    // What full screen hid comes back, and only that: bars the user had
    // hidden stay hidden.
    Settings::menuBarVisible = menuBarWasVisible;
    window->menuBar()->setVisible(menuBarWasVisible);
    window->SetSideBarVisible(sideBarWasVisible);
    monitor->SetViewerControlsVisible(viewerControlsWereVisible);
}

void FullscreenSwitch::StoreWindowBefore() const
{
    // The side bar's state was kept on entering.
    Settings::windowGeometry = geometryBefore;
    Settings::windowState = dockStateBefore;
    Settings::menuBarVisible = menuBarWasVisible;
    Settings::sideBarVisible = sideBarSettingBefore;
}
