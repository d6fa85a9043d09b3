#pragma once
// Alert sounds through libcanberra and the freedesktop sound theme, started
// on a thread of their own: opening the audio device takes milliseconds.

#include "Platform/SoundPlayer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

struct ca_context;

class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer &) = delete;
    CanberraSoundPlayer &operator=(const CanberraSoundPlayer &) = delete;

    // Returns at once. A sound asked for while another is being started
    // replaces any that waits: a burst of events sounds once or twice, not
    // once per event.
    void play(const QString &name) override;

    // The sound-theme event id that stands for a named sound, or empty.
    static QString eventId(const QString &name);

private:
    struct Sound {
        QByteArray eventId;
        QByteArray name;
    };
    // The sound thread: plays what waits until told to quit.
    void run();
    void start(const Sound &sound);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Sound> m_next;
    bool m_quit = false;
    std::thread m_thread;
    // The sound thread's own.
    ca_context *m_context = nullptr;
    bool m_failed = false;
};
