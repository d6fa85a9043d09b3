#pragma once
// The window an event's sender runs in: whether it is the active window, and
// bringing it (and its pane) to the front. A desktop that can tell windows apart
// uses the exact window; one that cannot answers by application id.

#include "Support/SenderWindow.h"

#include <QObject>
#include <QString>

#include <functional>

class TerminalWindows {
public:
    struct Sender {
        QString app; // application id or window class; may be empty
        SenderWindow::Location where;
    };

    virtual ~TerminalWindows() = default;

    // Calls `done` on the main thread with whether the sender's own window is
    // the active window: its exact window when one is known and still belongs
    // to its application, otherwise any window of its application. Maybe at
    // once, maybe a moment later (a multiplexer is asked which terminal shows
    // it); never once `context` is gone.
    virtual void isActive(const Sender &sender, QObject *context, std::function<void(bool)> done) = 0;

    // Brings the sender's window to the front and selects its pane: the exact
    // window when it still exists and still belongs to the application, else
    // the topmost window of the application. False when there is nothing to go to.
    virtual bool activate(const Sender &sender) = 0;
};
