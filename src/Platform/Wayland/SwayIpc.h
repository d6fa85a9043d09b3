#pragma once
// What sway tells and does over its IPC socket ($SWAYSOCK) beyond the
// wlroots protocols: the usable area of each output (the rectangle of the
// workspace shown there, which leaves out what layer-shell bars such as
// waybar and swaybar reserve: XWayland sees no strut of those bars, so the
// notch height comes from here), and focusing a window by its process, which
// the foreign toplevel protocol does not name. Main thread only.

#include <QHash>
#include <QLocalSocket>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>

class SwayIpc final : public QObject {
    Q_OBJECT
public:
    // Connects to the sway IPC socket at `socketPath` ($SWAYSOCK when empty).
    // Null when there is none or it does not answer as sway.
    static std::unique_ptr<SwayIpc> create(const QString &socketPath = {}, QObject *parent = nullptr);
    ~SwayIpc() override;

    // How far the usable area of the output at `deviceGeometry` (in the
    // compositor's layout, which XWayland shares) starts below the output's
    // top; none when no output lies there.
    std::optional<int> topInset(const QRect &deviceGeometry) const;

    // Focuses the window of `app` whose process is the first of `pids` that
    // has one (a terminal among a tmux client's parents: two foot processes
    // are told apart so, two windows of one `foot --server` are not). False
    // when none of them shows a window of `app`. Blocking, one short request.
    bool focus(const QString &app, const QList<qint64> &pids) const;

Q_SIGNALS:
    // An output's usable area changed.
    void changed();

private:
    explicit SwayIpc(QObject *parent);
    bool connectTo(const QString &path);
    // One request on a connection of its own; its reply's payload.
    std::optional<QByteArray> ask(quint32 type, const QByteArray &payload) const;
    void send(quint32 type, const QByteArray &payload = {});
    void readMessages();
    void query();
    void takeOutputs(const QByteArray &json);
    void takeWorkspaces(const QByteArray &json);

    QString m_path;
    QLocalSocket m_socket;
    QByteArray m_buffer;
    // Output name -> its rectangle and the shown workspace's rectangle.
    QHash<QString, QRect> m_outputs;
    QHash<QString, QRect> m_usable;
    // A bar's exclusive zone changes the workspaces without an event: looked
    // at again now and then, and at once on workspace and output events.
    QTimer m_poll;
};
