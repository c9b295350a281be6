#pragma once

#include <QList>
#include <QString>

#include <functional>

class ProjectManager;
class ProjectPanel;

// Opens the paths the player is given, at start-up and by a later launch:
// a single project file opens as the project; media, named directly or
// listed one a line in a ".txt" file, is checked and imported in place of
// the project once the user agreed to close it. A later launch's hand-over
// is held while a question about the project is open or an export runs,
// and opened when asked again; a newer hand-over replaces a held one, as it
// would the project. Owned by the main window; main thread only.
class LaunchPathOpener
{
public:
    // projectPanel looks up the panel that opens projects and asks about
    // closing one; it is made after the window.
    LaunchPathOpener(ProjectManager* projectManager, std::function<ProjectPanel*()> projectPanel);

    void OpenPaths(QList<QString> paths);
    // Holds a hand-over, replacing one held.
    void HoldHandOver(QList<QString> paths);
    // Opens the held hand-over unless an export or an open question stands
    // in the way.
    void OpenHeldHandOver();
    // Gives up the held hand-over: returns it, empty when none is held.
    QList<QString> TakeHeldHandOver();

private:
    ProjectManager* projectManager;
    std::function<ProjectPanel*()> projectPanel;
    QList<QString> heldHandOver;
    bool handOverHeld = false;
};
