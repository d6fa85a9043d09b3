#include "Platform/Linux/CanberraSoundPlayer.h"

#include <alsa/asoundlib.h>
#include <canberra.h>

namespace {

// ALSA reports a missing sound card on standard error; without audio a sound
// is skipped silently, so its messages are dropped.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer() = default;

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    if (m_context)
        ca_context_destroy(m_context);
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
    const QString id = eventId(name);
    if (id.isEmpty() || m_failed)
        return;
    // The context is made on first use: no audio device means no sound, silently.
    if (!m_context) {
        snd_lib_error_set_handler(quietAlsa);
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            m_failed = true;
            return;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Tarnwick", CA_PROP_APPLICATION_ID,
                                "dev.tarnwick.app", nullptr);
    }
    const QByteArray eventId = id.toUtf8();
    ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId.constData(), CA_PROP_EVENT_DESCRIPTION,
                    name.toUtf8().constData(), nullptr);
}
