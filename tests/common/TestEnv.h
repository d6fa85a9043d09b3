/*
 * Constructing the object points the whole process's environment at folders under one temporary
 * directory, so it must exist before the code under test looks up its paths. The directory is
 * deleted with the object, while the variables keep their values.
 */
#pragma once
// Isolation for tests: a fresh HOME, XDG folders and CODEX_HOME per test process,
// and free loopback ports.

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest/QTest>

class TestEnv {
public:
    TestEnv()
    {
        const QString root = m_dir.path();
        for (const char *sub : { "home", "config", "data", "cache", "state", "runtime", "codex" })
            QDir(root).mkpath(QLatin1StringView(sub));
        qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
        qputenv("XDG_STATE_HOME", (root + QStringLiteral("/state")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
        qputenv("CODEX_HOME", (root + QStringLiteral("/codex")).toUtf8());
        // The XDG rules want a runtime folder that its owner alone can enter.
        QFile::setPermissions(root + QStringLiteral("/runtime"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString root() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }

    // A loopback TCP port that nothing listens on right now.
    static quint16 freePort()
    {
        // The system picks the port, and the probe lets go of it on return. Nothing reserves the
        // number, so bind it soon; 0 means that no port could be had.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

private:
    QTemporaryDir m_dir;
};
