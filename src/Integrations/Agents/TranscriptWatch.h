#pragma once
// TranscriptWatch: follows the lines an agent appends to its session
// transcript, to learn what happened in the agent's own terminal.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TranscriptWatch : public QObject {
    Q_OBJECT
public:
    using Match = std::function<bool(QByteArrayView line)>;

    // How often the file is looked at.
    static constexpr int intervalMs = 250;

    // Watches the lines appended to `path` from now on (a missing file counts
    // as empty) until one satisfies `match`.
    TranscriptWatch(const QString &path, Match match, QObject *parent = nullptr);

Q_SIGNALS:
    // Emitted once, for the first matching line; the watch then stops.
    void matched();

private:
    void poll();

    QString m_path;
    Match m_match;
    qint64 m_offset = 0;
    // The start of a line whose end has not been written yet.
    QByteArray m_partial;
    QTimer m_timer;
};
