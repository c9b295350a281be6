/*
 * Holds one clip of a timeline: either the owner of a media source or a copy sharing another
 * clip's source, with its place on the timeline (start time, end time, start frame) and its frame
 * bookmarks. Lengths and cut points come from the source, either whole or between its in and out
 * points, and every frame conversion goes through CutInFrame and mStartFrame. Bookmarks are owned
 * by the clip and stored by source frame in ascending order; UpdateFrameBookmarks derives each
 * one's timeline frame and must run after the list changes. Methods that drop bookmarks from the
 * list emit FrameBookmarksReplaced before anything is deleted, so readers can let go of their
 * pointers.
 */
#include "model/Clip.h"

#include "app/TimeHelpers.h"
#include "model/FrameBookmark.h"
#include "model/Source.h"

#include <algorithm>

namespace
{
QString const DEFAULT_CLIP_NAME = QStringLiteral("Unnamed Clip");
}

Clip::Clip(QString const& mediaPath, QString const& relativeMediaPath, QUuid const& sourceId, QObject* parent)
    : QObject(parent)
    , mId(QUuid::createUuid())
    , mType(ClipType::MediaSource)
{
    // The clip is the source's parent, so the source lives as long as this clip and SourceClip
    // finds this clip from any clip sharing the source.
    mSource = new Source(mediaPath, relativeMediaPath, sourceId, this);
    ConnectSource();
}

Clip::Clip(Clip* other, QObject* parent)
    : QObject(parent)
    , mId(QUuid::createUuid())
    , mType(ClipType::Empty)
{
    // Copying an Empty clip gives an Empty clip: a Media clip needs a source.
    if (!other || !other->mSource)
    {
        return;
    }
    mType = ClipType::Media;
    // The source is shared, not copied: it stays a child of the other clip. Bookmarks, times and
    // stream indices are not copied.
    mSource = other->mSource;
    mUseSourceInOuts = other->mUseSourceInOuts;
    ConnectSource();
}

Clip::~Clip()
{
    while (!mFrameBookmarks.isEmpty())
    {
        delete mFrameBookmarks.takeLast();
    }
}

void Clip::ConnectSource()
{
    connect(mSource, &Source::Parsed, this, &Clip::OnSourceParsed);
    connect(mSource, &Source::Updated, this, &Clip::OnSourceUpdated);
}

Clip* Clip::Duplicate(QObject* parent, bool keepType)
{
    auto* copy = new Clip(this, parent);
    // A copy of an Empty clip stays Empty even with keepType, since a Media Source or Media type
    // needs a source.
    if (keepType && copy->mSource)
    {
        copy->mType = mType;
    }
    return copy;
}

QUuid Clip::Id() const
{
    return mId;
}

void Clip::SetId(QUuid const& id)
{
    // A null id is ignored, so a clip never loses its id.
    if (!id.isNull())
    {
        mId = id;
    }
}

ClipType Clip::Type() const
{
    return mType;
}

QString Clip::TypeString() const
{
    switch (mType)
    {
    case ClipType::Empty:
        return QStringLiteral("Empty");
    case ClipType::MediaSource:
        return QStringLiteral("Media Source");
    case ClipType::Media:
        return QStringLiteral("Media");
    }
    // Reached only for a value outside the three enumerators.
    return QStringLiteral("Unknown");
}

QString Clip::Name() const
{
    return mSource ? mSource->MediaName() : DEFAULT_CLIP_NAME;
}

Source* Clip::SourcePtr() const
{
    return mSource;
}

Clip* Clip::SourceClip() const
{
    // Null when the source's parent is not a Clip.
    return mSource ? qobject_cast<Clip*>(mSource->parent()) : nullptr;
}

void Clip::SetSource(Source* source)
{
    // Only a Media clip takes another source; a Media Source clip keeps the one it created.
    if (mType != ClipType::Media || !source)
    {
        return;
    }
    mSource = source;
    Reset();
}

void Clip::Reset()
{
    mAudioStreamIndex = 0;
    mVideoStreamIndex = 0;
    mStartTime = 0;
    mEndTime = 0;
    mStartFrame = 0;
}

void Clip::SetStartTime(long long time, int frame)
{
    mStartTime = time;
    mStartFrame = frame;
}

void Clip::SetEndTime(long long time)
{
    mEndTime = time;
}

long long Clip::StartTime() const
{
    return mStartTime;
}

long long Clip::EndTime() const
{
    return mEndTime;
}

int Clip::StartFrame() const
{
    return mStartFrame;
}

int Clip::EndFrame() const
{
    // With no frames this gives mStartFrame - 1, one before the start.
    return mStartFrame + FrameCount() - 1;
}

void Clip::SetUseSourceInOutsEnabled(bool enabled)
{
    mUseSourceInOuts = enabled;
}

bool Clip::IsUseSourceInOutsEnabled() const
{
    return mUseSourceInOuts;
}

bool Clip::HasErrors() const
{
    return mSource && mSource->HasErrors();
}

int Clip::FileCount() const
{
    return mSource ? mSource->FileCount() : 0;
}

bool Clip::FileExists(int fileIndex) const
{
    return mSource && mSource->FileExists(fileIndex);
}

QString Clip::FilePath(int fileIndex) const
{
    return mSource ? mSource->FilePath(fileIndex) : QString();
}

QString Clip::FileName(int fileIndex) const
{
    return mSource ? mSource->FileName(fileIndex) : QString();
}

bool Clip::IsImageSequence() const
{
    return mSource && mSource->IsImageSequence();
}

bool Clip::HasAudio() const
{
    return mSource && mSource->AudioStreamCount() > 0;
}

bool Clip::HasVideo() const
{
    return mSource && mSource->VideoStreamCount() > 0;
}

VideoStreamInfo* Clip::VideoStreamInfoAtIndex(int fileIndex) const
{
    return mSource ? mSource->VideoStreamInfoAtIndex(fileIndex, mVideoStreamIndex) : nullptr;
}

int Clip::AudioStreamIndex() const
{
    return mAudioStreamIndex;
}

int Clip::VideoStreamIndex() const
{
    return mVideoStreamIndex;
}

bool Clip::AppliesInOuts() const
{
    return mType == ClipType::Media && mUseSourceInOuts && mSource;
}

bool Clip::UsesWholeSource() const
{
    return mSource && (mType == ClipType::MediaSource || !mUseSourceInOuts);
}

long long Clip::CutIn() const
{
    return AppliesInOuts() ? mSource->CutIn() : 0;
}

int Clip::CutInFrame() const
{
    return AppliesInOuts() ? mSource->CutInFrame() : 0;
}

long long Clip::CutOut() const
{
    if (AppliesInOuts())
    {
        return mSource->CutOut();
    }
    // Without in and out points the whole source is used, so the last time is one before its
    // duration; -1 without a source.
    return mSource ? mSource->Duration() - 1 : -1;
}

int Clip::CutOutFrame() const
{
    if (AppliesInOuts())
    {
        return mSource->CutOutFrame();
    }
    return mSource ? mSource->FrameCount() - 1 : -1;
}

int Clip::FrameCount() const
{
    if (UsesWholeSource())
    {
        return mSource->FrameCount();
    }
    // Reached only with no source, or with in and out points applied to a source that has no
    // frames.
    if (!AppliesInOuts() || mSource->FrameCount() < 1)
    {
        return 0;
    }
    // A cut in left beyond the end of a re-rendered, shorter file must not
    // give a negative length.
    return std::max(0, mSource->CutOutFrame() - mSource->CutInFrame() + 1);
}

long long Clip::Duration() const
{
    if (UsesWholeSource())
    {
        return mSource->Duration();
    }
    // The end time is inclusive: start 1000 and end 1999 give 1000.
    return mType == ClipType::Media ? mEndTime - mStartTime + 1 : 0;
}

double Clip::FrameStep() const
{
    return mSource ? mSource->FrameStep() : Source::DefaultFrameStep();
}

long long Clip::TimelineTimeAtFrameStart(int frame) const
{
    return mStartTime + TimeHelpers::FrameToFrameStartTime(frame, FrameStep());
}

long long Clip::TimelineTimeAtFrameMid(int frame) const
{
    return mStartTime + TimeHelpers::FrameToFrameMidTime(frame, FrameStep());
}

long long Clip::TimelineTimeAtFrameEnd(int frame) const
{
    return mStartTime + TimeHelpers::FrameToFrameEndTime(frame, FrameStep());
}

int Clip::FrameAtTimelineTime(long long time) const
{
    return mStartFrame + TimeHelpers::TimeToFrame(time - mStartTime, FrameStep());
}

int Clip::FrameAtClipTime(long long time) const
{
    return TimeHelpers::TimeToFrame(time, FrameStep());
}

int Clip::TimelineFrameToSourceFrame(int frame) const
{
    // Example: a clip starting at timeline frame 50 with cut in 10 maps timeline frame 55 to
    // source frame 15; SourceFrameToTimelineFrame maps it back.
    return frame - mStartFrame + CutInFrame();
}

int Clip::SourceFrameToTimelineFrame(int frame) const
{
    return mStartFrame + frame - CutInFrame();
}

FrameBookmark* Clip::FrameBookmarkAt(int frame) const
{
    int const sourceFrame = TimelineFrameToSourceFrame(frame);
    // The list is short enough for a linear search; a match is on the source frame, so the
    // bookmark follows the media when the clip moves.
    for (FrameBookmark* bookmark : mFrameBookmarks)
    {
        if (bookmark->frame == sourceFrame)
        {
            return bookmark;
        }
    }
    return nullptr;
}

int Clip::InsertFrameBookmark(int frame, FrameBookmark* bookmark)
{
    int const sourceFrame = TimelineFrameToSourceFrame(frame);
    // Kept when no bookmark has a later frame, so the new one goes at the end and the list stays
    // ascending.
    int index = mFrameBookmarks.size();
    for (int i = 0; i < mFrameBookmarks.size(); ++i)
    {
        int const existing = mFrameBookmarks.at(i)->frame;
        if (existing == sourceFrame)
        {
            return -1; // a given bookmark stays with the caller
        }
        if (existing > sourceFrame)
        {
            index = i;
            break;
        }
    }
    if (bookmark)
    {
        bookmark->frame = sourceFrame;
        // Cleared here and set again by UpdateFrameBookmarks once the bookmark is in the list.
        bookmark->timelineFrame = -1;
    }
    else
    {
        // The clip owns the bookmark from here on, given or created, and deletes it in its
        // destructor.
        bookmark = new FrameBookmark(sourceFrame);
    }
    mFrameBookmarks.insert(index, bookmark);
    UpdateFrameBookmarks();
    return index;
}

int Clip::InsertFrameBookmarks(QList<FrameBookmark*> bookmarks)
{
    for (FrameBookmark* bookmark : std::as_const(bookmarks))
    {
        // The bookmarks come in with timeline frames and are stored with source frames, like the
        // single insert.
        bookmark->frame = TimelineFrameToSourceFrame(bookmark->frame);
        bookmark->timelineFrame = -1;
    }
    // Stable, so among bookmarks with the same frame the first one given is kept and the later
    // ones are deleted.
    std::stable_sort(bookmarks.begin(), bookmarks.end(),
                     [](FrameBookmark const* a, FrameBookmark const* b) { return a->frame < b->frame; });
    QList<FrameBookmark*> merged;
    merged.reserve(mFrameBookmarks.size() + bookmarks.size());
    int inserted = 0;
    auto existing = mFrameBookmarks.cbegin();
    for (FrameBookmark* bookmark : std::as_const(bookmarks))
    {
        while (existing != mFrameBookmarks.cend() && (*existing)->frame < bookmark->frame)
        {
            merged.append(*existing++);
        }
        // The second test catches a duplicate within the batch itself, since the earlier one was
        // appended to merged just before.
        bool const taken = (existing != mFrameBookmarks.cend() && (*existing)->frame == bookmark->frame) ||
                           (!merged.isEmpty() && merged.last()->frame == bookmark->frame);
        if (taken)
        {
            // Every bookmark passed in is owned by the clip after this call, even the ones that
            // are not kept.
            delete bookmark;
            continue;
        }
        merged.append(bookmark);
        ++inserted;
    }
    // With nothing inserted the list is left as it was, and no update or signal is needed.
    if (inserted > 0)
    {
        while (existing != mFrameBookmarks.cend())
        {
            merged.append(*existing++);
        }
        mFrameBookmarks = merged;
        UpdateFrameBookmarks();
    }
    return inserted;
}

FrameBookmark* Clip::RemoveFrameBookmark(int frame)
{
    int const sourceFrame = TimelineFrameToSourceFrame(frame);
    for (int i = 0; i < mFrameBookmarks.size(); ++i)
    {
        if (mFrameBookmarks.at(i)->frame == sourceFrame)
        {
            // Ownership goes back to the caller.
            FrameBookmark* bookmark = mFrameBookmarks.takeAt(i);
            UpdateFrameBookmarks();
            // The caller may delete it: readers let go first.
            emit FrameBookmarksReplaced();
            return bookmark;
        }
    }
    return nullptr;
}

void Clip::SetFrameBookmarks(QList<FrameBookmark*> const& bookmarks)
{
    QList<FrameBookmark*> const previous = mFrameBookmarks;
    // Taken as given, without sorting; the insert methods rely on the list being ascending by
    // source frame.
    mFrameBookmarks = bookmarks;
    UpdateFrameBookmarks();
    // Readers let go of the old bookmarks before they are deleted.
    emit FrameBookmarksReplaced();
    // A bookmark handed back in the new list must survive the swap.
    for (FrameBookmark* bookmark : previous)
    {
        if (!bookmarks.contains(bookmark))
        {
            delete bookmark;
        }
    }
}

void Clip::RemoveAllFrameBookmarks(QList<FrameBookmark*>& bookmarks)
{
    // The caller now owns every bookmark; the clip forgets them without deleting any.
    bookmarks = mFrameBookmarks;
    mFrameBookmarks.clear();
    emit FrameBookmarksReplaced();
}

void Clip::UpdateFrameBookmarks()
{
    int const first = CutInFrame();
    // With no source, last is -1 and first is 0, so every bookmark falls outside.
    int const last = AppliesInOuts() ? mSource->CutOutFrame() : (mSource ? mSource->FrameCount() - 1 : -1);
    for (FrameBookmark* bookmark : mFrameBookmarks)
    {
        bool const inside = first <= bookmark->frame && bookmark->frame <= last;
        // Example: start frame 50, cut in 10, cut out 19: source frame 12 gives timeline frame 52;
        // source frame 25 gives -1 (outside the clip).
        bookmark->timelineFrame = inside ? mStartFrame + bookmark->frame - first : -1;
    }
}

QList<FrameBookmark*> Clip::FrameBookmarkList() const
{
    return mFrameBookmarks;
}

bool Clip::IsUndoClean() const
{
    // True for a clip with no bookmarks.
    return std::all_of(mFrameBookmarks.cbegin(), mFrameBookmarks.cend(),
                       [](FrameBookmark const* bookmark) { return bookmark->undoStack.isClean(); });
}

void Clip::SetUndoClean()
{
    for (FrameBookmark* bookmark : mFrameBookmarks)
    {
        bookmark->undoStack.setClean();
    }
}

QString Clip::ToString() const
{
    return QString();
}

void Clip::OnSourceParsed()
{
    // Relays the source's signals, so listeners can connect to the clip instead of a source that
    // may be shared or replaced.
    emit SourceParsed();
}

void Clip::OnSourceUpdated()
{
    emit SourceUpdated();
}
