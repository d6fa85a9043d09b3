/*
 * Looks up the GitHub token, preferring one saved in the keychain over the one the gh command line
 * tool prints.
 */
#include "Integrations/GitHubAuth.h"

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
        const auto result = runner.run(path, { QStringLiteral("auth"), QStringLiteral("token") });
        // The first executable found settles the matter: if it fails or prints nothing, later
        // paths are not tried.
        if (!result || result->exitCode != 0)
            return std::nullopt;
        const QString text = QString::fromUtf8(result->output).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

std::optional<QString> token(SecretStore *store, const ProcessRunner &runner, const QStringList &paths)
{
    // Without a store, or with an empty saved value, the search goes on to gh.
    if (store) {
        if (auto saved = Keychain::get(*store, QString(account)); saved && !saved->isEmpty())
            return saved;
    }
    return ghToken(runner, paths);
}

} // namespace GitHubAuth
