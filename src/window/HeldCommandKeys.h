#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

// While the window holds user input (sources being read), it takes no keys.
// The keys of the commands that must not be lost (Save, Exit) are remembered
// instead, with a console line, and their commands run, once each in the
// order pressed, when the hold ends. Main thread.
class HeldCommandKeys : public QObject
{
    Q_OBJECT

public:
    HeldCommandKeys(QWidget* window, QList<QAction*> commands);
    ~HeldCommandKeys() override;

    // Holding starts watching the window's keys; the end of the hold runs
    // what was pressed meanwhile, after the caller's own work.
    void SetHeld(bool held);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* CommandFor(QEvent* event) const;

    QWidget* mWindow;
    QList<QPointer<QAction>> mCommands;
    QList<QPointer<QAction>> mPressed;
    bool mHeld = false;
};
