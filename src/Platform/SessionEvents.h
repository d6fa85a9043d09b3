#pragma once
// Tells when the screen locks and unlocks and when the machine's displays go
// to sleep and wake up. Implementations emit the signals on the main thread.

#include <QObject>

class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void screenLocked();
    void screenUnlocked();
    void displaysSlept();
    void displaysWoke();
};
