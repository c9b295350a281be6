/*
 * While held, an application-wide event filter catches the window's key presses that match one of
 * the given actions' shortcuts, swallows them and records each action once, in press order.
 * Releasing the hold removes the filter and queues a trigger for each recorded action that still
 * exists. SetHeld ignores a call that repeats the current state, and the destructor releases the
 * hold, so presses caught up to then still run.
 */
#include "window/HeldCommandKeys.h"

#include "app/Logger.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

HeldCommandKeys::HeldCommandKeys(QWidget* window, QList<QAction*> commands)
    : QObject(window)
    , mWindow(window)
{
    for (QAction* command : commands)
    {
        mCommands.append(command);
    }
}

HeldCommandKeys::~HeldCommandKeys()
{
    SetHeld(false);
}

void HeldCommandKeys::SetHeld(bool held)
{
    if (held == mHeld)
    {
        return;
    }
    mHeld = held;
    if (held)
    {
        // A disabled window gets no key events of its own: they are seen on
        // their way to it.
        qApp->installEventFilter(this);
        return;
    }
    qApp->removeEventFilter(this);
    for (QPointer<QAction> const& command : std::exchange(mPressed, {}))
    {
        if (command)
        {
            // Queued, so each command runs only after the caller of SetHeld(false) is back in the
            // event loop; an action deleted meanwhile leaves a null QPointer and is skipped.
            QMetaObject::invokeMethod(command, &QAction::trigger, Qt::QueuedConnection);
        }
    }
}

QAction* HeldCommandKeys::CommandFor(QEvent* event) const
{
    auto const* key = static_cast<QKeyEvent*>(event);
    // Auto-repeats are never matched, so holding a key down records nothing extra; the filter lets
    // them through.
    if (key->isAutoRepeat())
    {
        return nullptr;
    }
    QKeySequence const pressed(key->keyCombination());
    for (QPointer<QAction> const& command : mCommands)
    {
        if (command && command->shortcuts().contains(pressed))
        {
            return command;
        }
    }
    return nullptr;
}

bool HeldCommandKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
    {
        return false;
    }
    auto const* widget = qobject_cast<QWidget*>(watched);
    bool const ours = widget ? widget->window() == mWindow : watched == mWindow->windowHandle();
    QAction* command = ours ? CommandFor(event) : nullptr;
    if (!command)
    {
        return false;
    }
    // One key press reaches the window and the widget it is for.
    if (!mPressed.contains(command))
    {
        mPressed.append(command);
        Logger::GetInstance()->Info(QStringLiteral("%1: carried out once the sources are read")
                                        .arg(command->text().remove(QLatin1String("..."))));
    }
    return true;
}
