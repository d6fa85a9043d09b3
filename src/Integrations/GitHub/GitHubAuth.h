#pragma once
// Where the GitHub token comes from: the token saved in the secret store, else
// the login of the gh command-line tool. Nothing is cached.

#include <QLatin1StringView>
#include <QStringList>

#include <optional>

class ProcessRunner;
class SecretStore;

namespace GitHubAuth {

// The secret store's account name of the saved token.
inline constexpr QLatin1StringView account { "github-token" };

// Where gh is looked for, in order; the search path is never consulted.
QStringList ghPaths();

// The token printed by `gh auth token` from the first executable of paths, or
// none. Blocking.
std::optional<QString> ghToken(const ProcessRunner &runner, const QStringList &paths = ghPaths());

// The saved token when there is a non-empty one, as stored; else ghToken().
// Blocking: the monitor runs it off the main thread.
std::optional<QString> token(SecretStore *store, const ProcessRunner &runner, const QStringList &paths = ghPaths());

} // namespace GitHubAuth
