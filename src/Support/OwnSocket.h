#pragma once
// Unix sockets that others name (a header, a terminal's variables) and that
// this user's programs are then pointed at: tmux's server, kitty's remote
// control. Only a socket of this user's is used, and what was checked is
// what is used.

#include <QByteArray>
#include <QString>

#include <optional>

// A socket file of this user's, reached through its folder, held open. The
// path is walked from / one component at a time without following links; each
// folder is owned by this user or root and writable by nobody else (group
// write only by the user's own group), unless it is sticky as /tmp is, and the
// socket itself is owned by this user. A child that inherits folder() reaches
// the very socket checked at childPath(), whatever is renamed or swapped in
// the path meanwhile (/proc/self is the child itself).
class OwnSocket {
public:
    static std::optional<OwnSocket> open(const QString &path);

    OwnSocket(OwnSocket &&other) noexcept;
    OwnSocket &operator=(OwnSocket &&other) noexcept;
    OwnSocket(const OwnSocket &) = delete;
    OwnSocket &operator=(const OwnSocket &) = delete;
    ~OwnSocket();

    int folder() const { return m_folder; }
    // "/proc/self/fd/N/NAME".
    QString childPath() const;

    // Connects to the socket (through the held folder) and checks that the
    // process listening on it runs as this user.
    bool listenerIsOwn() const;

private:
    OwnSocket(int folder, QByteArray name)
        : m_folder(folder)
        , m_name(std::move(name))
    {
    }
    int m_folder = -1;
    QByteArray m_name;
};

// Whether the process listening on a socket in the abstract namespace ("@" and
// the name; anyone may bind any name there) runs as this user.
bool abstractListenerIsOwn(const QByteArray &name);
