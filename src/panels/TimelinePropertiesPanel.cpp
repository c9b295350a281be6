/*
 * Edits the properties of the primary timeline: the source path, audio override, playback range,
 * audio delay, pan and zoom, and the flags for using source properties. SetTimeline follows the
 * primary timeline, links its change signals to the Update methods, and chooses which groups are
 * shown by whether it is a source timeline. Update methods write values into widgets with signals
 * blocked, while widget signals drive the Set and Apply methods, which write to the timeline or
 * emit requests. The range boxes show frames shifted by the timeline's frame offset, and the audio
 * delay box shows a thousandth of the timeline's delay value.
 */
#include "panels/TimelinePropertiesPanel.h"

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/ProjectItem.h"
#include "model/ProjectManager.h"
#include "model/Source.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"
#include "panels/AudioOverrideLineEdit.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The largest number a range box takes: nine digits, so that any frame past
// the end can be typed in full and is then clamped to the end (a maximum of
// the end frame itself cut the typed text: 999 became 99).
constexpr int RANGE_BOX_MAXIMUM = 999999999;

// Makes a buttonless, right-aligned number box of the given width.
QSpinBox* MakeFrameBox(QWidget* parent, int width)
{
    auto* box = new QSpinBox(parent);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setFixedWidth(width);
    box->setAlignment(Qt::AlignRight);
    // Return finishes the entry and hands the keys back to the window: a box
    // that kept the focus would swallow the playback keys (F, Home, ]).
    if (auto* edit = box->findChild<QLineEdit*>())
    {
        // QSpinBox has no signal for Return, so the line edit inside the box is found and its
        // Return signal used.
        QObject::connect(edit, &QLineEdit::returnPressed, box, [box] { box->clearFocus(); });
    }
    return box;
}

// Makes a buttonless box with the given range and decimals that steps by 0.1.
QDoubleSpinBox* MakeDoubleBox(QWidget* parent, double minimum, double maximum, int decimals)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setFixedWidth(54);
    box->setAlignment(Qt::AlignRight);
    box->setRange(minimum, maximum);
    box->setSingleStep(0.1);
    box->setDecimals(decimals);
    return box;
}

QPushButton* MakeResetButton(QString const& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFixedWidth(54);
    return button;
}
} // namespace

TimelinePropertiesPanel::TimelinePropertiesPanel(ProjectManager* projectManager, QWidget* parent)
    : QWidget(parent)
    , mProjectManager(projectManager)
{
    // The path field is disabled and only shows the path; a source is changed through the Replace
    // button.
    mSourcePath = new QLineEdit(this);
    mSourcePath->setEnabled(false);
    mReplace = new QPushButton(tr("Replace"), this);
    mSourceRootCaption = new QLabel(tr("Source Root:   "), this);
    mSourceRootValue = new QLabel(tr("<not set>"), this);
    mRelativePathCaption = new QLabel(tr("Relative Path:  "), this);
    mRelativePathValue = new QLabel(tr("<not available>"), this);
    for (QLabel* value : {mSourceRootValue, mRelativePathValue})
    {
        // A minimum width of 1 lets long path labels shrink instead of widening the panel.
        value->setMinimumWidth(1);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setTextFormat(Qt::PlainText);
    }
    mShowRelativePath = new QCheckBox(tr("Show Relative Path"), this);
    mAudioOverride = new AudioOverrideLineEdit(this);
    mClearOverride = new QPushButton(tr("Clear"), this);
    mClearOverride->setFixedWidth(54);

    // The range boxes apply a finished entry or an arrow step, never every
    // keystroke, and never go below the frame offset.
    mRangeStart = MakeFrameBox(this, 82);
    mRangeEnd = MakeFrameBox(this, 82);
    for (QSpinBox* box : {mRangeStart, mRangeEnd})
    {
        box->setKeyboardTracking(false);
        // A range of 0 to 0 holds until a timeline supplies its real range.
        box->setRange(0, 0);
    }
    mRangeReset = MakeResetButton(tr("Reset"), this);
    mPanX = MakeDoubleBox(this, -1.0, 1.0, 2);
    mPanY = MakeDoubleBox(this, -1.0, 1.0, 2);
    mZoom = MakeDoubleBox(this, Settings::ZOOM_FACTOR_MINIMUM, Settings::ZOOM_FACTOR_MAXIMUM, 1);
    mPanZoomEnabled = new QCheckBox(tr("Enabled"), this);
    mPanZoomReset = MakeResetButton(tr("Reset"), this);
    mAudioDelay = MakeFrameBox(this, 82);
    // Keyboard tracking is off and only editingFinished is connected, so the delay is applied once
    // per finished entry.
    mAudioDelay->setRange(-999999, 999999);
    mAudioDelay->setKeyboardTracking(false);
    mAudioDelayReset = MakeResetButton(tr("Reset"), this);
    mUseSourceInOuts = new QCheckBox(tr("Use Source In/Outs"), this);
    // The option boxes start checked, but SetTimeline sets both from the timeline or clears them.
    mUseSourceInOuts->setChecked(true);
    mUseSourceAudioDelay = new QCheckBox(tr("Use Source Audio Delay"), this);
    mUseSourceAudioDelay->setChecked(true);

    mSourceGroup = new QGroupBox(tr("Source Input"), this);
    mOverrideGroup = new QGroupBox(tr("Audio Override"), this);
    mRangeGroup = new QGroupBox(tr("Range"), this);
    mPanZoomGroup = new QGroupBox(tr("Pan/Zoom"), this);
    mAudioDelayGroup = new QGroupBox(tr("Audio Delay (ms)"), this);
    mOptionsGroup = new QGroupBox(tr("Options"), this);

    auto* sourceLayout = new QVBoxLayout(mSourceGroup);
    sourceLayout->setContentsMargins(6, 6, 6, 6);
    auto* pathRow = new QHBoxLayout();
    pathRow->addWidget(mSourcePath);
    pathRow->addWidget(mReplace);
    sourceLayout->addLayout(pathRow);
    auto* pathForm = new QFormLayout();
    pathForm->addRow(mSourceRootCaption, mSourceRootValue);
    pathForm->addRow(mRelativePathCaption, mRelativePathValue);
    sourceLayout->addLayout(pathForm);
    sourceLayout->addWidget(mShowRelativePath);

    auto* overrideLayout = new QHBoxLayout(mOverrideGroup);
    overrideLayout->setContentsMargins(6, 6, 6, 6);
    overrideLayout->addWidget(mAudioOverride);
    overrideLayout->addWidget(mClearOverride);

    auto* rangeLayout = new QHBoxLayout(mRangeGroup);
    rangeLayout->setContentsMargins(6, 6, 6, 6);
    rangeLayout->setSpacing(2);
    rangeLayout->addWidget(mRangeStart);
    rangeLayout->addWidget(mRangeEnd);
    rangeLayout->addWidget(mRangeReset);
    rangeLayout->addStretch();

    auto* delayLayout = new QHBoxLayout(mAudioDelayGroup);
    delayLayout->setContentsMargins(6, 6, 6, 6);
    delayLayout->addWidget(mAudioDelay);
    delayLayout->addWidget(mAudioDelayReset);
    delayLayout->addStretch();

    auto* panZoomLayout = new QVBoxLayout(mPanZoomGroup);
    panZoomLayout->setContentsMargins(6, 6, 6, 6);
    panZoomLayout->setSpacing(2);
    auto* panRow = new QHBoxLayout();
    panRow->setContentsMargins(0, 0, 0, 0);
    panRow->addWidget(mPanX);
    panRow->addWidget(mPanY);
    panRow->addWidget(mZoom);
    panRow->addWidget(mPanZoomReset);
    panRow->addStretch();
    auto* enabledRow = new QHBoxLayout();
    enabledRow->setContentsMargins(0, 0, 0, 0);
    enabledRow->addWidget(mPanZoomEnabled);
    enabledRow->addStretch();
    panZoomLayout->addLayout(panRow);
    panZoomLayout->addLayout(enabledRow);

    auto* optionsLayout = new QVBoxLayout(mOptionsGroup);
    optionsLayout->setContentsMargins(6, 6, 6, 6);
    optionsLayout->addWidget(mUseSourceInOuts);
    optionsLayout->addWidget(mUseSourceAudioDelay);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    for (QGroupBox* group : {mSourceGroup, mOverrideGroup, mRangeGroup, mAudioDelayGroup, mPanZoomGroup, mOptionsGroup})
    {
        layout->addWidget(group);
        // All groups start hidden; UpdateWidgetVisibility shows the ones that apply once a
        // timeline is set.
        group->hide();
    }
    layout->addStretch();
    SetRelativePathVisible(false);

    connect(mProjectManager, &ProjectManager::ProjectPathChanged, this, &TimelinePropertiesPanel::UpdateSourcePath);
    connect(mProjectManager, &ProjectManager::SourceRootDirPathChanged, this,
            &TimelinePropertiesPanel::UpdateSourcePath);
    connect(mProjectManager->AvManagerPtr(), &AvManager::PrimaryTimelineChanged, this,
            &TimelinePropertiesPanel::SetTimeline);
    connect(mReplace, &QPushButton::clicked, this, &TimelinePropertiesPanel::ReplaceSource);
    connect(mShowRelativePath, &QCheckBox::toggled, this, &TimelinePropertiesPanel::SetRelativePathVisible);
    connect(mAudioOverride, &AudioOverrideLineEdit::AudioOverrideChanged, this,
            &TimelinePropertiesPanel::SetAudioOverride);
    connect(mClearOverride, &QPushButton::clicked, this, &TimelinePropertiesPanel::ClearAudioOverride);
    // Both signals are connected; when editingFinished follows a valueChanged that was already
    // applied, ApplyRange finds nothing changed and only redisplays the values.
    connect(mRangeStart, &QSpinBox::valueChanged, this, [this] { ApplyRange(true); });
    connect(mRangeStart, &QSpinBox::editingFinished, this, [this] { ApplyRange(true); });
    connect(mRangeEnd, &QSpinBox::valueChanged, this, [this] { ApplyRange(false); });
    connect(mRangeEnd, &QSpinBox::editingFinished, this, [this] { ApplyRange(false); });
    connect(mRangeReset, &QPushButton::clicked, this, &TimelinePropertiesPanel::ResetPlaybackRange);
    for (QDoubleSpinBox* box : {mPanX, mPanY, mZoom})
    {
        // The pan and zoom boxes keep keyboard tracking on, so each keystroke that changes a value
        // emits a request.
        connect(box, &QDoubleSpinBox::valueChanged, this, &TimelinePropertiesPanel::SetPanZoom);
        connect(box, &QDoubleSpinBox::editingFinished, this, &TimelinePropertiesPanel::SetPanZoom);
    }
    connect(mPanZoomEnabled, &QCheckBox::toggled, this, &TimelinePropertiesPanel::SetPanZoom);
    connect(mPanZoomReset, &QPushButton::clicked, this, &TimelinePropertiesPanel::ResetPanZoom);
    connect(mAudioDelay, &QSpinBox::editingFinished, this, &TimelinePropertiesPanel::SetAudioDelay);
    connect(mAudioDelayReset, &QPushButton::clicked, this, &TimelinePropertiesPanel::ResetAudioDelay);
    // clicked fires only for user clicks, not for setChecked, so the values SetTimeline shows are
    // not written back into the timeline.
    connect(mUseSourceInOuts, &QCheckBox::clicked, this, &TimelinePropertiesPanel::SetUseSourceInOuts);
    connect(mUseSourceAudioDelay, &QCheckBox::clicked, this, &TimelinePropertiesPanel::SetUseSourceAudioDelay);
}

Timeline* TimelinePropertiesPanel::TimelinePtr() const
{
    return mTimeline;
}

bool TimelinePropertiesPanel::IsEditTimelineItem() const
{
    // Only an item of type Timeline counts as an edit timeline; with no item the result is false.
    return mTimelineItem && mTimelineItem->ItemType() == ProjectItemType::Timeline;
}

void TimelinePropertiesPanel::SetTimeline(Timeline* timeline, bool force)
{
    if (timeline == mTimeline)
    {
        return;
    }
    if (mTimeline)
    {
        // Every connection from the old timeline to this panel is dropped at once.
        disconnect(mTimeline, nullptr, this, nullptr);
    }
    mTimeline = timeline;
    if (mTimeline)
    {
        connect(mTimeline, &Timeline::TimeControlFrameOffsetChanged, this,
                &TimelinePropertiesPanel::UpdatePlaybackRangeWidgetValues);
        connect(mTimeline, &Timeline::PlaybackRangeChanged, this,
                &TimelinePropertiesPanel::UpdatePlaybackRangeWidgetValues);
        connect(mTimeline, &Timeline::AudioOverrideTimelineChanged, this,
                &TimelinePropertiesPanel::UpdateAudioOverride);
        connect(mTimeline, &Timeline::PanZoomChanged, this, &TimelinePropertiesPanel::UpdatePanZoomWidgetValues);
        connect(mTimeline, &Timeline::UseSourcePropertiesInTimelineChanged, this,
                &TimelinePropertiesPanel::UpdateUseSourcePropertiesInTimeline);
    }
    if (mTimelineItem)
    {
        disconnect(mTimelineItem, &ProjectItem::NameChanged, this, &TimelinePropertiesPanel::OnTimelineNameChanged);
    }
    // The item comes from the project manager's primary timeline item, not from the timeline
    // argument, and it is re-linked even on the early return below.
    mTimelineItem = mProjectManager->PrimaryTimelineItem();
    if (mTimelineItem)
    {
        connect(mTimelineItem, &ProjectItem::NameChanged, this, &TimelinePropertiesPanel::OnTimelineNameChanged);
    }
    // With no timeline and no force, the widgets keep their previous contents.
    if (!mTimeline && !force)
    {
        return;
    }
    UpdateWidgetVisibility();
    UpdateSourcePath();
    // The path labels are hidden on each switch, whatever the checkbox shows; toggling the
    // checkbox shows them again.
    for (QLabel* label : {mSourceRootCaption, mSourceRootValue, mRelativePathCaption, mRelativePathValue})
    {
        label->hide();
    }
    UpdateAudioOverride();
    UpdatePlaybackRangeWidgetValues();
    UpdatePanZoomWidgetValues();
    if (mTimeline)
    {
        QSignalBlocker const blocker(mAudioDelay);
        // The signal blocker stops this programmatic value from being written back; the division
        // truncates, so 2,999 becomes 2.
        mAudioDelay->setValue(int(mTimeline->AudioDelay() / 1000));
        mUseSourceInOuts->setChecked(mTimeline->IsUseSourceInOutsEnabled());
        mUseSourceAudioDelay->setChecked(mTimeline->IsUseSourceAudioDelayEnabled());
    }
    else
    {
        mUseSourceInOuts->setChecked(false);
        mUseSourceAudioDelay->setChecked(false);
    }
    // Listeners get the name, or an empty name with no item, together with whether the item is an
    // edit timeline.
    Q_EMIT TimelineNameChanged(mTimelineItem ? mTimelineItem->Name() : QString(), IsEditTimelineItem());
}

void TimelinePropertiesPanel::OnTimelineNameChanged(QString const& name)
{
    Q_EMIT TimelineNameChanged(name, IsEditTimelineItem());
}

void TimelinePropertiesPanel::UpdateWidgetVisibility()
{
    if (!mTimeline)
    {
        for (QGroupBox* group :
             {mSourceGroup, mOverrideGroup, mRangeGroup, mPanZoomGroup, mAudioDelayGroup, mOptionsGroup})
        {
            group->hide();
        }
        return;
    }
    // Source timelines show their source path and audio delay; edit timelines show the audio
    // override and options instead; the range and pan/zoom groups are shown for both.
    bool const source = mTimeline->IsSourceTimeline();
    mSourceGroup->setVisible(source);
    mAudioDelayGroup->setVisible(source);
    mOverrideGroup->setVisible(!source);
    mOptionsGroup->setVisible(!source);
    mRangeGroup->setVisible(true);
    mPanZoomGroup->setVisible(true);
    mRangeGroup->setTitle(source ? tr("Source In/Out") : tr("Range"));
}

void TimelinePropertiesPanel::UpdateSourcePath()
{
    // The fields are reset first, so any early return leaves them blank or showing the
    // placeholders.
    mSourcePath->clear();
    mSourceRootValue->setText(tr("<not set>"));
    mRelativePathValue->setText(tr("<not available>"));
    if (!mTimeline || !mTimeline->IsSourceTimeline() || !mTimeline->SourcePtr())
    {
        return;
    }
    Source* source = mTimeline->SourcePtr();
    mSourcePath->setText(source->MediaPath());
    mSourcePath->setCursorPosition(0);
    QString const root = FileHelpers::ResolvedSourceRootDirPath();
    if (!root.isEmpty())
    {
        mSourceRootValue->setText(root);
    }
    QString const relative = source->RelativeMediaPath();
    // Without a relative path, the full media path is shown instead.
    mRelativePathValue->setText(relative.isEmpty() ? source->MediaPath() : relative);
}

void TimelinePropertiesPanel::SetRelativePathVisible(bool visible)
{
    for (QLabel* label : {mSourceRootCaption, mSourceRootValue, mRelativePathCaption, mRelativePathValue})
    {
        label->setVisible(visible);
    }
}

void TimelinePropertiesPanel::UpdatePlaybackRangeWidgetValues()
{
    // The blockers keep these value changes from calling ApplyRange again.
    QSignalBlocker const startBlocker(mRangeStart);
    QSignalBlocker const endBlocker(mRangeEnd);
    if (mTimeline)
    {
        mFrameOffset = mTimeline->TimeControlFrameOffset();
        for (QSpinBox* box : {mRangeStart, mRangeEnd})
        {
            // The range is widened before setting values, since a spin box clamps a value to its
            // current range.
            box->setRange(0, RANGE_BOX_MAXIMUM);
        }
        // The offset moves frames into display numbers: with an offset of 1 and a range of 0 to
        // 99, the boxes show 1 and 100.
        mRangeStart->setValue(mTimeline->PlaybackRangeStartFrame() + mFrameOffset);
        mRangeEnd->setValue(mTimeline->PlaybackRangeEndFrame() + mFrameOffset);
    }
    else
    {
        for (QSpinBox* box : {mRangeStart, mRangeEnd})
        {
            box->setRange(0, 0);
            box->setValue(0);
        }
    }
}

void TimelinePropertiesPanel::ApplyRange(bool startEdited)
{
    if (!mTimeline)
    {
        return;
    }
    // Past the end is the end: the timeline's own clamp, taken here so that
    // the edited box gives way below against the clamped value.
    int const last = std::max(0, mTimeline->EndFrame());
    // The offset is taken off in long long, then the result is clamped to the last frame: with an
    // offset of 1 and an end frame of 99, typing 999 gives 998, clamped to 99.
    int start = static_cast<int>(std::min<long long>(mRangeStart->value() - static_cast<long long>(mFrameOffset), last));
    int end = static_cast<int>(std::min<long long>(mRangeEnd->value() - static_cast<long long>(mFrameOffset), last));
    // The edited box gives way: start never passes end.
    if (start > end)
    {
        // With start 119 and end 49 after the clamp, editing start makes it 49, while editing end
        // makes end 119.
        if (startEdited)
        {
            start = end;
        }
        else
        {
            end = start;
        }
    }
    if (start == mTimeline->PlaybackRangeStartFrame() && end == mTimeline->PlaybackRangeEndFrame())
    {
        // Nothing changed, but the boxes are still redisplayed so that a clamped or reordered
        // entry shows the stored values.
        UpdatePlaybackRangeWidgetValues();
        return;
    }
    // Set directly, not as an undo step; the timeline clamps the range.
    mTimeline->SetPlaybackRangeByFrame(start, end);
    UpdatePlaybackRangeWidgetValues();
}

void TimelinePropertiesPanel::SetPlaybackRange()
{
    ApplyRange(true);
}

void TimelinePropertiesPanel::ResetPlaybackRange()
{
    if (mTimeline)
    {
        // The timeline is given 0 and -1, and the boxes then show whatever range it stores.
        mTimeline->SetPlaybackRangeByFrame(0, -1);
        UpdatePlaybackRangeWidgetValues();
    }
}

void TimelinePropertiesPanel::UpdatePanZoomWidgetValues()
{
    QSignalBlocker const b1(mPanX);
    QSignalBlocker const b2(mPanY);
    QSignalBlocker const b3(mZoom);
    QSignalBlocker const b4(mPanZoomEnabled);
    if (mTimeline)
    {
        QPointF const pan = mTimeline->PanInterpolation();
        mPanX->setValue(pan.x());
        mPanY->setValue(pan.y());
        mZoom->setValue(mTimeline->ZoomFactor());
        mPanZoomEnabled->setChecked(mTimeline->IsPanAndZoomEnabled());
    }
    else
    {
        mPanX->setValue(0.0);
        mPanY->setValue(0.0);
        // The zoom box clamps 0.0 up to its minimum, so it shows that minimum rather than zero.
        mZoom->setValue(0.0);
        mPanZoomEnabled->setChecked(false);
    }
}

void TimelinePropertiesPanel::SetPanZoom()
{
    if (mTimeline)
    {
        // Pan and zoom changes are not written here; they are emitted as a request for a listener
        // to apply.
        Q_EMIT PanZoomChangeRequested(QPointF(mPanX->value(), mPanY->value()), float(mZoom->value()),
                                      mPanZoomEnabled->isChecked());
    }
}

void TimelinePropertiesPanel::ResetPanZoom()
{
    if (mTimeline)
    {
        // A reset requests no pan, a zoom of 1 and pan/zoom switched off.
        Q_EMIT PanZoomChangeRequested(QPointF(0, 0), 1.0f, false);
    }
}

void TimelinePropertiesPanel::UpdateAudioDelay()
{
    if (mTimeline)
    {
        QSignalBlocker const blocker(mAudioDelay);
        mAudioDelay->setValue(int(mTimeline->AudioDelay() / 1000));
    }
}

void TimelinePropertiesPanel::SetAudioDelay()
{
    if (mTimeline && mTimeline->IsSourceTimeline())
    {
        // Millisecond input becomes timeline units by multiplying by 1000, with the cast taken
        // before the multiply: 250 becomes 250000; the box is then redisplayed from the stored
        // value.
        mTimeline->SetAudioDelay(static_cast<long long>(mAudioDelay->value()) * 1000);
        UpdateAudioDelay();
    }
}

void TimelinePropertiesPanel::ResetAudioDelay()
{
    // Audio delay is only changed on source timelines, the only ones whose delay group is shown.
    if (mTimeline && mTimeline->IsSourceTimeline())
    {
        mTimeline->SetAudioDelay(0);
        UpdateAudioDelay();
    }
}

void TimelinePropertiesPanel::SetUseSourceInOuts(bool on)
{
    if (mTimeline)
    {
        mTimeline->SetUseSourceInOutsEnabled(on);
    }
}

void TimelinePropertiesPanel::SetUseSourceAudioDelay(bool on)
{
    if (mTimeline)
    {
        mTimeline->SetUseSourceAudioDelayEnabled(on);
    }
}

void TimelinePropertiesPanel::UpdateUseSourcePropertiesInTimeline()
{
    // A missing timeline unchecks both boxes.
    mUseSourceInOuts->setChecked(mTimeline && mTimeline->IsUseSourceInOutsEnabled());
    mUseSourceAudioDelay->setChecked(mTimeline && mTimeline->IsUseSourceAudioDelayEnabled());
}

void TimelinePropertiesPanel::UpdateAudioOverride()
{
    if (mTimeline && !mTimeline->IsSourceTimeline())
    {
        // The override field is told its parent timeline item, or a null id when there is none.
        mAudioOverride->SetParentTimelineId(mTimelineItem ? mTimelineItem->Id() : QUuid());
        TimelineItem* found = mProjectManager->FindTimelineById(mTimeline->AudioOverrideTimelineId());
        // A null override id, or an id that matches no timeline, leaves the field empty.
        if (!mTimeline->AudioOverrideTimelineId().isNull() && found)
        {
            mAudioOverride->setText(found->Name());
            mAudioOverride->setCursorPosition(0);
            return;
        }
    }
    mAudioOverride->clear();
}

void TimelinePropertiesPanel::SetAudioOverride(QUuid const& id)
{
    if (mTimeline && !mTimeline->IsSourceTimeline())
    {
        // Unlike the playback range, the override goes through the project manager's command, and
        // only for edit timelines.
        mProjectManager->DoSetAudioOverrideCmd(mTimeline, id);
    }
}

void TimelinePropertiesPanel::ClearAudioOverride()
{
    // A null id clears the override through the same command path.
    SetAudioOverride(QUuid());
}

void TimelinePropertiesPanel::ReplaceSource()
{
    if (mTimelineItem)
    {
        Q_EMIT ReplaceSourceRequested(mTimelineItem->Id());
    }
}

void TimelinePropertiesPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT VisibilityChanged(true);
}
