/*
 * Converts between text and the bytes held in the secret store, and turns the store's failures
 * into messages for the user.
 */
#include "Support/Keychain.h"

#include "Platform/SecretStore.h"

#include <QStringDecoder>

namespace Keychain {

std::optional<QString> get(SecretStore &store, const QString &account)
{
    const auto data = store.lookup(account);
    if (!data)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of a wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> set(SecretStore &store, const std::optional<QString> &text, const QString &account)
{
    // A failure here is reported only when removing; when saving, the result of store() decides.
    const auto cleared = store.clear(account);
    if (!text || text->isEmpty()) {
        if (cleared)
            return QStringLiteral("Could not remove the saved token: ") + *cleared;
        return std::nullopt;
    }
    if (const auto failed = store.store(account, text->toUtf8()))
        return QStringLiteral("Could not save the token: ") + *failed;
    return std::nullopt;
}

} // namespace Keychain
