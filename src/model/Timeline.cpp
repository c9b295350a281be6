/*
 * Implements a timeline built on one master track, which holds either a single source (a source
 * timeline) or an editable list of clips. Most time, frame and clip queries pass straight to the
 * master track. The timeline itself keeps the playhead, a frame-based playback range with its
 * derived times, sorted range bookmarks, a background frame bookmark, pan and zoom, and a cache
 * manager that receives the cache calls. Track signals come in through relay slots that clamp the
 * playhead and range after each change. For decoding, UpdateDecodeTracks stores duplicates of the
 * master track and a state snapshot under a mutex, and other code copies them out through the
 * Duplicate calls; audio output reads the cached frames from a byte offset kept between calls.
 */
#include "model/Timeline.h"

#include "app/Settings.h"
#include "media/AvHelpers.h"
#include "media/cache/CacheBudget.h"
#include "media/cache/CacheManager.h"
#include "media/frames/AudioFrame.h"
#include "media/frames/VideoFrame.h"
#include "model/Clip.h"
#include "model/FrameBookmark.h"
#include "model/RangeBookmark.h"
#include "model/Source.h"
#include "model/Track.h"
#include "model/VideoStreamInfo.h"

#include <QMutexLocker>
#include <QSet>

#include <algorithm>

// Most methods dereference mMasterTrack without a check, so a caller passing createTrack false
// must set it before use, as the source constructor and DuplicateForExport do. The cache manager
// and the background bookmark are created whatever the flag is.
Timeline::Timeline(QObject* parent, bool createTrack)
    : QObject(parent)
{
    if (createTrack)
    {
        mMasterTrack = new Track(this);
        CreateTrackConnections(this, mMasterTrack);
    }
    mCacheManager = new CacheManager(this);
    // The background bookmark is never null: every setter and taker below puts a fresh empty one
    // in place of a null or taken one, and IsUndoClean dereferences it.
    mBackgroundFrameBookmark = new FrameBookmark();
}

// Delegates with createTrack false so that the only track made is this one, built from the
// source's paths and id.
Timeline::Timeline(QString const& mediaPath, QString const& relativeMediaPath, QUuid const& sourceId,
                   QObject* parent)
    : Timeline(parent, false)
{
    mMasterTrack = new Track(mediaPath, relativeMediaPath, sourceId, this);
    CreateTrackConnections(this, mMasterTrack);
}

Timeline::~Timeline()
{
    // Range bookmarks are allocated by the insert methods and held only in this list, so they are
    // deleted here one by one.
    while (!mRangeBookmarks.isEmpty())
    {
        delete mRangeBookmarks.takeLast();
    }
    delete mBackgroundFrameBookmark;
    // The decode copies go first (members), then the master track with the
    // sources they share (Qt children).
}

// Takes the timeline as a parameter so that DuplicateForExport can wire up its copy.
// FrameBookmarksReplaced is connected signal to signal, so it is passed on unchanged.
void Timeline::CreateTrackConnections(Timeline* timeline, Track* track)
{
    connect(track, &Track::TrackUpdated, timeline, &Timeline::OnTrackUpdated);
    connect(track, &Track::SourceParsed, timeline, &Timeline::OnSourceParsed);
    connect(track, &Track::SourceUpdated, timeline, &Timeline::OnSourceUpdated);
    connect(track, &Track::FrameBookmarksReplaced, timeline, &Timeline::FrameBookmarksReplaced);
}

// The copy has no parent, so the caller owns it. Its track is a duplicate reparented to the copy,
// so the track is deleted with it.
Timeline* Timeline::DuplicateForExport() const
{
    auto* copy = new Timeline(nullptr, false);
    copy->mMasterTrack = mMasterTrack->Duplicate();
    copy->mMasterTrack->setParent(copy);
    CreateTrackConnections(copy, copy->mMasterTrack);
    // SetPlaybackTime clamps against the copy's EndTime, so the track has to be in place first.
    copy->SetPlaybackTime(PlaybackTime());
    // PlaybackRangeEndFrame turns an open end into EndFrame, and the setter stores that value open
    // again because end < endFrame fails. For example, with EndFrame 99 an open range passes 99
    // and is stored as -1.
    copy->SetPlaybackRangeByFrame(mPlaybackRangeStartFrame, PlaybackRangeEndFrame());
    copy->RefreshClipStartTimes();
    copy->mAudioOverrideTimelineId = mAudioOverrideTimelineId;
    // SetAudioOverrideTimeline refuses source timelines, so the pointer is copied only for clip
    // timelines; the id is copied either way.
    if (!IsSourceTimeline())
    {
        copy->mAudioOverrideTimeline = mAudioOverrideTimeline;
    }
    // Runs last so the decode copies reflect the copy's final state. It also walks the shared
    // override pointer, so the override timeline's decode copies are rebuilt too.
    copy->UpdateDecodeTracks();
    return copy;
}

bool Timeline::IsSourceTimeline() const
{
    return mMasterTrack && mMasterTrack->IsSourceTrack();
}

Source* Timeline::SourcePtr() const
{
    return IsSourceTimeline() ? mMasterTrack->SourcePtr() : nullptr;
}

Clip* Timeline::SourceClip() const
{
    return IsSourceTimeline() ? mMasterTrack->SourceClip() : nullptr;
}

Track* Timeline::MasterTrack() const
{
    return mMasterTrack;
}

int Timeline::OutputId() const
{
    return mOutputId;
}

void Timeline::SetOutputId(int outputId)
{
    if (outputId == mOutputId)
    {
        return;
    }
    mOutputId = outputId;
    emit TimelineUpdated();
}

bool Timeline::HasErrors() const
{
    return mMasterTrack->HasErrors();
}

bool Timeline::HasAudio() const
{
    return mMasterTrack->HasAudio();
}

bool Timeline::HasVideo() const
{
    return mMasterTrack->HasVideo();
}

QString Timeline::ToString() const
{
    return QString();
}

// ---- Time and frames ----

long long Timeline::Duration() const
{
    return mMasterTrack->Duration();
}

long long Timeline::EndTime() const
{
    return mMasterTrack->EndTime();
}

int Timeline::FrameCount() const
{
    return mMasterTrack->FrameCount();
}

int Timeline::EndFrame() const
{
    return mMasterTrack->EndFrame();
}

QList<int> Timeline::FramesPerClip() const
{
    return mMasterTrack->FramesPerClip();
}

int Timeline::FrameAtTime(long long time) const
{
    return mMasterTrack->FrameAtTime(time);
}

long long Timeline::TimeAtFrame(int frame, bool frameEnd) const
{
    return mMasterTrack->TimeAtFrame(frame, frameEnd);
}

double Timeline::FrameRateAtFrame(int frame, int streamIndex) const
{
    // Only stream 0 has a rate here; any other index gives -1.
    return streamIndex == 0 ? mMasterTrack->FrameRateAtFrame(frame) : -1.0;
}

double Timeline::FrameStepAtFrame(int frame) const
{
    double const rate = mMasterTrack->FrameRateAtFrame(frame);
    // A rate of zero or below, such as when there is no video at the frame, falls back to the
    // source's default step.
    return rate > 0.0 ? AvHelpers::FrameRateToFrameStep(rate) : Source::DefaultFrameStep();
}

long long Timeline::PlaybackTime() const
{
    return mPlaybackTime;
}

// A time past the end is clamped but flagged, and the flag makes the cache-ready checks pass. For
// example, with EndTime 10,000, a time of 12,000 stores 10,000 and sets DurationExceeded. Negative
// times are not clamped here.
void Timeline::SetPlaybackTime(long long time)
{
    long long const endTime = EndTime();
    mDurationExceeded = endTime < time;
    mPlaybackTime = std::min(time, endTime);
}

void Timeline::SetPlaybackFrame(int frame)
{
    // The max with 0 keeps the upper bound at or above the lower one, which std::clamp requires,
    // when EndFrame is below zero.
    int const clamped = std::clamp(frame, 0, std::max(EndFrame(), 0));
    // An empty track has no frame 0; its time is 0.
    SetPlaybackTime(std::max(0LL, TimeAtFrame(clamped, false)));
}

int Timeline::PlaybackFrame() const
{
    // The frame is not stored; it is derived from the playhead time each call.
    return FrameAtTime(mPlaybackTime);
}

bool Timeline::DurationExceeded() const
{
    return mDurationExceeded;
}

int Timeline::CurrentClipIndex() const
{
    return mMasterTrack->ClipIndexAtTime(mPlaybackTime);
}

Source* Timeline::SourceAtPlaybackTime(long long time) const
{
    Clip* clip = mMasterTrack->ClipAtTime(time);
    return clip ? clip->SourcePtr() : nullptr;
}

// ---- Playback range ----

void Timeline::SetPlaybackRangeByFrame(int start, int end)
{
    int const endFrame = EndFrame();
    // The start is clamped like the playhead, so a negative start becomes 0.
    int const s = std::clamp(start, 0, std::max(endFrame, 0));
    // A range reaching the last frame (or with a negative end) is stored open.
    int const e = (end >= 0 && end < endFrame) ? end : -1;
    // With EndFrame 99: (10, 99) and (10, 120) both store (10, -1); (50, 20) is refused, leaving
    // the range, cuts and signals as they were.
    if (e >= 0 && s > e)
    {
        return; // an inverted range is refused
    }
    // An unchanged range sends no signal and leaves the source cuts alone.
    if (s == mPlaybackRangeStartFrame && e == mPlaybackRangeEndFrame)
    {
        return;
    }
    mPlaybackRangeStartFrame = s;
    mPlaybackRangeEndFrame = e;
    // Times are recomputed from the new frames before any signal carries them.
    UpdatePlaybackRangeTimes();
    // On a source timeline the range is also written to the source's cut frames; an open end
    // passes -1 as the cut-out.
    if (IsSourceTimeline())
    {
        ApplySourceCuts(s, e);
    }
    // The signal carries the end time with an open end resolved to EndTime.
    emit PlaybackRangeChanged(mPlaybackRangeStart, ClampedRangeEnd());
}

void Timeline::ApplySourceCuts(int start, int end)
{
    Source* source = SourcePtr();
    if (!source)
    {
        return;
    }
    // Each setter clamps against the other cut, so moving the range forward
    // must write the cut out first, and moving it back the cut in first.
    if (start > source->CutInFrame())
    {
        source->SetCutOutFrame(end);
        source->SetCutInFrame(start);
    }
    else
    {
        source->SetCutInFrame(start);
        source->SetCutOutFrame(end);
    }
}

void Timeline::UpdatePlaybackRangeTimes()
{
    // The max with 0 covers a TimeAtFrame below zero on an empty track. The end uses the frame's
    // end time, so the last frame lies inside the range. An open end stays -1.
    mPlaybackRangeStart = std::max(0LL, TimeAtFrame(mPlaybackRangeStartFrame, false));
    mPlaybackRangeEnd = mPlaybackRangeEndFrame < 0 ? -1 : TimeAtFrame(mPlaybackRangeEndFrame, true);
}

long long Timeline::ClampedRangeEnd() const
{
    // The -1 sentinel is resolved at read time, so an open range follows the track as its length
    // changes.
    return mPlaybackRangeEnd < 0 ? EndTime() : mPlaybackRangeEnd;
}

int Timeline::PlaybackRangeStartFrame() const
{
    return mPlaybackRangeStartFrame;
}

int Timeline::PlaybackRangeEndFrame() const
{
    // Resolves an open end to the current EndFrame; PlaybackRangeEndFrameUnresolved returns the
    // stored -1 instead.
    return mPlaybackRangeEndFrame < 0 ? EndFrame() : mPlaybackRangeEndFrame;
}

int Timeline::PlaybackRangeEndFrameUnresolved() const
{
    return mPlaybackRangeEndFrame;
}

long long Timeline::PlaybackRangeStart() const
{
    return mPlaybackRangeStart;
}

long long Timeline::PlaybackRangeEnd() const
{
    return ClampedRangeEnd();
}

int Timeline::TimeControlFrameOffset() const
{
    return Settings::timeControlFrameOffset;
}

void Timeline::ProcessProjectTimeControlOffsetChange()
{
    emit TimeControlFrameOffsetChanged(Settings::timeControlFrameOffset);
}

bool Timeline::GlobalWidthHeight(int& width, int& height) const
{
    // Size is taken from the first clip's video stream at its source's describing file index. No
    // clip, or no video, gives -1 by -1 and false.
    Clip* clip = mMasterTrack->ClipAtIndex(0);
    VideoStreamInfo const* stream =
        (clip && clip->HasVideo()) ? clip->VideoStreamInfoAtIndex(clip->SourcePtr()->DescribingFileIndex()) : nullptr;
    if (!stream)
    {
        width = -1;
        height = -1;
        return false;
    }
    width = stream->width;
    height = stream->height;
    return true;
}

// ---- Clips ----

int Timeline::InsertClipAtIndex(Clip* clip, int index, bool emitEdited)
{
    // A source timeline's track is not edited through these methods: insert returns -1, remove
    // returns null, and move and reorder do nothing. The clip takes the timeline's
    // use-source-in-outs switch before it is inserted.
    if (IsSourceTimeline() || !clip)
    {
        return -1;
    }
    clip->SetUseSourceInOutsEnabled(mUseSourceInOuts);
    int const result = mMasterTrack->InsertClipAtIndex(clip, index);
    // With emitEdited false, no MasterTrackEdited is sent for this insert.
    if (emitEdited)
    {
        emit MasterTrackEdited();
    }
    return result;
}

Clip* Timeline::RemoveClipAtIndex(int index, bool emitEdited)
{
    if (IsSourceTimeline())
    {
        return nullptr;
    }
    Clip* clip = mMasterTrack->RemoveClipAtIndex(index);
    // The signal is sent only when a clip was actually removed.
    if (clip && emitEdited)
    {
        emit MasterTrackEdited();
    }
    return clip;
}

void Timeline::MoveClip(int from, int to)
{
    if (IsSourceTimeline())
    {
        return;
    }
    mMasterTrack->MoveClip(from, to);
    emit MasterTrackEdited();
}

void Timeline::SetClipOrder(QList<QUuid> const& clipIds)
{
    if (IsSourceTimeline())
    {
        return;
    }
    mMasterTrack->SetClipOrder(clipIds);
    emit MasterTrackEdited();
}

void Timeline::RefreshClipStartTimes()
{
    mMasterTrack->RefreshClipStartTimes();
}

QList<QUuid> Timeline::OrderedClipIds() const
{
    return mMasterTrack->OrderedClipIds();
}

int Timeline::ClipCount() const
{
    return mMasterTrack->ClipCount();
}

Clip* Timeline::ClipAtIndex(int index) const
{
    return mMasterTrack->ClipAtIndex(index);
}

Clip* Timeline::ClipAtTime(long long time) const
{
    return mMasterTrack->ClipAtTime(time);
}

long long Timeline::ClipStartTimeAtIndex(int index) const
{
    return mMasterTrack->ClipStartTimeAtIndex(index);
}

bool Timeline::ContainsClipWithSource(QUuid const& sourceId) const
{
    return mMasterTrack->ContainsClipWithSource(sourceId);
}

int Timeline::ClipIndexWithSource(QUuid const& sourceId) const
{
    return mMasterTrack->ClipIndexWithSource(sourceId);
}

QList<int> Timeline::ClipIndiciesWithSource(QUuid const& sourceId) const
{
    return mMasterTrack->ClipIndiciesWithSource(sourceId);
}

bool Timeline::ContainsClipWithMediaPath(QString const& path) const
{
    return mMasterTrack->ContainsClipWithMediaPath(path);
}

// ---- Use-source switches, audio delay and override ----

void Timeline::SetUseSourceInOutsEnabled(bool enabled)
{
    if (IsSourceTimeline() || enabled == mUseSourceInOuts)
    {
        return;
    }
    // The switch is pushed to the track's clips and their start times are refreshed.
    // OnTrackUpdated then clamps the playhead and range to the new end and sends the update
    // signals.
    mUseSourceInOuts = enabled;
    mMasterTrack->SetUseSourceInOutsEnabled(enabled);
    mMasterTrack->RefreshClipStartTimes();
    OnTrackUpdated();
    emit UseSourcePropertiesInTimelineChanged();
    emit MasterTrackEdited();
}

void Timeline::SetUseSourceAudioDelayEnabled(bool enabled)
{
    if (IsSourceTimeline() || enabled == mUseSourceAudioDelay)
    {
        return;
    }
    // Only stored here. ReplaceDecodeTracks copies it into DecodeState, so decoding sees the
    // change only after the next UpdateDecodeTracks.
    mUseSourceAudioDelay = enabled;
    emit UseSourcePropertiesInTimelineChanged();
    emit MasterTrackEdited();
}

bool Timeline::IsUseSourceInOutsEnabled() const
{
    return mUseSourceInOuts;
}

bool Timeline::IsUseSourceAudioDelayEnabled() const
{
    return mUseSourceAudioDelay;
}

long long Timeline::AudioDelay() const
{
    // Only a source timeline has a source, so clip timelines report a delay of 0 and ignore
    // SetAudioDelay.
    Source* source = SourcePtr();
    return source ? source->AudioDelay() : 0;
}

void Timeline::SetAudioDelay(long long delay)
{
    Source* source = SourcePtr();
    if (!source || source->AudioDelay() == delay)
    {
        return;
    }
    source->SetAudioDelay(delay);
    emit MasterTrackEdited();
}

void Timeline::SetAudioOverrideTimelineId(QUuid const& timelineId)
{
    if (IsSourceTimeline() || timelineId == mAudioOverrideTimelineId)
    {
        return;
    }
    // The id and the pointer are kept apart: this setter stores the id and signals, while
    // SetAudioOverrideTimeline stores the pointer silently. Neither one rebuilds the decode
    // copies.
    mAudioOverrideTimelineId = timelineId;
    emit MasterTrackEdited();
    emit AudioOverrideTimelineChanged();
}

QUuid Timeline::AudioOverrideTimelineId() const
{
    return mAudioOverrideTimelineId;
}

void Timeline::SetAudioOverrideTimeline(Timeline* timeline)
{
    if (IsSourceTimeline())
    {
        return;
    }
    mAudioOverrideTimeline = timeline;
}

Timeline* Timeline::AudioOverrideTimeline() const
{
    return mAudioOverrideTimeline;
}

// ---- Decoding ----

void Timeline::UpdateDecodeTracks()
{
    // Walks the chain of override pointers and rebuilds each timeline once. The visited set stops
    // cycles: if A overrides with B and B with A, A and B are rebuilt, then A is seen again and
    // the walk stops.
    QSet<Timeline const*> visited;
    for (Timeline* timeline = this; timeline && !visited.contains(timeline);
         timeline = timeline->mAudioOverrideTimeline)
    {
        visited.insert(timeline);
        timeline->ReplaceDecodeTracks();
    }
}

void Timeline::ReplaceDecodeTracks()
{
    // Both copies and the state are built before the lock is taken, so the lock is held only for
    // the swap. Audio and video each get their own duplicate.
    std::unique_ptr<Track> audio(mMasterTrack->Duplicate());
    std::unique_ptr<Track> video(mMasterTrack->Duplicate());
    // The snapshot holds the end time, override pointer, range and delay switch as they are now;
    // later changes are unseen until the next rebuild.
    DecodeState const state {EndTime(), mAudioOverrideTimeline, PlaybackRangeStart(), PlaybackRangeEnd(),
                             mUseSourceAudioDelay};
    QMutexLocker locker(&mDecodeTrackMutex);
    // Safe to release the old copies here: decode loops only copy them
    // under this lock.
    mDecodeAudioTrack = std::move(audio);
    mDecodeVideoTrack = std::move(video);
    mDecodeState = state;
}

Timeline::DecodeState Timeline::DecodeStateSnapshot() const
{
    QMutexLocker locker(&mDecodeTrackMutex);
    return mDecodeState;
}

Track* Timeline::DuplicateDecodeAudioTrack() const
{
    QMutexLocker locker(&mDecodeTrackMutex);
    // Returns a new duplicate for the caller to own, or null before the first UpdateDecodeTracks.
    return mDecodeAudioTrack ? mDecodeAudioTrack->Duplicate() : nullptr;
}

Track* Timeline::DuplicateDecodeVideoTrack() const
{
    QMutexLocker locker(&mDecodeTrackMutex);
    return mDecodeVideoTrack ? mDecodeVideoTrack->Duplicate() : nullptr;
}

void Timeline::SetDecodeBias(DecodeBias bias)
{
    mDecodeBias = bias;
}

bool Timeline::IsDecodeForward() const
{
    // Compares the enum's underlying values, so any bias ordered below StepBackward counts as
    // forward.
    return static_cast<int>(mDecodeBias.load()) < static_cast<int>(DecodeBias::StepBackward);
}

// ---- Frame bookmarks ----

FrameBookmark* Timeline::FrameBookmarkAt(int frame) const
{
    return mMasterTrack->FrameBookmarkAt(frame);
}

QList<FrameBookmark*> Timeline::FrameBookmarkList() const
{
    return mMasterTrack->FrameBookmarkList();
}

int Timeline::InsertFrameBookmark(int frame, FrameBookmark* bookmark)
{
    int const index = mMasterTrack->InsertFrameBookmark(frame, bookmark);
    if (index >= 0)
    {
        emit BookmarksChanged();
    }
    return index;
}

int Timeline::InsertFrameBookmarks(QList<FrameBookmark*> bookmarks)
{
    // In frame order the clips come one after the other: each clip is looked
    // up once, and takes its share in one call.
    std::stable_sort(bookmarks.begin(), bookmarks.end(),
                     [](FrameBookmark const* a, FrameBookmark const* b) { return a->frame < b->frame; });
    int inserted = 0;
    Clip* clip = nullptr;
    QList<FrameBookmark*> share;
    // Hands the gathered share to the current clip and adds that clip's count. It runs before each
    // switch of clip and once after the loop.
    auto handOver = [&] {
        if (clip)
        {
            inserted += clip->InsertFrameBookmarks(share);
        }
        share.clear();
    };
    for (FrameBookmark* bookmark : std::as_const(bookmarks))
    {
        int const frame = bookmark->frame;
        if (!clip || frame < clip->StartFrame() || frame > clip->EndFrame())
        {
            handOver();
            clip = mMasterTrack->ClipAtFrame(frame);
        }
        if (!clip)
        {
            // A bookmark on a frame outside every clip is deleted here, so the caller must not use
            // any pointer from the list after the call.
            delete bookmark;
            continue;
        }
        share.append(bookmark);
    }
    handOver();
    if (inserted > 0)
    {
        emit BookmarksChanged();
    }
    return inserted;
}

int Timeline::InsertFrameBookmarks(QList<int> frames)
{
    // Sorting and removing duplicates turn frames 7, 3, 7 into 3, 7. Frames outside every clip get
    // no bookmark, and the other overload then places the rest.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    QList<FrameBookmark*> bookmarks;
    Clip* clip = nullptr;
    for (int const frame : std::as_const(frames))
    {
        if (!clip || frame < clip->StartFrame() || frame > clip->EndFrame())
        {
            clip = mMasterTrack->ClipAtFrame(frame);
        }
        if (clip)
        {
            bookmarks.append(new FrameBookmark(frame));
        }
    }
    return InsertFrameBookmarks(bookmarks);
}

FrameBookmark* Timeline::RemoveFrameBookmark(int frame)
{
    FrameBookmark* bookmark = mMasterTrack->RemoveFrameBookmark(frame);
    if (bookmark)
    {
        emit BookmarksChanged();
    }
    return bookmark;
}

FrameBookmark* Timeline::BackgroundFrameBookmark() const
{
    return mBackgroundFrameBookmark;
}

void Timeline::SetBackgroundFrameBookmark(FrameBookmark* bookmark)
{
    // Ownership of the argument passes to the timeline; null installs a fresh empty bookmark. The
    // previous one is deleted only after the signal has been sent.
    if (bookmark == mBackgroundFrameBookmark)
    {
        return;
    }
    FrameBookmark* previous = mBackgroundFrameBookmark;
    mBackgroundFrameBookmark = bookmark ? bookmark : new FrameBookmark();
    emit FrameBookmarksReplaced();
    delete previous;
}

FrameBookmark* Timeline::TakeBackgroundFrameBookmark()
{
    FrameBookmark* bookmark = mBackgroundFrameBookmark;
    // The caller owns the returned bookmark; the timeline keeps a fresh empty one so its pointer
    // is never null.
    mBackgroundFrameBookmark = new FrameBookmark();
    emit FrameBookmarksReplaced();
    return bookmark;
}

bool Timeline::IsUndoClean() const
{
    // Clean only when both the background bookmark's undo stack and the master track are clean.
    return mBackgroundFrameBookmark->undoStack.isClean() && mMasterTrack->IsUndoClean();
}

void Timeline::SetUndoClean()
{
    mBackgroundFrameBookmark->undoStack.setClean();
    mMasterTrack->SetUndoClean();
}

// ---- Range bookmarks ----

bool Timeline::RangeBookmarkExists(int start, int end) const
{
    return std::any_of(mRangeBookmarks.cbegin(), mRangeBookmarks.cend(), [start, end](RangeBookmark const* range) {
        return range->startFrame == start && range->endFrame == end;
    });
}

int Timeline::InsertRangeBookmark(int start, int end)
{
    // The list is kept sorted by start frame, then end frame, and an exact duplicate returns -1.
    // Example: in (0,10),(5,8), inserting (5,6) stops at (5,8), since the starts match and 8 > 6,
    // so it goes in at index 1.
    int index = mRangeBookmarks.size();
    for (int i = 0; i < mRangeBookmarks.size(); ++i)
    {
        RangeBookmark const* range = mRangeBookmarks.at(i);
        if (range->startFrame == start && range->endFrame == end)
        {
            return -1;
        }
        if (range->startFrame > start || (range->startFrame == start && range->endFrame > end))
        {
            index = i;
            break;
        }
    }
    mRangeBookmarks.insert(index, new RangeBookmark {start, end});
    emit BookmarksChanged();
    return index;
}

int Timeline::InsertRangeBookmarks(QList<QPair<int, int>> const& ranges)
{
    // The new ranges are sorted by start, then end, and exact repeats are dropped. The merge
    // relies on mRangeBookmarks already being sorted in that order, which InsertRangeBookmark
    // keeps.
    QList<QPair<int, int>> added = ranges;
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    // One merge of two sorted lists instead of a walk of the list per range.
    QList<RangeBookmark*> merged;
    merged.reserve(mRangeBookmarks.size() + added.size());
    int inserted = 0;
    auto existing = mRangeBookmarks.cbegin();
    for (QPair<int, int> const& range : std::as_const(added))
    {
        // Existing ranges that sort before the new one are carried over in order. Example:
        // existing (0,10),(5,8) plus new (5,8),(2,4) gives (0,10),(2,4),(5,8) with one range
        // inserted.
        while (existing != mRangeBookmarks.cend() && qMakePair((*existing)->startFrame, (*existing)->endFrame) < range)
        {
            merged.append(*existing++);
        }
        if (existing != mRangeBookmarks.cend() && (*existing)->startFrame == range.first &&
            (*existing)->endFrame == range.second)
        {
            continue;
        }
        merged.append(new RangeBookmark {range.first, range.second});
        ++inserted;
    }
    while (existing != mRangeBookmarks.cend())
    {
        merged.append(*existing++);
    }
    // With nothing inserted, the merged list held no new allocations and is dropped, so no signal
    // is sent.
    if (inserted > 0)
    {
        mRangeBookmarks = merged;
        emit BookmarksChanged();
    }
    return inserted;
}

bool Timeline::RemoveRangeBookmark(int start, int end)
{
    for (int i = 0; i < mRangeBookmarks.size(); ++i)
    {
        RangeBookmark const* range = mRangeBookmarks.at(i);
        if (range->startFrame == start && range->endFrame == end)
        {
            delete mRangeBookmarks.takeAt(i);
            emit BookmarksChanged();
            return true;
        }
    }
    return false;
}

bool Timeline::ToggleRangeBookmark(int start, int end)
{
    // Returns true both when a range was removed and when one was added.
    if (RangeBookmarkExists(start, end))
    {
        return RemoveRangeBookmark(start, end);
    }
    return InsertRangeBookmark(start, end) >= 0;
}

QList<RangeBookmark*> const& Timeline::RangeBookmarkList() const
{
    return mRangeBookmarks;
}

// ---- Pan, zoom and hold ----

void Timeline::SetPanAndZoom(QPointF pan, float zoom, bool enabled)
{
    // Each pan axis is clamped to [-1, 1] and zoom to the settings' bounds; the signal is sent
    // even when nothing changed.
    mPan = QPointF(std::clamp(pan.x(), -1.0, 1.0), std::clamp(pan.y(), -1.0, 1.0));
    if (zoom <= Settings::ZOOM_FACTOR_MINIMUM)
    {
        zoom = Settings::ZOOM_FACTOR_MINIMUM;
    }
    else if (zoom > Settings::ZOOM_FACTOR_MAXIMUM)
    {
        zoom = Settings::ZOOM_FACTOR_MAXIMUM;
    }
    mZoomFactor = zoom;
    mPanZoomEnabled = enabled;
    emit PanZoomChanged(mPan, mZoomFactor, mPanZoomEnabled);
}

bool Timeline::IsPanAndZoomEnabled() const
{
    return mPanZoomEnabled;
}

QPointF Timeline::PanInterpolation() const
{
    return mPan;
}

float Timeline::ZoomFactor() const
{
    return mZoomFactor;
}

void Timeline::SetHoldAnnotationFramesEnabled(bool enabled)
{
    mHoldAnnotationFramesEnabled = enabled;
}

bool Timeline::HoldAnnotationFramesEnabled() const
{
    return mHoldAnnotationFramesEnabled;
}

// ---- Frame cache ----

bool Timeline::AudioCacheReady() const
{
    // A playhead flagged past the end counts as ready, because there are no frames there to wait
    // for.
    return mDurationExceeded || mCacheManager->AudioCoversTime(mPlaybackTime);
}

bool Timeline::VideoCacheReady() const
{
    return mDurationExceeded || mCacheManager->VideoCoversTime(mPlaybackTime);
}

bool Timeline::AudioCacheReadyAtTime(long long time) const
{
    // Any time beyond EndTime counts as ready for the same reason.
    return time > EndTime() || mCacheManager->AudioCoversTime(time);
}

bool Timeline::VideoCacheReadyAtTime(long long time) const
{
    return time > EndTime() || mCacheManager->VideoCoversTime(time);
}

bool Timeline::AudioCacheCoversTime(long long time) const
{
    return mCacheManager->AudioCoversTime(time);
}

bool Timeline::VideoCacheCoversTime(long long time) const
{
    return mCacheManager->VideoCoversTime(time);
}

bool Timeline::IsAudioOutputFrameReady() const
{
    return mCacheManager->IsAudioOutputFrameReady();
}

void Timeline::UpdateAudioCache()
{
    mCacheManager->UpdateAudio(mPlaybackTime, IsDecodeForward(), CacheBudget::BALANCE_SHARE);
}

void Timeline::UpdateVideoCache()
{
    mCacheManager->UpdateVideo(mPlaybackTime, IsDecodeForward(), CacheBudget::BALANCE_SHARE);
}

void Timeline::CacheAudioFrame(std::shared_ptr<AudioFrame> frame)
{
    mCacheManager->InsertAudioFrame(std::move(frame));
}

void Timeline::CacheVideoFrame(std::shared_ptr<VideoFrame> frame)
{
    if (frame)
    {
        // Each video frame is stamped with this timeline before it goes into the cache.
        frame->timeline = this;
    }
    mCacheManager->InsertVideoFrame(std::move(frame));
}

void Timeline::CacheLeadVideoFrame(std::shared_ptr<VideoFrame> frame)
{
    if (frame)
    {
        frame->timeline = this;
    }
    mCacheManager->InsertVideoLeadFrame(std::move(frame));
}

void Timeline::JoinVideoCacheLead()
{
    mCacheManager->JoinVideoLead();
}

bool Timeline::DropVideoCacheLead()
{
    return mCacheManager->DropVideoLead();
}

bool Timeline::MakeVideoCacheLeadRoom()
{
    return mCacheManager->MakeVideoLeadRoom(mPlaybackTime);
}

bool Timeline::PromoteVideoCacheLead()
{
    return mCacheManager->ReplaceVideoWithLead();
}

void Timeline::SetCacheSize(int megabytes)
{
    mCacheManager->SetCacheSize(megabytes);
}

int Timeline::CacheSize() const
{
    return mCacheManager->CacheSize();
}

void Timeline::ClearAudioCache(bool immediate)
{
    mCacheManager->ClearAudio(immediate);
}

void Timeline::ClearVideoCache(bool immediate)
{
    mCacheManager->ClearVideo(immediate);
}

void Timeline::ExtendAudioCacheStartTime(long long time, long long endIfEmpty, AudioOutputFormat const& format)
{
    mCacheManager->ExtendAudioStartTime(time, endIfEmpty, format);
}

void Timeline::ExtendAudioCacheEndTime(long long startIfEmpty, long long time, AudioOutputFormat const& format)
{
    mCacheManager->ExtendAudioEndTime(startIfEmpty, time, format);
}

void Timeline::ExtendVideoCacheEndTime(long long time)
{
    mCacheManager->ExtendVideoEndTime(time);
}

int Timeline::AudioCacheFrameCount() const
{
    return mCacheManager->AudioFrameCount();
}

long long Timeline::AudioCacheStartTime() const
{
    return mCacheManager->AudioStartTime();
}

long long Timeline::AudioCacheEndTime() const
{
    return mCacheManager->AudioEndTime();
}

long long Timeline::AudioCacheSize() const
{
    return mCacheManager->AudioSize();
}

long long Timeline::AudioCacheMaximumSize() const
{
    return mCacheManager->AudioMaximumSize();
}

int Timeline::VideoCacheFrameCount() const
{
    return mCacheManager->VideoFrameCount();
}

long long Timeline::VideoCachePacketStartTime() const
{
    return mCacheManager->VideoPacketStartTime();
}

long long Timeline::VideoCachePacketEndTime() const
{
    return mCacheManager->VideoPacketEndTime();
}

long long Timeline::VideoCacheAdjustedStartTime() const
{
    return mCacheManager->VideoFrameAdjustedStartTime();
}

long long Timeline::VideoCacheAdjustedEndTime() const
{
    return mCacheManager->VideoFrameAdjustedEndTime();
}

long long Timeline::VideoCacheSize() const
{
    return mCacheManager->VideoSize();
}

long long Timeline::VideoCacheSizeBeforePlayhead() const
{
    return mCacheManager->VideoSizeBefore(mPlaybackTime);
}

long long Timeline::VideoCacheMaximumSize() const
{
    return mCacheManager->VideoMaximumSize();
}

bool Timeline::CanCacheAudioFrame() const
{
    // A frame may be cached only when the manager has room and the cache has not yet reached the
    // end of its plan.
    return mCacheManager->CanInsertAudioFrame() && !mCacheManager->AudioReachesPlanEnd();
}

bool Timeline::CanCacheVideoFrame() const
{
    return mCacheManager->CanInsertVideoFrame() && !mCacheManager->VideoReachesPlanEnd();
}

void Timeline::SetCachePlan(CachePlan plan)
{
    mCacheManager->SetPlan(plan);
}

CachePlan Timeline::CurrentCachePlan() const
{
    return mCacheManager->Plan();
}

bool Timeline::AudioCacheReachesPlanEnd() const
{
    return mCacheManager->AudioReachesPlanEnd();
}

bool Timeline::VideoCacheReachesPlanEnd() const
{
    return mCacheManager->VideoReachesPlanEnd();
}

long long Timeline::VideoCacheSizeAfter(long long time) const
{
    return mCacheManager->VideoSizeAfter(time);
}

void Timeline::SetVideoCacheReservedSize(long long bytes)
{
    mCacheManager->SetVideoReservedSize(bytes);
}

void Timeline::DoDeferredAudioCacheCleanup()
{
    mCacheManager->DoDeferredAudioCacheCleanup();
}

void Timeline::DoDeferredVideoCacheCleanup()
{
    mCacheManager->DoDeferredVideoCacheCleanup();
}

bool Timeline::HasDeferredAudioCache() const
{
    return mCacheManager->HasDeferredAudioCache();
}

bool Timeline::HasDeferredVideoCache() const
{
    return mCacheManager->HasDeferredVideoCache();
}

void Timeline::AppendDeferredAudioCacheAndClear(QList<std::shared_ptr<AudioFrame>>& frames)
{
    mCacheManager->AppendDeferredAudioCacheAndClear(frames);
}

void Timeline::AppendDeferredVideoCacheAndClear(QList<std::shared_ptr<VideoFrame>>& frames)
{
    mCacheManager->AppendDeferredVideoCacheAndClear(frames);
}

std::shared_ptr<VideoFrame> Timeline::FindVideoFrame(long long time) const
{
    return mCacheManager->FindVideoFrame(time);
}

void Timeline::FindVideoFrames(long long time, QList<std::shared_ptr<VideoFrame>>& frames) const
{
    mCacheManager->FindVideoFrames(time, frames);
}

std::shared_ptr<VideoFrame> Timeline::FirstCachedVideoFrame() const
{
    return mCacheManager->FirstCachedVideoFrame();
}

std::shared_ptr<VideoFrame> Timeline::LastCachedVideoFrame() const
{
    return mCacheManager->LastCachedVideoFrame();
}

QString Timeline::CacheToString() const
{
    return mCacheManager->ToString(QStringLiteral("OutputID: %1").arg(mOutputId));
}

// ---- Audio buffer ----

void Timeline::ResetAudioBuffer(QByteArray& buffer, long long time, AudioOutputFormat const& format)
{
    // Clears the buffer and sets the shared output offset to the byte position of the time within
    // the cached frame found there. A negative time means the playhead. Example: a frame starting
    // at 1,000 and a time of 1,500 give the output size of 500 time units. If no frame is found,
    // the offset is left as it was.
    buffer.clear();
    long long const at = time < 0 ? mPlaybackTime.load() : time;
    std::shared_ptr<AudioFrame> frame = mCacheManager->FindAudioFrame(at, true);
    if (frame)
    {
        mAudioOutputOffset = static_cast<int>(AvHelpers::AudioOutputSizeForDuration(at - frame->startTime, format));
    }
}

// Appends up to size bytes from the current output frame onward. Forward copies bytes from the
// offset; backward emits one sample frame at a time while moving the offset down, so the samples
// come out reversed. The loop also ends when the cache has no next frame, leaving the buffer
// short.
void Timeline::FillAudioBufferBySize(QByteArray& buffer, int size, bool forward, AudioOutputFormat const& format)
{
    auto const sampleFrameSize = static_cast<int>(AvHelpers::AudioOutputFrameSize(format));
    std::shared_ptr<AudioFrame> frame = mCacheManager->AudioOutputFrame();
    if (size < 1 || !frame || sampleFrameSize < 1)
    {
        return;
    }
    int& offset = mAudioOutputOffset;
    while (frame && size > 0)
    {
        int const frameSize = static_cast<int>(frame->byteSize);
        if (forward)
        {
            // An offset past a block's data (a block stretched over a gap)
            // has nothing left to give.
            int const count = std::clamp(frameSize - offset, 0, size);
            // Silent frames, or frames with less data than their byte size, give zeros, so the
            // byte count still adds up.
            if (frame->silent || frame->data.size() < offset + count)
            {
                buffer.append(count, '\0');
            }
            else
            {
                buffer.append(frame->data.constData() + offset, count);
            }
            offset += count;
            size -= count;
            // A used-up frame moves output to the next one from offset 0. Example: frame size
            // 4096, offset 4000, size 200 copies 96 bytes here and the other 104 from the next
            // frame.
            if (offset >= frameSize)
            {
                offset = 0;
                frame = mCacheManager->NextAudioOutputFrame(true);
            }
            continue;
        }
        // The offset is clamped so a whole sample frame fits; in a frame smaller than one sample
        // frame it goes below 0 and nothing is written.
        offset = std::min(offset, frameSize - sampleFrameSize);
        if (offset >= 0)
        {
            if (frame->silent || frame->data.size() < offset + sampleFrameSize)
            {
                buffer.append(sampleFrameSize, '\0');
            }
            else
            {
                buffer.append(frame->data.constData() + offset, sampleFrameSize);
            }
            size -= sampleFrameSize;
        }
        offset -= sampleFrameSize;
        if (offset < 0)
        {
            // Stepping back starts the earlier frame at its last whole sample frame.
            frame = mCacheManager->NextAudioOutputFrame(false);
            if (frame)
            {
                offset = static_cast<int>(frame->byteSize) - sampleFrameSize;
            }
        }
    }
}

void Timeline::FillAudioBufferByDuration(QByteArray& buffer, long long duration, bool forward,
                                         AudioOutputFormat const& format)
{
    // Nothing is appended for a duration of zero or below, or when no output frame is ready.
    if (duration <= 0 || !mCacheManager->IsAudioOutputFrameReady())
    {
        return;
    }
    FillAudioBufferBySize(buffer, static_cast<int>(AvHelpers::AudioOutputSizeForDuration(duration, format)), forward,
                          format);
}

// ---- Track relays ----

void Timeline::OnTrackUpdated()
{
    long long const endTime = EndTime();
    int const endFrame = EndFrame();
    // The playhead is clamped to the new end without setting the exceeded flag, which only
    // SetPlaybackTime sets.
    if (mPlaybackTime >= endTime)
    {
        mPlaybackTime = endTime;
    }
    // A range ending past the new last frame is reset to the whole track. Example: range 10–150 on
    // a track now ending at frame 99 becomes 0 to open.
    if (mPlaybackRangeEndFrame >= 0 && mPlaybackRangeEndFrame > endFrame)
    {
        SetPlaybackRangeByFrame(0, endFrame);
    }
    // Clips changed, so the same range frames may lie at other times now.
    UpdatePlaybackRangeTimes();
    // These three signals are sent on every track update, even when the end and range are
    // unchanged.
    emit EndTimeChanged(endTime);
    emit PlaybackRangeChanged(mPlaybackRangeStart, ClampedRangeEnd());
    emit TimelineUpdated();
}

void Timeline::OnSourceParsed()
{
    emit SourceParsed();
}

void Timeline::OnSourceUpdated()
{
    emit SourceUpdated();
}
