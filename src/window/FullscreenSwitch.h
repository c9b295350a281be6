#pragma once

#include <QByteArray>
#include <QPointer>
#include <Qt>

class MonitorPanel;
class QDockWidget;
class SideBarWidget;
class TessarinBase;

// Takes the main window to full screen and back. Entering keeps what the
// window was (its states, geometry and dock layout, the side-bar setting)
// and hides the menu bar, the side bar and the viewer controls; leaving
// brings back exactly what full screen hid, while bars the user had hidden
// stay hidden. File choosers stay closed while in full screen. Owned by the
// main window; main thread only.
class FullscreenSwitch
{
public:
    FullscreenSwitch(TessarinBase* window, SideBarWidget* sideBar, QDockWidget* sideBarDock, MonitorPanel* monitor);

    void Enter();
    void Leave();
    // For a window that ends in full screen: the settings take the window
    // as it was before, so that the next start opens it that way.
    void StoreWindowBefore() const;

private:
    TessarinBase* window;
    SideBarWidget* sideBar;
    QPointer<QDockWidget> sideBarDock;
    MonitorPanel* monitor;

    bool menuBarWasVisible = true;
    bool sideBarWasVisible = true;
    bool viewerControlsWereVisible = true;
    Qt::WindowStates windowStatesBefore;
    QByteArray geometryBefore;
    QByteArray dockStateBefore;
    bool sideBarSettingBefore = true;
};
