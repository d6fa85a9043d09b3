/*
 * Looks up a token in the secret store first and falls back to running gh, which is tried only
 * from a fixed list of absolute paths.
 */
#include "Integrations/GitHub/GitHubAuth.h"

#include "Platform/SecretStore.h"
#include "Support/Keychain.h"
#include "Support/ProcessRunner.h"

#include <QFileInfo>

namespace GitHubAuth {

QStringList ghPaths()
{
    return { QStringLiteral("/usr/bin/gh"), QStringLiteral("/usr/local/bin/gh"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/gh") };
}

std::optional<QString> ghToken(const ProcessRunner &runner, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isExecutable())
            continue;
        // The first usable executable decides: when it yields no token, the later paths are not
        // tried.
        return runner.outputText(path, { QStringLiteral("auth"), QStringLiteral("token") });
    }
    return std::nullopt;
}

std::optional<QString> token(SecretStore *store, const ProcessRunner &runner, const QStringList &paths)
{
    if (store) {
        // An empty saved token counts as none, so gh still gets its turn.
        if (auto saved = Keychain::get(*store, QString(account)); saved && !saved->isEmpty())
            return saved;
    }
    return ghToken(runner, paths);
}

} // namespace GitHubAuth
