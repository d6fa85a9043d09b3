#pragma once
// Global click monitor on X11: XInput2 raw button presses on the root windows.
// Reports left and right presses in other applications; never the wheel or the
// middle button, nor presses on this client's windows or on those the caller
// names its own. Main thread only.

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

struct xcb_connection_t;

class XcbClickMonitor : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Tells whether an X window (any window between the root and the pointer)
    // belongs to the caller; presses over such a window are not reported.
    using IsOwnWindow = std::function<bool(quint32 xWindow)>;

    // Uses the application's X11 connection; without one, or without XInput
    // 2, it reports nothing.
    explicit XcbClickMonitor(IsOwnWindow isOwnWindow, QObject *parent = nullptr);
    ~XcbClickMonitor() override;

    bool isAvailable() const { return m_opcode != 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // A left (1) or right (3) button went down outside the caller's windows.
    void pressed(int button);

private:
    struct Press {
        quint32 time = 0;
        int button = 0;
        bool own = false;
    };
    bool overOwnWindow();
    // A press that X delivered to one of this client's windows.
    void ownPress(quint32 time);
    void report();

    IsOwnWindow m_isOwnWindow;
    xcb_connection_t *m_connection = nullptr;
    QList<quint32> m_roots;
    quint8 m_opcode = 0;
    // Raw presses wait a moment for the window's own press event, which
    // follows them and says for certain that the press was ours.
    QList<Press> m_pending;
    QList<quint32> m_ownTimes;
    QTimer *m_settle = nullptr;
};
