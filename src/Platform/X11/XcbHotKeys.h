#pragma once
// System-wide hotkeys on X11: passive key grabs on the root windows, bound by
// key label (keysym) through the live keymap, with the NumLock and CapsLock
// variants, grabbed again when the keymap changes. Main thread only.

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

struct xcb_connection_t;
struct _XCBKeySymbols;

class XcbHotKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum Modifier : quint16 { control = 0x1, alt = 0x2, shift = 0x4, super = 0x8 };

    // Uses the application's X11 connection; without one (no QGuiApplication on
    // the xcb platform) every grab fails quietly.
    explicit XcbHotKeys(QObject *parent = nullptr);
    // A connection of the caller's, for tests; the caller keeps it open.
    explicit XcbHotKeys(xcb_connection_t *connection, QObject *parent = nullptr);
    ~XcbHotKeys() override;

    bool isAvailable() const { return m_connection != nullptr; }

    // Grabs keysym with the modifiers (a mask of Modifier) and returns the
    // hotkey's handle. A key that another client holds is told once on
    // standard error, by its label, and never fires; `isGrabbed` says so.
    int add(quint32 keysym, quint16 modifiers, const QString &label);
    // Ungrabs the hotkey, so that the key reaches the focused window again.
    void remove(int handle);
    bool isGrabbed(int handle) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void activated(int handle);

private:
    struct HotKey {
        quint32 keysym = 0;
        quint16 modifiers = 0;
        QString label;
        QList<quint8> keycodes;
        quint16 xModifiers = 0;
        bool grabbed = false;
    };

    void readModifierMap();
    void grab(HotKey &key);
    void ungrab(const HotKey &key);
    QList<quint16> lockVariants() const;

    xcb_connection_t *m_connection = nullptr;
    _XCBKeySymbols *m_symbols = nullptr;
    QList<quint32> m_roots;
    quint16 m_numLock = 0;
    quint16 m_altMask = 0;
    quint16 m_superMask = 0;
    QHash<int, HotKey> m_keys;
    int m_nextHandle = 1;
    // Labels already told to be taken, so that each is told once.
    QSet<QString> m_toldTaken;
};
