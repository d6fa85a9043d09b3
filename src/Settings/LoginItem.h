#pragma once
// Launch at login through the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/dev.tarnwick.app.desktop.

#include <QString>

#include <optional>

class LoginItem {
public:
    // executable: the program the entry starts.
    explicit LoginItem(QString executable);

    // The entry's path (follows XDG_CONFIG_HOME at every call).
    static QString entryPath();
    // An Exec value that starts exactly `program`, quoted by the desktop entry
    // rules where needed.
    static QString execValue(const QString &program);

    // Whether the entry exists and neither hides nor disables itself.
    bool isEnabled() const;
    // Writes or removes the entry. Returns the text to show on failure.
    std::optional<QString> setEnabled(bool enabled) const;

private:
    QString m_executable;
};
