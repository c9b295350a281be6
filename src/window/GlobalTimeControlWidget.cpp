/*
 * A 40-pixel time bar for the primary timeline. It lays out a frame scale with a range slider,
 * paints clip stripes, the cached span, bookmarks, handles and texts, and turns drags, seeks and
 * frame steps into playback times. UpdateGeometry derives every rectangle from the widget's width
 * and height and then calls UpdateRangeGeometry, which places the range rectangles, handles and
 * triangles from mRangeStart and mRangeEnd; painting only reads these. Each step first pauses the
 * AV manager with a decode bias and computes a target from the clock's own frame.
 * UpdateAndSetFrameStepTime then applies the loop and lock settings before setting the time.
 */
#include "window/GlobalTimeControlWidget.h"

#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/Timeline.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace TimeControlColors;

namespace
{
// Used when free looping wraps a step from before 0: the time lands 1000 µs before mEndTime, so an
// end time of 10,000,000 µs gives 9,999,000.
constexpr long long LOOP_END_MARGIN_US = 1000;
// FrameStepBackward takes the previous frame's time with TimeAtFrame's flag set and backs 100 µs
// off it.
constexpr long long STEP_BACK_MARGIN_US = 100;
} // namespace

GlobalTimeControlWidget::GlobalTimeControlWidget(ProjectManager* projectManager,
                                                 PlaybackControlWidget* playbackControl, QWidget* parent)
    : TimeControlBaseWidget(projectManager, playbackControl, parent)
{
    // All vertical positions in UpdateGeometry follow from this height: the scale's centre row is
    // 3 * 40 / 4 = 30.
    setFixedHeight(40);
    // The base class reads and writes these Settings members, so the bar's display options persist
    // through Settings.
    SetDisplayFormatSetting(&Settings::globalTimeControlDisplayFormat);
    SetPositionTopSetting(&Settings::globalTimeControlPositionTop);
    SetBookmarksVisibleSettings(&Settings::globalTimeControlFrameBookmarksVisible,
                                &Settings::globalTimeControlRangeBookmarksVisible);
    SetCacheVisibleSetting(&Settings::globalTimeControlCacheVisible);
    // A width below 1 makes UpdateGeometry use the widget's current width.
    UpdateGeometry(-1);
    FollowPrimaryTimeline();
}

float GlobalTimeControlWidget::Fps() const
{
    // Already rounded to one decimal by SetFps.
    return mFps;
}

float GlobalTimeControlWidget::PlaybackSpeedMultiplier() const
{
    return mSpeedMultiplier;
}

bool GlobalTimeControlWidget::IsSteppedPlaybackEnabled() const
{
    return mSteppedPlayback;
}

// ---- Geometry ----

void GlobalTimeControlWidget::UpdateGeometry(int width)
{
    int const h = height();
    int const w = width >= 1 ? width : this->width();
    // For an 800 by 40 bar, c is 30, the scale spans x 106 to 692 and y 27 to 32, the markers
    // start at y 25, the left texts take x 6 to 99 and the right texts x 706 to 793.
    int const c = 3 * h / 4;
    mBarWidth = w;
    mBarRect = QRect(QPoint(0, 0), QPoint(w - 1, h - 1));
    // The scale leaves 106 px on the left and 107 px on the right free for the text areas.
    mTimelineRect = QRect(QPoint(106, c - 3), QPoint(w - 108, c + 2));
    mMarkerY = c - 5;
    mMarkerHeight = 10;
    mCellTop = mTimelineRect.top();
    mCellBottom = mTimelineRect.bottom();
    mTimeTextBottom = h / 2 - 1;
    mLeftTextRect = QRect(QPoint(6, 0), QPoint(99, h - 1));
    mRightTextRect = QRect(QPoint(w - 94, 0), QPoint(w - 7, h - 1));
    UpdateRangeGeometry();
}

void GlobalTimeControlWidget::UpdateRangeGeometry()
{
    int const c = 3 * height() / 4;
    int const xs = PositionAtFrame(mRangeStart);
    // Measuring to the frame after mRangeEnd lets the range cover the end frame's whole cell. If
    // frames 10 and 20 sit at x 200 and 400, a range 10..19 spans x 200 to 399.
    int const xe = PositionAtFrame(mRangeEnd + 1);
    mRangeRect = QRect(QPoint(xs, c - 4), QPoint(xe - 1, c + 3));
    // Two pixels in from each bound but one pixel taller on each side. When painted Light under
    // the slider, only a one-pixel line above and below the range shows.
    mInnerRangeRect = QRect(QPoint(xs + 2, c - 5), QPoint(xe - 2, c + 4));
    // Hit areas ten pixels wide straddling each bound, reaching 8 px outside the start and 7 px
    // outside the end.
    mRangeStartHandle = QRect(QPoint(xs - 8, c - 6), QPoint(xs + 1, c + 5));
    mRangeEndHandle = QRect(QPoint(xe - 2, c - 6), QPoint(xe + 7, c + 5));
    int const my = mMarkerY;
    mStartTriangle = QPainterPath();
    // A left-pointing triangle whose vertical edge runs along the start bound from my - 2 to my +
    // 12, with its tip 14 px to the left. The end triangle mirrors it one pixel right of xe.
    mStartTriangle.moveTo(xs - 14, my + 5);
    mStartTriangle.lineTo(xs, my - 2);
    mStartTriangle.lineTo(xs, my + 12);
    mStartTriangle.closeSubpath();
    mEndTriangle = QPainterPath();
    mEndTriangle.moveTo(xe + 15, my + 5);
    mEndTriangle.lineTo(xe + 1, my - 2);
    mEndTriangle.lineTo(xe + 1, my + 12);
    mEndTriangle.closeSubpath();
}

// ---- Painting ----

void GlobalTimeControlWidget::DoPaint(QPainter& painter)
{
    TimeControlBaseWidget::DoPaint(painter);
    // With no timeline or an end time below 1 µs, only the base class paints.
    if (!mTimeline || mEndTime < 1)
    {
        return;
    }
    QRect const scale = mTimelineRect;
    // When the range covers every frame, hovering the range alone neither highlights it nor shows
    // the handles.
    bool const wholeSpan = mRangeStart == StartFrame() && mRangeEnd == EndFrame();

    // 1. Clip stripes on the frame scale.
    PaintClipStripes(painter);

    // 2. The range slider.
    PaintRangeSlider(painter, wholeSpan);

    // 3. The cached span.
    PaintCachedSpan(painter, scale.top() + 3, scale.bottom());

    // 4. Range bookmarks under the scale.
    if (mRangeBookmarksVisibleSetting && *mRangeBookmarksVisibleSetting)
    {
        // Each entry runs from its key to its value, both inclusive, and is drawn as a two-pixel
        // line just under the scale.
        for (auto it = mRangeBookmarks.cbegin(); it != mRangeBookmarks.cend(); ++it)
        {
            int const x0 = PositionAtFrame(it.key());
            int const x1 = PositionAtFrame(it.value() + 1) - 1;
            painter.fillRect(QRect(QPoint(x0, scale.bottom() + 1), QPoint(x1, scale.bottom() + 2)),
                             RangeBookmarkYellow);
        }
    }

    // 5. Range ticks.
    painter.fillRect(QRect(mRangeRect.left(), mMarkerY, 2, mMarkerHeight), SliderGrey);
    // Drawn from right() - 1, so both tick columns lie inside the range.
    painter.fillRect(QRect(mRangeRect.right() - 1, mMarkerY, 2, mMarkerHeight), SliderGrey);

    // 6. Handles.
    if ((mHoverRange && !wholeSpan) || mHoverStartHandle)
    {
        // Shown while the whole range is hovered (unless it spans everything) or while this handle
        // itself is hovered.
        painter.fillPath(mStartTriangle, Light);
        painter.fillRect(QRect(mRangeRect.left(), mMarkerY - 2, 2, 14), Light);
    }
    if ((mHoverRange && !wholeSpan) || mHoverEndHandle)
    {
        painter.fillPath(mEndTriangle, Light);
        painter.fillRect(QRect(mRangeRect.right() - 1, mMarkerY - 2, 2, 14), Light);
    }

    // 7. Frame bookmarks.
    PaintFrameBookmarks(painter, false);

    // 8. Texts.
    PaintTimes(painter, wholeSpan);
    PaintRangeLength(painter);
    PaintPlaybackInfo(painter);
}

void GlobalTimeControlWidget::PaintClipStripes(QPainter& painter)
{
    QRect const scale = mTimelineRect;
    int const clipCount = static_cast<int>(mClipFrameRanges.size());
    // With fewer than two clips the scale is one solid fill.
    if (clipCount < 2)
    {
        painter.fillRect(scale, DarkGrey);
    }
    else
    {
        // Each clip fills from its first frame to the scale's right end, and later clips paint
        // over earlier ones. Clips starting at frames 0, 40 and 90 therefore give alternating
        // stripes 0–39, 40–89 and 90 to the end.
        for (int i = 0; i < clipCount; ++i)
        {
            int const x = PositionAtFrame(mClipFrameRanges.at(i).first);
            painter.fillRect(QRect(QPoint(x, scale.top()), QPoint(scale.right(), scale.bottom())),
                             i % 2 == 0 ? DarkGrey : Grey74);
        }
    }
}

void GlobalTimeControlWidget::PaintRangeSlider(QPainter& painter, bool wholeSpan)
{
    int const clipCount = static_cast<int>(mClipFrameRanges.size());
    if (mHoverRange && !wholeSpan)
    {
        painter.fillRect(mInnerRangeRect, Light);
    }
    if (clipCount < 2)
    {
        painter.fillRect(mRangeRect, SliderGrey);
    }
    else
    {
        for (int i = 0; i < clipCount; ++i)
        {
            ClipFrameRange const& clip = mClipFrameRanges.at(i);
            // Clips wholly outside the range are skipped. The rest use the same over-painting,
            // with a clip that starts before the range beginning at the range's left edge.
            if (clip.last < mRangeStart || clip.first > mRangeEnd)
            {
                continue;
            }
            int const x = clip.first <= mRangeStart ? mRangeRect.left() : PositionAtFrame(clip.first);
            painter.fillRect(QRect(QPoint(x, mRangeRect.top()), QPoint(mRangeRect.right(), mRangeRect.bottom())),
                             i % 2 == 0 ? SliderGrey : SliderGrey160);
        }
    }
}

void GlobalTimeControlWidget::PaintTimes(QPainter& painter, bool wholeSpan)
{
    QFont font = painter.font();
    font.setPointSize(15);
    painter.setFont(font);
    int const hoverFrame = FrameAtPosition(CursorPosition().x());
    bool const leftOnly = QGuiApplication::mouseButtons() == Qt::LeftButton;
    bool const handleHovered = (mHoverRange && !wholeSpan) || mHoverStartHandle || mHoverEndHandle;
    // The hovered frame's time shows only while no drag with the left button alone is on, no
    // handle is hovered, and it differs from the playhead.
    if (IsUnderMouse() && !leftOnly && !handleHovered && hoverFrame != mPlaybackFrame)
    {
        PaintTime(painter, hoverFrame, false);
    }
    if (mPlaybackFrame >= 0)
    {
        PaintTime(painter, mPlaybackFrame, true);
    }
    // The number beside the times appears only when a sub-range is set and the playhead has a
    // frame.
    if (!wholeSpan && mPlaybackFrame >= 0)
    {
        long long const number = mDisplayFormat == TimeControlDisplayFormat::RangeFrames
                                     ? mPlaybackFrame
                                     : static_cast<long long>(DisplayedFrameOffset()) + mPlaybackFrame - mRangeStart;
        painter.setPen(PlayheadWhite);
        painter.drawText(QRect(mLeftTextRect.left(), mLeftTextRect.top(), mLeftTextRect.width(), height() / 2),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(number));
    }
}

void GlobalTimeControlWidget::PaintRangeLength(QPainter& painter)
{
    QFont font = painter.font();
    font.setPointSize(8);
    painter.setFont(font);
    painter.setPen(SliderGrey);
    // Both bounds are inclusive, so a range of 10..19 reads 10 frames.
    int const length = mRangeEnd - mRangeStart + 1;
    QString lengthText;
    switch (mDisplayFormat)
    {
    case TimeControlDisplayFormat::GlobalFrames:
    case TimeControlDisplayFormat::RangeFrames:
        lengthText = QString::number(length) + QStringLiteral(" frames");
        break;
    case TimeControlDisplayFormat::TimeCode:
        lengthText = FrameToDisplayFormat(length, false);
        break;
    case TimeControlDisplayFormat::Seconds:
    default:
        lengthText = FrameToDisplayFormat(length, false) + QStringLiteral(" sec");
        break;
    }
    painter.drawText(QRect(QPoint(mLeftTextRect.left(), 21), QPoint(mLeftTextRect.right(), 40)),
                     Qt::AlignLeft | Qt::AlignVCenter, lengthText);
}

void GlobalTimeControlWidget::PaintPlaybackInfo(QPainter& painter)
{
    QRect const info(QPoint(mRightTextRect.left(), 21), QPoint(mRightTextRect.right(), 40));
    // The frame rate at the playhead's frame comes first.
    double const rate = mTimeline->FrameRateAtFrame(mPlaybackFrame, 0);
    QStringList texts {QString::number(rate, 'f', 2)};
    QColor secondColor = SliderGrey;
    // Stepped playback wins over a speed multiplier. Either one replaces the fps figure and its
    // unit with one Light text, so the list holds two or three texts.
    if (mSteppedPlayback)
    {
        secondColor = Light;
        texts << QStringLiteral("Stepped");
    }
    else if (mSpeedMultiplier != 1.0f)
    {
        secondColor = Light;
        texts << QStringLiteral("%1x").arg(static_cast<double>(mSpeedMultiplier), 0, 'f', 2);
    }
    else
    {
        texts << QString::number(static_cast<double>(mFps), 'f', 1) << QStringLiteral("fps");
    }
    // Kept so that PlaybackInfoRects returns the layout of the last paint.
    mPlaybackInfoRects = PlaybackInfoLayout(painter.fontMetrics(), info, texts);
    for (int i = 0; i < texts.size(); ++i)
    {
        painter.setPen(i == 1 ? secondColor : SliderGrey);
        painter.drawText(mPlaybackInfoRects.at(i), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, texts.at(i));
    }
}

QList<QRect> GlobalTimeControlWidget::PlaybackInfoLayout(QFontMetrics const& metrics, QRect const& area,
                                                         QStringList const& texts)
{
    // The frame rate at the area's left, the next text at 40 % of its width
    // and the unit at 70 %; a text that reaches too near the next one's place
    // pushes it to the right, so that at least a figure's width lies between
    // two texts and they read as two (a blank alone runs the figures together).
    int const areaWidth = area.width() + 1;
    // Example: an info area 88 px wide gives areaWidth 89 and stops 0, 35 and 62. If the rate text
    // is 30 px wide and a '0' is 7 px, the second text starts at left + 37, not left + 35.
    int const stops[] = {0, static_cast<int>(areaWidth * 0.4), static_cast<int>(areaWidth * 0.7)};
    int const gap = metrics.horizontalAdvance(QLatin1Char('0'));
    QList<QRect> rects;
    int x = area.left();
    for (int i = 0; i < texts.size(); ++i)
    {
        // Any text past the third would share the last stop and be placed only by the gap rule.
        int const stop = area.left() + stops[std::min(i, 2)];
        if (i > 0)
        {
            x = std::max(stop, rects.constLast().right() + 1 + gap);
        }
        rects.append(QRect(x, area.top(), metrics.horizontalAdvance(texts.at(i)), area.height()));
    }
    return rects;
}

QList<QRect> GlobalTimeControlWidget::PlaybackInfoRects() const
{
    return mPlaybackInfoRects;
}

// ---- Dragging ----

void GlobalTimeControlWidget::LeftMouseDragUpdate(int x, Qt::KeyboardModifiers)
{
    if (mDraggingRange)
    {
        int const frame = FrameAtPosition(x);
        // The whole range moves with its length kept: the shift stops where a
        // bound would leave the timeline.
        int const shift = std::clamp(frame - mPressFrame, -mRangeAtPressStart, MaximumFrame() - mRangeAtPressEnd);
        SetPlaybackRangeByFrame(mRangeAtPressStart + shift, mRangeAtPressEnd + shift);
        // The playhead follows the cursor's frame, even where the range stopped.
        SeekToFrame(frame);
    }
    else if (mDraggingStartHandle)
    {
        // The start is capped at the end, so the handles cannot cross; the playhead then sits on
        // the new start.
        int const start = std::min(FrameAtPosition(x - mGrabOffset), mRangeEnd);
        SetPlaybackRangeByFrame(start, mRangeEnd);
        SeekToFrame(mRangeStart);
    }
    else if (mDraggingEndHandle)
    {
        // Likewise the end never falls below the start, and the playhead follows the end.
        int const end = std::max(mRangeStart, FrameAtPosition(x - mEndGrabOffset));
        SetPlaybackRangeByFrame(mRangeStart, end);
        SeekToFrame(mRangeEnd);
    }
    else if (mLeftPressed)
    {
        // A plain drag scrubs the playhead, with sound as the scrub setting says.
        SetPlaybackTimeByFrame(FrameAtPosition(x), AudioScrubOnDragEnabled(), false);
    }
}

// ---- Navigation ----

void GlobalTimeControlWidget::SeekTimelineStart()
{
    SetPlaybackTimeByFrame(0, false, false);
}

void GlobalTimeControlWidget::SeekTimelineEnd()
{
    SetPlaybackTimeByFrame(mEndFrame, false, false);
}

void GlobalTimeControlWidget::SeekRangeStart()
{
    SetPlaybackTimeByFrame(mRangeStart, false, false);
}

void GlobalTimeControlWidget::SeekRangeEnd()
{
    SetPlaybackTimeByFrame(mRangeEnd, false, false);
}

void GlobalTimeControlWidget::FrameStepBackward()
{
    if (!mTimeline || !mAvManager)
    {
        return;
    }
    mAvManager->Pause(DecodeBias::StepBackward);
    long long const time = mTimeline->TimeAtFrame(ClockFrame() - 1, true) - STEP_BACK_MARGIN_US;
    UpdateAndSetFrameStepTime(time, AudioScrubOnFrameStepEnabled(), false);
}

void GlobalTimeControlWidget::FrameStepForward()
{
    if (!mTimeline || !mAvManager)
    {
        return;
    }
    mAvManager->Pause(DecodeBias::StepForward);
    UpdateAndSetFrameStepTime(mTimeline->TimeAtFrame(ClockFrame() + 1, false), AudioScrubOnFrameStepEnabled(), true);
}

void GlobalTimeControlWidget::MultiFrameStepBackward()
{
    if (!mTimeline || !mAvManager)
    {
        return;
    }
    mAvManager->Pause(DecodeBias::StepBackward);
    // Before the first frame the track has no time: count from frame 0.
    int const frame = ClockFrame() - Settings::multiFrameStepSize;
    // A step past frame 0 becomes a negative time for UpdateAndSetFrameStepTime to clamp or wrap.
    // At frame 3 with a step of 10, the time is -7.
    long long const time = frame < 0 ? frame : mTimeline->TimeAtFrame(frame, false);
    UpdateAndSetFrameStepTime(time, false, false);
}

void GlobalTimeControlWidget::MultiFrameStepForward()
{
    if (!mTimeline || !mAvManager)
    {
        return;
    }
    mAvManager->Pause(DecodeBias::StepForward);
    int const frame = ClockFrame() + Settings::multiFrameStepSize;
    // Past the last frame the time is set one microsecond beyond the end, so free looping wraps it
    // to 0 and locking clamps it.
    long long const time = frame > mEndFrame ? mEndTime + 1 : mTimeline->TimeAtFrame(frame, false);
    UpdateAndSetFrameStepTime(time, false, true);
}

int GlobalTimeControlWidget::ClockFrame() const
{
    // The clock's own time, not the frame this bar last heard of: a step
    // goes from the frame just asked for, whatever has reached the bar.
    return mAvManager ? mTimeline->FrameAtTime(mAvManager->PlaybackTime()) : mPlaybackFrame;
}

void GlobalTimeControlWidget::UpdateAndSetFrameStepTime(long long time, bool audio, bool forward)
{
    if (!mTimeline)
    {
        return;
    }
    // The range bounds use each frame's time with the flag unset. rangeEndTime, with the flag set,
    // only decides whether a looping step has left the range.
    long long const rangeStart = mTimeline->TimeAtFrame(mRangeStart, false);
    long long const rangeEnd = mTimeline->TimeAtFrame(mRangeEnd, false);
    long long const rangeEndTime = mTimeline->TimeAtFrame(mRangeEnd, true);
    // Without looping, locking clamps the time to the range, and a time equal to the current one
    // sets nothing.
    if (!Settings::loopOnStepScrub)
    {
        if (Settings::lockStepScrubToRange)
        {
            time = std::clamp(time, rangeStart, rangeEnd);
        }
        if (time == mTimeline->PlaybackTime())
        {
            return;
        }
    }
    else if (Settings::loopStepScrubToRange || Settings::lockStepScrubToRange)
    {
        if (time < rangeStart || time > rangeEndTime)
        {
            // A step that leaves the range comes in at the opposite bound. Stepping back from the
            // range start lands on the range end, and stepping forward past the end lands on the
            // start.
            time = mTimeline->PlaybackTime() > time ? rangeEnd : rangeStart;
        }
    }
    else
    {
        // Free looping wraps over the whole timeline: before 0 goes to just before the end, and
        // past the end goes to 0.
        if (time < 0)
        {
            time = mEndTime - LOOP_END_MARGIN_US;
        }
        else if (time > mEndTime)
        {
            time = 0;
        }
    }
    // Every step lands, cached or not: the clock waits there for its picture,
    // and the next step goes on from it, so no press of a burst is lost
    // while the decoder goes back to a key picture.
    SetPlaybackTime(time, audio, false, forward);
}

int GlobalTimeControlWidget::NextEditFrame(bool next) const
{
    if (!mTimeline || mClipFrameRanges.isEmpty())
    {
        // -1 means there is no clip to go to.
        return -1;
    }
    return WrappedNeighbour(mClipFrameRanges, ClockFrame(), next,
                            [](ClipFrameRange const& clip) { return clip.first; });
}

int GlobalTimeControlWidget::NextBookmarkFrame(bool next) const
{
    if (!mTimeline || mFrameBookmarks.isEmpty())
    {
        return -1;
    }
    return WrappedNeighbour(mFrameBookmarks, ClockFrame(), next,
                            [](FrameBookmarkMark const& bookmark) { return bookmark.frame; });
}

int GlobalTimeControlWidget::NextBookmarkOrEditFrame(bool next) const
{
    int const p = ClockFrame();
    int const b = NextBookmarkFrame(next);
    int const e = NextEditFrame(next);
    // One on the playhead goes nowhere.
    if (b < 0 || b == p)
    {
        // Example: playhead at 50, going forward, bookmark at 80 and edit at 60: both lie ahead,
        // so 60 wins. A bookmark that wrapped round to 10 is behind while the edit is ahead, so
        // the edit wins.
        return e;
    }
    if (e < 0 || e == p)
    {
        return b;
    }
    auto const ahead = [&](int frame) { return next ? frame > p : frame < p; };
    if (ahead(b) != ahead(e))
    {
        return ahead(b) ? b : e;
    }
    return next ? std::min(b, e) : std::max(b, e);
}

void GlobalTimeControlWidget::SeekToFoundFrame(int frame)
{
    // A negative frame means nothing was found, and the playhead stays put.
    if (frame >= 0)
    {
        SeekToFrame(frame);
    }
}

void GlobalTimeControlWidget::SeekPreviousEdit()
{
    SeekToFoundFrame(NextEditFrame(false));
}

void GlobalTimeControlWidget::SeekNextEdit()
{
    SeekToFoundFrame(NextEditFrame(true));
}

void GlobalTimeControlWidget::SeekPreviousBookmark()
{
    SeekToFoundFrame(NextBookmarkFrame(false));
}

void GlobalTimeControlWidget::SeekNextBookmark()
{
    SeekToFoundFrame(NextBookmarkFrame(true));
}

void GlobalTimeControlWidget::SeekPreviousBookmarkOrEdit()
{
    SeekToFoundFrame(NextBookmarkOrEditFrame(false));
}

void GlobalTimeControlWidget::SeekNextBookmarkOrEdit()
{
    SeekToFoundFrame(NextBookmarkOrEditFrame(true));
}

// ---- Playback information ----

void GlobalTimeControlWidget::SetFps(float fps, bool repaint)
{
    // Rounded to one decimal: 23.976 becomes 24.0 and 29.97 becomes 30.0.
    mFps = static_cast<float>(std::round(static_cast<double>(fps) * 10.0) / 10.0);
    if (repaint)
    {
        RepaintTimeline();
    }
}

void GlobalTimeControlWidget::SetPlaybackSpeedMultiplier(float multiplier)
{
    // Repaints only on a real change, as SetSteppedPlaybackEnabled does too.
    if (multiplier != mSpeedMultiplier)
    {
        mSpeedMultiplier = multiplier;
        RepaintTimeline();
    }
}

void GlobalTimeControlWidget::SetSteppedPlaybackEnabled(bool enabled)
{
    if (enabled != mSteppedPlayback)
    {
        mSteppedPlayback = enabled;
        RepaintTimeline();
    }
}
