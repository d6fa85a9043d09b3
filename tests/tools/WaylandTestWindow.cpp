// A plain Wayland-native window for the compositor tests: one flat colour,
// maximised, that reports on standard output what reaches it and takes
// commands on standard input.
//
// usage: wayland-test-window [--colour #rrggbb] [--app-id ID] [--title TEXT] [--fullscreen]
// Reports, one per line:
//   ready W H            first frame shown, window size in pixels
//   size W H             the size changed
//   press X Y BUTTON     a button went down at window-local pixels (1 left, 2 middle, 3 right)
//   enter X Y / leave    the pointer came in (where) or went out
//   active 1|0           the window gained or lost activation
//   state fullscreen|normal|maximized   after a change of window state
// Commands: "fullscreen", "normal", "maximized", "quit".

#include <QColor>
#include <QCommandLineParser>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void report(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

class TestWindow : public QRasterWindow {
public:
    explicit TestWindow(const QColor &colour)
        : m_colour(colour)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), m_colour);
        if (!m_ready) {
            m_ready = true;
            report("ready " + QByteArray::number(width()) + ' ' + QByteArray::number(height()));
        }
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QRasterWindow::resizeEvent(event);
        if (m_ready)
            report("size " + QByteArray::number(width()) + ' ' + QByteArray::number(height()));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint at = event->position().toPoint();
        report("press " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()) + ' '
            + QByteArray::number(buttonNumber(event->button())));
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Enter) {
            const QPoint at = static_cast<QEnterEvent *>(event)->position().toPoint();
            report("enter " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()));
        } else if (event->type() == QEvent::Leave)
            report("leave");
        else if (event->type() == QEvent::WindowActivate)
            report("active 1");
        else if (event->type() == QEvent::WindowDeactivate)
            report("active 0");
        else if (event->type() == QEvent::WindowStateChange) {
            const Qt::WindowStates states = windowStates();
            report(states & Qt::WindowFullScreen   ? "state fullscreen"
                    : states & Qt::WindowMaximized ? "state maximized"
                                                   : "state normal");
        }
        return QRasterWindow::event(event);
    }

private:
    QColor m_colour;
    bool m_ready = false;
};

} // namespace

int main(int argc, char **argv)
{
    // Wayland-native whatever the caller's environment says.
    qputenv("QT_QPA_PLATFORM", "wayland");
    // No client-side decoration: window pixels are output pixels when maximised.
    // (FramelessWindowHint instead makes Qt 6.4's shared-memory backing store crash.)
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption colour(
        QStringLiteral("colour"), QStringLiteral("Fill colour."), QStringLiteral("colour"), QStringLiteral("#d8c8a0"));
    const QCommandLineOption appId(QStringLiteral("app-id"), QStringLiteral("Wayland app_id."), QStringLiteral("id"),
        QStringLiteral("dev.tarnwick.TestWindow"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Window title."), QStringLiteral("text"),
        QStringLiteral("Tarnwick test window"));
    const QCommandLineOption fullScreen(QStringLiteral("fullscreen"), QStringLiteral("Start in full screen."));
    parser.addOptions({ colour, appId, title, fullScreen });
    parser.process(app);

    // Qt's Wayland plugin sends the desktop file name as the toplevel's app_id.
    QGuiApplication::setDesktopFileName(parser.value(appId));
    TestWindow window { QColor(parser.value(colour)) };
    window.setTitle(parser.value(title));
    window.resize(640, 480);
    if (parser.isSet(fullScreen))
        window.showFullScreen();
    else
        window.showMaximized();

    // One pixel drawn again 30 times a second keeps the compositor's frames
    // coming: nested mutter hands pointer moves to clients only at a frame.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &window,
        [&window] { window.update(QRect(window.width() - 1, window.height() - 1, 1, 1)); });
    tick.start(33);

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &window, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test went away: so does the window.
            commands.setEnabled(false);
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "fullscreen")
                window.showFullScreen();
            else if (command == "normal")
                window.showNormal();
            else if (command == "maximized")
                window.showMaximized();
            else if (command == "quit")
                QGuiApplication::quit();
            else
                std::fprintf(stderr, "wayland-test-window: unknown command \"%s\"\n", command.constData());
        }
    });
    return app.exec();
}
