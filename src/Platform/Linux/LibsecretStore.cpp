#include "Platform/Linux/LibsecretStore.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema *schema()
{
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
    g_clear_error(&error);
    return text;
}

} // namespace

std::optional<QByteArray> LibsecretStore::lookup(const QString &account)
{
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    SecretValue *value
        = secret_password_lookup_binary_sync(schema(), nullptr, &error, "account", name.constData(), nullptr);
    if (error) {
        g_clear_error(&error);
        if (value)
            secret_value_unref(value);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    std::optional<QByteArray> result;
    if (bytes)
        result = QByteArray(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return result;
}

std::optional<QString> LibsecretStore::clear(const QString &account)
{
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "account", name.constData(), nullptr);
    if (error)
        return describe(error);
    return std::nullopt;
}

std::optional<QString> LibsecretStore::store(const QString &account, const QByteArray &secret)
{
    const QByteArray name = account.toUtf8();
    const QByteArray label = QStringLiteral("Tarnwick: %1").arg(account).toUtf8();
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    GError *error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
        value, nullptr, &error, "account", name.constData(), nullptr);
    secret_value_unref(value);
    if (error)
        return describe(error);
    if (!stored)
        return QStringLiteral("the Secret Service did not store the item");
    return std::nullopt;
}
