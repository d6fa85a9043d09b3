#pragma once
// SecretStore over the freedesktop Secret Service (libsecret): schema
// "dev.tarnwick.app", one string attribute "account".

#include "Platform/SecretStore.h"

class LibsecretStore final : public SecretStore {
public:
    std::optional<QByteArray> lookup(const QString &account) override;
    std::optional<QString> clear(const QString &account) override;
    std::optional<QString> store(const QString &account, const QByteArray &secret) override;
};
