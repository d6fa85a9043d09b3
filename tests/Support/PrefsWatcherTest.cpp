// Preference changes reach the views: at once for writes of this process, and
// soon after for a file another program rewrote.

#include "Support/PrefsWatcher.h"
#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QtTest/QTest>

class PrefsWatcherTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    void ownWritesAtOnce()
    {
        PrefsWatcher watcher;
        QSignalSpy spy(&watcher, &PrefsWatcher::changed);
        Prefs::setValue(Prefs::Keys::expandOnHover, false);
        QCOMPARE(spy.size(), 1);
        Prefs::remove(Prefs::Keys::expandOnHover);
        QCOMPARE(spy.size(), 2);
    }

    // An editor that replaces the file, and one that writes it in place.
    void otherWriters()
    {
        Prefs::setValue(Prefs::Keys::paused, false);
        PrefsWatcher watcher;
        QSignalSpy spy(&watcher, &PrefsWatcher::changed);

        QSaveFile replaced(Prefs::filePath());
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write("[General]\nexpandOnHover=false\n");
        QVERIFY(replaced.commit());
        QTRY_VERIFY(spy.size() >= 1);
        QCOMPARE(Prefs::boolValue(Prefs::Keys::expandOnHover, true), false);

        spy.clear();
        QFile inPlace(Prefs::filePath());
        QVERIFY(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inPlace.write("[General]\nexpandOnHover=true\n");
        inPlace.close();
        QTRY_VERIFY(spy.size() >= 1);
        QCOMPARE(Prefs::boolValue(Prefs::Keys::expandOnHover, false), true);
    }
};

QTEST_GUILESS_MAIN(PrefsWatcherTest)
#include "PrefsWatcherTest.moc"
