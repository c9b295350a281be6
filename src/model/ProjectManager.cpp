/*
 * Owns the engine, the command server, the undo stack and the open project, and turns viewer, tree
 * and client requests into undo commands on that stack. Steps that belong together are grouped in
 * macros so one undo takes them all back. Any request that would replace or re-time the project is
 * queued while a source parse waits, or while a project built aside is still parsing its first
 * source; the queue runs later from the event loop, oldest first. Replacing a project always goes
 * through ReleaseOpenProject and then AdoptProject, which wires the new project's signals to the
 * manager and engine and marks it saved. The engine may outlive the project it decodes, so
 * projects and items taken out are handed to it to free once unused.
 */
#include "model/ProjectManager.h"

#include "app/FileHelpers.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/AddFolderCmd.h"
#include "model/AddSourceTimelinesCmd.h"
#include "model/AddTimelineCmd.h"
#include "model/Clip.h"
#include "model/DeleteClipCmd.h"
#include "model/DeleteFolderCmd.h"
#include "model/DeleteSourceTimelineCmd.h"
#include "model/DeleteTimelineCmd.h"
#include "model/DuplicateSourceTimelineCmd.h"
#include "model/FrameBookmark.h"
#include "model/InsertClipCmd.h"
#include "model/InsertFrameBookmarkCmd.h"
#include "model/MoveProjectItemCmd.h"
#include "model/OpenInViewerCmd.h"
#include "model/Project.h"
#include "model/RangeBookmark.h"
#include "model/RemoveFrameBookmarkCmd.h"
#include "model/RenameProjectItemCmd.h"
#include "model/SetAudioOverrideCmd.h"
#include "model/SetClipOrderCmd.h"
#include "model/SetPlaybackRangeByFrameCmd.h"
#include "model/Source.h"
#include "model/Timeline.h"
#include "model/ToggleRangeBookmarkCmd.h"
#include "model/VideoStreamInfo.h"
#include "remote/CmdServer.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QScreen>
#include <QStringList>
#include <QSurfaceFormat>
#include <QSysInfo>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <utility>

// The engine is made in the initializer list, before the body connects its signals.
ProjectManager::ProjectManager(QObject* parent)
    : QObject(parent)
    , mAvManager(new AvManager(this))
{
    connect(mAvManager, &AvManager::UpdateAudioOverrideRequested, this, &ProjectManager::UpdateAudioOverride);
    connect(mAvManager, &AvManager::SourceTimestampRestartFound, this,
            &ProjectManager::OnSourceTimestampRestartFound);
    mCmdServer = new CmdServer(this);
    mUndoStack = new QUndoStack(this);
    // QUndoStack applies an undo limit only while the stack is empty, so it is set here, right
    // after the stack is made. With project undo off the limit is 1, and one command stays on the
    // stack.
    mUndoStack->setUndoLimit(Settings::projectUndoEnabled ? Settings::projectUndoLimit : 1);
    // Only the stack's own clean flag arrives through this signal; IsUndoClean also reads
    // mModified and the project's flag, so other paths emit UndoCleanChanged themselves.
    connect(mUndoStack, &QUndoStack::cleanChanged, this, &ProjectManager::OnUndoCleanChanged);
}

ProjectManager::~ProjectManager()
{
    // Raised before the engine is cleared or anything is freed.
    mProbesStop->store(true);
    // No engine task may still work on the project's timelines; then the
    // commands (which refer to the project) go, then the project.
    if (mAvManager->TotalWorkerCount() > 0)
    {
        mAvManager->ClearAll(true, 1000);
    }
    mUndoStack->clear();
    // True: with no engine task left running the project is deleted here and now, not on a later
    // event loop turn that this destructor will not see.
    ReleaseProject(true);
}

// ---- Construction and teardown ----

void ProjectManager::ReleaseProject(bool now)
{
    // A project is freed in one of three ways: handed to the engine while tasks are left running,
    // deleted at once, or deleted from the event loop. mProject is null afterwards in every case.
    if (!mProject)
    {
        return;
    }
    if (mAvManager->HasTasksLeftRunning())
    {
        // A task that would not end may still read the project's timelines.
        mProject->setParent(nullptr);
        // Without a parent, the manager's QObject teardown does not delete it; the engine frees it
        // once its tasks are done with it.
        mAvManager->ReleaseWhenUnused(mProject, {});
    }
    else if (now)
    {
        delete mProject;
    }
    else
    {
        // deleteLater frees it once control is back in the event loop, so a caller further up the
        // stack that still holds the project is not left with a freed object.
        mProject->deleteLater();
    }
    mProject = nullptr;
}

void ProjectManager::Shutdown()
{
    mAvManager->Shutdown();
}

AvManager* ProjectManager::AvManagerPtr() const
{
    return mAvManager;
}

QUndoStack* ProjectManager::UndoStackPtr() const
{
    return mUndoStack;
}

Project* ProjectManager::ProjectPtr() const
{
    return mProject;
}

void ProjectManager::InitializeCmdServer(int port)
{
    mCmdServer->Initialize(port);
    connect(mCmdServer, &CmdServer::ExecuteCmd, this, &ProjectManager::OnExecuteCmd, Qt::UniqueConnection);
}

CmdServer* ProjectManager::CmdServerPtr() const
{
    return mCmdServer;
}

void ProjectManager::Push(QUndoCommand* command)
{
    mUndoStack->push(command);
}

QUuid ProjectManager::TimelineItemId(Timeline* timeline) const
{
    TimelineItem* item = mProject ? mProject->FindTimelineItemByTimeline(timeline) : nullptr;
    return item ? item->Id() : QUuid();
}

bool ProjectManager::ParseWaitInProgress() const
{
    // True while a project built aside exists (ReplaceProjectWithParsedSource) or while the open
    // project's sources are still being parsed.
    return mStagedProject || (mProject && mProject->SourceParsingInProgress());
}

// Returns true when the request was queued; the caller must then return at once, since the request
// is rerun with its own copied arguments later.
bool ProjectManager::DeferWhileParsing(std::function<void()> request)
{
    if (!ParseWaitInProgress())
    {
        return false;
    }
    mDeferredRequests.append(std::move(request));
    return true;
}

void ProjectManager::RunDeferredRequests()
{
    // Checked again before each request: one that starts a new parse stops the loop, and the rest
    // wait for the next time the queue is run.
    while (!mDeferredRequests.isEmpty() && !ParseWaitInProgress())
    {
        // Taken off the queue before it runs, so a request that defers itself again goes to the
        // back instead of looping here.
        std::function<void()> const request = mDeferredRequests.takeFirst();
        request();
    }
}

// ---- Projects ----

void ProjectManager::NewProject(bool)
{
    // Once no parse waits, the same call runs again with nothing queued in front of it.
    if (DeferWhileParsing([this] { NewProject(false); }))
    {
        return;
    }
    // The old project is let go before the new one becomes mProject; the new one has the manager
    // as parent.
    ReleaseOpenProject();
    AdoptProject(new Project(this));
}

void ProjectManager::ReleaseOpenProject()
{
    if (!mProject)
    {
        return;
    }
    // Returns once every engine task but the audio output has ended, or has
    // been left running after the wait: the old project then stays until
    // those end.
    mAvManager->ClearAll(false, 1000);
    mUndoStack->clear();
    // Cut off from the manager and engine first, so a project kept alive for tasks still running
    // emits nothing into the next one.
    disconnect(mProject, nullptr, this, nullptr);
    disconnect(mProject, nullptr, mAvManager, nullptr);
    ReleaseProject(false);
}

void ProjectManager::AdoptProject(Project* project)
{
    mProject = project;
    // A project made aside was connected only for its parse.
    disconnect(mProject, nullptr, this, nullptr);
    connect(mProject, &Project::ParseSourceRequested, this, &ProjectManager::OnParseSourceRequested);
    connect(mProject, &Project::ParseSourceActiveStateChanged, this, &ProjectManager::OnParseSourceActiveStateChanged);
    connect(mProject, &Project::ProjectUpdated, this, &ProjectManager::OnProjectUpdated);
    connect(mProject, &Project::FolderUpdated, this, &ProjectManager::OnFolderUpdated);
    connect(mProject, &Project::TimelineUpdated, this, &ProjectManager::OnTimelineUpdated);
    connect(mProject, &Project::ProjectPathChanged, this, &ProjectManager::OnProjectPathChanged);
    connect(mProject, &Project::SourceRootDirPathChanged, this, &ProjectManager::OnSourceRootDirPathChanged);
    connect(mProject, &Project::DefaultTimelineChanged, this, &ProjectManager::OnDefaultTimelineChanged);
    connect(mProject, &Project::PausePlaybackRequested, this, &ProjectManager::PausePlayback);
    connect(mProject, &Project::OpenInViewerRequested, this, &ProjectManager::OpenInViewer);
    connect(mProject, &Project::OpenInViewerReplaceRequested, this, &ProjectManager::OpenInViewerReplace);
    connect(mProject, &Project::ImageSequenceFrameRateChanged, mAvManager, &AvManager::ReloadTimelines);
    connect(mProject, &Project::SourceParseAbandoned, this, &ProjectManager::OnSourceParseAbandoned);
    connect(mProject, &Project::SourceTimingSwapStarting, this, &ProjectManager::OnSourceTimingSwapStarting);
    connect(mProject, &Project::SourceTimingSwapped, this, &ProjectManager::OnSourceTimingSwapped);
    // Items the project takes out are passed on with their timelines, so the engine frees them
    // only once no decoding task uses them.
    mProject->SetItemReleaser([this](ProjectItem* item) { ReleaseTakenOutItem(item); });
    emit ProjectUpdated();
    // Commands on the stack refer to the old project, so they cannot stay.
    mUndoStack->clear();
    // A new project has nothing unsaved, whatever the old one had.
    mModified = false;
    mUserEditsUnsaved = false;
    // Emitted after the flags are reset, so views reading IsUndoClean see the new project as
    // saved.
    emit UndoCleanChanged();
}

bool ProjectManager::OpenProject(QString const& path)
{
    if (DeferWhileParsing([this, path] { OpenProject(path); }))
    {
        return false;
    }
    // A file that cannot be read as a project leaves the open project, and
    // the path its next save goes to, as they were. The file is read once:
    // its stamp is that of the bytes parsed, so a change made after the read
    // is one this project has not seen.
    ProjectFileStamp stamp;
    QJsonDocument document;
    QByteArray bytes;
    if (!Project::IsAcceptedProjectFile(path, document, bytes, stamp))
    {
        return false;
    }
    // Only reached once the file has been accepted; from here the open project is replaced.
    NewProject(false);
    bool const opened = mProject->ReadAcceptedProjectFile(document, bytes, path, true);
    if (opened)
    {
        // The stamp is kept only when the read succeeds. When the read fails past acceptance, the
        // new empty project made above stays open.
        mProject->SetFileStamp(stamp);
    }
    // Opening is not a step to undo: nothing before the open can be undone into the new project.
    mUndoStack->clear();
    emit ProjectUpdated();
    // Legacy files are read but are not listed as recent projects; for example "old.bmk" opened
    // here is not added. The comparison is case-sensitive.
    if (opened && !path.endsWith(QStringLiteral(".vorna")) && !path.endsWith(QStringLiteral(".bmk")))
    {
        FileHelpers::AddRecentProject(path);
    }
    return opened;
}

bool ProjectManager::ImportProject(QString const& path, bool open)
{
    if (DeferWhileParsing([this, path, open] { ImportProject(path, open); }))
    {
        return false;
    }
    // An import needs a project to go into; with none open, an empty one is made first.
    if (!mProject)
    {
        NewProject(false);
    }
    bool result = false;
    // The file kind is chosen by its ending, case-sensitive: "a.vorna" goes to the legacy reader,
    // while "a.VORNA" goes to the current project reader.
    if (path.endsWith(QStringLiteral(".vorna")))
    {
        result = mProject->ImportLegacyVornaProject(path, open);
    }
    else if (path.endsWith(QStringLiteral(".bmk")))
    {
        result = mProject->ImportLegacyYarvProject(path);
    }
    else
    {
        result = mProject->ImportProject(path, open);
    }
    // An import is not undoable; the stack is cleared whatever the result.
    mUndoStack->clear();
    emit ProjectUpdated();
    return result;
}

bool ProjectManager::SaveProject()
{
    if (mProject && mProject->FileChangedOnDisk())
    {
        // With no question set, a file changed on disk counts as a refusal and the save stops.
        if (!mOverwriteChangedFileQuestion || !mOverwriteChangedFileQuestion(Settings::projectPath))
        {
            Logger::GetInstance()->Warning(
                QStringLiteral("Project not saved: the file changed on disk since it was opened or saved: %1")
                    .arg(Settings::projectPath));
            return false;
        }
    }
    // A failed save leaves every clean marker as it was.
    if (!mProject || !mProject->SaveProject())
    {
        return false;
    }
    // All four clean markers are reset together: the stack, mModified, mUserEditsUnsaved and the
    // project's own flag. IsUndoClean reads all of them.
    mUndoStack->setClean();
    mModified = false;
    mUserEditsUnsaved = false;
    mProject->SetUndoClean();
    emit UndoCleanChanged();
    // The path is read after the save, so a project never saved under a path is not listed.
    if (!Settings::projectPath.isEmpty())
    {
        FileHelpers::AddRecentProject(Settings::projectPath);
    }
    return true;
}

bool ProjectManager::SaveProjectAs(QString const& path)
{
    if (!mProject || path.isEmpty())
    {
        return false;
    }
    // The project is written under its new path (its media paths relative to
    // the new folder); the old path comes back when nothing was written.
    QString const previous = Settings::projectPath;
    // previous is read first; a save refused at the changed-file question restores it as well.
    mProject->SetProjectPath(path);
    if (SaveProject())
    {
        return true;
    }
    mProject->SetProjectPath(previous);
    return false;
}

void ProjectManager::SetOverwriteChangedFileQuestion(std::function<bool(QString const&)> question)
{
    mOverwriteChangedFileQuestion = std::move(question);
}

void ProjectManager::SetReplaceProjectQuestion(ReplaceProjectQuestion question)
{
    mReplaceProjectQuestion = std::move(question);
}

bool ProjectManager::IsUndoClean() const
{
    // mImportAdding is raised only around the add in ImportFilesByPath; while it is up, both this
    // and HasUnsavedUserEdits report nothing unsaved.
    if (mImportAdding)
    {
        return true;
    }
    // Clean needs all three: no undoable step past the clean index, no mModified, and the project
    // clean.
    return mUndoStack->isClean() && !mModified && (!mProject || mProject->IsUndoClean());
}

bool ProjectManager::HasUnsavedUserEdits() const
{
    if (mImportAdding)
    {
        return false;
    }
    // Reads mUserEditsUnsaved, not mModified, so ClearUndoStackAndSetModified makes the project
    // unclean without counting as an edit by the user.
    return !mUndoStack->isClean() || mUserEditsUnsaved || (mProject && !mProject->IsUndoClean());
}

void ProjectManager::SetUndoClean()
{
    mUndoStack->setClean();
    mModified = false;
    mUserEditsUnsaved = false;
    if (mProject)
    {
        mProject->SetUndoClean();
    }
    emit UndoCleanChanged();
}

void ProjectManager::ClearUndoStackAndSetModified()
{
    // QUndoStack::clear leaves the stack clean, so mModified is what keeps the project marked
    // unsaved afterwards.
    mUndoStack->clear();
    mModified = true;
    emit UndoCleanChanged();
}

void ProjectManager::UndoBeginMacro(QString const& name)
{
    // Must be paired with UndoEndMacro; every command pushed between them becomes one undo step.
    mUndoStack->beginMacro(name);
}

void ProjectManager::UndoEndMacro()
{
    mUndoStack->endMacro();
}

// ---- Forwarders ----

void ProjectManager::SetProjectPath(QString const& path)
{
    if (mProject)
    {
        mProject->SetProjectPath(path);
    }
}

void ProjectManager::SetSourceRootDirPath(QString const& path, bool relink)
{
    if (mProject)
    {
        mProject->SetSourceRootDirPath(path, relink);
    }
}

QString ProjectManager::ProjectName() const
{
    return mProject ? mProject->ProjectName() : QString();
}

void ProjectManager::SetImageSequenceFrameRate(double rate)
{
    if (mProject)
    {
        mProject->SetImageSequenceFrameRate(rate);
    }
}

double ProjectManager::ImageSequenceFrameRate() const
{
    // Read from Settings, where the open project keeps it, not from the project.
    return Settings::imageSequenceFrameRate;
}

void ProjectManager::SetTimeControlFrameOffset(int offset)
{
    if (mProject)
    {
        mProject->SetTimeControlFrameOffset(offset);
    }
}

int ProjectManager::TimeControlFrameOffset() const
{
    return Settings::timeControlFrameOffset;
}

void ProjectManager::SetNotes(QString const& notes)
{
    if (mProject)
    {
        mProject->SetNotes(notes);
    }
}

QString ProjectManager::Notes() const
{
    return mProject ? mProject->Notes() : QString();
}

void ProjectManager::TopLevelFolderIds(QList<QUuid>& ids) const
{
    // Cleared first, so the list is empty when no project is open.
    ids.clear();
    if (mProject)
    {
        mProject->TopLevelFolderIds(ids);
    }
}

FolderItem* ProjectManager::FindFolderById(QUuid const& id) const
{
    return mProject ? mProject->FindFolderById(id) : nullptr;
}

QUuid ProjectManager::DefaultTimelineId() const
{
    return mProject ? mProject->DefaultTimelineId() : QUuid();
}

void ProjectManager::SetDefaultTimeline(QUuid const& id)
{
    if (mProject)
    {
        mProject->SetDefaultTimeline(id);
    }
}

bool ProjectManager::MediaPathExistsInProject(QString const& path) const
{
    return mProject && mProject->MediaPathExistsInProject(path);
}

QUuid ProjectManager::SourceTimelineIdWithMediaPath(QString path) const
{
    return mProject ? mProject->SourceTimelineIdWithMediaPath(path) : QUuid();
}

bool ProjectManager::SourceParsingInProgress() const
{
    return ParseWaitInProgress();
}

bool ProjectManager::IsMoveProjectItemDestinationValid(QList<QUuid> const& ids, QUuid const& destinationId) const
{
    return mProject && mProject->MoveDestinationIsValid(ids, destinationId);
}

// ---- Queries ----

QUuid ProjectManager::ProjectFolderId() const
{
    FolderItem* folder = mProject ? mProject->ProjectFolder() : nullptr;
    return folder ? folder->Id() : QUuid();
}

QUuid ProjectManager::TimelineFolderId() const
{
    FolderItem* folder = mProject ? mProject->TimelineFolder() : nullptr;
    return folder ? folder->Id() : QUuid();
}

QUuid ProjectManager::SourceTimelineFolderId() const
{
    FolderItem* folder = mProject ? mProject->SourceTimelineFolder() : nullptr;
    return folder ? folder->Id() : QUuid();
}

TimelineItem* ProjectManager::FindTimelineById(QUuid const& id) const
{
    return mProject ? mProject->FindTimelineById(id, true) : nullptr;
}

TimelineItem* ProjectManager::PrimaryTimelineItem() const
{
    // Maps the engine's primary timeline back to its tree item; null when no project or no item
    // holds it.
    return mProject ? mProject->FindTimelineItemByTimeline(mAvManager->PrimaryTimeline()) : nullptr;
}

bool ProjectManager::PrimaryTimelineWidthHeight(int& width, int& height)
{
    Timeline* timeline = mAvManager->PrimaryTimeline();
    if (!timeline)
    {
        // Both sizes are -1 when no primary timeline is shown.
        width = -1;
        height = -1;
        return false;
    }
    return timeline->GlobalWidthHeight(width, height);
}

int ProjectManager::PrimaryTimelineFrameCount() const
{
    Timeline* timeline = mAvManager->PrimaryTimeline();
    return timeline ? timeline->FrameCount() : 0;
}

int ProjectManager::DefaultTimelineClipCount() const
{
    TimelineItem* item = mProject ? mProject->FindTimelineById(mProject->DefaultTimelineId(), false) : nullptr;
    // -1 tells "no default timeline" apart from a default timeline with 0 clips.
    return item && item->TimelinePtr() ? item->TimelinePtr()->ClipCount() : -1;
}

QString ProjectManager::SourcePath(QUuid const& id) const
{
    TimelineItem* item = mProject ? mProject->FindSourceTimelineById(id) : nullptr;
    // The first file of the source; empty when the id names no source timeline.
    return item && item->SourcePtr() ? item->SourcePtr()->FilePath(0) : QString();
}

bool ProjectManager::IsImageSequence(QUuid const& id) const
{
    TimelineItem* item = mProject ? mProject->FindSourceTimelineById(id) : nullptr;
    return item && item->SourcePtr() && item->SourcePtr()->IsImageSequence();
}

void ProjectManager::ShowInFolder(QUuid const& id) const
{
    QString const path = SourcePath(id);
    if (!path.isEmpty())
    {
        FileHelpers::ShowInFolder(path);
    }
}

void ProjectManager::CopySourcePathToClipboard(QUuid const& id) const
{
    QString const path = SourcePath(id);
    // Copied only when the file still exists, and always as an absolute path.
    if (!path.isEmpty() && QFileInfo::exists(path))
    {
        QGuiApplication::clipboard()->setText(QFileInfo(path).absoluteFilePath());
    }
}

// ---- Sources ----

void ProjectManager::ImportFilesByPath(QList<QString> const& paths, QUuid const& parentId, int index, int viewerIndex,
                                       int viewerCount, bool play, QUuid targetTimelineId, int second,
                                       int targetClipIndex, bool groupImageSequences)
{
    // All arguments are captured by copy, so the deferred call sees them as they were given.
    if (DeferWhileParsing([=, this] {
            ImportFilesByPath(paths, parentId, index, viewerIndex, viewerCount, play, targetTimelineId, second,
                              targetClipIndex, groupImageSequences);
        }))
    {
        return;
    }
    QList<QString> const kept = FileHelpers::ImportablePaths(paths, groupImageSequences, targetClipIndex >= 0);
    // Nothing importable leaves the open project untouched.
    if (kept.isEmpty())
    {
        return;
    }
    // Every import replaces the open project with one holding the first path.
    NewProject(false);
    ParseSourceData data;
    // Only the first kept path is parsed into the new project; any others are not used here.
    data.path = kept.first();
    data.parentId = parentId;
    data.index = index;
    // Only viewer 0 is opened; any other value becomes -1, which opens no viewer. For example,
    // viewerIndex 1 gives -1.
    data.viewerIndex = viewerIndex == 0 ? 0 : -1;
    data.targetTimelineId = targetTimelineId;
    data.targetClipIndex = targetClipIndex;
    // With no target timeline named, the clip goes onto the default timeline instead.
    data.addToDefaultTimeline = targetTimelineId.isNull();
    data.addToRecentFiles = true;
    // A file handed over while this one parses replaces it without asking.
    bool const wasAdding = std::exchange(mImportAdding, true);
    DoAddSourceTimelinesCmd({data});
    mImportAdding = wasAdding;
    // The import made a new project that holds only what was opened: nothing
    // the user would lose, so it starts out saved (undo still takes it back).
    mUndoStack->setClean();
    if (play && Settings::autoPlayEnabled)
    {
        // Started only after the source is placed and shown, and only when auto-play is on.
        mAvManager->Play(true, false);
    }
}

void ProjectManager::DoAddSourceTimelinesCmd(QList<ParseSourceData> const& dataList)
{
    if (!mProject)
    {
        return;
    }
    Project* project = mProject;
    // The source add, its clip inserts, viewer opens and viewer moves become one undo step.
    mUndoStack->beginMacro(QStringLiteral("AddSources"));
    // Looked up before the add, so the clips placed below go onto the default timeline as it was
    // found here.
    TimelineItem* defaultItem = project->FindTimelineById(project->DefaultTimelineId(), false);
    auto* command = new AddSourceTimelinesCmd(project, dataList);
    Push(command);
    // The command's own list is read: each source is found by its data.id, which the list given to
    // the command does not need to hold.
    PlaceAddedSources(command->DataList(), defaultItem);
    mUndoStack->endMacro();
}

// Each step pushes its own command: into the caller's macro from DoAddSourceTimelinesCmd, or onto
// a stack that is cleared right after when called from ReplaceProjectWithParsedSource.
void ProjectManager::PlaceAddedSources(QList<ParseSourceData> const& dataList, TimelineItem* defaultItem)
{
    Project* const project = mProject;
    Timeline* const defaultTimeline = defaultItem ? defaultItem->TimelinePtr() : nullptr;
    for (ParseSourceData const& data : dataList)
    {
        TimelineItem* source = project->FindSourceTimelineById(data.id);
        // A source that did not yield a clip and a source is skipped: there is nothing to place.
        if (!source || !source->SourceClip() || !source->SourcePtr())
        {
            continue;
        }
        Source* media = source->SourcePtr();
        TimelineItem* target = project->FindTimelineById(data.targetTimelineId, false);
        if (target && target->TimelinePtr())
        {
            // A copy goes into the timeline, so the source timeline keeps its own clip; it lands
            // at targetClipIndex.
            Push(new InsertClipCmd(project, target->Id(), source->SourceClip()->Duplicate(nullptr, false),
                                   data.targetClipIndex));
        }
        // Appended at the end (-1). Audio-only sources, with no video stream, go there only when
        // the setting allows.
        if (defaultTimeline && data.addToDefaultTimeline &&
            (media->VideoStreamCount() > 0 || Settings::addAudioOnlySourcesToDefaultTimeline))
        {
            Push(new InsertClipCmd(project, defaultItem->Id(), source->SourceClip()->Duplicate(nullptr, false), -1));
        }
        if (Settings::resizeToFit)
        {
            // Wanted when viewer 0 was asked for, or when this clip is the first on the default
            // timeline: an empty default timeline that receives one video clip has ClipCount 1 and
            // resizes.
            bool const wanted = data.viewerIndex == 0 ||
                                (defaultTimeline && data.addToDefaultTimeline && defaultTimeline->ClipCount() == 1);
            // Only a parsed video record has a size: audio-only and failed
            // sources have none to read.
            VideoStreamInfo const* video = media->VideoStreamCount() > 0
                                               ? media->VideoStreamInfoAtIndex(media->DescribingFileIndex(), 0)
                                               : nullptr;
            if (wanted && video && video->parsed)
            {
                emit ResizeViewerRequested(video->width, video->height);
            }
        }
        if (data.viewerIndex >= 0)
        {
            // Done last, after the clips are in place.
            DoOpenTimelineInViewerCmd(data.id, data.viewerIndex);
        }
    }
}

namespace
{
// Why a source that did not parse was refused, in the words of a reply.
QString ParseFailureReason(TimelineItem const* item)
{
    Source const* const source = item ? item->SourcePtr() : nullptr;
    if (!source)
    {
        return QStringLiteral("no source could be made of it");
    }
    switch (source->ErrorCode())
    {
    case 1:
        return QStringLiteral("file not found");
    case 2:
        // A parse that did not end in time leaves its file unread.
        return source->FileInfoCopy(0).parsed ? QStringLiteral("no picture or sound could be decoded")
                                              : QStringLiteral("its parse did not end in time");
    case 3:
        return QStringLiteral("the file could not be opened");
    case 4:
        return QStringLiteral("no stream information was found");
    default:
        return QStringLiteral("it could not be parsed");
    }
}
} // namespace

// Builds a new project aside, parses the source into it, and replaces the open project only when
// that parse succeeds; otherwise the open project and its settings stay, and reason tells why.
bool ProjectManager::ReplaceProjectWithParsedSource(ParseSourceData const& data, QString& reason)
{
    // A new project resets the settings the open project keeps in Settings
    // as it is made, so that the source parses as in a new project; they
    // are put back when the open project stays.
    QString const projectPath = Settings::projectPath;
    QString const sourceRootDirPath = Settings::sourceRootDirPath;
    double const imageSequenceFrameRate = Settings::imageSequenceFrameRate;
    int const timeControlFrameOffset = Settings::timeControlFrameOffset;

    auto* const staged = new Project(this);
    // Only the parse signals are connected; AdoptProject replaces them with the full set on
    // success.
    connect(staged, &Project::ParseSourceRequested, this, &ProjectManager::OnParseSourceRequested);
    connect(staged, &Project::ParseSourceActiveStateChanged, this, &ProjectManager::OnParseSourceActiveStateChanged);
    connect(staged, &Project::SourceParseAbandoned, this, &ProjectManager::OnSourceParseAbandoned);
    staged->SetItemReleaser([this](ProjectItem* item) { ReleaseTakenOutItem(item); });
    // Requests that would replace the open project wait until this one has
    // replaced it or been let go.
    mStagedProject = staged;
    // AddSourceTimelines may end with the staged project gone; alive tracks that, and nothing is
    // read from the project once it is null.
    QPointer<Project> const alive(staged);
    QList<ParseSourceData> dataList {data};
    staged->AddSourceTimelines(dataList);
    // Null when the project is gone or when it holds no source under data.id.
    TimelineItem* const item = alive ? staged->FindSourceTimelineById(data.id) : nullptr;
    // A source that exists but reports errors counts as a failure.
    bool const parsed = item && !item->HasErrors() && item->SourcePtr();
    if (!parsed)
    {
        // reason is set only on failure; on success the caller's string is not touched.
        reason = ParseFailureReason(item);
        if (alive)
        {
            // Its signals are cut first, so nothing from the abandoned project reaches the
            // manager.
            disconnect(staged, nullptr, this, nullptr);
            // A parse left running may still read it.
            staged->setParent(nullptr);
            mAvManager->ReleaseWhenUnused(staged, {});
        }
        // The values captured on entry are put back through the open project.
        if (mProject)
        {
            mProject->SetProjectPath(projectPath);
            mProject->SetSourceRootDirPath(sourceRootDirPath, false);
            mProject->SetImageSequenceFrameRate(imageSequenceFrameRate);
            mProject->SetTimeControlFrameOffset(timeControlFrameOffset);
        }
    }
    else
    {
        // The open project goes first; AdoptProject then makes the staged one mProject and drops
        // its parse-only connections.
        ReleaseOpenProject();
        AdoptProject(staged);
        TimelineItem* const defaultItem = staged->FindTimelineById(staged->DefaultTimelineId(), false);
        // Placed after adoption, since PlaceAddedSources works on mProject.
        PlaceAddedSources(dataList, defaultItem);
        // Nothing of a project made for a client is undone.
        mUndoStack->clear();
    }
    // Cleared on both paths. Queued requests then run from the event loop, not from inside this
    // call.
    mStagedProject = nullptr;
    if (!mDeferredRequests.isEmpty())
    {
        QTimer::singleShot(0, this, &ProjectManager::RunDeferredRequests);
    }
    return parsed;
}

void ProjectManager::ReplaceSource(QUuid const& id, QList<QString> const& paths)
{
    TimelineItem* item = mProject ? mProject->FindSourceTimelineById(id) : nullptr;
    if (item)
    {
        // Replacing and refreshing go straight to the project, with no undo step.
        mProject->ReplaceSource(item, paths);
    }
}

void ProjectManager::RefreshSource(QUuid const& id)
{
    TimelineItem* item = mProject ? mProject->FindSourceTimelineById(id) : nullptr;
    if (item)
    {
        mProject->RefreshSource(item);
    }
}

void ProjectManager::DuplicateSource(QUuid const& id)
{
    DoDuplicateSourceCmd(id);
}

void ProjectManager::DoDuplicateSourceCmd(QUuid const& id)
{
    if (mProject && mProject->FindSourceTimelineById(id))
    {
        Push(new DuplicateSourceTimelineCmd(mProject, id));
    }
}

void ProjectManager::SetFolderExpanded(QUuid const& id, bool expanded)
{
    FolderItem* folder = FindFolderById(id);
    // A folder already in the wanted state is left alone.
    if (folder && folder->IsExpanded() != expanded)
    {
        folder->SetExpanded(expanded);
    }
}

// ---- Viewer ----

void ProjectManager::DoOpenTimelinesInViewerCmd(QList<QUuid> const& ids, int startSlot, bool keepPreviousOutput)
{
    // A start past the last viewer slot opens nothing.
    if (!mProject || startSlot >= Settings::MAXIMUM_ACTIVE_TIMELINE_VIEWERS)
    {
        return;
    }
    QList<QPair<QUuid, int>> opens;
    // A negative start begins at slot 0. Each id takes the next slot: {b, a} from 0 gives b slot 0
    // and a slot 1.
    int slot = std::max(startSlot, 0);
    for (QUuid const& id : ids)
    {
        if (slot >= Settings::MAXIMUM_ACTIVE_TIMELINE_VIEWERS)
        {
            break;
        }
        TimelineItem* item = mProject->FindTimelineById(id, true);
        // An unknown or null id is always opened, which empties its slot. A timeline already shown
        // in its slot is skipped, though the slot still advances.
        if (!item || (item->TimelinePtr() && item->TimelinePtr()->OutputId() != slot))
        {
            opens.append({id, slot});
        }
        ++slot;
    }
    // A timeline already where it is asked for leaves no empty step behind.
    if (opens.isEmpty())
    {
        return;
    }
    // All slot changes undo together.
    mUndoStack->beginMacro(QStringLiteral("OpenInViewer"));
    for (auto const& open : std::as_const(opens))
    {
        // keepPreviousOutput is the same for every slot.
        Push(new OpenInViewerCmd(mProject, mAvManager, open.first, open.second, keepPreviousOutput));
    }
    mUndoStack->endMacro();
}

void ProjectManager::DoOpenTimelineInViewerCmd(QUuid const& id, int slot)
{
    DoOpenTimelinesInViewerCmd({id}, slot, false);
}

void ProjectManager::OpenInViewer(QUuid const& id, int slot)
{
    DoOpenTimelineInViewerCmd(id, slot);
}

void ProjectManager::EndOutputDecoding(int slot)
{
    mAvManager->EndDecodingTask(slot, true, true);
    // The ended workers may still copy the timeline's clips; nothing of the
    // project changes under them until their threads are done.
    mAvManager->WaitForEndedTasks();
}

void ProjectManager::ReleaseTakenOutItem(ProjectItem* item)
{
    // A folder brings the timelines of its whole subtree.
    mAvManager->ReleaseWhenUnused(item, item->findChildren<Timeline*>());
}

void ProjectManager::OnSourceParseAbandoned(TimelineItem* item)
{
    if (item)
    {
        mAvManager->AbandonParse(item->TimelinePtr());
    }
}

void ProjectManager::OpenInViewerReplace(QUuid const& id, int slot)
{
    // Not undoable: pauses first, then decodes the timeline straight into the slot. An unknown id
    // ends the slot's decoding.
    mAvManager->Pause(DecodeBias::None);
    TimelineItem* item = mProject ? mProject->FindTimelineById(id, true) : nullptr;
    if (!item)
    {
        EndOutputDecoding(slot);
        return;
    }
    if (item->TimelinePtr())
    {
        mAvManager->DecodeTimeline(item->TimelinePtr(), slot, true, true, false);
    }
}

void ProjectManager::SwapABViewerTimelines()
{
    // A null id stands for an empty viewer slot.
    QUuid const a = TimelineItemId(mAvManager->TimelineWithOutputId(0));
    QUuid const b = TimelineItemId(mAvManager->TimelineWithOutputId(1));
    if (a.isNull() && b.isNull())
    {
        return;
    }
    // Opened as {b, a} from slot 0. With a shown and b empty the list is {null, a}: slot 0 is
    // emptied and a moves to slot 1. The previous output is kept only when both slots are filled.
    DoOpenTimelinesInViewerCmd({b, a}, 0, !a.isNull() && !b.isNull());
}

void ProjectManager::ClearAllViewerTimelines()
{
    bool shown = false;
    for (int slot = 0; slot < Settings::MAXIMUM_ACTIVE_TIMELINE_VIEWERS; ++slot)
    {
        // Stops being false at the first slot showing a timeline.
        shown = shown || mAvManager->TimelineWithOutputId(slot) != nullptr;
    }
    if (shown)
    {
        // One null id per slot empties every slot in one undo step, and only when one is shown.
        DoOpenTimelinesInViewerCmd(QList<QUuid>(Settings::MAXIMUM_ACTIVE_TIMELINE_VIEWERS, QUuid()), 0, false);
    }
}

// ---- Folders and tree ----

QUuid ProjectManager::DoAddFolderCmd(QString const& name, QUuid const& parentId, QList<QUuid> ids)
{
    if (!mProject)
    {
        return QUuid();
    }
    // The folder and the moves into it undo together.
    mUndoStack->beginMacro(QStringLiteral("AddFolder"));
    auto* command = new AddFolderCmd(mProject, name, parentId);
    Push(command);
    if (!ids.isEmpty())
    {
        // The folder's id exists once its command has been pushed; the items are appended at its
        // end (-1).
        DoMoveProjectItemsCmd(ids, command->FolderItemId(), -1);
    }
    mUndoStack->endMacro();
    // Still valid after the macro ends: the stack keeps the command.
    return command->FolderItemId();
}

void ProjectManager::DoMoveProjectItemsCmd(QList<QUuid> ids, QUuid const& destinationId, int index)
{
    // The destination is checked for the whole selection before any item moves.
    if (!mProject || !mProject->MoveDestinationIsValid(ids, destinationId))
    {
        return;
    }
    // Moved in the project's sorted order, each to the same index.
    QList<QUuid> const sorted = mProject->SortProjectItemsForMove(ids);
    mUndoStack->beginMacro(QStringLiteral("MoveProjectItems"));
    for (QUuid const& id : sorted)
    {
        DoMoveProjectItemCmd(id, destinationId, index);
    }
    mUndoStack->endMacro();
}

void ProjectManager::DoMoveProjectItemCmd(QUuid const& id, QUuid const& destinationId, int index)
{
    // An item is never moved into itself.
    if (!mProject || id == destinationId)
    {
        return;
    }
    Push(new MoveProjectItemCmd(mProject, id, destinationId, index));
}

void ProjectManager::DoRenameProjectItemCmd(QUuid const& id, QString const& name)
{
    ProjectItem* item = mProject ? mProject->FindItemById(id) : nullptr;
    // An unchanged name makes no step.
    if (!item || name == item->Name())
    {
        return;
    }
    if (!name.isEmpty())
    {
        Push(new RenameProjectItemCmd(mProject, id, name));
        return;
    }
    // An empty name makes no step for most items. A source timeline instead goes back to its media
    // name, if that differs from its current name.
    if (item->ItemType() == ProjectItemType::SourceTimeline)
    {
        Source const* source = static_cast<TimelineItem*>(item)->SourcePtr();
        if (source && source->MediaName() != item->Name())
        {
            Push(new RenameProjectItemCmd(mProject, id, source->MediaName()));
        }
    }
}

void ProjectManager::DoDeleteFolderCmd(QUuid const& id)
{
    // Through the selection delete, so that the timelines and sources below
    // the folder leave the project's maps as well.
    if (FindFolderById(id))
    {
        DoDeleteProjectObjectsCmd({id}, {}, {});
    }
}

QUuid ProjectManager::DoAddTimelineCmd(QString const& name, QUuid const& parentId)
{
    if (!mProject)
    {
        return QUuid();
    }
    auto* command = new AddTimelineCmd(mProject, name, parentId);
    Push(command);
    return command->TimelineItemId();
}

// ---- Deleting timelines and sources ----

void ProjectManager::DoDeleteTimelineCmd(QUuid const& id)
{
    TimelineItem* item = mProject ? mProject->FindTimelineById(id, false) : nullptr;
    if (!item || !item->TimelinePtr())
    {
        return;
    }
    // Its viewer slot is emptied and audio overrides naming it are cleared before it goes, all in
    // one undo step.
    mUndoStack->beginMacro(QStringLiteral("DeleteTimeline"));
    if (item->TimelinePtr()->OutputId() >= 0)
    {
        DoOpenTimelineInViewerCmd(QUuid(), item->TimelinePtr()->OutputId());
    }
    ClearTimelineAudioOverridesUsingId(id);
    Push(new DeleteTimelineCmd(mProject, id));
    mUndoStack->endMacro();
}

void ProjectManager::ClearTimelineAudioOverridesUsingId(QUuid const& id)
{
    if (!mProject)
    {
        return;
    }
    // Each timeline whose audio override names this id gets a null override.
    for (TimelineItem* item : mProject->FindTimelinesWithAudioOverride(id))
    {
        DoSetAudioOverrideCmd(item->TimelinePtr(), QUuid());
    }
}

void ProjectManager::DoDeleteSourceTimelineCmd(QUuid const& id)
{
    TimelineItem* item = mProject ? mProject->FindSourceTimelineById(id) : nullptr;
    if (!item || !item->TimelinePtr())
    {
        return;
    }
    mUndoStack->beginMacro(QStringLiteral("DeleteSources"));
    if (item->TimelinePtr()->OutputId() >= 0)
    {
        DoOpenTimelineInViewerCmd(QUuid(), item->TimelinePtr()->OutputId());
    }
    ClearTimelineAudioOverridesUsingId(id);
    // Every clip that uses the source leaves every timeline that holds it before the source itself
    // goes.
    for (TimelineItem* user : mProject->FindTimelinesContainingSource(id))
    {
        QList<int> indices = user->TimelinePtr()->ClipIndiciesWithSource(id);
        std::sort(indices.begin(), indices.end());
        // From the highest index down, so each delete leaves the lower indices valid: indices {1,
        // 4} delete 4, then 1.
        for (int i = static_cast<int>(indices.size()) - 1; i >= 0; --i)
        {
            Push(new DeleteClipCmd(mProject, user->Id(), indices.at(i)));
        }
    }
    Push(new DeleteSourceTimelineCmd(mProject, id));
    mUndoStack->endMacro();
}

// The sets are passed by value and grow here: the subfolders of selected top-level folders are
// added, folders inside other selected folders are dropped, and the timelines and sources under
// each remaining folder are added.
void ProjectManager::DoDeleteProjectObjectsCmd(QSet<QUuid> folders, QSet<QUuid> timelines, QSet<QUuid> sources)
{
    if (!mProject || (folders.isEmpty() && timelines.isEmpty() && sources.isEmpty()))
    {
        return;
    }
    QList<QUuid> topLevel;
    mProject->TopLevelFolderIds(topLevel);
    // A copy is iterated because folders gains entries inside the loop. A top-level folder is
    // never deleted; its child folders are deleted instead.
    for (QUuid const& id : QSet<QUuid>(folders))
    {
        if (!topLevel.contains(id))
        {
            continue;
        }
        QList<FolderItem*> children;
        mProject->FindFolderById(id)->ChildFolders(children);
        for (FolderItem* child : std::as_const(children))
        {
            folders.insert(child->Id());
        }
    }
    QSet<QUuid> nested;
    for (QUuid const& id : std::as_const(folders))
    {
        FolderItem* folder = mProject->FindFolderById(id);
        // A folder inside another selected folder is dropped: when folder A and its child B are
        // both selected, B goes with A and gets no delete of its own.
        if (!folder || topLevel.contains(id))
        {
            continue;
        }
        for (QUuid const& other : std::as_const(folders))
        {
            if (other != id && mProject->IsDescendentOfFolder(other, folder))
            {
                nested.insert(other);
            }
        }
    }
    folders.subtract(nested);
    for (QUuid const& id : std::as_const(folders))
    {
        FolderItem* folder = mProject->FindFolderById(id);
        if (!folder)
        {
            continue;
        }
        QList<TimelineItem*> items;
        folder->DescendentTimelines(items);
        for (TimelineItem* item : std::as_const(items))
        {
            (item->IsSourceTimeline() ? sources : timelines).insert(item->Id());
        }
    }
    mUndoStack->beginMacro(QStringLiteral("DeleteProjectItems"));
    // Every viewer slot showing a timeline to be deleted is emptied before any delete.
    for (QSet<QUuid> const* set : {&sources, &timelines})
    {
        for (QUuid const& id : *set)
        {
            TimelineItem* item = mProject->FindTimelineById(id, true);
            if (item && item->TimelinePtr() && item->TimelinePtr()->OutputId() >= 0)
            {
                DoOpenTimelineInViewerCmd(QUuid(), item->TimelinePtr()->OutputId());
            }
        }
    }
    // Sources go first; each one also removes its clips from the edit timelines, some of which are
    // deleted next.
    for (QUuid const& id : std::as_const(sources))
    {
        DoDeleteSourceTimelineCmd(id);
    }
    for (QUuid const& id : std::as_const(timelines))
    {
        DoDeleteTimelineCmd(id);
    }
    for (QUuid const& id : std::as_const(folders))
    {
        // Top-level folders stay; only folders still found are deleted.
        if (!topLevel.contains(id) && mProject->FindFolderById(id))
        {
            Push(new DeleteFolderCmd(mProject, id));
        }
    }
    mUndoStack->endMacro();
}

// ---- Clips ----

void ProjectManager::DoInsertClipCmd(Timeline* timeline, Clip* clip, int index)
{
    // Source timelines never take inserted clips. A copy is inserted, so the caller's clip stays
    // its own.
    if (!timeline || timeline->IsSourceTimeline() || !clip)
    {
        return;
    }
    QUuid const id = TimelineItemId(timeline);
    if (id.isNull())
    {
        return;
    }
    Push(new InsertClipCmd(mProject, id, clip->Duplicate(nullptr, false), index));
}

void ProjectManager::DoInsertClipsCmd(Timeline* timeline, QList<QUuid> const& sourceTimelineIds, int index)
{
    if (!mProject || !timeline || timeline->IsSourceTimeline())
    {
        return;
    }
    QList<Clip*> clips;
    for (QUuid const& id : sourceTimelineIds)
    {
        TimelineItem* item = mProject->FindSourceTimelineById(id);
        if (item && item->SourceClip())
        {
            clips.append(item->SourceClip());
        }
    }
    if (clips.isEmpty())
    {
        return;
    }
    // Inserting at a fixed index pushes earlier inserts to the right, so the list is reversed to
    // keep its order: A, B at index 2 inserts B, then A, giving A, B. An index of -1 appends in
    // the given order.
    if (index >= 0)
    {
        std::reverse(clips.begin(), clips.end());
    }
    mUndoStack->beginMacro(QStringLiteral("InsertClips"));
    for (Clip* clip : std::as_const(clips))
    {
        DoInsertClipCmd(timeline, clip, index);
    }
    mUndoStack->endMacro();
}

void ProjectManager::DoDeleteClipCmd(Timeline* timeline, int index)
{
    QUuid const id = TimelineItemId(timeline);
    if (!id.isNull())
    {
        Push(new DeleteClipCmd(mProject, id, index));
    }
}

void ProjectManager::DoDeleteClipsCmd(Timeline* timeline, QList<int>& indices)
{
    if (!timeline || indices.isEmpty())
    {
        return;
    }
    // Sorted in place, so the caller's list changes too. In descending order each delete leaves
    // the lower indices valid, and repeated indices end up next to each other.
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    mUndoStack->beginMacro(QStringLiteral("DeleteClips"));
    int previous = -1;
    for (int i = 0; i < indices.size(); ++i)
    {
        // A repeated index would delete the clip that moved into its place.
        if (i > 0 && indices.at(i) == previous)
        {
            continue;
        }
        previous = indices.at(i);
        DoDeleteClipCmd(timeline, previous);
    }
    mUndoStack->endMacro();
}

void ProjectManager::DoSetClipOrderCmd(Timeline* timeline, QList<QUuid> const& clipIds)
{
    QUuid const id = TimelineItemId(timeline);
    // A sort of a sorted list or a block dropped where it was changes nothing:
    // it is no step to undo and leaves the project unmodified.
    if (!id.isNull() && timeline->OrderedClipIds() != clipIds)
    {
        Push(new SetClipOrderCmd(mProject, id, clipIds));
    }
}

void ProjectManager::DoSetAudioOverrideCmd(Timeline* timeline, QUuid const& overrideId)
{
    QUuid const id = TimelineItemId(timeline);
    if (!id.isNull())
    {
        Push(new SetAudioOverrideCmd(mProject, id, overrideId));
    }
}

// ---- Playback range and bookmarks ----

void ProjectManager::DoSetPlaybackRangeCmd(Timeline* timeline, int start, int end, int previousStart, int previousEnd)
{
    QUuid const id = TimelineItemId(timeline);
    if (id.isNull())
    {
        return;
    }
    // The previous bounds come from the caller, so the command can restore them on undo.
    Push(new SetPlaybackRangeByFrameCmd(mProject, id, start, end, previousStart, previousEnd));
}

void ProjectManager::DoInsertFrameBookmarkCmd(Timeline* timeline, int frame)
{
    QUuid const id = TimelineItemId(timeline);
    if (!id.isNull())
    {
        Push(new InsertFrameBookmarkCmd(mProject, id, frame));
    }
}

void ProjectManager::DoRemoveFrameBookmarkCmd(Timeline* timeline, int frame)
{
    QUuid const id = TimelineItemId(timeline);
    if (!id.isNull())
    {
        Push(new RemoveFrameBookmarkCmd(mProject, id, frame));
    }
}

void ProjectManager::ToggleFrameBookmark(Timeline* timeline, int frame)
{
    if (!timeline)
    {
        return;
    }
    // A frame with a bookmark loses it; a frame without one gains one.
    if (timeline->FrameBookmarkAt(frame))
    {
        DoRemoveFrameBookmarkCmd(timeline, frame);
    }
    else
    {
        DoInsertFrameBookmarkCmd(timeline, frame);
    }
}

void ProjectManager::DoToggleRangeBookmarkCmd(Timeline* timeline, int start, int end)
{
    QUuid const id = TimelineItemId(timeline);
    if (!id.isNull())
    {
        Push(new ToggleRangeBookmarkCmd(mProject, id, start, end));
    }
}

void ProjectManager::RemoveBookmarks(Timeline* timeline, bool frames, bool ranges, bool withinRange, QString name)
{
    if (!timeline)
    {
        return;
    }
    QList<int> frameList;
    if (frames)
    {
        // The playback range, or frames 0 to EndFrame. Both ends are included.
        int const start = withinRange ? timeline->PlaybackRangeStartFrame() : 0;
        int const end = withinRange ? timeline->PlaybackRangeEndFrame() : timeline->EndFrame();
        for (FrameBookmark const* bookmark : timeline->FrameBookmarkList())
        {
            if (bookmark->timelineFrame >= start && bookmark->timelineFrame <= end)
            {
                frameList.append(bookmark->timelineFrame);
            }
        }
    }
    QList<QPair<int, int>> rangeList;
    if (ranges)
    {
        // All ranges are taken, whatever withinRange says. Bounds are copied before any command
        // runs, since the commands change the lists read here.
        for (RangeBookmark const* range : timeline->RangeBookmarkList())
        {
            rangeList.append({range->startFrame, range->endFrame});
        }
    }
    // Nothing to remove makes no empty undo step.
    if (frameList.isEmpty() && rangeList.isEmpty())
    {
        return;
    }
    mUndoStack->beginMacro(name);
    for (int frame : std::as_const(frameList))
    {
        DoRemoveFrameBookmarkCmd(timeline, frame);
    }
    for (auto const& range : std::as_const(rangeList))
    {
        // Each range is toggled with its own start and end.
        DoToggleRangeBookmarkCmd(timeline, range.first, range.second);
    }
    mUndoStack->endMacro();
}

// ---- Engine hand-offs and relays ----

void ProjectManager::OnParseSourceRequested(TimelineItem* item)
{
    if (item && item->TimelinePtr())
    {
        mAvManager->ParseSource(item->TimelinePtr());
    }
}

void ProjectManager::OnSourceTimestampRestartFound(Source* source)
{
    if (!mProject || !source)
    {
        return;
    }
    // Not from inside a wait for a parse: what waits holds the project's items.
    QPointer<Source> const guarded(source);
    if (DeferWhileParsing([this, guarded] { OnSourceTimestampRestartFound(guarded.data()); }))
    {
        return;
    }
    QMap<QUuid, TimelineItem*> const& items = mProject->SourceTimelines();
    for (TimelineItem* item : items)
    {
        if (item && item->SourcePtr() == source)
        {
            // A source already being re-timed is not started again.
            if (mProject->ParseQueue().ReTiming(item->Id()))
            {
                return;
            }
            Logger::GetInstance()->Info(
                QStringLiteral("Re-timing source, its video timestamps step back midway: %1").arg(source->MediaPath()));
            // In the background: the play, the viewer and the input go on
            // with the source as it is until its new timing is ready.
            mProject->ParseQueue().ReTime(item);
            return;
        }
    }
}

void ProjectManager::OnSourceTimingSwapStarting()
{
    // The viewer's output is emptied and reopened on the re-timed source,
    // which pauses; the play goes on from the picture it stopped on.
    mPlayAcrossSwap = {mAvManager->IsPlaying(), mAvManager->IsPlayForward(), mAvManager->IsSteppedPlayback()};
    PausePlayback();
}

void ProjectManager::OnSourceTimingSwapped(TimelineItem* item)
{
    Source const* source = item ? item->SourcePtr() : nullptr;
    if (source)
    {
        Logger::GetInstance()->Info(
            QStringLiteral("Source re-timed: its frames are numbered again, one for each picture, as its video "
                           "timestamps step back midway: %1")
                .arg(source->MediaPath()));
    }
    // Reset to its default, so a later swap that never saw a start replays nothing. Play resumes
    // only if it was on and nothing has restarted it.
    PlayAcrossSwap const play = std::exchange(mPlayAcrossSwap, {});
    if (play.playing && !mAvManager->IsPlaying())
    {
        mAvManager->Play(play.forward, play.stepped);
    }
}

void ProjectManager::OnParseSourceActiveStateChanged(bool active)
{
    // Input is blocked for as long as a parse waits.
    emit BlockUserInputChanged(active);
    if (!active && !mDeferredRequests.isEmpty())
    {
        // Outside the wait's own call stack.
        QTimer::singleShot(0, this, &ProjectManager::RunDeferredRequests);
    }
}

void ProjectManager::UpdateAudioOverride(Timeline* timeline)
{
    if (!timeline)
    {
        return;
    }
    // An unknown id, or a timeline without a timeline object, clears the override.
    TimelineItem* item =
        mProject ? mProject->FindTimelineById(timeline->AudioOverrideTimelineId(), true) : nullptr;
    timeline->SetAudioOverrideTimeline(item ? item->TimelinePtr() : nullptr);
}

void ProjectManager::PausePlayback()
{
    // Pausing is asked only while playing.
    if (mAvManager->IsPlaying())
    {
        mAvManager->Pause(DecodeBias::None);
    }
}

void ProjectManager::RefreshCache()
{
    mAvManager->RefreshCache();
}

void ProjectManager::OnUndoCleanChanged()
{
    // The relays from here on re-emit the project's and the stack's signals under the manager's
    // own names, so views connect only to the manager.
    emit UndoCleanChanged();
}

void ProjectManager::OnProjectUpdated()
{
    emit ProjectUpdated();
}

void ProjectManager::OnFolderUpdated(QUuid const& id)
{
    emit FolderUpdated(id);
}

void ProjectManager::OnTimelineUpdated(QUuid const& id)
{
    emit TimelineUpdated(id);
}

void ProjectManager::OnDefaultTimelineChanged(QUuid const& id)
{
    emit DefaultTimelineChanged(id);
}

void ProjectManager::OnProjectPathChanged(QString const& path)
{
    emit ProjectPathChanged(path);
}

void ProjectManager::OnSourceRootDirPathChanged(QString const& path)
{
    emit SourceRootDirPathChanged(path);
}

// ---- Client API ----

void ProjectManager::OutputAppDetails() const
{
    // Writes the application, system, renderer, screen and setting lines to the log output, one
    // after another.
    QStringList monitors;
    for (QScreen const* screen : QGuiApplication::screens())
    {
        // One entry per screen, as size and pixel ratio with the shortest exact digits: a 1920 by
        // 1080 screen at ratio 1.5 gives "1920x1080 (1.5)". Entries are joined with " : ".
        monitors.append(QStringLiteral("%1x%2 (%3)")
                            .arg(screen->size().width())
                            .arg(screen->size().height())
                            .arg(QString::number(screen->devicePixelRatio(), 'g', QLocale::FloatingPointShortest)));
    }
    QSurfaceFormat const format = QSurfaceFormat::defaultFormat();
    Logger* const logger = Logger::GetInstance();
    logger->Output(QStringLiteral("%1 v%2\n\n").arg(Settings::applicationTitle, Settings::applicationVersion));
    logger->Output(QStringLiteral("%1 %2\n").arg(QSysInfo::productType(), QSysInfo::productVersion()));
    logger->Output(Settings::rendererInfo);
    logger->Output(QStringLiteral("Monitors: %1\n").arg(monitors.join(QStringLiteral(" : "))));
    logger->Output(QStringLiteral("Cache Size: %1\n").arg(Settings::cacheSize));
    // The swap interval, then the swap behaviour as its enum number.
    logger->Output(QStringLiteral("VSync: %1 (%2)\n").arg(format.swapInterval()).arg(int(format.swapBehavior())));
    logger->Output(QStringLiteral("GTC: %1 (%2)\n")
                       .arg(int(Settings::globalTimeControlVisible))
                       .arg(int(Settings::globalTimeControlPositionTop)));
    logger->Output(QStringLiteral("RTC: %1 (%2)\n")
                       .arg(int(Settings::rangeTimeControlVisible))
                       .arg(int(Settings::rangeTimeControlPositionTop)));
    logger->Output(QStringLiteral("Port: %1 (%2)\n").arg(Settings::clientApiPort).arg(int(Settings::clientApiPortEnabled)));
    logger->Output(QStringLiteral("Maya CommandPort: %1\n").arg(Settings::mayaCommandPort));
}
