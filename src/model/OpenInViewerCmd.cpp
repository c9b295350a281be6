/*
 * An undoable command that shows a timeline in one viewer output through the AvManager. On its
 * first redo it records what it displaces: the timeline that output was showing, and the output
 * the timeline itself was on. Undo puts back that earlier timeline and then reopens the timeline
 * on its earlier output.
 */
#include "model/OpenInViewerCmd.h"

#include "media/engine/AvManager.h"
#include "model/Project.h"
#include "model/Timeline.h"

OpenInViewerCmd::OpenInViewerCmd(Project* project, AvManager* avManager, QUuid const& timelineId, int outputId,
                                 bool keepPreviousOutput)
    : mProject(project)
    , mAvManager(avManager)
    , mTimelineId(timelineId)
    , mOutputId(outputId)
    , mKeepPreviousOutput(keepPreviousOutput)
{
    setText(QStringLiteral("OpenInViewer"));
}

void OpenInViewerCmd::Open(QUuid const& timelineId, int outputId)
{
    mAvManager->Pause(DecodeBias::None);
    TimelineItem* item = mProject->FindTimelineById(timelineId, true);
    // An id that names no timeline (null, or removed since) ends the decoding on that output
    // instead, which leaves the output empty.
    if (!item || !item->TimelinePtr())
    {
        mAvManager->EndDecodingTask(outputId, true, true);
        return;
    }
    mAvManager->DecodeTimeline(item->TimelinePtr(), outputId, true, true, mKeepPreviousOutput);
}

void OpenInViewerCmd::redo()
{
    // Recorded only once, so a redo after an undo still restores the state from before the first
    // run.
    if (!mRecorded)
    {
        TimelineItem* item = mProject->FindTimelineById(mTimelineId, true);
        mPreviousOutputId = item && item->TimelinePtr() ? item->TimelinePtr()->OutputId() : -1;
        TimelineItem* shown = mProject->FindTimelineByOutputId(mOutputId);
        mPreviousTimelineId = shown ? shown->Id() : QUuid();
        mRecorded = true;
    }
    Open(mTimelineId, mOutputId);
}

void OpenInViewerCmd::undo()
{
    Open(mPreviousTimelineId, mOutputId);
    // -1 means the timeline was on no output, so there is nothing to reopen it on.
    if (mPreviousOutputId >= 0)
    {
        Open(mTimelineId, mPreviousOutputId);
    }
}
