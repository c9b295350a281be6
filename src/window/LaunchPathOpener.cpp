#include "window/LaunchPathOpener.h"

#include "app/FileHelpers.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "model/ProjectManager.h"
#include "panels/ProjectPanel.h"

#include <QFileInfo>
#include <QUuid>

#include <utility>

LaunchPathOpener::LaunchPathOpener(ProjectManager* projectManager, std::function<ProjectPanel*()> projectPanel)
    : projectManager(projectManager)
    , projectPanel(std::move(projectPanel))
{
}

void LaunchPathOpener::HoldHandOver(QList<QString> paths)
{
    heldHandOver = std::move(paths);
    handOverHeld = true;
}

QList<QString> LaunchPathOpener::TakeHeldHandOver()
{
    handOverHeld = false;
    return std::exchange(heldHandOver, {});
}

void LaunchPathOpener::OpenHeldHandOver()
{
    if (!handOverHeld)
    {
        return;
    }
    if (Settings::exportInProgress)
    {
        // Opening would end the export: the file waits for it.
        Logger::GetInstance()->Info(
            QStringLiteral("A file handed over by another launch opens once the running export has ended: %1")
                .arg(heldHandOver.join(QStringLiteral(", "))));
        return;
    }
    if (projectPanel()->IsAsking())
    {
        return; // opened once the open question has been answered
    }
    handOverHeld = false;
    OpenPaths(std::exchange(heldHandOver, {}));
}

void LaunchPathOpener::OpenPaths(QList<QString> paths)
{
    bool const single = paths.size() == 1;
    bool groupImageSequences = true;
    if (single)
    {
        QString const path = paths.first();
        if (FileHelpers::IsSupportedProjectFilePath(path))
        {
            projectPanel()->OpenProjectByPath(path);
            return;
        }
        if (path.endsWith(QStringLiteral(".txt")))
        {
            paths = FileHelpers::FilePathsFromTextFile(path);
            groupImageSequences = false;
        }
        else if (path == QStringLiteral("noargs")) // a later launch without arguments
        {
            return;
        }
    }
    QList<QString> importPaths;
    for (QString const& path : std::as_const(paths))
    {
        // Each refusal is an error, so that the console shows it by default;
        // nothing is imported for it and the window keeps its title.
        if (!FileHelpers::IsSupportedMediaFilePath(path))
        {
            Logger::GetInstance()->Error(
                QStringLiteral("Not opened, neither a movie nor a project file the window opens: %1").arg(path));
            continue;
        }
        QString const mediaPath = FileHelpers::BuildImageSequencePathFromHashedPath(path);
        QFileInfo const file(mediaPath);
        if (!file.exists())
        {
            Logger::GetInstance()->Error(QStringLiteral("File not found: %1").arg(path));
            continue;
        }
        if (!file.isFile() || !file.isReadable())
        {
            Logger::GetInstance()->Error(QStringLiteral("Not opened, not a readable file: %1").arg(path));
            continue;
        }
        if (single && projectManager->MediaPathExistsInProject(mediaPath))
        {
            continue;
        }
        // The trailing "@" tells the project manager that the path was checked.
        importPaths.append(mediaPath + QLatin1Char('@'));
    }
    // The import replaces the project: ask first, and only when there is
    // something to open.
    if (importPaths.isEmpty() || !projectPanel()->ConfirmProjectClose())
    {
        return;
    }
    projectManager->ImportFilesByPath(importPaths, QUuid(), -1, 0, 1, true, QUuid(), -1, -1, groupImageSequences);
}
