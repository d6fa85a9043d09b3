// The brell client against the real headless application, with curl reading
// back what the application holds.

#include "FakeApi.h"
#include "common/TestEnv.h"

#include "Support/Prefs.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest/QtTest>

// One application process, started in initTestCase, serves all the tests, so events sent by one
// are still held when the next begins. The tests therefore look for their own ids or titles and
// never count the events.
class BrellWithAppTest : public QObject {
    Q_OBJECT

private:
    TestEnv m_env;
    QProcess m_app;
    int m_port = 0;
    // Handed to each client run. Its last part, "shop", is the project name that the expected
    // subtitles end with.
    QString m_project;

    QProcessEnvironment environment() const
    {
        // No BRELL_PORT: the client finds the port in the preferences, as the application does.
        return cleanEnvironment();
    }

    Outcome client(const QStringList &arguments) { return brell(arguments, environment(), m_project); }

    // The application's events, read with curl as any other program would.
    QHash<QString, QJsonObject> events()
    {
        // Output that is not JSON parses to an empty document, so a failed request yields an empty
        // hash, not an error. Tests that expect an event to be gone have therefore seen it, or its
        // values, in an earlier call.
        const Outcome curl = runProgram(QStringLiteral("curl"),
            { QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/events").arg(m_port) }, environment());
        QHash<QString, QJsonObject> byId;
        // The hash is keyed by id and loses the order of the reply; of two events with the same id
        // the later one would remain.
        for (const QJsonValue &event : QJsonDocument::fromJson(curl.out).object().value(u"events").toArray())
            byId.insert(event.toObject().value(u"id").toString(), event.toObject());
        return byId;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_project = m_env.root() + QStringLiteral("/shop");
        QVERIFY(QDir().mkpath(m_project));
        m_port = TestEnv::freePort();
        // Binding a port below 1024 usually needs privileges on Linux; the check also catches a 0.
        QVERIFY(m_port >= 1024);
        // Written before either program starts, as both take the port from here.
        Prefs::setValue(Prefs::Keys::serverPort, m_port);
        QProcessEnvironment appEnvironment = environment();
        // Removed for the application alone, which makes it run headless.
        appEnvironment.remove(QStringLiteral("DISPLAY"));
        appEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_app.setProcessEnvironment(appEnvironment);
        m_app.start(binPath(QStringLiteral("tarnwick")), {});
        QVERIFY(m_app.waitForStarted());
        // waitForStarted only says that the process exists, not that it listens yet. The ping is
        // repeated until it succeeds, which also shows that the client finds the port in the
        // preferences.
        QTRY_VERIFY_WITH_TIMEOUT(client({ QStringLiteral("ping") }).exitCode == 0, 10000);
    }

    void cleanupTestCase()
    {
        m_app.terminate();
        // terminate() sends SIGTERM, the orderly way out; kill() is for an application that has
        // not ended after 5 seconds.
        if (!m_app.waitForFinished(5000))
            m_app.kill();
    }

    void pingPrintsTheHealthObject()
    {
        const Outcome ping = client({ QStringLiteral("ping") });
        QCOMPARE(ping.exitCode, 0);
        QVERIFY(ping.out.endsWith('\n'));
        const QJsonObject health = QJsonDocument::fromJson(ping.out).object();
        QCOMPARE(health.value(u"ok").toBool(), true);
        QCOMPARE(health.value(u"app").toString(), QStringLiteral("Tarnwick"));
    }

    void eventsArriveAsSent()
    {
        QCOMPARE(client({ QStringLiteral("notify"), QStringLiteral("Migration finished"), QStringLiteral("--status"),
                            QStringLiteral("success"), QStringLiteral("-s"), QStringLiteral("42 tables"),
                            QStringLiteral("--id"), QStringLiteral("mig"), QStringLiteral("--silent") })
                     .exitCode,
            0);
        // The client takes a percentage and the application holds a fraction: 40 is read back
        // below as 0.4.
        QCOMPARE(
            client({ QStringLiteral("progress"), QStringLiteral("job"), QStringLiteral("40"), QStringLiteral("Build") })
                .exitCode,
            0);
        // The 2 is the success case here: run passes on the exit code of its command, and the
        // event it leaves has the status "failure".
        QCOMPARE(client({ QStringLiteral("run"), QStringLiteral("--id"), QStringLiteral("r1"), QStringLiteral("sh"),
                            QStringLiteral("-c"), QStringLiteral("exit 2") })
                     .exitCode,
            2);
        QCOMPARE(client({ QStringLiteral("done"), QStringLiteral("--duration"), QStringLiteral("12"),
                            QStringLiteral("--cmd"), QStringLiteral("make") })
                     .exitCode,
            0);

        // One reading after all four commands, so the checks below look at the same state. value()
        // gives an empty object for an unknown id, so a missing event fails its comparison.
        const QHash<QString, QJsonObject> held = events();
        QCOMPARE(held.value(QStringLiteral("mig")).value(u"title").toString(), QStringLiteral("Migration finished"));
        QCOMPARE(held.value(QStringLiteral("mig")).value(u"subtitle").toString(), QStringLiteral("42 tables"));
        QCOMPARE(held.value(QStringLiteral("mig")).value(u"status").toString(), QStringLiteral("success"));
        QCOMPARE(held.value(QStringLiteral("job")).value(u"progress").toDouble(), 0.4);
        QCOMPARE(held.value(QStringLiteral("job")).value(u"status").toString(), QStringLiteral("running"));
        QCOMPARE(held.value(QStringLiteral("r1")).value(u"status").toString(), QStringLiteral("failure"));
        // The command ends at once, so its duration is given as 0s.
        QCOMPARE(
            held.value(QStringLiteral("r1")).value(u"subtitle").toString(), QStringLiteral("Exit 2 after 0s · shop"));
        // done was given no id, so its event is found by the title, which is the text of --cmd.
        // The flag is needed because the loop would pass silently if no event matched.
        bool makeFound = false;
        for (const QJsonObject &event : held) {
            if (event.value(u"title").toString() == u"make") {
                makeFound = true;
                QCOMPARE(event.value(u"subtitle").toString(), QStringLiteral("Finished in 12s · shop"));
                QCOMPARE(event.value(u"project").toString(), QStringLiteral("shop"));
            }
        }
        QVERIFY(makeFound);

        QCOMPARE(client({ QStringLiteral("dismiss"), QStringLiteral("job") }).exitCode, 0);
        // A dismissed event leaves the list altogether; events() asks the application again here,
        // since the hash above is an older copy.
        QVERIFY(!events().contains(QStringLiteral("job")));
    }

    void openCloseAndClear()
    {
        // The application has no display, so for open and close the exit codes are what is
        // checked, with and without a name.
        QCOMPARE(client({ QStringLiteral("open"), QStringLiteral("CI") }).exitCode, 0);
        QCOMPARE(client({ QStringLiteral("open") }).exitCode, 0);
        QCOMPARE(client({ QStringLiteral("close") }).exitCode, 0);
        QCOMPARE(client({ QStringLiteral("notify"), QStringLiteral("Done thing"), QStringLiteral("--status"),
                            QStringLiteral("success"), QStringLiteral("--id"), QStringLiteral("fin") })
                     .exitCode,
            0);
        // Seen here first, so that its absence after clear is the work of clear and not of a
        // notify that never arrived.
        QVERIFY(events().contains(QStringLiteral("fin")));
        QCOMPARE(client({ QStringLiteral("clear") }).exitCode, 0);
        QVERIFY(!events().contains(QStringLiteral("fin")));
    }
};

QTEST_GUILESS_MAIN(BrellWithAppTest)
#include "BrellWithAppTest.moc"
