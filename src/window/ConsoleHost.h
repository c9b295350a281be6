#pragma once

#include <QString>

class ConsoleWindow;
class ProjectManager;

// The console window of the main window: a window of its own, made with the
// main window and kept until shutdown, which stores its geometry and closes
// it. Runs the commands typed into it ("clear", "about", "cache", "reset
// audio"). Owned by the main window; main thread only.
class ConsoleHost
{
public:
    explicit ConsoleHost(ProjectManager* projectManager);
    // Deletes the window when no shutdown closed it.
    ~ConsoleHost();
    ConsoleHost(ConsoleHost const&) = delete;
    ConsoleHost& operator=(ConsoleHost const&) = delete;

    // Null once closed.
    ConsoleWindow* Window() const;
    void ExecuteCommand(QString const& command);
    // Shows the window, or brings it forward when shown.
    void Show();
    // Stores the geometry of a visible window, then closes and deletes it.
    void Close();

private:
    ProjectManager* projectManager;
    ConsoleWindow* window = nullptr; // unparented
};
