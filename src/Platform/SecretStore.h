#pragma once
// The user's secure per-user store of secrets, one item per account name.
// Calls may block (they talk to a service): keep them off the main thread.

#include <QByteArray>
#include <QString>

#include <optional>

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret stored for the account; none when there is none or the store
    // cannot be reached.
    virtual std::optional<QByteArray> lookup(const QString &account) = 0;
    // Removes every item of the account. Returns an error text, or none on success.
    virtual std::optional<QString> clear(const QString &account) = 0;
    // Stores one item for the account. Returns an error text, or none on success.
    virtual std::optional<QString> store(const QString &account, const QByteArray &secret) = 0;
};
