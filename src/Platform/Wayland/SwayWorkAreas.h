#pragma once
// The usable area of each output as sway tells it over its IPC socket
// ($SWAYSOCK): the rectangle of the workspace shown there, which leaves out
// what layer-shell bars (waybar, swaybar) reserve. XWayland sees no strut of
// those bars, so the notch height comes from here. Main thread only.

#include <QHash>
#include <QLocalSocket>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>

class SwayWorkAreas final : public QObject {
    Q_OBJECT
public:
    // Connects to the sway IPC socket at `socketPath` ($SWAYSOCK when empty).
    // Null when there is none or it does not answer as sway.
    static std::unique_ptr<SwayWorkAreas> create(const QString &socketPath = {}, QObject *parent = nullptr);
    ~SwayWorkAreas() override;

    // How far the usable area of the output at `deviceGeometry` (in the
    // compositor's layout, which XWayland shares) starts below the output's
    // top; none when no output lies there.
    std::optional<int> topInset(const QRect &deviceGeometry) const;

Q_SIGNALS:
    // An output's usable area changed.
    void changed();

private:
    explicit SwayWorkAreas(QObject *parent);
    bool connectTo(const QString &path);
    void send(quint32 type, const QByteArray &payload = {});
    void readMessages();
    void query();
    void takeOutputs(const QByteArray &json);
    void takeWorkspaces(const QByteArray &json);

    QLocalSocket m_socket;
    QByteArray m_buffer;
    // Output name -> its rectangle and the shown workspace's rectangle.
    QHash<QString, QRect> m_outputs;
    QHash<QString, QRect> m_usable;
    // A bar's exclusive zone changes the workspaces without an event: looked
    // at again now and then, and at once on workspace and output events.
    QTimer m_poll;
};
