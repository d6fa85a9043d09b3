#pragma once
// The Unix socket the local API is also served on: a path in a folder of this
// user's only, so that no other account can reach it (an SSH tunnel forwards
// it as a socket of the same kind on the far side).

#include <QString>

#include <sys/types.h>

namespace LocalSocket {

struct Listener {
    int fd = -1; // -1: not listening, error says why
    QString error;
    // The socket file, so that only this very file is removed again.
    dev_t device = 0;
    ino_t inode = 0;
};

// Listens at path (mode 0600), creating its folder (mode 0700) when missing.
// The folder must be this user's and closed to others, and not a symbolic
// link. A socket file left by an earlier run that nobody listens on is
// replaced; one that answers belongs to a running program and is left alone.
Listener listen(const QString &path);

// Removes the socket file when it is still the one listen() made.
void remove(const QString &path, const Listener &listener);

} // namespace LocalSocket
