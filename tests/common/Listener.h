#pragma once
// A dev server of the test's own for the Ports tab (tests/Notch/fixtures/listener.py): the
// interpreter run directly, no shell or shim in between, so the child is the
// process that holds the socket. It binds the port itself, on both loopback
// addresses, so no other process (another test's server included) listens on
// that port number, and says which port it took.

#include <QDir>
#include <QProcess>

class Listener {
public:
    explicit Listener(const QString &folder)
    {
        QDir().mkpath(folder);
        m_process.setWorkingDirectory(folder);
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { qEnvironmentVariable("TARNWICK_SOURCE") + QStringLiteral("/tests/Notch/fixtures/listener.py") });
        if (!m_process.waitForStarted(5000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(15000)) { }
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~Listener()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    int m_port = 0;
};
