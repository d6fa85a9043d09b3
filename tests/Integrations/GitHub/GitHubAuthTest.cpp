/*
 * Checks where the GitHub token comes from: the secret store first, then the output of a gh
 * command found in a list of candidate paths. Small shell scripts in a temporary folder stand in
 * for gh and run through the real process runner, so exit codes, output and the timeout are real.
 * The store is a map in memory, filled directly by the test that needs a saved token and left
 * empty where gh has to decide.
 */
#include "Integrations/GitHub/GitHubAuth.h"
#include "Platform/SecretStore.h"
#include "Support/ProcessRunner.h"
#include "common/Files.h"
#include "common/TestEnv.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtTest/QTest>

// QtTest passes column values through QVariant, so addColumn and QFETCH need this type registered.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

class MemoryStore final : public SecretStore {
public:
    std::optional<QByteArray> lookup(const QString &account) override
    {
        // An absent account gives nullopt while an empty secret gives an empty array, which lets a
        // test store an empty token on purpose.
        if (!items.contains(account))
            return std::nullopt;
        return items.value(account);
    }
    std::optional<QString> clear(const QString &account) override
    {
        items.remove(account);
        return std::nullopt;
    }
    std::optional<QString> store(const QString &account, const QByteArray &secret) override
    {
        items.insert(account, secret);
        return std::nullopt;
    }
    QHash<QString, QByteArray> items;
};

// Each entry: a script body, or "-" for a file that is not executable, or "" for no file.
QStringList makeTools(const QString &root, const QStringList &bodies)
{
    QStringList paths;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const QString path = root + QStringLiteral("/gh%1").arg(i);
        // The path is listed even when no file is written, so a missing tool still takes its place
        // in the search order.
        paths.append(path);
        if (bodies.at(i).isEmpty())
            continue;
        writeScript(path, bodies.at(i).toUtf8(), bodies.at(i) != u"-");
    }
    return paths;
}

} // namespace

class GitHubAuthTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ghToken_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<std::optional<QString>>("token");
        const std::optional<QString> none;
        QTest::newRow("logged in, trailing newline dropped")
            << QStringList { QStringLiteral("echo ' tok '") } << std::optional<QString>(QStringLiteral("tok"));
        // The script prints ok only when its first two arguments are auth and token; otherwise it
        // echoes what it got, which then shows up in the failed comparison.
        QTest::newRow("arguments are auth token")
            << QStringList { QStringLiteral("[ \"$1 $2\" = 'auth token' ] && echo ok || echo \"$@\"") }
            << std::optional<QString>(QStringLiteral("ok"));
        // Output printed before a failing exit is discarded, so partial must not become the token.
        QTest::newRow("not logged in: non-zero exit") << QStringList { QStringLiteral("echo partial; exit 1") } << none;
        QTest::newRow("prints nothing") << QStringList { QStringLiteral("echo '   '") } << none;
        QTest::newRow("first missing, second used") << QStringList { QString(), QStringLiteral("echo second") }
                                                    << std::optional<QString>(QStringLiteral("second"));
        QTest::newRow("not executable is skipped") << QStringList { QStringLiteral("-"), QStringLiteral("echo second") }
                                                   << std::optional<QString>(QStringLiteral("second"));
        QTest::newRow("the first executable decides, even when it fails")
            << QStringList { QStringLiteral("exit 4"), QStringLiteral("echo second") } << none;
        QTest::newRow("none installed") << QStringList { QString(), QString() } << none;
    }
    void ghToken()
    {
        QFETCH(QStringList, tools);
        QFETCH(std::optional<QString>, token);
        TestEnv env;
        SystemProcessRunner runner;
        MemoryStore store;
        QCOMPARE(GitHubAuth::token(&store, runner, makeTools(env.root(), tools)), token);
    }

    void hungGhGivesNoToken()
    {
        TestEnv env;
        // The runner gives up after 300 ms. The script prints before it hangs, so early output
        // must not count either.
        SystemProcessRunner runner(std::chrono::milliseconds(300));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(GitHubAuth::ghToken(runner, makeTools(env.root(), { QStringLiteral("echo early; exec sleep 30") })),
            std::nullopt);
        // Far above the 300 ms limit to allow for slow machines, yet well below the script's 30 s
        // sleep.
        QVERIFY(clock.elapsed() < 10000);
    }

    void savedTokenComesFirst()
    {
        TestEnv env;
        SystemProcessRunner runner;
        MemoryStore store;
        const QStringList gh = makeTools(env.root(), { QStringLiteral("echo from-gh") });
        store.items.insert(QString(GitHubAuth::account), "saved\n");
        // A saved token comes back byte for byte with its newline, unlike gh's output, which is
        // trimmed.
        QCOMPARE(GitHubAuth::token(&store, runner, gh), QStringLiteral("saved\n"));
        // An empty saved token counts as none, and so does a null store below: both fall through
        // to gh.
        store.items.insert(QString(GitHubAuth::account), "");
        QCOMPARE(GitHubAuth::token(&store, runner, gh), QStringLiteral("from-gh"));
        QCOMPARE(GitHubAuth::token(nullptr, runner, gh), QStringLiteral("from-gh"));
    }
};

QTEST_GUILESS_MAIN(GitHubAuthTest)
#include "GitHubAuthTest.moc"
