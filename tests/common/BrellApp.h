#pragma once
// The real tarnwick application on a test display: its own home, preferences
// and port, started and stopped by the test; and the brell's shape measured
// in a screenshot (only pure black counts, on a coloured root window).

#include "common/TestDisplay.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <optional>

class BrellApp {
public:
    struct Options {
        // Added to the display's environment (QT_LOGGING_RULES, a scale factor, ...).
        QProcessEnvironment environment;
        // More lines for the preferences file.
        QByteArray prefs;
        // Standard error is kept for errors() (and still passed on) rather
        // than only forwarded.
        bool keepErrors = false;
        // The screen row the outline's top is measured on. 1 where the
        // compositor shows what lies below through the top pixel row: tests
        // of other things then still see the brell's shape.
        int topRow = 0;
    };

    // `extra` holds NAME=value settings for the application (a scale factor),
    // `prefs` more lines for its preferences file.
    BrellApp(TestDisplay &display, const TestEnv &env, const QStringList &extra = {}, const QByteArray &prefs = {})
        : BrellApp(display, env, options(extra, prefs))
    {
    }
    BrellApp(TestDisplay &display, const TestEnv &env, const Options &options)
        : m_display(display)
        , m_port(TestEnv::freePort())
        , m_topRow(options.topRow)
    {
        // A root window that is not black, so the brell can be measured.
        display.run(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QStringLiteral("#4a78a8") });
        QDir().mkpath(env.configHome() + QStringLiteral("/tarnwick"));
        QFile file(env.configHome() + QStringLiteral("/tarnwick/dev.tarnwick.app.conf"));
        // Other tests' stand-in servers come and go on this machine: their
        // announcements would push rows and live events into these screens.
        const QByteArray &prefs = options.prefs;
        const QByteArray alerts = prefs.contains("portAlerts=") ? QByteArray() : QByteArray("portAlerts=false\n");
        if (file.open(QIODevice::WriteOnly))
            file.write("[General]\nserverPort=" + QByteArray::number(m_port) + "\n" + alerts + prefs);
        file.close();
        QProcessEnvironment environment = display.environment();
        for (const char *name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                 "XDG_RUNTIME_DIR", "CODEX_HOME" })
            environment.insert(QLatin1StringView(name), qEnvironmentVariable(name));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(options.environment);
        m_process.setProcessEnvironment(environment);
        if (!options.keepErrors)
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/tarnwick"), {});
        m_process.waitForStarted(5000);
        // A loaded machine may take its time to start it.
        QElapsedTimer clock;
        clock.start();
        while (!healthy() && clock.elapsed() < 60000 && m_process.state() == QProcess::Running)
            QTest::qWait(50);
    }

    ~BrellApp()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    quint16 port() const { return m_port; }
    // Everything it wrote to standard error so far (with keepErrors).
    QByteArray errors()
    {
        const QByteArray fresh = m_process.readAllStandardError();
        std::fwrite(fresh.constData(), 1, size_t(fresh.size()), stderr);
        m_errors += fresh;
        return m_errors;
    }
    // Waits for a line of standard error that contains `text`, written after
    // the last one found (with keepErrors); that line, or empty.
    QByteArray waitForError(const QByteArray &text, int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            errors();
            const qsizetype at = m_errors.indexOf(text, m_errorsChecked);
            if (at >= 0) {
                const qsizetype start = m_errors.lastIndexOf('\n', at) + 1;
                qsizetype end = m_errors.indexOf('\n', at);
                if (end < 0)
                    end = m_errors.size();
                m_errorsChecked = end;
                return m_errors.mid(start, end - start);
            }
            QTest::qWait(20);
        } while (clock.elapsed() < ms);
        return {};
    }
    // Lines written so far are old news for waitForError().
    void markErrors() { m_errorsChecked = errors().size(); }
    QProcess &process() { return m_process; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    bool healthy() { return curl({ QStringLiteral("-f"), url(QStringLiteral("/health")) }).contains("Tarnwick"); }

    // A POST with a JSON body; the answer's body.
    QByteArray post(const QString &path, const QByteArray &json)
    {
        return curl({ QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
            QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"), QString::fromUtf8(json),
            url(path) });
    }

    static QByteArray curl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("curl"),
            QStringList { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30") } + arguments);
        process.waitForFinished(35000);
        return process.readAllStandardOutput();
    }

    // The brell's size as drawn: from the leftmost to the rightmost pure black
    // pixel of the top row (content may touch that row inside the outline),
    // and down to the lowest pure black pixel in the centre column. An empty
    // size when nothing is drawn at the top centre.
    // With `top`, the outline is taken to start on that row.
    static QSize shape(const QImage &image, int top = 0)
    {
        if (image.isNull() || top >= image.height())
            return {};
        const int centre = image.width() / 2;
        const auto black = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0; };
        if (!black(centre, top))
            return {};
        int left = -1;
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (black(x, top)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        int bottom = 0;
        for (int y = 0; y < image.height(); ++y) {
            if (black(centre, y))
                bottom = y;
        }
        return { right - left + 1, bottom + 1 };
    }

    // The shape once it rests: two screenshots a moment apart agree (a spring
    // passes through its target before it settles on it). None while moving.
    std::optional<QSize> restingShape() const
    {
        const QSize first = shape(m_display.screenshot(), m_topRow);
        QTest::qWait(150);
        const QSize second = shape(m_display.screenshot(), m_topRow);
        if (first != second)
            return std::nullopt;
        return first;
    }

    // Waits (by the clock) until the resting shape is `expected`; the shape
    // last seen when it is not.
    std::optional<QSize> waitForShape(const QSize &expected, int ms = 30000) const
    {
        QElapsedTimer clock;
        clock.start();
        QSize seen(-2, -2);
        do {
            const std::optional<QSize> resting = restingShape();
            if (resting && *resting == expected)
                return std::nullopt;
            if (resting)
                seen = *resting;
            QTest::qWait(50);
        } while (clock.elapsed() < ms);
        return seen;
    }

    // Whether the brell comes to rest at this size; says what it showed instead.
    bool restsAt(const QSize &expected) const
    {
        const std::optional<QSize> other = waitForShape(expected);
        if (other)
            qWarning("the brell rests at %dx%d instead of %dx%d", other->width(), other->height(), expected.width(),
                expected.height());
        return !other;
    }

    // Whether a pixel has this colour, give or take the rounding of the
    // renderer's premultiplied images (two steps in each channel).
    static bool near(QRgb pixel, QRgb colour)
    {
        return std::abs(qRed(pixel) - qRed(colour)) <= 2 && std::abs(qGreen(pixel) - qGreen(colour)) <= 2
            && std::abs(qBlue(pixel) - qBlue(colour)) <= 2;
    }

    // Whether any pixel in the rectangle has this colour.
    static bool hasColour(const QImage &image, const QRect &area, QRgb colour)
    {
        return centreOf(image, area, colour).has_value();
    }

    // The middle of the pixels of this colour; none when there are none.
    static std::optional<QPoint> centreOf(const QImage &image, const QRect &area, QRgb colour)
    {
        const QRect r = area & image.rect();
        qint64 sx = 0, sy = 0, n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (near(image.pixel(x, y), colour)) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        if (n == 0)
            return std::nullopt;
        return QPoint(int(sx / n), int(sy / n));
    }

private:
    static Options options(const QStringList &extra, const QByteArray &prefs)
    {
        Options options;
        for (const QString &setting : extra)
            options.environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        options.prefs = prefs;
        return options;
    }

    TestDisplay &m_display;
    quint16 m_port;
    int m_topRow = 0;
    QProcess m_process;
    QByteArray m_errors;
    qsizetype m_errorsChecked = 0;
};
