/*
 * Checks which theme event each sound name maps to, and that playing writes nothing to standard
 * error. The second test points the process's stderr descriptor at a temporary file while a player
 * lives, then restores it and reads the file.
 */
#include "Platform/Linux/CanberraSoundPlayer.h"

#include <QTemporaryFile>
#include <QtTest/QTest>

#include <unistd.h>

class CanberraSoundPlayerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesMapToThemeEvents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("eventId");
        QTest::newRow("waiting") << "Ping"
                                 << "message-new-instant";
        QTest::newRow("success") << "Glass"
                                 << "complete";
        QTest::newRow("failure") << "Basso"
                                 << "dialog-error";
        // A name without a mapping gives an empty event id.
        QTest::newRow("unknown name has no sound") << "Funk"
                                                   << "";
    }
    void namesMapToThemeEvents()
    {
        QFETCH(QString, name);
        QFETCH(QString, eventId);
        QCOMPARE(CanberraSoundPlayer::eventId(name), eventId);
    }

    void noAudioIsSkippedSilently()
    {
        // Test machines have no sound server: playing must not crash, and a
        // player that failed once keeps skipping.
        // Nothing may reach standard error either: the application's
        // stderr is the user's terminal.
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Flushed before the switch, so text buffered earlier does not land in the capture.
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        dup2(capture.handle(), STDERR_FILENO);
        {
            // The inner scope destroys the player while stderr is still redirected, so output from
            // its destructor is captured too.
            CanberraSoundPlayer player;
            for (int round = 0; round < 2; ++round) {
                for (const char *name : { "Ping", "Glass", "Basso", "Nope" })
                    player.play(QString::fromLatin1(name));
            }
            // Keeps the event loop running for a while, so that late messages are caught as well.
            QTest::qWait(300);
        }
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        capture.seek(0);
        // Compared only after stderr is restored, because a failing QCOMPARE returns from the
        // function at once.
        QCOMPARE(QString::fromLocal8Bit(capture.readAll()), QString());
    }
};

QTEST_GUILESS_MAIN(CanberraSoundPlayerTest)
#include "CanberraSoundPlayerTest.moc"
