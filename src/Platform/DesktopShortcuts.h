#pragma once
// DesktopShortcuts: keyboard shortcuts that the desktop owns (GNOME's custom
// keybindings, the GlobalShortcuts portal, a compositor's own file), set up
// and shown from the settings. Main thread only.

#include "Support/ShortcutActions.h"

#include <QMap>
#include <QObject>
#include <QString>

class DesktopShortcuts : public QObject {
    Q_OBJECT
public:
    using Action = ShortcutActions::Action;

    using QObject::QObject;

    // Where the user finds and changes the bindings, for the settings row
    // ("GNOME Settings ▸ Keyboard ▸ Custom Shortcuts").
    virtual QString place() const = 0;
    // Whether the user has asked for our bindings (they may still lack a key).
    virtual bool isBound() const = 0;
    // The trigger of each action the desktop delivers now or will deliver
    // while a request waits, as the user reads it ("Ctrl+Alt+Space").
    virtual QMap<Action, QString> triggers() const = 0;
    virtual void bind() = 0;
    // Whether unbind() can take the bindings away here; otherwise place()
    // is where the user does it.
    virtual bool canUnbind() const { return true; }
    virtual void unbind() = 0;
    // What is left for the user after unbind(), where the desktop keeps the keys.
    virtual QString afterUnbind() const { return {}; }
    // Told whether a permission request waits; the answer keys of a desktop
    // that can bind and unbind them cheaply exist only then.
    virtual void setRequestWaiting(bool waiting) { Q_UNUSED(waiting) }
    // What went wrong last (a trigger taken by another shortcut, a refusal),
    // for the settings row; empty when nothing did.
    virtual QString problem() const = 0;

Q_SIGNALS:
    // A shortcut delivered to this process (the portal's; GNOME's run `brell`).
    void activated(ShortcutActions::Action action);
    void changed();
};
