#pragma once
// Plays the system's named alert sounds ("Ping", "Glass", "Basso").

#include <QString>

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays the named sound once, asynchronously; a missing sound is skipped.
    virtual void play(const QString &name) = 0;
};
