/*
 * Tests that a refresh moves hooks that are already installed to a new port, and that it neither
 * installs hooks nor alters a file it does not recognise or cannot parse. The tests share a
 * TestEnv, renewed by init(), in which the settings paths are looked up.
 */
#include "Integrations/Agents/AgentHooks.h"
#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"

#include "common/Files.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

class AgentHooksTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnv>(); }

    void refreshMovesInstalledHooksToThePort()
    {
        QCOMPARE(ClaudeCode::install(7000), std::nullopt);
        QCOMPARE(Codex::install(7000), std::nullopt);
        AgentHooks::refresh(9123);
        for (const QString &path : { ClaudeCode::settingsPath(), Codex::hooksPath() }) {
            const QByteArray text = readBytes(path);
            QVERIFY(text.contains("127.0.0.1:9123/hooks/"));
            // The old port must be gone too: a second entry added beside the old one would pass
            // the check above.
            QVERIFY(!text.contains(":7000"));
        }
    }

    void refreshLeavesOtherFilesAlone_data()
    {
        QTest::addColumn<QByteArray>("settings");
        // A null array stands for "write no file", which differs from an empty file.
        QTest::newRow("no settings file") << QByteArray();
        QTest::newRow("settings without Tarnwick") << QByteArray("{\"model\": \"opus\"}");
        QTest::newRow("marker in a file that is not JSON") << QByteArray("{ /hooks/claude");
        // The bytes ff and fe cannot occur in UTF-8.
        QTest::newRow("marker in a file that is not UTF-8") << QByteArray("{\"x\": \"\xff\xfe /hooks/claude\"}");
    }
    void refreshLeavesOtherFilesAlone()
    {
        QFETCH(QByteArray, settings);
        if (!settings.isNull())
            writeBytes(ClaudeCode::settingsPath(), settings);
        AgentHooks::refresh(9123);
        QCOMPARE(QFileInfo::exists(ClaudeCode::settingsPath()), !settings.isNull());
        QCOMPARE(readBytes(ClaudeCode::settingsPath()), settings);
        QVERIFY(!QFileInfo::exists(Codex::hooksPath()));
    }
};

QTEST_GUILESS_MAIN(AgentHooksTest)
#include "AgentHooksTest.moc"
