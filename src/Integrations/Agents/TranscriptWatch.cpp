/*
 * Polls a file by its size and hands each newly completed line to a predicate until one is
 * accepted. The offset starts at the size found at construction, so older content is skipped, and
 * a line cut off between two polls waits in m_partial.
 */
#include "Integrations/Agents/TranscriptWatch.h"

#include <QFile>
#include <QFileInfo>

TranscriptWatch::TranscriptWatch(const QString &path, Match match, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_match(std::move(match))
    , m_offset(QFileInfo(path).size())
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TranscriptWatch::poll);
    m_timer.start();
}

void TranscriptWatch::poll()
{
    const qint64 size = QFileInfo(m_path).size();
    if (size < m_offset) {
        // Replaced by a shorter file: read the new one from its start.
        m_offset = 0;
        m_partial.clear();
    }
    if (size == m_offset)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
        return;
    const QByteArray added = file.read(size - m_offset);
    m_offset += added.size();
    m_partial += added;

    qsizetype start = 0;
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n', start)) {
        if (m_match(QByteArrayView(m_partial).sliced(start, end - start))) {
            // Stopped before the signal goes out, so no further poll can emit it again.
            m_timer.stop();
            m_partial.clear();
            Q_EMIT matched();
            return;
        }
        start = end + 1;
    }
    // Only the unfinished tail stays: after "a\nbc" the next poll continues from "bc".
    m_partial.remove(0, start);
}
