#pragma once
// Reads and saves text secrets (the GitHub token) by account name in the
// user's secret store. The secret itself never appears in an error text.

#include <QString>

#include <optional>

class SecretStore;

namespace Keychain {

// The stored text of the account; none when there is none, the store cannot be
// reached, or the stored bytes are not valid UTF-8.
std::optional<QString> get(SecretStore &store, const QString &account);

// Replaces the account's item with the text; a missing or empty text only
// removes it. Returns a message for the user when saving failed, else none.
std::optional<QString> set(SecretStore &store, const std::optional<QString> &text, const QString &account);

} // namespace Keychain
