/*
 * Draws a fixed-height playback bar for whichever timeline the engine reports as primary, and
 * turns mouse gestures and context-menu choices into seeks and playback-range changes. Engine
 * signals feed the widget's cached copies of the playback frame, the end frame, the range, clip
 * spans, bookmarks and the cached span, and each change ends in RepaintTimeline. Pixel columns and
 * frames are converted with integer floor/ceil mappings over mTimelineRect. A range changed by
 * dragging is written straight to the timeline while the button is held, and it is committed to
 * the project manager once, in EndGesture. The same mouse and paint paths also serve an OpenGL
 * viewer that hosts the bar, through the GL entry points that forward to them.
 */
#include "window/TimeControlBaseWidget.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/frames/VideoFrame.h"
#include "model/FrameBookmark.h"
#include "model/ProjectManager.h"
#include "model/RangeBookmark.h"
#include "model/Timeline.h"
#include "window/PlaybackControlWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{
// Interval of the cache timer in milliseconds; the timer ticks at this rate until PollCache finds
// the cache unchanged and the engine idle.
constexpr int CACHE_POLL_MS = 200;
// Frame rate used for time code when the timeline gives none, or gives a rate that is not finite
// or rounds below 1.
constexpr int DEFAULT_TIME_CODE_FPS = 24;

// floor(a / b) and ceil(a / b) for b > 0.
long long FloorDiv(long long a, long long b)
{
    // C++ division truncates toward zero, so a negative quotient with a remainder is stepped down
    // one: -7/2 gives -3, then -4; 7/2 stays 3.
    long long q = a / b;
    if ((a % b != 0) && (a < 0))
    {
        --q;
    }
    return q;
}

// Mirror of FloorDiv: a positive quotient with a remainder is stepped up one, so 7/2 gives 3, then
// 4, while -7/2 stays -3, which is already its ceiling.
long long CeilDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && (a > 0))
    {
        ++q;
    }
    return q;
}

// Pads to at least two digits: 7 gives "07" and 123 stays "123"; zero and any negative value give
// "00".
QString TwoDigits(long long value)
{
    return value < 1 ? QStringLiteral("00") : QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Indices into mContextMenuActions, so their order must match the order of the add calls in
// ContextMenu; a slot that is left out still takes a null entry to keep the later indices in
// place.
enum ContextMenuItem
{
    RangeStartItem = 0,
    RangeEndItem,
    ResetRangeItem,
    GlobalFramesItem,
    RangeFramesItem,
    TimeCodeItem,
    SecondsItem,
    PositionItem,
    FrameBookmarksItem,
    RangeBookmarksItem,
    CacheItem,
};
} // namespace

// The engine pointer is taken from the project manager once, here; with no project manager there
// is no engine, none of the engine connections below are made, and the seek and cache paths return
// early.
TimeControlBaseWidget::TimeControlBaseWidget(ProjectManager* projectManager, PlaybackControlWidget* playbackControl,
                                             QWidget* parent)
    : QWidget(parent)
    , mProjectManager(projectManager)
    , mAvManager(projectManager ? projectManager->AvManagerPtr() : nullptr)
    , mPlaybackControl(playbackControl)
{
    // Mouse tracking lets mouseMoveEvent see moves with no button held, which is what keeps the
    // hover state and cursor current.
    setFixedHeight(40);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TimeControlBaseWidget::ShowContextMenu);
    // The timer is only set up here; SetCachePollWanted starts it when the widget is shown or the
    // viewer reports it visible.
    mCacheTimer.setInterval(CACHE_POLL_MS);
    connect(&mCacheTimer, &QTimer::timeout, this, &TimeControlBaseWidget::PollCache);
    if (mAvManager)
    {
        // Whatever makes the engine decode again.
        for (auto const signal : {&AvManager::PlaybackFrameChanged, &AvManager::SeekRequested,
                                  &AvManager::RefreshCacheRequested, &AvManager::DecodeTrackUpdated,
                                  &AvManager::TimelineDecodingEnded})
        {
            connect(mAvManager, signal, this, &TimeControlBaseWidget::ResumeCachePoll);
        }
        connect(mAvManager, &AvManager::PlaybackStateChanged, this, &TimeControlBaseWidget::ResumeCachePoll);
        connect(mAvManager, &AvManager::PlaybackRangeChanged, this, &TimeControlBaseWidget::ResumeCachePoll);
        connect(mAvManager, &AvManager::LoopStateChanged, this, &TimeControlBaseWidget::ResumeCachePoll);
        connect(mAvManager, &AvManager::PrimaryTimelineChanged, this, &TimeControlBaseWidget::ResumeCachePoll);
        connect(mAvManager, &AvManager::VideoFrameChanged, this, &TimeControlBaseWidget::ResumeCachePoll);
        connect(mAvManager, &AvManager::PlaybackFrameChanged, this, &TimeControlBaseWidget::OnPlaybackFrameChanged);
        connect(mAvManager, &AvManager::PlaybackEndTimeChanged, this,
                &TimeControlBaseWidget::OnPlaybackEndTimeChanged);
        connect(mAvManager, &AvManager::PlaybackRangeChanged, this, &TimeControlBaseWidget::OnPlaybackRangeChanged);
        connect(mAvManager, &AvManager::PrimaryTimelineChanged, this,
                &TimeControlBaseWidget::OnPrimaryTimelineChanged);
        // The lambda drops the last two frame arguments, because only the current frame's times
        // are kept for this timeline's output.
        connect(mAvManager, &AvManager::VideoFrameChanged, this,
                [this](int outputId, std::shared_ptr<VideoFrame> current, std::shared_ptr<VideoFrame>,
                       std::shared_ptr<VideoFrame>) { OnVideoFrameChanged(outputId, std::move(current)); });
    }
}

TimeControlBaseWidget::~TimeControlBaseWidget()
{
    // Only the connections to the current timeline are stored; the engine connections made in the
    // constructor are not touched here.
    DisconnectTimeline();
}

// ---- Mapping ----

int TimeControlBaseWidget::FrameAtPosition(int x, int left, int right, int start, int end)
{
    if (end < start)
    {
        return 0;
    }
    long long const pixels = static_cast<long long>(right) - left + 1;
    if (pixels <= 0)
    {
        return start;
    }
    long long const frames = static_cast<long long>(end) - start + 1;
    // The pixel offset is scaled by frames per pixel and floored, then clamped so points left of
    // or right of the rect land on start or end: 100 pixels from 0 to 99 over frames 0 to 9 put x
    // = 55 at 55*10/100 = 5.5, so frame 5.
    long long const frame = start + FloorDiv((static_cast<long long>(x) - left) * frames, pixels);
    return static_cast<int>(std::clamp<long long>(frame, start, end));
}

// Gives the left pixel of a frame, rounding up, so frame end+1 yields right+1, the edge after the
// last frame. With 100 pixels over 10 frames, frame 5 maps to 0 + ceil(50) = 50 and frame 10 to
// 100. When there are at least as many pixels as frames, FrameAtPosition of this result returns
// the same frame.
int TimeControlBaseWidget::PositionAtFrame(int frame, int left, int right, int start, int end)
{
    if (end < start)
    {
        return 0;
    }
    long long const pixels = static_cast<long long>(right) - left + 1;
    if (pixels <= 0)
    {
        return left;
    }
    long long const frames = static_cast<long long>(end) - start + 1;
    long long const position = left + CeilDiv((static_cast<long long>(frame) - start) * pixels, frames);
    return static_cast<int>(std::clamp<long long>(position, INT_MIN, INT_MAX));
}

// Unlike PositionAtFrame below, this does not check for a timeline; it maps against whatever
// mEndFrame holds.
int TimeControlBaseWidget::FrameAtPosition(int x) const
{
    return FrameAtPosition(x, mTimelineRect.left(), mTimelineRect.right(), StartFrame(), EndFrame());
}

int TimeControlBaseWidget::PositionAtFrame(int frame) const
{
    if (!mTimeline)
    {
        return 0;
    }
    return PositionAtFrame(frame, mTimelineRect.left(), mTimelineRect.right(), StartFrame(), EndFrame());
}

// The distance from this frame's left pixel to the next one's: 10 for 100 pixels over 10 frames,
// and possibly 0 when frames outnumber pixels, which is why PaintTime checks it before drawing a
// cell.
int TimeControlBaseWidget::FrameWidth(int frame) const
{
    if (!mTimeline)
    {
        return 0;
    }
    return PositionAtFrame(frame + 1) - PositionAtFrame(frame);
}

// ---- Accessors ----

int TimeControlBaseWidget::StartFrame() const { return 0; }
// Set only in OnPlaybackEndTimeChanged from the last clip's last frame, and 0 when there are no
// clips.
int TimeControlBaseWidget::EndFrame() const { return mEndFrame; }
Timeline* TimeControlBaseWidget::TimelinePtr() const { return mTimeline; }
int TimeControlBaseWidget::PlaybackFrame() const { return mPlaybackFrame; }
int TimeControlBaseWidget::RangeStartFrame() const { return mRangeStart; }
int TimeControlBaseWidget::RangeEndFrame() const { return mRangeEnd; }
int TimeControlBaseWidget::TimelineEndFrame() const { return mEndFrame; }
int TimeControlBaseWidget::CacheStartFrame() const { return mCacheStart; }
int TimeControlBaseWidget::CacheEndFrame() const { return mCacheEnd; }
bool TimeControlBaseWidget::CachePollActive() const { return mCacheTimer.isActive(); }
QRect TimeControlBaseWidget::EditRangeStartRect() const { return mRangeStartHandle; }
QRect TimeControlBaseWidget::EditRangeEndRect() const { return mRangeEndHandle; }
QRect TimeControlBaseWidget::TimelineRect() const { return mTimelineRect; }
QRect TimeControlBaseWidget::BarRect() const { return mBarRect; }
QRect TimeControlBaseWidget::RangeRect() const { return mRangeRect; }
TimeControlDisplayFormat TimeControlBaseWidget::DisplayFormat() const { return mDisplayFormat; }
QList<TimeControlBaseWidget::ClipFrameRange> const& TimeControlBaseWidget::ClipFrameRanges() const
{
    return mClipFrameRanges;
}
QList<TimeControlBaseWidget::FrameBookmarkMark> const& TimeControlBaseWidget::FrameBookmarks() const
{
    return mFrameBookmarks;
}

// The timeline's offset is added to the numbers the bar shows and to the PlaybackFrameChanged
// signal; frame indices inside the widget stay zero-based.
int TimeControlBaseWidget::DisplayedFrameOffset() const
{
    return mTimeline ? mTimeline->TimeControlFrameOffset() : 0;
}

// Scrubbing audio on drag is on for setting values 0 and 2.
bool TimeControlBaseWidget::AudioScrubOnDragEnabled() const
{
    return Settings::audioOnScrubType == 0 || Settings::audioOnScrubType == 2;
}

// Audio on frame steps is on for setting values below 2, so 0 and 1.
bool TimeControlBaseWidget::AudioScrubOnFrameStepEnabled() const
{
    return Settings::audioOnScrubType < 2;
}

// Under hardware rendering the bar is drawn inside the viewer, so the viewer position given by
// UpdateGeometryGL and the viewer's y offset are taken off the point mapped from the global cursor
// position.
QPoint TimeControlBaseWidget::CursorPosition() const
{
    QPoint position = mapFromGlobal(QCursor::pos());
    if (Settings::HardwareRenderingInUse())
    {
        position -= mViewerPosition;
        position.ry() -= mViewerMouseYOffset;
    }
    return position;
}

bool TimeControlBaseWidget::IsDragging() const
{
    return mDraggingRange || mDraggingStartHandle || mDraggingEndHandle;
}

bool TimeControlBaseWidget::IsUnderMouse() const
{
    return underMouse() || mUnderMouseFromViewer;
}

// Upper bound for range edits: a negative end frame is treated as 0.
int TimeControlBaseWidget::MaximumFrame() const
{
    return std::max(mEndFrame, 0);
}

// ---- Settings binding ----

void TimeControlBaseWidget::SetDisplayFormatSetting(int* setting)
{
    // A null setting changes nothing. The pointed-to int is kept and written again by
    // SetDisplayFormat, so it has to stay valid as long as this widget.
    if (!setting)
    {
        return;
    }
    // A stored value outside the four formats is reset to 0 in the setting itself as well as in
    // the widget.
    if (*setting < 0 || *setting > 3)
    {
        *setting = 0;
    }
    mDisplayFormatSetting = setting;
    mDisplayFormat = static_cast<TimeControlDisplayFormat>(*setting);
    RepaintTimeline();
}

// This and the two setters below ignore null and keep any pointer given earlier; the painting and
// menu code reads these flags through the stored pointers.
void TimeControlBaseWidget::SetPositionTopSetting(bool* setting)
{
    if (setting)
    {
        mPositionTopSetting = setting;
    }
}

void TimeControlBaseWidget::SetBookmarksVisibleSettings(bool* frameBookmarks, bool* rangeBookmarks)
{
    if (frameBookmarks)
    {
        mFrameBookmarksVisibleSetting = frameBookmarks;
    }
    if (rangeBookmarks)
    {
        mRangeBookmarksVisibleSetting = rangeBookmarks;
    }
}

void TimeControlBaseWidget::SetCacheVisibleSetting(bool* setting)
{
    if (setting)
    {
        mCacheVisibleSetting = setting;
    }
}

// ---- Seeking ----

void TimeControlBaseWidget::SetPlaybackTime(long long time, bool playAudio, bool onlyWhenCached, bool audioForward)
{
    // With no engine the call does nothing; otherwise playback is paused first when the setting
    // asks for that, and the seek then goes to the engine with the given flags.
    if (!mAvManager)
    {
        return;
    }
    if (mAvManager->IsPlaying() && Settings::pausePlaybackOnSeek)
    {
        mAvManager->Pause(DecodeBias::None);
    }
    mAvManager->SetPlaybackTime(time, playAudio, onlyWhenCached, false, audioForward);
}

// Seeks to the start time of a frame; audioForward is true only when the target lies after the
// frame of the engine's current playback time.
void TimeControlBaseWidget::SetPlaybackTimeByFrame(int frame, bool playAudio, bool onlyWhenCached)
{
    if (!mTimeline || !mAvManager)
    {
        return;
    }
    // From the frame last asked for: the bar's number stays on the picture
    // on screen until the sought one is there.
    int const clockFrame = mTimeline->FrameAtTime(mAvManager->PlaybackTime());
    if (frame == clockFrame)
    {
        return;
    }
    if (mAvManager->IsPlaying() && Settings::pausePlaybackOnSeek)
    {
        mAvManager->Pause(DecodeBias::None);
    }
    mAvManager->SetPlaybackTime(mTimeline->TimeAtFrame(frame, false), playAudio, onlyWhenCached, false,
                                clockFrame < frame);
}

// The plain seek used by clicks and range jumps: no audio, and it does not wait for the frame to
// be cached.
void TimeControlBaseWidget::SeekToFrame(int frame)
{
    SetPlaybackTimeByFrame(frame, false, false);
}

// ---- Range ----

void TimeControlBaseWidget::ReadRangeFromTimeline()
{
    // Reads the range back from the timeline after each edit, so the widget shows what the model
    // accepted rather than what was asked.
    if (mTimeline)
    {
        mRangeStart = mTimeline->PlaybackRangeStartFrame();
        mRangeEnd = mTimeline->PlaybackRangeEndFrame();
    }
}

// Both the new and the previous bounds go to the project manager's command, which is the only path
// here that records a range change beyond the timeline itself.
void TimeControlBaseWidget::CommitRange(Timeline* timeline, int start, int end, int previousStart, int previousEnd)
{
    if (!mProjectManager || !timeline)
    {
        return;
    }
    mProjectManager->DoSetPlaybackRangeCmd(timeline, start, end, previousStart, previousEnd);
}

void TimeControlBaseWidget::SetPlaybackRangeByFrame(int start, int end)
{
    if (!mTimeline)
    {
        return;
    }
    // Both bounds are clamped to [0, MaximumFrame()]: with an end frame of 99, asking for -5 to
    // 120 becomes 0 to 99.
    int const maximum = MaximumFrame();
    start = std::clamp(start, 0, maximum);
    end = std::clamp(end, 0, maximum);
    // The model refuses an inverted range: asking for one would only leave an
    // empty undo step behind.
    if (start > end || (start == mRangeStart && end == mRangeEnd))
    {
        return;
    }
    // Outside a drag each change is committed at once through the project manager.
    if (!IsDragging())
    {
        CommitRange(mTimeline, start, end, mRangeStart, mRangeEnd);
        ReadRangeFromTimeline();
        UpdateRangeGeometry();
        RepaintTimeline();
        return;
    }
    // A drag that began on another timeline no longer changes anything.
    if (!DragTimelineIsCurrent())
    {
        return;
    }
    // The range at the first change of a drag is kept so that EndGesture can commit one step from
    // it to the final range, while the steps in between go straight to the timeline.
    if (!mRangeChangedInDrag)
    {
        mRangeAtDragStartStart = mRangeStart;
        mRangeAtDragStartEnd = mRangeEnd;
    }
    mTimeline->SetPlaybackRangeByFrame(start, end);
    mRangeChangedInDrag = true;
    ReadRangeFromTimeline();
    UpdateRangeGeometry();
    RepaintTimeline();
}

void TimeControlBaseWidget::RangeStartToCurrent()
{
    // Pinned at the other bound, as a handle drag is.
    SetPlaybackRangeByFrame(std::min(mPlaybackFrame, mRangeEnd), mRangeEnd);
}

// Clamped up to the range start so the range never inverts: with range 10 to 50 and the playhead
// at 5, the range becomes 10 to 10.
void TimeControlBaseWidget::RangeEndToCurrent()
{
    SetPlaybackRangeByFrame(mRangeStart, std::max(mPlaybackFrame, mRangeStart));
}

// The action's data holds the frame that ContextMenu stored for the point clicked; it is capped at
// the range end the same way as RangeStartToCurrent.
void TimeControlBaseWidget::SetRangeStartFromSender()
{
    if (auto const* const action = qobject_cast<QAction*>(sender()))
    {
        SetPlaybackRangeByFrame(std::min(action->data().toInt(), mRangeEnd), mRangeEnd);
    }
}

// Same as above for the end, raised to at least the range start.
void TimeControlBaseWidget::SetRangeEndFromSender()
{
    if (auto const* const action = qobject_cast<QAction*>(sender()))
    {
        SetPlaybackRangeByFrame(mRangeStart, std::max(action->data().toInt(), mRangeStart));
    }
}

// Asks for the whole span 0 to end; an end below 0 gives -1 to 0, which the clamp in
// SetPlaybackRangeByFrame turns into 0 to 0.
void TimeControlBaseWidget::ResetRange()
{
    SetPlaybackRangeByFrame(std::min(mEndFrame, 0), std::max(mEndFrame, 0));
}

void TimeControlBaseWidget::SetRangeToPreviousRangeBookmark()
{
    SetRangeToNeighbourRangeBookmark(false);
}

void TimeControlBaseWidget::SetRangeToNextRangeBookmark()
{
    SetRangeToNeighbourRangeBookmark(true);
}

// Does nothing with no timeline or no range bookmarks; otherwise the bookmarks are collected as
// start/end pairs and the neighbour of the current range is taken from them.
void TimeControlBaseWidget::SetRangeToNeighbourRangeBookmark(bool next)
{
    if (!mTimeline || mRangeBookmarks.isEmpty())
    {
        return;
    }
    // Ordered by start, then end: the map keeps equal starts in insertion order.
    QList<QPair<int, int>> pairs;
    for (auto it = mRangeBookmarks.cbegin(); it != mRangeBookmarks.cend(); ++it)
    {
        pairs.append({it.key(), it.value()});
    }
    // QPair compares by first and then by second, so the list ends up ordered by start and then by
    // end.
    std::sort(pairs.begin(), pairs.end());
    // WrappedNeighbour is given the sorted pairs, the current range as the reference point, the
    // direction, and an identity key function.
    QPair<int, int> const chosen = WrappedNeighbour(pairs, qMakePair(mRangeStart, mRangeEnd), next,
                                                    [](QPair<int, int> const& pair) { return pair; });
    SetPlaybackRangeByFrame(chosen.first, chosen.second);
    // After the range changes, playback jumps to its start unless it is already there.
    if (mPlaybackFrame != mRangeStart)
    {
        SeekToFrame(mRangeStart);
    }
}

// ---- Bookmarks ----

void TimeControlBaseWidget::ToggleFrameBookmark()
{
    // This and the next two methods forward to the project manager for the current timeline and do
    // nothing when either is missing.
    if (mTimeline && mProjectManager)
    {
        mProjectManager->ToggleFrameBookmark(mTimeline, mPlaybackFrame);
    }
}

void TimeControlBaseWidget::ToggleRangeBookmark()
{
    if (mTimeline && mProjectManager)
    {
        mProjectManager->DoToggleRangeBookmarkCmd(mTimeline, mRangeStart, mRangeEnd);
    }
}

void TimeControlBaseWidget::RemoveBookmarks(bool frameBookmarks, bool rangeBookmarks, bool onlyInRange,
                                            QString const& macroName)
{
    if (mTimeline && mProjectManager)
    {
        mProjectManager->RemoveBookmarks(mTimeline, frameBookmarks, rangeBookmarks, onlyInRange, macroName);
    }
}

// ---- Display ----

QString TimeControlBaseWidget::FrameToDisplayFormat(int frame, bool withOffset) const
{
    // The offset is applied only to the two frame-number formats below; time code and seconds do
    // not use it.
    int const offset = withOffset ? DisplayedFrameOffset() : 0;
    switch (mDisplayFormat)
    {
    case TimeControlDisplayFormat::GlobalFrames:
        return QString::number(static_cast<long long>(frame) + offset);
    case TimeControlDisplayFormat::RangeFrames:
        // Counts from the range start, so with the range starting at 100, frame 105 shows as 5
        // plus any offset.
        return QString::number(static_cast<long long>(frame) + offset - mRangeStart);
    case TimeControlDisplayFormat::TimeCode:
    {
        // The rate is taken at the playback frame, not at the frame being formatted, and 23.976
        // rounds to 24.
        double const rate = mTimeline ? mTimeline->FrameRateAtFrame(mPlaybackFrame, 0) : DEFAULT_TIME_CODE_FPS;
        long long fps = std::llround(rate);
        // A slideshow rate rounds to 0 and an empty timeline has none.
        if (!std::isfinite(rate) || fps < 1)
        {
            fps = DEFAULT_TIME_CODE_FPS;
        }
        // Each unit is a whole division of the frame count and is wrapped below. At 24 fps, frame
        // 90000 gives 1 hour, 62 minutes wrapped to 2, 3750 seconds wrapped to 30, and 0 frames,
        // so "01:02:30:00".
        long long const value = frame;
        long long const hours = value / (fps * 3600);
        long long const minutes = value / (fps * 60);
        long long const seconds = value / fps;
        long long const frames = value % fps;
        QString text = QStringLiteral("%1:%2:%3").arg(TwoDigits(minutes % 60), TwoDigits(seconds % 60),
                                                     TwoDigits(frames));
        // The hours field appears only from one hour on, so frame 50 at 24 fps reads "00:02:02".
        if (hours > 0)
        {
            text.prepend(TwoDigits(hours) + QLatin1Char(':'));
        }
        return text;
    }
    case TimeControlDisplayFormat::Seconds:
    default:
    {
        // Times are in microseconds: they are clamped to [0, end time] and divided by a million,
        // so 2,500,000 shows as "2.50".
        long long time = mTimeline ? mTimeline->TimeAtFrame(frame, false) : 0;
        time = std::clamp(time, 0LL, std::max(mEndTime, 0LL));
        return QString::number(static_cast<double>(time) / 1000000.0, 'f', 2);
    }
    }
}

// Values outside the four formats are ignored, and the setting is written even when the format is
// already current.
void TimeControlBaseWidget::SetDisplayFormat(TimeControlDisplayFormat format)
{
    int const value = static_cast<int>(format);
    if (value < 0 || value > 3)
    {
        return;
    }
    if (format != mDisplayFormat)
    {
        mDisplayFormat = format;
        RepaintTimeline();
    }
    // Keeps the bound setting in step with the widget.
    if (mDisplayFormatSetting)
    {
        *mDisplayFormatSetting = value;
    }
}

// The action's data is the format's integer value, set when ContextMenu builds the format items.
void TimeControlBaseWidget::SetDisplayTypeFromSender()
{
    auto const* const action = qobject_cast<QAction*>(sender());
    if (!action)
    {
        return;
    }
    SetDisplayFormat(static_cast<TimeControlDisplayFormat>(action->data().toInt()));
}

// update() does not schedule a paint for a hidden widget, so when the bar is not visible itself,
// UpdateRequested asks whoever draws it, for example through PaintGL, to redraw.
void TimeControlBaseWidget::RepaintTimeline()
{
    if (isVisible())
    {
        update();
    }
    else
    {
        emit UpdateRequested();
    }
}

void TimeControlBaseWidget::TogglePosition()
{
    emit TogglePositionRequested(this);
}

// A null setting is left alone, but the bar is still repainted.
void TimeControlBaseWidget::ToggleSetting(bool* setting)
{
    if (setting)
    {
        *setting = !*setting;
    }
    RepaintTimeline();
}

void TimeControlBaseWidget::ToggleFrameBookmarkVisibility()
{
    ToggleSetting(mFrameBookmarksVisibleSetting);
}

void TimeControlBaseWidget::ToggleRangeBookmarkVisibility()
{
    ToggleSetting(mRangeBookmarksVisibleSetting);
}

void TimeControlBaseWidget::ToggleCacheVisibility()
{
    ToggleSetting(mCacheVisibleSetting);
}

// ---- Engine slots ----

void TimeControlBaseWidget::OnPlaybackFrameChanged(int frame)
{
    // A repeated frame is dropped so that listeners of PlaybackFrameChanged see each frame once.
    if (!mTimeline || frame == mPlaybackFrame)
    {
        return;
    }
    mPlaybackFrame = frame;
    RepaintTimeline();
    emit PlaybackFrameChanged(frame, DisplayedFrameOffset());
}

// Clip spans and bookmarks are rebuilt before the end frame is read, because the end frame comes
// from the last clip span rather than from the time passed in.
void TimeControlBaseWidget::OnPlaybackEndTimeChanged(long long time)
{
    UpdateClipFrameRanges();
    UpdateBookmarks();
    mEndTime = time;
    // With clips of 10 and 20 frames the spans are 0 to 9 and 10 to 29, so the end frame is 29;
    // with no clips it is 0.
    int const endFrame = mClipFrameRanges.isEmpty() ? 0 : mClipFrameRanges.constLast().last;
    if (endFrame != mEndFrame)
    {
        mEndFrame = endFrame;
        UpdateRangeGeometry();
        RepaintTimeline();
    }
}

void TimeControlBaseWidget::OnPlaybackRangeChanged(long long startTime, long long endTime)
{
    if (!mTimeline)
    {
        return;
    }
    // The timeline's own frames: the times of an open end resolve there.
    int const start = mTimeline->PlaybackRangeStartFrame();
    int const end = mTimeline->PlaybackRangeEndFrame();
    // The times passed in are ignored, since the range is read back as frames from the timeline
    // above.
    Q_UNUSED(startTime)
    Q_UNUSED(endTime)
    if (start != mRangeStart || end != mRangeEnd)
    {
        mRangeStart = start;
        mRangeEnd = end;
        UpdateRangeGeometry();
        RepaintTimeline();
    }
}

// Passing notSwitching as true drops any kept snapshot; the playback frame is then read straight
// from the timeline without emitting PlaybackFrameChanged, and it is -1 when no timeline was
// taken.
void TimeControlBaseWidget::FollowPrimaryTimeline()
{
    if (mAvManager && mAvManager->PrimaryTimeline())
    {
        OnPrimaryTimelineChanged(mAvManager->PrimaryTimeline(), true);
        mPlaybackFrame = mTimeline ? mTimeline->PlaybackFrame() : -1;
    }
}

// Each stored connection is undone and the list is emptied, so reconnecting a new timeline never
// leaves handlers from the old one.
void TimeControlBaseWidget::DisconnectTimeline()
{
    for (QMetaObject::Connection const& connection : std::as_const(mTimelineConnections))
    {
        disconnect(connection);
    }
    mTimelineConnections.clear();
}

// Only frames for this timeline's output count; a null frame marks the displayed span as unknown
// with -1.
void TimeControlBaseWidget::OnVideoFrameChanged(int outputId, std::shared_ptr<VideoFrame> frame)
{
    if (!mTimeline || mTimeline->OutputId() != outputId)
    {
        return;
    }
    mDisplayedFrameStart = frame ? frame->adjustedStartTime : -1;
    mDisplayedFrameEnd = frame ? frame->adjustedEndTime.load() : -1;
}

long long TimeControlBaseWidget::DisplayedFrameStartTime() const
{
    return mDisplayedFrameStart;
}

long long TimeControlBaseWidget::DisplayedFrameEndTime() const
{
    return mDisplayedFrameEnd;
}

void TimeControlBaseWidget::OnPrimaryTimelineChanged(Timeline* timeline, bool notSwitching)
{
    // Re-announcing the same timeline is a no-op, but null always goes through so the widget can
    // reset.
    if (timeline && timeline == mTimeline)
    {
        return;
    }
    mDisplayedFrameStart = -1;
    mDisplayedFrameEnd = -1;
    if (!timeline && !notSwitching)
    {
        // While the engine switches timelines the bar keeps showing the old one.
        if (mLastPicture.isNull() && width() > 0 && height() > 0)
        {
            mLastPicture = grab();
        }
    }
    else
    {
        // Any real timeline, or a null that is not part of a switch, drops the snapshot so DoPaint
        // draws live state again.
        mLastPicture = QPixmap();
    }
    // The old timeline's connections go before the pointer changes, so its signals can no longer
    // reach this widget.
    DisconnectTimeline();
    mTimeline = timeline;
    if (mTimeline)
    {
        mTimelineConnections << connect(mTimeline, &Timeline::TimelineUpdated, this,
                                        &TimeControlBaseWidget::OnTimelineUpdated);
        mTimelineConnections << connect(mTimeline, &Timeline::TimeControlFrameOffsetChanged, this,
                                        &TimeControlBaseWidget::OnTimelineUpdated);
        mTimelineConnections << connect(mTimeline, &Timeline::BookmarksChanged, this,
                                        &TimeControlBaseWidget::UpdateBookmarks);
        OnTimelineUpdated();
    }
    else
    {
        mPlaybackFrame = -1;
        mClipFrameRanges.clear();
        UpdateBookmarks();
        mCacheStart = -1;
        mCacheEnd = -1;
    }
    UpdateRangeGeometry();
    RepaintTimeline();
}

// Refreshes everything derived from the timeline, in order: clips, bookmarks and end frame, then
// the playback frame, then the range.
void TimeControlBaseWidget::OnTimelineUpdated()
{
    if (!mTimeline)
    {
        return;
    }
    // Clips, bookmarks and the end first: the frame's listeners see them new.
    OnPlaybackEndTimeChanged(mTimeline->Duration());
    // For the primary timeline the frame comes from the time the engine is displaying; for any
    // other timeline it comes from the timeline's own playback time.
    bool const primary = mAvManager && mAvManager->PrimaryTimeline() == mTimeline;
    int const frame =
        mTimeline->FrameAtTime(primary ? mAvManager->DisplayedPlaybackTime() : mTimeline->PlaybackTime());
    if (frame != mPlaybackFrame)
    {
        mPlaybackFrame = frame;
        RepaintTimeline();
        emit PlaybackFrameChanged(frame, DisplayedFrameOffset());
    }
    OnPlaybackRangeChanged(mTimeline->PlaybackRangeStart(), mTimeline->PlaybackRangeEnd());
}

// Builds consecutive spans with first and last inclusive: counts 10 and 20 give 0 to 9 and 10 to
// 29. A count of 0 yields a span whose last frame is one below its first.
void TimeControlBaseWidget::UpdateClipFrameRanges()
{
    mClipFrameRanges.clear();
    if (!mTimeline)
    {
        return;
    }
    int first = 0;
    for (int const count : mTimeline->FramesPerClip())
    {
        mClipFrameRanges.append({first, first + count - 1, count});
        first += count;
    }
}

// The three collections are always cleared, so with no timeline the bar shows no bookmarks.
void TimeControlBaseWidget::UpdateBookmarks()
{
    mFrameBookmarks.clear();
    mAnnotatedFrames.clear();
    mRangeBookmarks.clear();
    if (mTimeline)
    {
        for (FrameBookmark const* const bookmark : mTimeline->FrameBookmarkList())
        {
            // Null entries and entries with a negative frame are skipped.
            if (!bookmark || bookmark->timelineFrame < 0)
            {
                continue;
            }
            // A bookmark with strokes is marked annotated and its frame is recorded in
            // mAnnotatedFrames, which PaintTime checks to colour the playhead green.
            bool const annotated = !bookmark->strokes.isEmpty();
            mFrameBookmarks.append({bookmark->timelineFrame, annotated});
            if (annotated)
            {
                mAnnotatedFrames.insert(bookmark->timelineFrame);
            }
        }
        // Sorting by frame puts markers that land on the same pixel next to each other, which
        // PaintFrameBookmarks relies on to draw each pixel once.
        std::sort(mFrameBookmarks.begin(), mFrameBookmarks.end(),
                  [](FrameBookmarkMark const& a, FrameBookmarkMark const& b) { return a.frame < b.frame; });
        for (RangeBookmark const* const bookmark : mTimeline->RangeBookmarkList())
        {
            mRangeBookmarks.insert(bookmark->startFrame, bookmark->endFrame);
        }
    }
    RepaintTimeline();
}

// Turns the timeline's cached time span into frames; with no timeline, a negative start or an end
// before the start, both bounds become -1.
void TimeControlBaseWidget::UpdateCache()
{
    int start = -1;
    int end = -1;
    if (mTimeline)
    {
        long long const startTime = mTimeline->VideoCacheAdjustedStartTime();
        long long const endTime = mTimeline->VideoCacheAdjustedEndTime();
        if (startTime >= 0 && endTime >= startTime)
        {
            start = mTimeline->FrameAtTime(startTime);
            end = mTimeline->FrameAtTime(endTime);
        }
    }
    if (start == mCacheStart && end == mCacheEnd)
    {
        return;
    }
    mCacheStart = start;
    mCacheEnd = end;
    // When the cache is hidden the new bounds are stored but nothing is repainted.
    if (mCacheVisibleSetting && *mCacheVisibleSetting)
    {
        RepaintTimeline();
    }
}

// ---- OpenGL viewer entry points ----

void TimeControlBaseWidget::UpdateGeometryGL(int width, QPoint const& position)
{
    // Width is kept at least 1 and the height does not change; the viewer position stored here is
    // what CursorPosition takes off under hardware rendering.
    resize(std::max(width, 1), height());
    mUnderMouseFromViewer = false;
    mViewerPosition = position;
    UpdateGeometry(width);
}

void TimeControlBaseWidget::PaintGL(QPainter& painter)
{
    DoPaint(painter);
}

// These three forward viewer events to the widget's own handlers, which take off
// mViewerMouseYOffset through EventPosition.
void TimeControlBaseWidget::ViewerMousePressEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TimeControlBaseWidget::ViewerMouseReleaseEvent(QMouseEvent* event)
{
    mouseReleaseEvent(event);
}

void TimeControlBaseWidget::ViewerMouseMoveEvent(QMouseEvent* event)
{
    mouseMoveEvent(event);
}

// Stored offset that EventPosition and CursorPosition subtract from the y of every point.
void TimeControlBaseWidget::SetViewerMousePosOffsetY(int offset)
{
    mViewerMouseYOffset = offset;
}

void TimeControlBaseWidget::SetUnderMouseFromViewer(bool underMouse)
{
    if (underMouse != mUnderMouseFromViewer)
    {
        mUnderMouseFromViewer = underMouse;
        RepaintTimeline();
    }
}

// Added to the click point when the context menu is placed in ShowContextMenu.
void TimeControlBaseWidget::SetHwMouseOffset(QPoint const& offset)
{
    mHwMouseOffset = offset;
}

// Visibility reported by the viewer drives cache polling the same way as showEvent and hideEvent.
void TimeControlBaseWidget::OnVisibilityChangedGL(bool visible)
{
    SetCachePollWanted(visible);
}

// Turning polling on reads the cache at once, so the bar is current before the first tick.
void TimeControlBaseWidget::SetCachePollWanted(bool wanted)
{
    mCachePollWanted = wanted;
    if (wanted)
    {
        UpdateCache();
        mCacheTimer.start();
    }
    else
    {
        mCacheTimer.stop();
    }
}

void TimeControlBaseWidget::ResumeCachePoll()
{
    // Restarted even when running: a tick that comes a whole interval after
    // the engine was woken finds it awake.
    if (mCachePollWanted)
    {
        mCacheTimer.start();
    }
}

// Stops polling once one tick sees no change in the cached frames while the engine is neither
// playing nor decoding for this timeline; any of the engine signals connected to ResumeCachePoll
// starts it again.
void TimeControlBaseWidget::PollCache()
{
    int const start = mCacheStart;
    int const end = mCacheEnd;
    UpdateCache();
    bool const settled = mCacheStart == start && mCacheEnd == end;
    if (settled && mAvManager && !mAvManager->IsPlaying() && mAvManager->DecodingIdle(mTimeline))
    {
        mCacheTimer.stop();
    }
}

// ---- Context menu ----

QMenu* TimeControlBaseWidget::ContextMenu(QPoint const& pos)
{
    // No menu while any mouse button is held, so a right-click during a drag does nothing.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
    {
        return nullptr;
    }
    // The menu is built once; later calls only relabel it for the point clicked.
    if (!mContextMenu)
    {
        mContextMenu = new QMenu(this);
        // Each added action is appended to mContextMenuActions, which keeps the list in the order
        // of the ContextMenuItem values.
        auto add = [this](QString const& text, auto slot) {
            QAction* const action = mContextMenu->addAction(text);
            connect(action, &QAction::triggered, this, slot);
            mContextMenuActions.append(action);
            return action;
        };
        add(QString(), &TimeControlBaseWidget::SetRangeStartFromSender);
        add(QString(), &TimeControlBaseWidget::SetRangeEndFromSender);
        add(QStringLiteral("Reset Playback Range"), &TimeControlBaseWidget::ResetRange);
        mContextMenu->addSeparator();
        auto* const formats = new QActionGroup(mContextMenu);
        QList<QPair<QString, TimeControlDisplayFormat>> const formatItems {
            {QStringLiteral("Frame Numbers (Global)"), TimeControlDisplayFormat::GlobalFrames},
            {QStringLiteral("Frame Numbers (Range)"), TimeControlDisplayFormat::RangeFrames},
            {QStringLiteral("Time Code"), TimeControlDisplayFormat::TimeCode},
            {QStringLiteral("Seconds"), TimeControlDisplayFormat::Seconds}};
        for (auto const& item : formatItems)
        {
            QAction* const action = add(item.first, &TimeControlBaseWidget::SetDisplayTypeFromSender);
            action->setCheckable(true);
            action->setData(static_cast<int>(item.second));
            formats->addAction(action);
        }
        mContextMenu->addSeparator();
        add(QString(), &TimeControlBaseWidget::TogglePosition);
        mContextMenu->addSeparator();
        add(QString(), &TimeControlBaseWidget::ToggleFrameBookmarkVisibility);
        // Whether the range-bookmark item exists is decided when the menu is first built; without
        // the setting, a null entry holds its slot so CacheItem keeps its index.
        if (mRangeBookmarksVisibleSetting)
        {
            add(QString(), &TimeControlBaseWidget::ToggleRangeBookmarkVisibility);
        }
        else
        {
            mContextMenuActions.append(nullptr);
        }
        add(QString(), &TimeControlBaseWidget::ToggleCacheVisibility);
    }

    // The frame under the click decides the labels and the data of the two range items; when it is
    // the playback frame they read "Current" instead.
    int const frame = FrameAtPosition(pos.x());
    bool const current = frame == mPlaybackFrame;
    QString const frameText = FrameToDisplayFormat(frame, true);
    QAction* const startAction = mContextMenuActions.at(RangeStartItem);
    startAction->setText(current ? QStringLiteral("Range Start to Current")
                                 : QStringLiteral("Range Start to ") + frameText);
    startAction->setData(current ? mPlaybackFrame : frame);
    QAction* const endAction = mContextMenuActions.at(RangeEndItem);
    endAction->setText(current ? QStringLiteral("Range End to Current") : QStringLiteral("Range End to ") + frameText);
    endAction->setData(current ? mPlaybackFrame : frame);
    // The format items lie from GlobalFramesItem to SecondsItem, and each one is checked when its
    // data matches the current format.
    for (int item = GlobalFramesItem; item <= SecondsItem; ++item)
    {
        QAction* const action = mContextMenuActions.at(item);
        action->setChecked(action->data().toInt() == static_cast<int>(mDisplayFormat));
    }
    // With no position setting bound the bar counts as not on top, so the item reads "Move to
    // Top".
    bool const top = mPositionTopSetting && *mPositionTopSetting;
    mContextMenuActions.at(PositionItem)->setText(QStringLiteral("Move to %1").arg(top ? "Bottom" : "Top"));
    auto showHide = [](bool* setting) {
        return setting && *setting ? QStringLiteral("Hide") : QStringLiteral("Show");
    };
    mContextMenuActions.at(FrameBookmarksItem)
        ->setText(QStringLiteral("%1 Frame Bookmarks").arg(showHide(mFrameBookmarksVisibleSetting)));
    if (QAction* const action = mContextMenuActions.at(RangeBookmarksItem))
    {
        action->setText(QStringLiteral("%1 Range Bookmarks").arg(showHide(mRangeBookmarksVisibleSetting)));
    }
    mContextMenuActions.at(CacheItem)->setText(QStringLiteral("%1 Cache").arg(showHide(mCacheVisibleSetting)));
    return mContextMenu;
}

void TimeControlBaseWidget::ShowContextMenu(QPoint const& pos)
{
    if (QMenu* const menu = ContextMenu(pos))
    {
        // The hardware mouse offset is added before mapping to global coordinates.
        menu->popup(mapToGlobal(pos + mHwMouseOffset));
    }
}

// ---- Mouse ----

QPoint TimeControlBaseWidget::EventPosition(QMouseEvent const* event) const
{
    QPoint position = event->position().toPoint();
    // The viewer's y offset is taken off for every event, including native ones.
    position.ry() -= mViewerMouseYOffset;
    return position;
}

// False once the drag timeline is cleared or the primary timeline has changed since the press.
bool TimeControlBaseWidget::DragTimelineIsCurrent() const
{
    return mDragTimeline && mDragTimeline == mTimeline;
}

void TimeControlBaseWidget::UpdateHover(QPoint const& pos)
{
    mHoverStartHandle = mRangeStartHandle.contains(pos);
    mHoverEndHandle = mRangeEndHandle.contains(pos);
    // The range counts as hovered when the point is in the range rect or in both handles at once,
    // as when the handles overlap.
    mHoverRange = mRangeRect.contains(pos) || (mHoverStartHandle && mHoverEndHandle);
}

// Presses other than left, and presses without a timeline, are ignored. The timeline at press time
// is held for the whole gesture.
void TimeControlBaseWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !mTimeline)
    {
        return;
    }
    QPoint const pos = EventPosition(event);
    mAnchorX = pos.x();
    mDragTimeline = mTimeline;
    int const frame = FrameAtPosition(pos.x());
    // When the range already spans every frame, a press on it seeks rather than starting a range
    // drag.
    bool const wholeSpan = mRangeStart == StartFrame() && mRangeEnd == EndFrame();
    if (mHoverRange && !wholeSpan)
    {
        mPressFrame = frame;
        mRangeAtPressStart = mRangeStart;
        mRangeAtPressEnd = mRangeEnd;
        mDraggingRange = true;
    }
    else if (mHoverStartHandle)
    {
        mDraggingStartHandle = true;
        // With mHandleDragWithoutSeek set, a handle press returns before any seek and before
        // mLeftPressed is set, so the drag flag alone keeps the gesture going.
        if (mHandleDragWithoutSeek)
        {
            return;
        }
    }
    else if (mHoverEndHandle)
    {
        mDraggingEndHandle = true;
        if (mHandleDragWithoutSeek)
        {
            return;
        }
    }
    // Outside the bar a press still keeps any drag flag set above but neither pauses nor seeks.
    if (!mBarRect.contains(pos))
    {
        return;
    }
    // While playing, playback is paused now when the setting asks for it or there is no playback
    // control; otherwise the control is told to pause on the left mouse.
    if (mAvManager && mAvManager->IsPlaying())
    {
        if (Settings::pausePlaybackOnSeek || !mPlaybackControl)
        {
            mAvManager->Pause(DecodeBias::None);
        }
        else
        {
            mPlaybackControl->SetLeftMousePauseEnabled(true);
        }
    }
    if (mDraggingStartHandle)
    {
        // The grab offset keeps the distance between the press and the handle's frame edge, so the
        // handle does not jump under the mouse; playback then goes to the handle's frame.
        mGrabOffset = mAnchorX - PositionAtFrame(mRangeStart);
        SeekToFrame(mRangeStart);
    }
    else if (mDraggingEndHandle)
    {
        mEndGrabOffset = mAnchorX - PositionAtFrame(mRangeEnd);
        SeekToFrame(mRangeEnd);
    }
    else
    {
        SeekToFrame(frame);
    }
    mLeftPressed = true;
}

void TimeControlBaseWidget::mouseMoveEvent(QMouseEvent* event)
{
    QPoint const pos = EventPosition(event);
    bool const gesture = mLeftPressed || IsDragging();
    // A move with no button held and no gesture only updates the hover state, the cursor and the
    // picture.
    if (event->buttons() == Qt::NoButton && !gesture)
    {
        UpdateHover(pos);
        UpdateCursor();
        RepaintTimeline();
        return;
    }
    // Buttons other than the left one, with no gesture in progress, go to the base class.
    if (!gesture)
    {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
    {
        // The release went elsewhere: the gesture is over all the same.
        EndGesture(pos);
        return;
    }
    // A gesture acts only on the timeline it began on.
    if (DragTimelineIsCurrent())
    {
        LeftMouseDragUpdate(pos.x(), event->modifiers());
    }
}

// Commits a range that was changed in a drag as one step, on the timeline the drag began on, then
// clears all drag state.
void TimeControlBaseWidget::EndGesture(QPoint const& pos)
{
    // The final bounds are read from the drag timeline and committed only when they differ from
    // the range at the start of the drag.
    if (mRangeChangedInDrag && mDragTimeline)
    {
        int const start = mDragTimeline->PlaybackRangeStartFrame();
        int const end = mDragTimeline->PlaybackRangeEndFrame();
        if (start != mRangeAtDragStartStart || end != mRangeAtDragStartEnd)
        {
            CommitRange(mDragTimeline, start, end, mRangeAtDragStartStart, mRangeAtDragStartEnd);
        }
    }
    mRangeChangedInDrag = false;
    mRangeAtDragStartStart = -1;
    mRangeAtDragStartEnd = -1;
    mDraggingRange = false;
    mDraggingStartHandle = false;
    mDraggingEndHandle = false;
    mDragTimeline = nullptr;
    mHoverStartHandle = mRangeStartHandle.contains(pos);
    mHoverEndHandle = mRangeEndHandle.contains(pos);
    // Undoes the pause-on-left-mouse that mousePressEvent may have turned on.
    if (mPlaybackControl && mPlaybackControl->IsLeftMousePauseEnabled())
    {
        mPlaybackControl->SetLeftMousePauseEnabled(false);
    }
    mLeftPressed = false;
    UpdateCursor();
    RepaintTimeline();
}

void TimeControlBaseWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Whatever happened to the timeline meanwhile, a release ends the gesture.
    if (event->button() == Qt::LeftButton)
    {
        EndGesture(EventPosition(event));
    }
}

// Leaving clears every hover flag so no handle stays highlighted.
void TimeControlBaseWidget::leaveEvent(QEvent* event)
{
    mHoverRange = false;
    mHoverStartHandle = false;
    mHoverEndHandle = false;
    UpdateCursor();
    RepaintTimeline();
    QWidget::leaveEvent(event);
}

// ---- Painting and geometry ----

void TimeControlBaseWidget::paintEvent(QPaintEvent*)
{
    // The same DoPaint serves both this and PaintGL.
    QPainter painter(this);
    DoPaint(painter);
}

void TimeControlBaseWidget::DoPaint(QPainter& painter)
{
    // While the engine switches timelines, the snapshot taken in OnPrimaryTimelineChanged stands
    // in for the bar.
    if (!mTimeline && !mLastPicture.isNull())
    {
        painter.drawPixmap(0, 0, mLastPicture);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(Settings::timeControlFont);
    painter.fillRect(mBarRect, BackgroundColor());
}

// Draws a 2-pixel marker, a cell over the frame's width when it is at least 3 pixels, and the
// frame's label; the playhead is white, or green on an annotated frame, while other frames use the
// hover greys.
void TimeControlBaseWidget::PaintTime(QPainter& painter, int frame, bool playhead)
{
    using namespace TimeControlColors;
    bool const annotated = mAnnotatedFrames.contains(frame);
    int const x = PositionAtFrame(frame);
    int const frameWidth = FrameWidth(frame);
    QColor const marker = playhead ? (annotated ? AnnotationGreen : PlayheadWhite) : HoverGrey;
    QColor const cell = playhead ? (annotated ? CellGreen : CellWhite) : HoverCell;
    painter.fillRect(QRect(x, mMarkerY, 2, mMarkerHeight), marker);
    if (frameWidth >= 3)
    {
        // The cell for the last frame reaches the timeline's right edge instead of ending at the
        // next frame's edge.
        int const right = frame >= EndFrame() ? mTimelineRect.right() : x + frameWidth - 1;
        painter.fillRect(QRect(QPoint(x + 2, mCellTop), QPoint(right, mCellBottom)), cell);
    }
    painter.setPen(marker);
    // The label is centred in a 200-pixel box around the marker, from the top of the widget down
    // to mTimeTextBottom.
    painter.drawText(QRect(QPoint(x - 100, 0), QPoint(x + 99, mTimeTextBottom)), Qt::AlignCenter,
                     FrameToDisplayFormat(frame, true));
}

// Draws nothing while the setting is unbound or off; rangeOnly limits the markers to frames inside
// the playback range.
void TimeControlBaseWidget::PaintFrameBookmarks(QPainter& painter, bool rangeOnly)
{
    if (!mFrameBookmarksVisibleSetting || !*mFrameBookmarksVisibleSetting)
    {
        return;
    }
    int previousX = INT_MIN;
    for (FrameBookmarkMark const& bookmark : std::as_const(mFrameBookmarks))
    {
        if (rangeOnly && (bookmark.frame < mRangeStart || bookmark.frame > mRangeEnd))
        {
            continue;
        }
        int const x = PositionAtFrame(bookmark.frame);
        // Markers are sorted by frame, so frames that share a pixel come one after another and
        // only the first of them is drawn.
        if (x == previousX)
        {
            continue;
        }
        previousX = x;
        QColor const color =
            bookmark.hasAnnotation ? TimeControlColors::AnnotationGreen : TimeControlColors::BookmarkGrey;
        painter.fillRect(QRect(x, mMarkerY, 1, mMarkerHeight), color);
        QPainterPath triangle;
        triangle.moveTo(x, mMarkerY);
        triangle.lineTo(x - 3, mMarkerY - 3);
        triangle.lineTo(x + 4, mMarkerY - 3);
        triangle.closeSubpath();
        painter.fillPath(triangle, color);
    }
}

// Nothing is drawn without a cached span or while the cache is hidden; otherwise the span is
// clamped to the timeline rect.
void TimeControlBaseWidget::PaintCachedSpan(QPainter& painter, int top, int bottom)
{
    if (mCacheStart < 0 || mCacheEnd < 0 || !mCacheVisibleSetting || !*mCacheVisibleSetting)
    {
        return;
    }
    int const x0 = std::max(PositionAtFrame(std::max(mCacheStart, StartFrame())), mTimelineRect.left());
    // The end uses the frame after the last cached one so that frame's full width is covered: with
    // 100 pixels over 10 frames and frames 2 to 4 cached, pixels 20 to 49 are filled.
    int const x1 = std::min(PositionAtFrame(std::min(mCacheEnd, EndFrame()) + 1), mTimelineRect.right() + 1);
    if (x1 > x0)
    {
        painter.fillRect(QRect(QPoint(x0, top), QPoint(x1 - 1, bottom)), TimeControlColors::CacheBlue);
    }
}

// Empty here; mouseMoveEvent calls it with the x and modifiers for each move of a gesture on the
// drag's timeline.
void TimeControlBaseWidget::LeftMouseDragUpdate(int, Qt::KeyboardModifiers)
{
}

// Empty here; it is called after every change to the range, the end frame or the timeline.
void TimeControlBaseWidget::UpdateRangeGeometry()
{
}

// Fills mBarRect in DoPaint.
QColor TimeControlBaseWidget::BackgroundColor() const
{
    return QColor(0, 0, 0);
}

// Empty here; it is called after hover changes and at the end of each gesture.
void TimeControlBaseWidget::UpdateCursor()
{
}

void TimeControlBaseWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (Settings::HardwareRenderingInUse())
    {
        return; // the OpenGL viewer gives the geometry
    }
    // Passes -1 for the width, where UpdateGeometryGL passes the viewer's width.
    UpdateGeometry(-1);
}

// Cache polling follows the widget's own visibility: it starts on show and stops on hide below.
void TimeControlBaseWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SetCachePollWanted(true);
}

void TimeControlBaseWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    SetCachePollWanted(false);
}
