/*
 * Builds a centred row of ten flat transport buttons and sends their clicks either straight to the
 * AvManager (play and pause) or out as request signals that other code acts on (frame steps,
 * seeks, range edits). The two play buttons take their icons and tool tips from the engine's
 * PlaybackStateChanged signal. A left-mouse pause, started through SetLeftMousePauseEnabled,
 * pauses running playback and saves its direction and stepped mode. It then polls the mouse every
 * 10 ms and resumes once the left button is up. While the pause lasts, play, pause and start/end
 * seeks are ignored and the icons keep showing playback.
 */
#include "window/PlaybackControlWidget.h"

#include "app/KeyBindings.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "panels/FlatButton.h"

#include <QGuiApplication>
#include <QHBoxLayout>

namespace
{
QString const PLAY_ICON = QStringLiteral(":/icons/play.png");
QString const PAUSE_ICON = QStringLiteral(":/icons/pause.png");
QString const NEXT_FRAME_ICON = QStringLiteral(":/icons/next_frame.png");
QString const NEXT_BOOKMARK_ICON = QStringLiteral(":/icons/next_bookmark.png");
QString const SEEK_END_ICON = QStringLiteral(":/icons/seek_end.png");
QString const RANGE_TO_CURRENT_ICON = QStringLiteral(":/icons/range_start_to_current.png");

QString const PLAY_FORWARDS_TEXT = QStringLiteral("Play Forwards");
QString const PLAY_BACKWARDS_TEXT = QStringLiteral("Play Backwards");
QString const PAUSE_TEXT = QStringLiteral("Pause");
QString const PREVIOUS_FRAME_TEXT = QStringLiteral("Previous Frame");
QString const NEXT_FRAME_TEXT = QStringLiteral("Next Frame");
QString const PREVIOUS_BOOKMARK_TEXT = QStringLiteral("Previous Bookmark or Edit");
QString const NEXT_BOOKMARK_TEXT = QStringLiteral("Next Bookmark or Edit");
QString const GO_TO_RANGE_START_TEXT = QStringLiteral("Go to Range Start");
QString const GO_TO_START_TEXT = QStringLiteral("Go to Start");
QString const GO_TO_RANGE_END_TEXT = QStringLiteral("Go to Range End");
QString const GO_TO_END_TEXT = QStringLiteral("Go to End");
QString const RANGE_START_TO_CURRENT_TEXT = QStringLiteral("Range Start to Current");
QString const RANGE_END_TO_CURRENT_TEXT = QStringLiteral("Range End to Current");

// Poll period of the left-mouse pause timer, which repeats until ResumeAfterLeftMousePause stops
// it.
constexpr int LEFT_MOUSE_PAUSE_POLL_MS = 10;

// Horizontally flipped copy of an icon, so each backward or previous button reuses the forward
// image; a path that fails to load gives a null image.
QImage Mirrored(QString const& path)
{
    return QImage(path).mirrored(true, false);
}
} // namespace

// Both pointers may be null. Without an engine the buttons still show, but play and pause calls
// return at once; without key bindings the tool tips carry only their text.
PlaybackControlWidget::PlaybackControlWidget(AvManager* avManager, KeyBindings* keyBindings, QWidget* parent)
    : QWidget(parent)
    , mAvManager(avManager)
    , mKeyBindings(keyBindings)
    , mPlayImage(PLAY_ICON)
    , mPlayMirroredImage(Mirrored(PLAY_ICON))
    , mPauseImage(PAUSE_ICON)
{
    // The play pair is larger than the rest; the 1 given to CreateButton for them is the same
    // value ShowPlaybackState passes back whenever it restores a play icon.
    QSize const large(26, 26);
    QSize const small(22, 22);
    mPlayForwardsButton = FlatButton::CreateButton(mPlayImage, large, 1, QString());
    mPlayBackwardsButton = FlatButton::CreateButton(mPlayMirroredImage, large, 1, QString());
    mPreviousFrameButton = FlatButton::CreateButton(Mirrored(NEXT_FRAME_ICON), small, 4, QString());
    mNextFrameButton = FlatButton::CreateButton(QImage(NEXT_FRAME_ICON), small, 4, QString());
    mPreviousBookmarkButton = FlatButton::CreateButton(Mirrored(NEXT_BOOKMARK_ICON), small, 4, QString());
    mNextBookmarkButton = FlatButton::CreateButton(QImage(NEXT_BOOKMARK_ICON), small, 4, QString());
    mGoToStartButton = FlatButton::CreateButton(Mirrored(SEEK_END_ICON), small, 4, QString());
    mGoToEndButton = FlatButton::CreateButton(QImage(SEEK_END_ICON), small, 4, QString());
    mRangeStartToCurrentButton = FlatButton::CreateButton(QImage(RANGE_TO_CURRENT_ICON), small, 4, QString());
    mRangeEndToCurrentButton = FlatButton::CreateButton(Mirrored(RANGE_TO_CURRENT_ICON), small, 4, QString());

    auto* const layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(0);
    // Stretches on both sides keep the group centred; the loop's order is the left-to-right order,
    // with mirrored pairs on either side of the two play buttons.
    layout->addStretch();
    for (FlatButton* const button :
         {mRangeStartToCurrentButton, mGoToStartButton, mPreviousBookmarkButton, mPreviousFrameButton,
          mPlayBackwardsButton, mPlayForwardsButton, mNextFrameButton, mNextBookmarkButton, mGoToEndButton,
          mRangeEndToCurrentButton})
    {
        layout->addWidget(button);
    }
    layout->addStretch();

    // With no engine no state signal is connected, so the play icons stay as built.
    if (mAvManager)
    {
        connect(mAvManager, &AvManager::PlaybackStateChanged, this, &PlaybackControlWidget::OnPlaybackStateChanged);
    }
    // Only a click on the button itself may ask for stepped playback.
    connect(mPlayForwardsButton, &FlatButton::clicked, this, [this] {
        // Modifiers are read at click time; holding either Ctrl or Alt gives a non-empty flag set,
        // which converts to true and starts stepped playback.
        Qt::KeyboardModifiers const modifiers = QGuiApplication::keyboardModifiers();
        PlayForwardsStepped(modifiers & (Qt::ControlModifier | Qt::AltModifier));
    });
    connect(mPlayBackwardsButton, &FlatButton::clicked, this, &PlaybackControlWidget::PlayBackwards);
    connect(mPreviousFrameButton, &FlatButton::clicked, this, &PlaybackControlWidget::FrameStepBackward);
    connect(mNextFrameButton, &FlatButton::clicked, this, &PlaybackControlWidget::FrameStepForward);
    connect(mPreviousBookmarkButton, &FlatButton::clicked, this, &PlaybackControlWidget::SeekPreviousBookmarkOrEdit);
    connect(mNextBookmarkButton, &FlatButton::clicked, this, &PlaybackControlWidget::SeekNextBookmarkOrEdit);
    connect(mGoToStartButton, &FlatButton::clicked, this, &PlaybackControlWidget::SeekStart);
    connect(mGoToEndButton, &FlatButton::clicked, this, &PlaybackControlWidget::SeekEnd);
    connect(mRangeStartToCurrentButton, &FlatButton::clicked, this, &PlaybackControlWidget::RangeStartToCurrent);
    connect(mRangeEndToCurrentButton, &FlatButton::clicked, this, &PlaybackControlWidget::RangeEndToCurrent);

    // The timer runs only during a left-mouse pause, and IsLeftMousePauseEnabled reads its
    // activity, so the timer doubles as the pause flag.
    mLeftMousePauseTimer.setInterval(LEFT_MOUSE_PAUSE_POLL_MS);
    connect(&mLeftMousePauseTimer, &QTimer::timeout, this, &PlaybackControlWidget::EndLeftMousePause);

    // Initial tips; they are rebuilt after play toggles and state changes because a play button's
    // text flips to Pause while it plays.
    UpdateToolTips();
}

FlatButton* PlaybackControlWidget::PlayForwardsButton() const { return mPlayForwardsButton; }
FlatButton* PlaybackControlWidget::PlayBackwardsButton() const { return mPlayBackwardsButton; }
FlatButton* PlaybackControlWidget::PreviousFrameButton() const { return mPreviousFrameButton; }
FlatButton* PlaybackControlWidget::NextFrameButton() const { return mNextFrameButton; }
FlatButton* PlaybackControlWidget::PreviousBookmarkButton() const { return mPreviousBookmarkButton; }
FlatButton* PlaybackControlWidget::NextBookmarkButton() const { return mNextBookmarkButton; }
FlatButton* PlaybackControlWidget::GoToStartButton() const { return mGoToStartButton; }
FlatButton* PlaybackControlWidget::GoToEndButton() const { return mGoToEndButton; }
FlatButton* PlaybackControlWidget::RangeStartToCurrentButton() const { return mRangeStartToCurrentButton; }
FlatButton* PlaybackControlWidget::RangeEndToCurrentButton() const { return mRangeEndToCurrentButton; }

// False without an engine and whenever paused; true only for forward playback.
bool PlaybackControlWidget::IsPlayingForwards() const
{
    return mAvManager && mAvManager->IsPlaying() && mAvManager->IsPlayForward();
}

bool PlaybackControlWidget::IsPlayingBackwards() const
{
    return mAvManager && mAvManager->IsPlaying() && !mAvManager->IsPlayForward();
}

// There is no separate flag: the pause is on exactly while the poll timer runs.
bool PlaybackControlWidget::IsLeftMousePauseEnabled() const
{
    return mLeftMousePauseTimer.isActive();
}

void PlaybackControlWidget::PlayForwards()
{
    PlayForwardsStepped(false);
}

// A toggle: forward playback is paused, anything else (paused or playing backwards) starts forward
// play. During a left-mouse pause the call is ignored, since the pause resumes on its own.
void PlaybackControlWidget::PlayForwardsStepped(bool stepped)
{
    if (!mAvManager || IsLeftMousePauseEnabled())
    {
        return;
    }
    if (IsPlayingForwards())
    {
        mAvManager->Pause(DecodeBias::None);
    }
    else
    {
        mAvManager->Play(true, stepped);
    }
    // Tips are refreshed here from the engine's state, and again by OnPlaybackStateChanged when
    // the engine reports.
    UpdateToolTips();
}

// The same toggle for the backward direction; backward play is never started stepped.
void PlaybackControlWidget::PlayBackwards()
{
    if (!mAvManager || IsLeftMousePauseEnabled())
    {
        return;
    }
    if (IsPlayingBackwards())
    {
        mAvManager->Pause(DecodeBias::None);
    }
    else
    {
        mAvManager->Play(false, false);
    }
    UpdateToolTips();
}

// This and the TogglePlayPause slots leave the tool tips to OnPlaybackStateChanged.
void PlaybackControlWidget::Pause()
{
    if (mAvManager && !IsLeftMousePauseEnabled())
    {
        mAvManager->Pause(DecodeBias::None);
    }
}

void PlaybackControlWidget::TogglePlayPause()
{
    if (mAvManager && !IsLeftMousePauseEnabled())
    {
        mAvManager->TogglePlayPause(false);
    }
}

void PlaybackControlWidget::TogglePlayPauseBookmarksOnly()
{
    // The true argument selects the engine's bookmarks-only toggle.
    if (mAvManager && !IsLeftMousePauseEnabled())
    {
        mAvManager->TogglePlayPause(true);
    }
}

// The setting chooses range start or timeline start; UpdateToolTips reads the same setting, so the
// tip names whichever target a click reaches. Ignored during a left-mouse pause.
void PlaybackControlWidget::SeekStart()
{
    if (IsLeftMousePauseEnabled())
    {
        return;
    }
    if (Settings::playbackControlsSeekRangeStartEnd)
    {
        emit SeekRangeStartRequested();
    }
    else
    {
        emit SeekTimelineStartRequested();
    }
}

void PlaybackControlWidget::SeekEnd()
{
    if (IsLeftMousePauseEnabled())
    {
        return;
    }
    if (Settings::playbackControlsSeekRangeStartEnd)
    {
        emit SeekRangeEndRequested();
    }
    else
    {
        emit SeekTimelineEndRequested();
    }
}

void PlaybackControlWidget::FrameStepForward()
{
    // Frame steps, bookmark seeks and range edits are only emitted and are not blocked by a
    // left-mouse pause.
    emit FrameStepForwardRequested();
}

void PlaybackControlWidget::FrameStepBackward()
{
    emit FrameStepBackwardRequested();
}

void PlaybackControlWidget::SeekPreviousBookmarkOrEdit()
{
    emit SeekPreviousBookmarkOrEditRequested();
}

void PlaybackControlWidget::SeekNextBookmarkOrEdit()
{
    emit SeekNextBookmarkOrEditRequested();
}

void PlaybackControlWidget::RangeStartToCurrent()
{
    emit RangeStartToCurrentRequested();
}

void PlaybackControlWidget::RangeEndToCurrent()
{
    emit RangeEndToCurrentRequested();
}

void PlaybackControlWidget::OnPlaybackStateChanged(bool playing, bool forward)
{
    // During a left-mouse pause the buttons keep showing playback.
    if (IsLeftMousePauseEnabled())
    {
        return;
    }
    ShowPlaybackState(playing, forward);
}

// A play button shows the pause icon only while playback runs in its own direction; the other
// keeps its play icon, and clicking it switches direction.
void PlaybackControlWidget::ShowPlaybackState(bool playing, bool forward)
{
    bool const pauseForwards = playing && forward;
    bool const pauseBackwards = playing && !forward;
    mPlayForwardsButton->SetImage(pauseForwards ? mPauseImage : mPlayImage, pauseForwards ? 2 : 1);
    mPlayBackwardsButton->SetImage(pauseBackwards ? mPauseImage : mPlayMirroredImage, pauseBackwards ? 2 : 1);
    UpdateToolTips();
}

// Enabling works only while the engine plays and no pause is already on, so a repeated enable
// keeps the first saved direction and mode. Disabling resumes at once; otherwise EndLeftMousePause
// resumes when the button comes up.
void PlaybackControlWidget::SetLeftMousePauseEnabled(bool enabled)
{
    if (!mAvManager)
    {
        return;
    }
    if (enabled)
    {
        if (!IsLeftMousePauseEnabled() && mAvManager->IsPlaying())
        {
            // Saved before Pause, because the resume must start playback the way it ran.
            mPausedForward = mAvManager->IsPlayForward();
            mPausedStepped = mAvManager->IsSteppedPlayback();
            // The timer starts before Pause so that any state signal the pause causes already
            // finds the pause active and leaves the buttons alone.
            mLeftMousePauseTimer.start();
            mAvManager->Pause(DecodeBias::None);
        }
    }
    else if (IsLeftMousePauseEnabled())
    {
        ResumeAfterLeftMousePause();
    }
}

void PlaybackControlWidget::EndLeftMousePause()
{
    // Called on each poll; it resumes only once the application reports the left button no longer
    // held.
    if (IsLeftMousePauseEnabled() && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
    {
        ResumeAfterLeftMousePause();
    }
}

void PlaybackControlWidget::ResumeAfterLeftMousePause()
{
    // Stopping the timer first ends the pause state, so Play is no longer blocked and later state
    // signals reach the buttons again.
    mLeftMousePauseTimer.stop();
    // The engine's pause cleared the stepped mode: resume as playback ran when
    // the pause began, then show what the engine really does (it may not play
    // again, e.g. when the timeline lost its clips meanwhile).
    mAvManager->Play(mPausedForward, mPausedStepped);
    ShowPlaybackState(mAvManager->IsPlaying(), mAvManager->IsPlayForward());
}

// With key bindings each tip gains its bound keys; the two bookmark buttons get plain text with no
// binding.
void PlaybackControlWidget::UpdateToolTips()
{
    auto tip = [this](KeySequenceType type, QString const& text) {
        return mKeyBindings ? mKeyBindings->CreateToolTip(type, text) : text;
    };
    mPlayForwardsButton->setToolTip(
        tip(KeySequenceType::PlayForwards, IsPlayingForwards() ? PAUSE_TEXT : PLAY_FORWARDS_TEXT));
    mPlayBackwardsButton->setToolTip(
        tip(KeySequenceType::PlayBackwards, IsPlayingBackwards() ? PAUSE_TEXT : PLAY_BACKWARDS_TEXT));
    mPreviousFrameButton->setToolTip(tip(KeySequenceType::StepBackwards, PREVIOUS_FRAME_TEXT));
    mNextFrameButton->setToolTip(tip(KeySequenceType::StepForwards, NEXT_FRAME_TEXT));
    mPreviousBookmarkButton->setToolTip(PREVIOUS_BOOKMARK_TEXT);
    mNextBookmarkButton->setToolTip(NEXT_BOOKMARK_TEXT);
    // Start and end tips follow the same setting as SeekStart and SeekEnd, each naming the target
    // and the key bound to that target.
    bool const range = Settings::playbackControlsSeekRangeStartEnd;
    mGoToStartButton->setToolTip(range ? tip(KeySequenceType::SeekRangeStart, GO_TO_RANGE_START_TEXT)
                                       : tip(KeySequenceType::SeekStart, GO_TO_START_TEXT));
    mGoToEndButton->setToolTip(range ? tip(KeySequenceType::SeekRangeEnd, GO_TO_RANGE_END_TEXT)
                                     : tip(KeySequenceType::SeekEnd, GO_TO_END_TEXT));
    mRangeStartToCurrentButton->setToolTip(tip(KeySequenceType::RangeStartToCurrent, RANGE_START_TO_CURRENT_TEXT));
    mRangeEndToCurrentButton->setToolTip(tip(KeySequenceType::RangeEndToCurrent, RANGE_END_TO_CURRENT_TEXT));
}
