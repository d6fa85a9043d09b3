#pragma once
// GnomeKeybindings: our shortcuts as GNOME custom keybindings (media-keys'
// custom-keybindings list, one path each) that run the installed brell. Only
// our own entries are ever added or removed; a trigger another GNOME shortcut
// holds is reported, never overwritten. The answer keys exist only while a
// permission request waits. Works in X11 and Wayland sessions alike.

#include "Platform/DesktopShortcuts.h"

#include <QStringList>

#include <optional>

using GSettings = struct _GSettings;

class GnomeKeybindings : public DesktopShortcuts {
    Q_OBJECT
public:
    // Whether GNOME's media-keys schema is installed.
    static bool isAvailable();

    // brell is the shell command of the installed client (ShortcutActions::brellCommand).
    // Removes answer keys left over from an earlier run.
    explicit GnomeKeybindings(QString brell, QObject *parent = nullptr);
    ~GnomeKeybindings() override;

    QString place() const override;
    bool isBound() const override;
    QMap<Action, QString> triggers() const override;
    void bind() override;
    void unbind() override;
    void setRequestWaiting(bool waiting) override;
    QString problem() const override { return m_problem; }

    // The dconf path of an action's entry.
    static QString entryPath(Action action);
    // "<Control><Alt>space" and "Ctrl+Alt+Space" for the same key, both ways;
    // accelerators compared after normalize().
    static QString accelerator(const QString &trigger);
    static QString readable(const QString &accelerator);
    static QString normalize(const QString &accelerator);
    // Which other shortcut holds the accelerator ("minimize in
    // org.gnome.desktop.wm.keybindings"), if any.
    std::optional<QString> takenBy(const QString &accelerator) const;

private:
    QStringList entries() const;
    void setEntries(const QStringList &paths);
    // Writes our entry with its trigger unless another shortcut holds it.
    bool add(Action action, const QString &trigger);
    void removeEntries(const QList<Action> &actions);
    QString entryBinding(Action action) const;
    void flush();

    QString m_brell;
    GSettings *m_mediaKeys = nullptr;
    bool m_waiting = false;
    QString m_problem;
};
