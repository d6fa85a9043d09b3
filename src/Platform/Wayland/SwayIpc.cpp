/*
 * Keeps two kinds of connection to sway. The lasting m_socket subscribes to workspace and output
 * events, and an event or a tick of m_poll makes query() ask for outputs and workspaces again.
 * readMessages() cuts the answers out of m_buffer and passes them to takeOutputs() and
 * takeWorkspaces(), which fill the two hashes that topInset() compares. focus() goes through ask()
 * instead, which opens a connection for each request and blocks for the reply. A lost m_socket
 * empties the hashes and stays lost, since connectTo() is called from create() alone.
 */
#include "Platform/Wayland/SwayIpc.h"

#include "Platform/DesktopWindows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace {

// The i3/sway IPC frame: magic, payload length, message type (native order).
constexpr char magic[] = "i3-ipc";
// sizeof counts the closing zero, which is not part of the frame: 7 - 1 = 6 bytes, so a header is
// 6 + 8 = 14 bytes.
constexpr qsizetype magicSize = sizeof(magic) - 1;
constexpr qsizetype headerSize = magicSize + 8;
// Message types; events have the highest bit set.
constexpr quint32 runCommand = 0;
constexpr quint32 getWorkspaces = 1;
constexpr quint32 subscribe = 2;
constexpr quint32 getOutputs = 3;
constexpr quint32 getTree = 4;
constexpr quint32 eventBit = 0x80000000u;
// A reply larger than this is no sway's.
constexpr quint32 largestMessage = 16u << 20;

// The length field counts the payload alone: 10 bytes of payload make a frame of 24 bytes whose
// length field says 10.
QByteArray frame(quint32 type, const QByteArray &payload)
{
    QByteArray bytes(magic, magicSize);
    const quint32 header[2] = { quint32(payload.size()), type };
    bytes.append(reinterpret_cast<const char *>(header), sizeof(header));
    bytes.append(payload);
    return bytes;
}

// Every view in sway's tree (tiled and floating) with its process and application id.
void collectViews(const QJsonObject &node, QList<std::tuple<qint64, qint64, QString>> &views)
{
    // A container without a process is not listed itself, but the recursion below still goes
    // through its children.
    if (node.contains(QLatin1StringView("pid")) && node.value(QLatin1StringView("pid")).toInteger() > 0)
        views.append({ node.value(QLatin1StringView("id")).toInteger(),
            node.value(QLatin1StringView("pid")).toInteger(), node.value(QLatin1StringView("app_id")).toString() });
    for (const char *children : { "nodes", "floating_nodes" })
        for (const QJsonValue &child : node.value(QLatin1StringView(children)).toArray())
            collectViews(child.toObject(), views);
}

QRect rectOf(const QJsonValue &value)
{
    const QJsonObject rect = value.toObject();
    return QRect(rect.value(QLatin1StringView("x")).toInt(), rect.value(QLatin1StringView("y")).toInt(),
        rect.value(QLatin1StringView("width")).toInt(), rect.value(QLatin1StringView("height")).toInt());
}

} // namespace

std::unique_ptr<SwayIpc> SwayIpc::create(const QString &socketPath, QObject *parent)
{
    const QString path = socketPath.isEmpty() ? qEnvironmentVariable("SWAYSOCK") : socketPath;
    if (path.isEmpty())
        return nullptr;
    std::unique_ptr<SwayIpc> areas(new SwayIpc(parent));
    if (!areas->connectTo(path))
        return nullptr;
    return areas;
}

SwayIpc::SwayIpc(QObject *parent)
    : QObject(parent)
{
    m_poll.setInterval(2000);
    connect(&m_poll, &QTimer::timeout, this, &SwayIpc::query);
    connect(&m_socket, &QLocalSocket::readyRead, this, &SwayIpc::readMessages);
    // An abort() in readMessages() ends here too. With the hashes empty topInset() returns none,
    // and changed() makes listeners ask again.
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        m_poll.stop();
        m_outputs.clear();
        m_usable.clear();
        Q_EMIT changed();
    });
}

SwayIpc::~SwayIpc()
{
    // The socket closes after the members its handlers use are gone.
    m_socket.disconnect(this);
}

bool SwayIpc::connectTo(const QString &path)
{
    m_path = path;
    m_socket.connectToServer(path);
    if (!m_socket.waitForConnected(1000))
        return false;
    // The reply to this has type 2, for which readMessages() has no branch, so it is taken off the
    // buffer and dropped.
    send(subscribe, QByteArrayLiteral(R"(["workspace","output"])"));
    query();
    // The first answers, so that the first measure already knows the bars.
    for (int i = 0; i < 3 && m_socket.waitForReadyRead(1000); ++i) {
        readMessages();
        if (!m_usable.isEmpty())
            break;
    }
    // Outputs are required because topInset() starts from them; missing workspaces are tolerated,
    // as a later poll can still bring them.
    if (m_outputs.isEmpty())
        return false;
    m_poll.start();
    return true;
}

void SwayIpc::send(quint32 type, const QByteArray &payload)
{
    m_socket.write(frame(type, payload));
    m_socket.flush();
}

// A separate connection carries no events and no answers to query(), so the first message on it is
// the reply and its type needs no check. None on a failed connect, a bad header, or when no
// further bytes come within a second.
std::optional<QByteArray> SwayIpc::ask(quint32 type, const QByteArray &payload) const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(500))
        return std::nullopt;
    socket.write(frame(type, payload));
    QByteArray reply;
    while (socket.waitForReadyRead(1000)) {
        reply.append(socket.readAll());
        if (reply.size() < headerSize)
            continue;
        quint32 header[2];
        // Copied rather than cast: the two numbers start at byte 6, which is not aligned for a
        // quint32.
        std::memcpy(header, reply.constData() + magicSize, sizeof(header));
        if (!reply.startsWith(QByteArrayView(magic, magicSize)) || header[0] > largestMessage)
            return std::nullopt;
        if (reply.size() >= headerSize + qsizetype(header[0]))
            return reply.mid(headerSize, header[0]);
    }
    return std::nullopt;
}

bool SwayIpc::focus(const QString &app, const QList<qint64> &pids) const
{
    const auto tree = ask(getTree, {});
    if (!tree || pids.isEmpty())
        return false;
    QList<std::tuple<qint64, qint64, QString>> views;
    collectViews(QJsonDocument::fromJson(*tree).object(), views);
    // The outer loop runs over pids, so their order decides, not the order of views in the tree.
    // With pids 30, 20 and a matching view for each, the view of 30 gets the focus.
    for (const qint64 pid : pids) {
        for (const auto &[id, owner, appId] : views) {
            if (owner != pid || !DesktopWindows::belongsTo({ appId }, app))
                continue;
            // A number of sway's own in the command, never the sender's text.
            const auto done = ask(runCommand, QStringLiteral("[con_id=%1] focus").arg(id).toUtf8());
            // The first match settles the result: if sway refuses the command, no later pid is
            // tried. A reply that is not the expected array reads as false.
            return done
                && QJsonDocument::fromJson(*done).array().at(0).toObject().value(QLatin1StringView("success")).toBool();
        }
    }
    return false;
}

void SwayIpc::query()
{
    // Outputs go first because connectTo() stops waiting at the first workspaces and then expects
    // m_outputs to be filled.
    send(getOutputs);
    send(getWorkspaces);
}

void SwayIpc::readMessages()
{
    m_buffer.append(m_socket.readAll());
    while (m_buffer.size() >= headerSize) {
        if (!m_buffer.startsWith(QByteArrayView(magic, magicSize))) {
            m_socket.abort();
            return;
        }
        quint32 header[2];
        std::memcpy(header, m_buffer.constData() + magicSize, sizeof(header));
        if (header[0] > largestMessage) {
            m_socket.abort();
            return;
        }
        // The rest of this message is still to come; the bytes stay in m_buffer and the next
        // readyRead goes on from them.
        if (m_buffer.size() < headerSize + qsizetype(header[0]))
            return;
        const QByteArray payload = m_buffer.mid(headerSize, header[0]);
        // Taken off before it is handled, so m_buffer already starts at the next message when
        // takeWorkspaces() emits changed().
        m_buffer.remove(0, headerSize + header[0]);
        const quint32 type = header[1];
        if (type & eventBit)
            query();
        else if (type == getOutputs)
            takeOutputs(payload);
        else if (type == getWorkspaces)
            takeWorkspaces(payload);
    }
}

void SwayIpc::takeOutputs(const QByteArray &json)
{
    m_outputs.clear();
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject output = value.toObject();
        // An output that does not say whether it is active counts as active.
        if (output.value(QLatin1StringView("active")).toBool(true))
            m_outputs.insert(
                output.value(QLatin1StringView("name")).toString(), rectOf(output.value(QLatin1StringView("rect"))));
    }
}

void SwayIpc::takeWorkspaces(const QByteArray &json)
{
    QHash<QString, QRect> usable;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject workspace = value.toObject();
        if (workspace.value(QLatin1StringView("visible")).toBool())
            usable.insert(workspace.value(QLatin1StringView("output")).toString(),
                rectOf(workspace.value(QLatin1StringView("rect"))));
    }
    // The poll brings the same answer again and again; without this check each one would emit
    // changed().
    if (usable == m_usable)
        return;
    m_usable = usable;
    Q_EMIT changed();
}

// Example: an output at (0,0) of 1920x1080 whose workspace starts at (0,30) gives 30. The geometry
// has to match an output's rectangle exactly.
std::optional<int> SwayIpc::topInset(const QRect &deviceGeometry) const
{
    for (auto it = m_outputs.cbegin(); it != m_outputs.cend(); ++it) {
        if (it.value() != deviceGeometry)
            continue;
        const auto usable = m_usable.constFind(it.key());
        // Outputs and workspaces come in separate answers and may not fit together for a moment. A
        // workspace that is unknown or starts outside the output counts as no inset.
        if (usable == m_usable.cend() || !it.value().contains(usable->topLeft()))
            return 0;
        return usable->top() - it.value().top();
    }
    return std::nullopt;
}
