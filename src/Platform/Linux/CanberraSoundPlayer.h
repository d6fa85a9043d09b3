#pragma once
// Alert sounds through libcanberra and the freedesktop sound theme.

#include "Platform/SoundPlayer.h"

struct ca_context;

class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer &) = delete;
    CanberraSoundPlayer &operator=(const CanberraSoundPlayer &) = delete;

    void play(const QString &name) override;

    // The sound-theme event id that stands for a named sound, or empty.
    static QString eventId(const QString &name);

private:
    ca_context *m_context = nullptr;
    bool m_failed = false;
};
