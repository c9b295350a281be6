/*
 * Holds one unparented console window for the main window and maps typed command strings to
 * actions on that window, the project manager or the media engine. The constructor makes the
 * window. Close saves its geometry to the settings when it is visible, then deletes it and nulls
 * the pointer. After that, Show and ExecuteCommand do nothing, and the destructor deletes whatever
 * window remains.
 */
#include "window/ConsoleHost.h"

#include "app/ConsoleWindow.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/ProjectManager.h"

ConsoleHost::ConsoleHost(ProjectManager* projectManager)
    : projectManager(projectManager)
    , window(new ConsoleWindow(nullptr))
{
}

ConsoleHost::~ConsoleHost()
{
    delete window;
}

ConsoleWindow* ConsoleHost::Window() const
{
    return window;
}

void ConsoleHost::ExecuteCommand(QString const& command)
{
    if (!window)
    {
        return;
    }
    // Commands must match exactly; any other text is ignored without a message.
    if (command == QStringLiteral("clear"))
    {
        window->ClearOutput();
    }
    else if (command == QStringLiteral("about"))
    {
        window->ClearOutput();
        projectManager->OutputAppDetails();
    }
    else if (command == QStringLiteral("cache"))
    {
        projectManager->AvManagerPtr()->LogCacheStats();
    }
    else if (command == QStringLiteral("reset audio"))
    {
        projectManager->AvManagerPtr()->ResetAudioOutputDevice();
    }
}

void ConsoleHost::Show()
{
    if (!window)
    {
        return;
    }
    if (window->isHidden())
    {
        window->show();
    }
    else
    {
        window->raise();
        window->activateWindow();
    }
}

void ConsoleHost::Close()
{
    if (!window)
    {
        return;
    }
    if (window->isVisible())
    {
        // Only a visible window's geometry is stored, so closing a hidden window keeps the
        // placement saved earlier.
        Settings::consoleWindowGeometry = window->saveGeometry();
    }
    window->close();
    delete window;
    window = nullptr;
}
