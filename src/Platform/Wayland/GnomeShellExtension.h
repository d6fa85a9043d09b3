#pragma once
// Tarnwick's GNOME Shell extension as the user sees it in Settings: whether it
// is installed, turned on and answering, and turning it on — through GNOME
// Shell's own Extensions interface when the running shell knows it, else
// through the shell's enabled-extensions setting (a newly installed extension
// loads at the next login). A build tree's copy is put into the user's data
// folder only when the user asks for it.

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace GnomeShellExtension {

struct Status {
    // Where GNOME looks and finds the extension (empty when nowhere).
    QString installedAt;
    // The running shell knows it.
    bool known = false;
    // GNOME's settings list it as turned on.
    bool enabled = false;
    // The running shell runs it.
    bool running = false;
    // What the shell says went wrong starting it.
    QString error;
    // A build tree's copy that Enable would install.
    QString buildCopy;
    bool answering = false;
};

// The status, `answering` as the application sees it.
Status status(const QDBusConnection &bus, const QString &executable, bool answering);

// The plain words for `status`, and the button's text (empty: no button).
struct Words {
    QString text;
    QString button;
};
Words describe(const Status &status);

// Installs the build tree's copy when there is no other, then turns the
// extension on. An error text, or none.
std::optional<QString> enable(const QDBusConnection &bus, const Status &status);

// The user's own extensions folder ($XDG_DATA_HOME/gnome-shell/extensions).
QString userFolder();

} // namespace GnomeShellExtension
