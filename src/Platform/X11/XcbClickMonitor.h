#pragma once
// Global click monitor on X11: XInput2 raw button presses on the root windows,
// reporting left and right presses that land outside the caller's own windows
// (never the wheel or the middle button). Main thread only.

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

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
    bool overOwnWindow();

    IsOwnWindow m_isOwnWindow;
    xcb_connection_t *m_connection = nullptr;
    QList<quint32> m_roots;
    quint8 m_opcode = 0;
};
