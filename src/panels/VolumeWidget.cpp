/*
 * A volume strip: a mute button beside a slider, both kept in step with the volume and muted state
 * held in Settings. Slider moves, wheel turns and the step methods all go through SetVolume, which
 * clamps to 0–150, unmutes and stores the value. The mute button, SetMuted and ToggleMute change
 * only the muted state. After each change the widget asks the manager, when there is one, to
 * update its volume, and every muted-state change emits MutedStateChanged.
 */
#include "panels/VolumeWidget.h"

#include "app/KeyBindings.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "panels/FlatButton.h"
#include "panels/VolumeSlider.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace
{
constexpr int MAXIMUM_VOLUME = 150;
constexpr int DEFAULT_VOLUME_STEP = 5;
constexpr int WHEEL_VOLUME_STEP = 10;
} // namespace

VolumeWidget::VolumeWidget(bool large, AvManager* avManager, KeyBindings* keyBindings, QWidget* parent)
    : QWidget(parent)
    , mAvManager(avManager)
    , mKeyBindings(keyBindings)
    , mMutedImage(QStringLiteral(":/icons/muted.png"))
    , mUnmutedImage(QStringLiteral(":/icons/unmuted.png"))
{
    setFixedSize(large ? QSize(160, 44) : QSize(110, 22));

    mSlider = new VolumeSlider(large, this);
    mSlider->SetMaximum(MAXIMUM_VOLUME);
    mSlider->SetVolume(Settings::volume);

    mMuteButton = FlatButton::CreateButton(mUnmutedImage, QSize(14, 14), 0, QString());
    mMuteButton->setParent(this);
    mMuteButton->SetMouseOverEnabled(false);

    auto* const buttonBox = new QVBoxLayout();
    buttonBox->setContentsMargins(0, 0, 0, 0);
    buttonBox->setSpacing(0);
    // The spacing is the slider's height minus the button's, so the button sits flush with the
    // slider's bottom edge.
    buttonBox->addSpacing(mSlider->height() - mMuteButton->height());
    buttonBox->addWidget(mMuteButton);

    auto* const layout = new QHBoxLayout(this);
    if (large)
    {
        layout->setContentsMargins(6, 6, 6, 6);
    }
    else
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addLayout(buttonBox);
    layout->addWidget(mSlider);

    connect(mSlider, &VolumeSlider::VolumeChanged, this, &VolumeWidget::SetVolume);
    connect(mMuteButton, &FlatButton::clicked, this, &VolumeWidget::ToggleMute);

    // Shows the saved muted state and pushes the saved volume to the engine once at start.
    ShowMutedState(Settings::muted);
    UpdateEngineVolume();
    emit MutedStateChanged(Settings::muted);
}

VolumeSlider* VolumeWidget::Slider() const
{
    return mSlider;
}

FlatButton* VolumeWidget::MuteButton() const
{
    return mMuteButton;
}

void VolumeWidget::ShowMutedState(bool muted)
{
    mMuteButton->SetImage(muted ? mMutedImage : mUnmutedImage, 0);
    mSlider->SetMuted(muted);
    UpdateToolTip();
}

void VolumeWidget::UpdateEngineVolume()
{
    if (mAvManager)
    {
        mAvManager->UpdateVolume();
    }
}

void VolumeWidget::UpdateToolTip()
{
    // The tooltip names the action a click would take, not the current state.
    QString const text = Settings::muted ? QStringLiteral("Unmute") : QStringLiteral("Mute");
    mMuteButton->setToolTip(mKeyBindings ? mKeyBindings->CreateToolTip(KeySequenceType::ToggleMute, text) : text);
}

void VolumeWidget::SetVolume(int volume)
{
    // Any volume change unmutes; the engine hears of the unmute even when the
    // volume itself stays, or the strip would say unmuted with the sound off.
    bool const wasMuted = Settings::muted;
    Settings::muted = false;
    ShowMutedState(false);
    emit MutedStateChanged(false);

    // For example, 160 is stored as 150 and -5 as 0; a value equal to the stored one changes
    // nothing further.
    int const clamped = std::clamp(volume, 0, MAXIMUM_VOLUME);
    if (clamped == Settings::volume)
    {
        if (wasMuted)
        {
            UpdateEngineVolume();
        }
        return;
    }
    Settings::volume = clamped;
    // When the change came from the slider, it already shows this value, so it is not set again.
    if (mSlider->Volume() != clamped)
    {
        mSlider->SetVolume(clamped);
    }
    UpdateEngineVolume();
}

void VolumeWidget::IncreaseVolume(int step)
{
    // A step below 1 falls back to 5. The result rounds up to the next multiple of the step: 47
    // becomes 50, and 50 becomes 55.
    int const s = step >= 1 ? step : DEFAULT_VOLUME_STEP;
    int const volume = Settings::volume;
    SetVolume(volume + s - (volume % s));
}

void VolumeWidget::DecreaseVolume(int step)
{
    int const s = step >= 1 ? step : DEFAULT_VOLUME_STEP;
    int const volume = Settings::volume;
    int const remainder = volume % s;
    // This rounds down to the previous multiple of the step: 47 becomes 45, and 45 becomes 40;
    // results below 0 are clamped by SetVolume.
    SetVolume(remainder > 0 ? volume - remainder : volume - s);
}

void VolumeWidget::SetMuted(bool muted, bool apply)
{
    // With apply set, the engine is updated even when the state stays the same.
    bool const changed = muted != Settings::muted;
    Settings::muted = muted;
    ShowMutedState(muted);
    // A change of the muted state always reaches the engine.
    if (apply || changed)
    {
        UpdateEngineVolume();
    }
    emit MutedStateChanged(muted);
}

void VolumeWidget::ToggleMute()
{
    Settings::muted = !Settings::muted;
    ShowMutedState(Settings::muted);
    UpdateEngineVolume();
    emit MutedStateChanged(Settings::muted);
}

void VolumeWidget::wheelEvent(QWheelEvent* event)
{
    int const delta = event->angleDelta().y();
    int const volume = Settings::volume;
    if (delta > 0)
    {
        // A turn up goes to the next multiple of 10 (47 becomes 50, 50 becomes 60). A turn down
        // goes to the previous one (47 becomes 40, 50 becomes 40).
        SetVolume(volume / WHEEL_VOLUME_STEP * WHEEL_VOLUME_STEP + WHEEL_VOLUME_STEP);
    }
    else if (delta < 0)
    {
        int const remainder = volume % WHEEL_VOLUME_STEP;
        SetVolume(remainder > 0 ? volume - remainder : volume - WHEEL_VOLUME_STEP);
    }
    // The event is accepted even when the delta is zero, so it never passes to the parent.
    event->accept();
}
