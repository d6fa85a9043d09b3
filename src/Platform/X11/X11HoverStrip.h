#pragma once
// A thin X11 window that reports the pointer entering and leaving it, for a
// brell that draws nothing yet must notice the pointer at the top edge.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <xcb/xcb.h>

class X11Desktop;

class X11HoverStrip final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // An InputOnly, override-redirect window (X clips a window's input by its
    // bounding shape, so a drawn window cannot take the pointer where it draws
    // nothing). Hidden until show(); kept on top of managed windows through
    // `desktop`, which must outlive the strip.
    //
    // `drawn` makes it a fully transparent InputOutput window instead (32-bit
    // visual, background 0): XWayland gives only drawn windows a Wayland
    // surface, so an input-only one would never see the pointer there.
    explicit X11HoverStrip(X11Desktop &desktop, bool drawn = false, QObject *parent = nullptr);
    // Whether the strip is a drawn (transparent) window.
    bool isDrawn() const { return m_drawn; }
    ~X11HoverStrip() override;
    X11HoverStrip(const X11HoverStrip &) = delete;
    X11HoverStrip &operator=(const X11HoverStrip &) = delete;

    // The strip's rectangle in root device pixels (for the brell: the notch's
    // width, 2 pixels tall, along the screen's top edge).
    void setGeometry(const QRect &deviceRect);
    QRect geometry() const { return m_geometry; }
    void show();
    void hide();
    bool isVisible() const { return m_visible; }
    bool containsPointer() const { return m_inside; }
    xcb_window_t window() const { return m_window; }

Q_SIGNALS:
    void entered();
    void left();
    // The pointer moved while on the strip.
    void moved();

protected:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void setInside(bool inside);

    QPointer<X11Desktop> m_desktop;
    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    QRect m_geometry { 0, 0, 1, 1 };
    xcb_colormap_t m_colormap = 0;
    bool m_drawn = false;
    bool m_visible = false;
    bool m_inside = false;
};
