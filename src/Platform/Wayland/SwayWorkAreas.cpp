/*
 * Follows the usable area of sway's outputs over one lasting socket. create() returns an object
 * only once connectTo() has subscribed and received the outputs; from then on events and m_poll
 * both lead to query(). The answers pass through m_buffer in readMessages() into m_outputs and
 * m_usable, joined by output name, and topInset() reads the inset from those two without asking
 * sway. When the socket closes both are emptied and polling stops for good.
 */
#include "Platform/Wayland/SwayWorkAreas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace {

// The i3/sway IPC frame: magic, payload length, message type (native order).
constexpr char magic[] = "i3-ipc";
// Without the closing zero of the literal: 6 bytes, followed by two 32-bit numbers, 14 in all.
constexpr qsizetype magicSize = sizeof(magic) - 1;
constexpr qsizetype headerSize = magicSize + 8;
// Message types; events have the highest bit set.
constexpr quint32 getWorkspaces = 1;
constexpr quint32 subscribe = 2;
constexpr quint32 getOutputs = 3;
constexpr quint32 eventBit = 0x80000000u;
// A reply larger than this is no sway's.
constexpr quint32 largestMessage = 16u << 20;

// A missing or non-numeric member reads as 0, so an absent rectangle becomes an empty one instead
// of an error.
QRect rectOf(const QJsonValue &value)
{
    const QJsonObject rect = value.toObject();
    return QRect(rect.value(QLatin1StringView("x")).toInt(), rect.value(QLatin1StringView("y")).toInt(),
                 rect.value(QLatin1StringView("width")).toInt(), rect.value(QLatin1StringView("height")).toInt());
}

} // namespace

std::unique_ptr<SwayWorkAreas> SwayWorkAreas::create(const QString &socketPath, QObject *parent)
{
    const QString path = socketPath.isEmpty() ? qEnvironmentVariable("SWAYSOCK") : socketPath;
    if (path.isEmpty())
        return nullptr;
    std::unique_ptr<SwayWorkAreas> areas(new SwayWorkAreas(parent));
    if (!areas->connectTo(path))
        return nullptr;
    return areas;
}

SwayWorkAreas::SwayWorkAreas(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(2000);
    connect(&m_poll, &QTimer::timeout, this, &SwayWorkAreas::query);
    connect(&m_socket, &QLocalSocket::readyRead, this, &SwayWorkAreas::readMessages);
    // Reached when sway goes away and also after abort() on a malformed message. Listeners that
    // ask again on changed() then get none from topInset().
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        m_poll.stop();
        m_outputs.clear();
        m_usable.clear();
        Q_EMIT changed();
    });
}

SwayWorkAreas::~SwayWorkAreas()
{
    // The socket closes after the members its handlers use are gone.
    m_socket.disconnect(this);
}

bool SwayWorkAreas::connectTo(const QString &path)
{
    m_socket.connectToServer(path);
    if (!m_socket.waitForConnected(1000))
        return false;
    send(subscribe, QByteArrayLiteral(R"(["workspace","output"])"));
    query();
    // The first answers, so that the first measure already knows the bars.
    for (int i = 0; i < 3 && m_socket.waitForReadyRead(1000); ++i) {
        readMessages();
        if (!m_usable.isEmpty())
            break;
    }
    // No outputs after the waits means that no usable answer came, so create() gives the object
    // up.
    if (m_outputs.isEmpty())
        return false;
    m_poll.start();
    return true;
}

void SwayWorkAreas::send(quint32 type, const QByteArray &payload)
{
    QByteArray frame(magic, magicSize);
    const quint32 header[2] = {quint32(payload.size()), type};
    frame.append(reinterpret_cast<const char *>(header), sizeof(header));
    frame.append(payload);
    m_socket.write(frame);
    m_socket.flush();
}

void SwayWorkAreas::query()
{
    // The order matters to connectTo(), which leaves its loop on the workspaces and then checks
    // the outputs.
    send(getOutputs);
    send(getWorkspaces);
}

void SwayWorkAreas::readMessages()
{
    m_buffer.append(m_socket.readAll());
    // One read may hold several messages or a part of one. Complete ones are handled in turn; an
    // incomplete tail stays in m_buffer for the next call.
    while (m_buffer.size() >= headerSize) {
        if (!m_buffer.startsWith(QByteArrayView(magic, magicSize))) {
            m_socket.abort();
            return;
        }
        quint32 header[2];
        // The numbers lie at offset 6, so they are copied out instead of read through a misaligned
        // pointer.
        std::memcpy(header, m_buffer.constData() + magicSize, sizeof(header));
        if (header[0] > largestMessage) {
            m_socket.abort();
            return;
        }
        if (m_buffer.size() < headerSize + qsizetype(header[0]))
            return;
        const QByteArray payload = m_buffer.mid(headerSize, header[0]);
        m_buffer.remove(0, headerSize + header[0]);
        const quint32 type = header[1];
        // The event's own payload is not read: it only says that something moved, and query()
        // fetches the full state.
        if (type & eventBit)
            query();
        else if (type == getOutputs)
            takeOutputs(payload);
        else if (type == getWorkspaces)
            takeWorkspaces(payload);
    }
}

void SwayWorkAreas::takeOutputs(const QByteArray &json)
{
    // Built anew from each answer, so an output that was unplugged or switched off disappears.
    // Text that does not parse leaves the hash empty.
    m_outputs.clear();
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject output = value.toObject();
        if (output.value(QLatin1StringView("active")).toBool(true))
            m_outputs.insert(output.value(QLatin1StringView("name")).toString(),
                             rectOf(output.value(QLatin1StringView("rect"))));
    }
}

void SwayWorkAreas::takeWorkspaces(const QByteArray &json)
{
    QHash<QString, QRect> usable;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject workspace = value.toObject();
        // Hidden workspaces are skipped, which leaves the shown one as the entry for its output.
        if (workspace.value(QLatin1StringView("visible")).toBool())
            usable.insert(workspace.value(QLatin1StringView("output")).toString(),
                          rectOf(workspace.value(QLatin1StringView("rect"))));
    }
    // Equal answers from the poll end here, so changed() is emitted for real differences only.
    if (usable == m_usable)
        return;
    m_usable = usable;
    Q_EMIT changed();
}

std::optional<int> SwayWorkAreas::topInset(const QRect &deviceGeometry) const
{
    for (auto it = m_outputs.cbegin(); it != m_outputs.cend(); ++it) {
        if (it.value() != deviceGeometry)
            continue;
        const auto usable = m_usable.constFind(it.key());
        // No shown workspace, or one whose corner lies outside this output, gives 0. Otherwise the
        // tops are subtracted: an output at y 1080 with its workspace at y 1110 gives 30.
        if (usable == m_usable.cend() || !it.value().contains(usable->topLeft()))
            return 0;
        return usable->top() - it.value().top();
    }
    return std::nullopt;
}
