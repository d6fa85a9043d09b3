/*
 * Looks up, stores and clears secrets through libsecret's blocking calls. Each method fetches the
 * shared table of functions, gives up if it is incomplete, and then names the item by schema() and
 * the account. lookup() returns nothing both for an absent item and for a failure, whereas clear()
 * and store() return nothing on success and a message otherwise. Values and errors received from
 * libsecret are released before a method returns.
 */
#include "Platform/Linux/LibsecretStore.h"

#include "Platform/Linux/SharedLibrary.h"

#include <libsecret/secret.h>

namespace {

// libsecret, opened at the first use of the keyring (it brings GIO with it);
// null members when it is missing.
struct Libsecret {
    decltype(&secret_password_lookup_binary_sync) lookup = nullptr;
    decltype(&secret_password_store_binary_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_value_new) newValue = nullptr;
    decltype(&secret_value_get) valueBytes = nullptr;
    decltype(&secret_value_unref) unref = nullptr;

    bool complete() const { return lookup && store && clear && newValue && valueBytes && unref; }

    static const Libsecret &get()
    {
        // Filled once, at the first call. SharedLibrary does not close its handle when the local
        // goes out of scope, so the pointers stay valid. A failed load is remembered until the
        // process ends.
        static const Libsecret library = [] {
            const SharedLibrary secret("libsecret-1.so.0");
            Libsecret l;
            l.lookup
                = secret.resolve<decltype(&secret_password_lookup_binary_sync)>("secret_password_lookup_binary_sync");
            l.store = secret.resolve<decltype(&secret_password_store_binary_sync)>("secret_password_store_binary_sync");
            l.clear = secret.resolve<decltype(&secret_password_clear_sync)>("secret_password_clear_sync");
            l.newValue = secret.resolve<decltype(&secret_value_new)>("secret_value_new");
            l.valueBytes = secret.resolve<decltype(&secret_value_get)>("secret_value_get");
            l.unref = secret.resolve<decltype(&secret_value_unref)>("secret_value_unref");
            return l;
        }();
        return library;
    }
};

const QString missing = QStringLiteral("the Secret Service is not available (libsecret is not installed)");

const SecretSchema *schema()
{
    // The entry with the null name ends the attribute list. With SECRET_SCHEMA_NONE the schema's
    // name is part of the match, so changing it would leave items stored earlier unfound.
    static const SecretSchema s = { "dev.tarnwick.app", SECRET_SCHEMA_NONE,
        {
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

// The service's own words, prefixed so that the user sees where they come from.
QString describe(GError *error)
{
    QString text = QStringLiteral("the Secret Service is not available");
    if (error && error->message && *error->message)
        text += QStringLiteral(" (") + QString::fromUtf8(error->message) + QLatin1Char(')');
    // Frees the error on the caller's behalf, so the caller must not touch its pointer afterwards.
    // A null error is accepted.
    g_clear_error(&error);
    return text;
}

} // namespace

std::optional<QByteArray> LibsecretStore::lookup(const QString &account)
{
    const Libsecret &secret = Libsecret::get();
    if (!secret.complete())
        return std::nullopt;
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    // The attributes are a variable argument list of name and value pairs; the closing nullptr is
    // what tells libsecret where it ends.
    SecretValue *value = secret.lookup(schema(), nullptr, &error, "account", name.constData(), nullptr);
    if (error) {
        g_clear_error(&error);
        if (value)
            secret.unref(value);
        return std::nullopt;
    }
    // No value and no error means that there is no such item.
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret.valueBytes(value, &length);
    std::optional<QByteArray> result;
    // Copied with its length, since a secret may contain zero bytes, and before the unref below
    // can free the memory. A secret of length 0 gives an empty array, not an absent result.
    if (bytes)
        result = QByteArray(bytes, static_cast<qsizetype>(length));
    secret.unref(value);
    return result;
}

std::optional<QString> LibsecretStore::clear(const QString &account)
{
    const Libsecret &secret = Libsecret::get();
    if (!secret.complete())
        return missing;
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    // The returned flag is left aside because it is also false when nothing matched: clearing an
    // account that has no item counts as success.
    secret.clear(schema(), nullptr, &error, "account", name.constData(), nullptr);
    if (error)
        return describe(error);
    return std::nullopt;
}

std::optional<QString> LibsecretStore::store(const QString &account, const QByteArray &secret)
{
    const Libsecret &library = Libsecret::get();
    if (!library.complete())
        return missing;
    const QByteArray name = account.toUtf8();
    const QByteArray label = QStringLiteral("Tarnwick: %1").arg(account).toUtf8();
    SecretValue *value = library.newValue(secret.constData(), secret.size(), "text/plain");
    GError *error = nullptr;
    const gboolean stored = library.store(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr,
        &error, "account", name.constData(), nullptr);
    // libsecret keeps what it needs during the blocking call, so our reference is dropped here,
    // ahead of the returns for failure and success alike.
    library.unref(value);
    if (error)
        return describe(error);
    if (!stored)
        return QStringLiteral("the Secret Service did not store the item");
    return std::nullopt;
}
