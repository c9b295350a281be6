/*
 * Builds the options strip: narrow combo boxes for loop state, speed and viewer resize, a
 * full-screen button, and a volume control shown either inline or in a pop-up. Each combo row
 * carries its value as item data. Choosing a row sends that value to the AvManager, or for resize
 * out through ResizeViewerRequested. The engine's LoopStateChanged and PlaybackSpeedChanged
 * signals move the rows back, so loop and speed mirror the engine and hold no state of their own.
 * The speed and volume pop-ups are built on first use, and resizeEvent hides the full-screen
 * button and resize controls as the strip narrows, unless the volume lives in a pop-up.
 */
#include "window/PlaybackOptionsWidget.h"

#include "app/KeyBindings.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/Timeline.h"
#include "panels/FlatButton.h"
#include "panels/PopUpWidget.h"
#include "panels/UiHelpers.h"
#include "panels/VolumeWidget.h"
#include "window/MonitorComboBox.h"
#include "window/PlaybackSpeedWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace
{
QString const LOOP_OFF_ICON = QStringLiteral(":/icons/loop_off.png");
QString const LOOP_ON_ICON = QStringLiteral(":/icons/loop_on.png");
QString const LOOP_PINGPONG_ICON = QStringLiteral(":/icons/loop_pingpong.png");
QString const SPEED_ICON = QStringLiteral(":/icons/playback_speed.png");
QString const RESIZE_ICON = QStringLiteral(":/icons/resize.png");
QString const FULLSCREEN_ICON = QStringLiteral(":/icons/fullscreen.png");
QString const EXIT_FULLSCREEN_ICON = QStringLiteral(":/icons/exit_fullscreen.png");
QString const MUTED_ICON = QStringLiteral(":/icons/muted.png");
QString const UNMUTED_ICON = QStringLiteral(":/icons/unmuted.png");

QString const LOOPING_TEXT = QStringLiteral("Looping");
QString const SPEED_TEXT = QStringLiteral("Speed");
QString const RESIZE_TEXT = QStringLiteral("Resize Viewer");
QString const FULLSCREEN_TEXT = QStringLiteral("Full screen");
QString const EXIT_FULLSCREEN_TEXT = QStringLiteral("Exit full screen");
QString const VOLUME_TEXT = QStringLiteral("Volume");
QString const CUSTOM_SPEED_TITLE = QStringLiteral("<strong><i>Custom Speed</i></strong>");

// Also the base of the width thresholds in resizeEvent.
constexpr int MINIMUM_WIDTH = 180;
// Fixed width of each combo; their selected text is hidden below, so only an icon shows.
constexpr int COMBO_WIDTH = 20;
// Index of the "Source" (1.0) speed row, so the speed rows must keep the order they are added in.
constexpr int SOURCE_SPEED_ROW = 2;
// Item data of the "Custom..." row; OnPlaybackSpeedChanged treats any value of 0 or less as a
// request to open the custom pop-up.
constexpr int CUSTOM_SPEED_DATA = -1;
} // namespace

// Engine and key bindings may be null; the combos are still filled, with loop on play-once and
// speed on the Source row.
PlaybackOptionsWidget::PlaybackOptionsWidget(AvManager* avManager, KeyBindings* keyBindings, QWidget* parent)
    : QWidget(parent)
    , mAvManager(avManager)
    , mKeyBindings(keyBindings)
    , mLoopComboBox(new MonitorComboBox(LOOPING_TEXT, this))
    , mSpeedComboBox(new MonitorComboBox(SPEED_TEXT, this))
    , mResizeComboBox(new MonitorComboBox(RESIZE_TEXT, this))
    , mFullscreenImage(FULLSCREEN_ICON)
    , mExitFullscreenImage(EXIT_FULLSCREEN_ICON)
    , mMutedImage(MUTED_ICON)
    , mUnmutedImage(UNMUTED_ICON)
{
    setMinimumWidth(MINIMUM_WIDTH);

    mLoopComboBox->AddItem(MonitorComboBox::CreateIcon(LOOP_OFF_ICON, true, false), QStringLiteral("Play Once"),
                           static_cast<int>(LoopState::Off));
    mLoopComboBox->AddItem(MonitorComboBox::CreateIcon(LOOP_ON_ICON, true, false), QStringLiteral("Loop"),
                           static_cast<int>(LoopState::Loop));
    mLoopComboBox->AddItem(MonitorComboBox::CreateIcon(LOOP_PINGPONG_ICON, true, false), QStringLiteral("Ping-Pong"),
                           static_cast<int>(LoopState::PingPong));
    // Selecting the engine's current state also seeds mLoopStateBeforePingPong, unless that state
    // is ping-pong.
    UpdateLoopState(mAvManager ? mAvManager->ActiveLoopState() : LoopState::Off);

    // Speeds are stored as floats so UpdatePlaybackSpeed's exact == test against the engine's
    // float speed can match them; the custom row's int -1 reads back as -1.0.
    mSpeedComboBox->AddItem(QStringLiteral("0.25x"), 0.25f);
    mSpeedComboBox->AddItem(QStringLiteral("0.5x"), 0.5f);
    mSpeedComboBox->AddItem(QStringLiteral("Source"), 1.0f);
    mSpeedComboBox->AddItem(QStringLiteral("1.5x"), 1.5f);
    mSpeedComboBox->AddItem(QStringLiteral("2.0x"), 2.0f);
    mSpeedComboBox->AddItem(QStringLiteral("Custom..."), CUSTOM_SPEED_DATA);
    mSpeedComboBox->SetCurrentRow(SOURCE_SPEED_ROW);
    mSpeedComboBox->SetSelectedIconOverride(QImage(SPEED_ICON), SOURCE_SPEED_ROW);

    // Resize factors are doubles, read back as float in OnViewerResize.
    mResizeComboBox->AddItem(QStringLiteral("25%"), 0.25);
    mResizeComboBox->AddItem(QStringLiteral("50%"), 0.5);
    mResizeComboBox->AddItem(QStringLiteral("Source"), 1.0);
    mResizeComboBox->AddItem(QStringLiteral("150%"), 1.5);
    mResizeComboBox->AddItem(QStringLiteral("200%"), 2.0);
    mResizeComboBox->SetCurrentRow(0);
    mResizeComboBox->SetSelectedIconOverride(QImage(RESIZE_ICON), -1);
    mResizeComboBox->SetHighlightCurrentEnabled(false);

    for (MonitorComboBox* const combo : {mLoopComboBox, mSpeedComboBox, mResizeComboBox})
    {
        combo->SetSelectedTextVisible(false);
        combo->setFixedWidth(COMBO_WIDTH);
    }

    mFullscreenButton = FlatButton::CreateButton(mFullscreenImage, QSize(24, 24), 4, QString());
    // The first volume icon follows the stored mute setting; OnMutedStateChanged keeps it current
    // afterwards.
    mVolumeButton =
        FlatButton::CreateButton(Settings::muted ? mMutedImage : mUnmutedImage, QSize(24, 24), 3, VOLUME_TEXT);
    mResizeSeparator = UiHelpers::CreateVerticalLine();
    mVolumeSeparator = UiHelpers::CreateVerticalLine();

    // Read once, so inline versus pop-up volume is fixed when the layout is built.
    bool const volumeInPopUp = Settings::hideVolumeControlCurrentSession;
    mVolumeWidget = new VolumeWidget(volumeInPopUp, mAvManager, mKeyBindings, this);

    auto* const layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(4);
    layout->addStretch();
    layout->addWidget(mLoopComboBox);
    layout->addWidget(mSpeedComboBox);
    layout->addSpacing(2);
    layout->addWidget(mResizeSeparator);
    layout->addWidget(mResizeComboBox);
    layout->addWidget(mFullscreenButton);
    layout->addWidget(mVolumeSeparator);
    layout->addWidget(mVolumeButton);
    // In pop-up mode the volume widget stays out of the layout and hidden until ShowVolumeControl
    // moves it into the pop-up; inline, the button that opens the pop-up is hidden instead.
    if (volumeInPopUp)
    {
        mVolumeWidget->hide();
    }
    else
    {
        layout->addWidget(mVolumeWidget);
        mVolumeButton->hide();
    }

    // The row signals are connected only after the initial selections above, so those selections
    // cannot reach OnLoopStateChanged or OnPlaybackSpeedChanged and act on the engine.
    connect(mLoopComboBox, &MonitorComboBox::CurrentRowChanged, this, &PlaybackOptionsWidget::OnLoopStateChanged);
    connect(mSpeedComboBox, &MonitorComboBox::CurrentRowChanged, this,
            &PlaybackOptionsWidget::OnPlaybackSpeedChanged);
    connect(mResizeComboBox, &MonitorComboBox::CurrentRowChanged, this, &PlaybackOptionsWidget::OnViewerResize);
    if (mAvManager)
    {
        connect(mAvManager, &AvManager::LoopStateChanged, this, &PlaybackOptionsWidget::UpdateLoopState);
        connect(mAvManager, &AvManager::PlaybackSpeedChanged, this, &PlaybackOptionsWidget::UpdatePlaybackSpeed);
        // Pulls the engine's current speed into the combo once; PlaybackSpeedChanged keeps it in
        // step afterwards.
        UpdatePlaybackSpeed(mAvManager->PlaybackSpeed());
    }
    // pressed rather than clicked, so the pop-up opens on mouse down.
    connect(mVolumeButton, &FlatButton::pressed, this, &PlaybackOptionsWidget::ShowVolumeControl);
    connect(mVolumeWidget, &VolumeWidget::MutedStateChanged, this, &PlaybackOptionsWidget::OnMutedStateChanged);

    UpdateToolTips();
}

MonitorComboBox* PlaybackOptionsWidget::LoopComboBox() const { return mLoopComboBox; }
MonitorComboBox* PlaybackOptionsWidget::SpeedComboBox() const { return mSpeedComboBox; }
MonitorComboBox* PlaybackOptionsWidget::ResizeComboBox() const { return mResizeComboBox; }
FlatButton* PlaybackOptionsWidget::FullscreenButton() const { return mFullscreenButton; }
FlatButton* PlaybackOptionsWidget::VolumeButton() const { return mVolumeButton; }
VolumeWidget* PlaybackOptionsWidget::Volume() const { return mVolumeWidget; }
PlaybackSpeedWidget* PlaybackOptionsWidget::SpeedWidget() const { return mSpeedWidget; }
PopUpWidget* PlaybackOptionsWidget::SpeedPopUp() const { return mSpeedPopUp; }
PopUpWidget* PlaybackOptionsWidget::VolumePopUp() const { return mVolumePopUp; }
bool PlaybackOptionsWidget::IsFullscreen() const { return mFullscreen; }

void PlaybackOptionsWidget::SetLoopState(LoopState state)
{
    if (mAvManager)
    {
        mAvManager->SetLoopState(state);
    }
}

void PlaybackOptionsWidget::ToggleLoopState()
{
    if (mAvManager)
    {
        mAvManager->ToggleLoopState();
    }
}

void PlaybackOptionsWidget::TogglePingPong()
{
    if (!mAvManager)
    {
        return;
    }
    // Leaving ping-pong restores the state UpdateLoopState last recorded; it starts as Loop, so if
    // no other state was ever reported the toggle returns to Loop.
    bool const pingPong = mAvManager->ActiveLoopState() == LoopState::PingPong;
    mAvManager->SetLoopState(pingPong ? mLoopStateBeforePingPong : LoopState::PingPong);
}

// Every speed other than 1.0 is remembered before it is sent, giving SetPlaybackSpeed's toggle a
// speed to return to; with no engine only the memory changes.
void PlaybackOptionsWidget::ApplySpeed(float speed)
{
    if (speed != 1.0f)
    {
        mLastSpeed = speed;
    }
    if (mAvManager)
    {
        mAvManager->SetPlaybackSpeed(speed);
    }
}

void PlaybackOptionsWidget::SetPlaybackSpeed(float speed)
{
    if (speed > 0.0f)
    {
        ApplySpeed(speed);
        return;
    }
    // With no engine the current speed counts as 1.0, so the toggle picks mLastSpeed.
    float const current = mAvManager ? mAvManager->PlaybackSpeed() : 1.0f;
    if (current != 1.0f)
    {
        ApplySpeed(1.0f);
    }
    else
    {
        ApplySpeed(static_cast<float>(mLastSpeed));
    }
}

void PlaybackOptionsWidget::IncreasePlaybackSpeed()
{
    float const current = mAvManager ? mAvManager->PlaybackSpeed() : 1.0f;
    SetPlaybackSpeed(current + Settings::playbackSpeedIncrementSize);
}

// A result of 0 or less is taken by SetPlaybackSpeed as the toggle, not as a speed: at 0.25 with a
// step of 0.25 the call gets 0.0, and since 0.25 is not 1.0 the speed becomes 1.0.
void PlaybackOptionsWidget::DecreasePlaybackSpeed()
{
    float const current = mAvManager ? mAvManager->PlaybackSpeed() : 1.0f;
    SetPlaybackSpeed(current - Settings::playbackSpeedIncrementSize);
}

void PlaybackOptionsWidget::SetFullscreenState(bool fullscreen)
{
    mFullscreen = fullscreen;
    UpdateFullscreenBtnImage();
}

void PlaybackOptionsWidget::UpdateFullscreenBtnImage()
{
    // Also refreshes the tool tips, whose full-screen text flips with the state.
    mFullscreenButton->SetImage(mFullscreen ? mExitFullscreenImage : mFullscreenImage, 4);
    UpdateToolTips();
}

void PlaybackOptionsWidget::OnLoopStateChanged(int row)
{
    // Rows without valid data are ignored; the loop rows hold the LoopState as an int.
    QVariant const data = mLoopComboBox->Data(row);
    if (data.isValid())
    {
        SetLoopState(static_cast<LoopState>(data.toInt()));
    }
}

// A positive row value is applied as a speed. Otherwise (the Custom row) the pop-up is built if
// needed and shown above the combo, seeded with the engine's speed and the primary timeline's
// frame rate at frame 0.
void PlaybackOptionsWidget::OnPlaybackSpeedChanged(int row)
{
    QVariant const data = mSpeedComboBox->Data(row);
    if (!data.isValid())
    {
        return;
    }
    if (data.toFloat() > 0.0f)
    {
        SetPlaybackSpeed(data.toFloat());
        return;
    }
    if (!mSpeedPopUp)
    {
        mSpeedPopUp = new PopUpWidget(this);
        auto* const title = new QLabel(CUSTOM_SPEED_TITLE);
        title->setAlignment(Qt::AlignCenter);
        mSpeedWidget = new PlaybackSpeedWidget();
        mSpeedPopUp->AddWidget(title);
        mSpeedPopUp->AddWidget(mSpeedWidget);
        mSpeedPopUp->UpdateLayout();
        // While the pop-up is open each value change is applied at once; when it finishes, the
        // combo is matched to the final multiplier.
        connect(mSpeedPopUp, &PopUpWidget::Finished, this, &PlaybackOptionsWidget::UpdatePlaybackSpeedFromCustom);
        connect(mSpeedWidget, &PlaybackSpeedWidget::ValueChanged, this,
                [this](double multiplier) { SetPlaybackSpeed(static_cast<float>(multiplier)); });
    }
    Timeline const* const timeline = mAvManager ? mAvManager->PrimaryTimeline() : nullptr;
    // Nothing is shown without an engine, without a primary timeline, or while the pop-up reports
    // it is not ready to reopen.
    if (!timeline || !mSpeedPopUp->ReadyToReopen())
    {
        return;
    }
    mSpeedWidget->SetMultiplier(mAvManager->PlaybackSpeed());
    mSpeedWidget->SetTimelineFps(timeline->FrameRateAtFrame(0, 0));
    QSize const size = mSpeedPopUp->sizeHint().expandedTo(mSpeedPopUp->size());
    QPoint const comboPos = mSpeedComboBox->pos();
    // Centred horizontally on the combo's left edge and raised 9 pixels above its top; using the
    // larger of the size hint and the current size places even a first showing at its real height.
    QPoint const topLeft(comboPos.x() - size.width() / 2, comboPos.y() - 9 - size.height());
    mSpeedPopUp->move(mapToGlobal(topLeft));
    mSpeedPopUp->show();
}

// A multiplier equal to a preset row's value selects that row and returns without calling
// SetPlaybackSpeed itself; any other positive value is applied directly.
void PlaybackOptionsWidget::UpdatePlaybackSpeedFromCustom()
{
    if (!mSpeedWidget)
    {
        return;
    }
    double const multiplier = mSpeedWidget->Multiplier();
    for (int row = 0; row < mSpeedComboBox->Count(); ++row)
    {
        if (mSpeedComboBox->Data(row).toFloat() == static_cast<float>(multiplier))
        {
            mSpeedComboBox->SetCurrentRow(row);
            return;
        }
    }
    if (multiplier > 0.0)
    {
        SetPlaybackSpeed(static_cast<float>(multiplier));
    }
}

// Emits the factor as a float; the combo is repainted whether or not the row had data.
void PlaybackOptionsWidget::OnViewerResize(int row)
{
    QVariant const data = mResizeComboBox->Data(row);
    if (data.isValid())
    {
        emit ResizeViewerRequested(data.toFloat());
    }
    mResizeComboBox->update();
}

void PlaybackOptionsWidget::UpdateLoopState(LoopState state)
{
    // However ping-pong is turned on, its toggle goes back to the state before it.
    if (state != LoopState::PingPong)
    {
        mLoopStateBeforePingPong = state;
    }
    // Selects the first row whose int data equals the state; a state with no row leaves the
    // selection as it was.
    for (int row = 0; row < mLoopComboBox->Count(); ++row)
    {
        if (mLoopComboBox->Data(row).toInt() == static_cast<int>(state))
        {
            mLoopComboBox->SetCurrentRow(row);
            return;
        }
    }
}

// An exact float match selects a preset row; any other speed, such as 1.25, selects the last row,
// "Custom...", so Custom must stay last.
void PlaybackOptionsWidget::UpdatePlaybackSpeed(float speed)
{
    int const count = mSpeedComboBox->Count();
    for (int row = 0; row < count; ++row)
    {
        if (mSpeedComboBox->Data(row).toFloat() == speed)
        {
            mSpeedComboBox->SetCurrentRow(row);
            return;
        }
    }
    mSpeedComboBox->SetCurrentRow(count - 1);
}

// Built on first use at the volume widget's current size, with that widget as its content; the
// widget is shown inside it because the constructor hid it in pop-up mode.
void PlaybackOptionsWidget::ShowVolumeControl()
{
    if (!mVolumePopUp)
    {
        mVolumePopUp = new PopUpWidget(this);
        mVolumePopUp->setFixedSize(mVolumeWidget->size());
        mVolumePopUp->AddWidget(mVolumeWidget);
        mVolumeWidget->move(0, 0);
        mVolumeWidget->show();
    }
    if (!mVolumePopUp->ReadyToReopen())
    {
        return;
    }
    // Aligned to the strip's top-right corner: the pop-up's right edge lands a few pixels past the
    // strip's right end and its bottom about 9 pixels above the strip's top.
    QPoint const corner = mapToGlobal(QPoint(width() - 1, 0));
    mVolumePopUp->move(corner.x() - mVolumePopUp->width() + 7, corner.y() - mVolumePopUp->height() - 9);
    mVolumePopUp->show();
}

void PlaybackOptionsWidget::OnMutedStateChanged(bool muted)
{
    // Only the button icon changes here; the volume widget reports the mute itself.
    mVolumeButton->SetImage(muted ? mMutedImage : mUnmutedImage, 4);
}

// Only the loop combo and the full-screen button get tips with bound keys; the speed and resize
// combos get no tip here.
void PlaybackOptionsWidget::UpdateToolTips()
{
    auto tip = [this](KeySequenceType type, QString const& text) {
        return mKeyBindings ? mKeyBindings->CreateToolTip(type, text) : text;
    };
    mLoopComboBox->setToolTip(tip(KeySequenceType::ToggleLoop, LOOPING_TEXT));
    mFullscreenButton->setToolTip(
        tip(KeySequenceType::ToggleFullscreen, mFullscreen ? EXIT_FULLSCREEN_TEXT : FULLSCREEN_TEXT));
}

// With the volume in a pop-up every control stays visible. Otherwise, with the 20-pixel resize
// combo, widths of 240 and up show everything, 220 to 239 hide only the full-screen button, and
// below 220 the resize combo and its separator go too.
void PlaybackOptionsWidget::resizeEvent(QResizeEvent* event)
{
    if (Settings::hideVolumeControlCurrentSession)
    {
        return;
    }
    int const w = event->size().width();
    mFullscreenButton->setVisible(w >= MINIMUM_WIDTH + mResizeComboBox->width() + 40);
    bool const resizeVisible = w >= MINIMUM_WIDTH + 40;
    mResizeComboBox->setVisible(resizeVisible);
    mResizeSeparator->setVisible(resizeVisible);
}
