/*
 * Swaps in the audio output's timeline under its mutex, counting each swap.
 */
#include "media/audio/AudioOutputTimeline.h"

void AudioOutputTimeline::Set(Timeline* timeline)
{
    QMutexLocker const locker(&mMutex);
    mTimeline = timeline;
    ++mSetCount;
}
