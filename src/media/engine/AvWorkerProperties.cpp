/*
 * Ties a worker record's lifetime to its thread: the destructor waits for the thread, schedules
 * its deletion and frees the task, plus an export task's timeline copy.
 */
#include "media/engine/AvWorkerProperties.h"

#include "media/engine/AvWorker.h"
#include "media/engine/AvWorkerTask.h"
#include "model/Timeline.h"

#include <QThread>

AvWorkerProperties::AvWorkerProperties(QThread* workerThread, AvWorker* avWorker)
    : id(avWorker->Id())
    , thread(workerThread)
    , worker(avWorker)
{
}

AvWorkerProperties::~AvWorkerProperties()
{
    thread->wait();
    thread->deleteLater();
    if (task && (task->type == AvWorkerTaskType::ExportAudio || task->type == AvWorkerTaskType::ExportVideo))
    {
        delete task->timeline; // the export's private copy
    }
    delete task;
}
