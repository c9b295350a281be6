/*
 * Runs an export's video decoding through a DecodeManager created as the worker's child.
 * StartVideoDecoding decodes until EndDecoding posts Stop, then tears the decoding down and exits
 * the worker's thread.
 */
#include "media/export/ExportWorker.h"

#include "media/engine/DecodeManager.h"
#include "model/Timeline.h"

#include <QThread>

ExportWorker::ExportWorker(Timeline* timeline, DecodeSettings const& settings, QObject* parent)
    : QObject(parent)
    , mDecodeManager(new DecodeManager(settings, this))
    , mTimeline(timeline)
{
}

ExportWorker::~ExportWorker()
{
    mDecodeManager->Shutdown();
}

DecodeManager* ExportWorker::DecodeManagerPtr() const
{
    return mDecodeManager;
}

void ExportWorker::EndDecoding()
{
    mDecodeManager->Post(DecodeCommand::Stop);
}

void ExportWorker::StartVideoDecoding()
{
    mDecodeManager->StartDecoding(mTimeline, DecodeType::Video, true);
    // The decoders and their threads end here, on the thread that made them.
    mDecodeManager->Shutdown();
    mTimeline->ClearVideoCache(true);
    // This exits the event loop of the thread the worker lives on, after its decoders are shut
    // down and its cache is cleared.
    thread()->exit(0);
}
