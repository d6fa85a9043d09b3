/*
 * Plays named alerts on one worker thread that is started by the first known sound. play() puts
 * the sound in a single slot and wakes the thread; run() empties the slot and start() hands the
 * sound to libcanberra, loaded at run time. The lock guards the slot and the quit flag, while the
 * context and the failure flag belong to the worker until it has been joined.
 */
#include "Platform/Linux/CanberraSoundPlayer.h"

#include "Platform/Linux/SharedLibrary.h"

#include <alsa/asoundlib.h>
#include <canberra.h>

#include <utility>

namespace {

// ALSA reports a missing sound card on standard error; without audio a sound
// is skipped silently, so its messages are dropped.
void quietAlsa(const char *, int, const char *, int, const char *, ...) { }

// libcanberra, opened at the first sound; null members when it is missing.
struct Canberra {
    // The decltypes take the signatures from the header at compile time; the addresses are looked
    // up at run time, so a missing library leaves them null.
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_play) play = nullptr;

    bool complete() const { return create && destroy && changeProps && play; }

    static const Canberra &get()
    {
        static const Canberra library = [] {
            // Canberra's ALSA backend shares this library: silence it first.
            const SharedLibrary alsa("libasound.so.2");
            if (auto setHandler = alsa.resolve<decltype(&snd_lib_error_set_handler)>("snd_lib_error_set_handler"))
                setHandler(quietAlsa);
            const SharedLibrary canberra("libcanberra.so.0");
            Canberra c;
            c.create = canberra.resolve<decltype(&ca_context_create)>("ca_context_create");
            c.destroy = canberra.resolve<decltype(&ca_context_destroy)>("ca_context_destroy");
            c.changeProps = canberra.resolve<decltype(&ca_context_change_props)>("ca_context_change_props");
            c.play = canberra.resolve<decltype(&ca_context_play)>("ca_context_play");
            return c;
        }();
        return library;
    }
};

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer() = default;

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    {
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard locked(m_lock);
        m_quit = true;
    }
    m_wake.notify_one();
    // No thread exists if no known sound was ever played.
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since until then the worker may be using the context. A non-null
    // context also implies that the library's functions were all found.
    if (m_context)
        Canberra::get().destroy(m_context);
}

QString CanberraSoundPlayer::eventId(const QString &name)
{
    if (name == u"Ping")
        return QStringLiteral("message-new-instant");
    if (name == u"Glass")
        return QStringLiteral("complete");
    if (name == u"Basso")
        return QStringLiteral("dialog-error");
    return {};
}

void CanberraSoundPlayer::play(const QString &name)
{
    // Unknown names return here, before a thread is started for them.
    const QString id = eventId(name);
    if (id.isEmpty())
        return;
    {
        const std::lock_guard locked(m_lock);
        m_next = Sound { id.toUtf8(), name.toUtf8() };
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void CanberraSoundPlayer::run()
{
    for (;;) {
        std::unique_lock locked(m_lock);
        // The condition is tested before sleeping, so a sound stored before the thread got here is
        // not missed.
        m_wake.wait(locked, [this] { return m_quit || m_next; });
        // Quitting comes first: a sound still waiting is dropped.
        if (m_quit)
            return;
        // Emptying the slot keeps the sound from being played again on the next round.
        const Sound sound = *std::exchange(m_next, std::nullopt);
        // Unlocked before the slow part, so that play() never waits for the audio device.
        locked.unlock();
        start(sound);
    }
}

void CanberraSoundPlayer::start(const Sound &sound)
{
    if (m_failed)
        return;
    // The context is made on first use: no audio device means no sound, silently.
    const Canberra &canberra = Canberra::get();
    if (!m_context) {
        if (!canberra.complete() || canberra.create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            // Failure is final for this player: later sounds return at once without another
            // attempt.
            m_failed = true;
            return;
        }
        canberra.changeProps(
            m_context, CA_PROP_APPLICATION_NAME, "Tarnwick", CA_PROP_APPLICATION_ID, "dev.tarnwick.app", nullptr);
    }
    canberra.play(m_context, 0, CA_PROP_EVENT_ID, sound.eventId.constData(), CA_PROP_EVENT_DESCRIPTION,
        sound.name.constData(), nullptr);
}
