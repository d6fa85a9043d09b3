// The usable area of sway's outputs over its IPC socket, against a real sway
// (headless, two outputs) and a real waybar, a layer-shell bar that sets no
// strut XWayland could see.
#include "Platform/Wayland/SwayIpc.h"
#include "common/Compositor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace Qt::Literals::StringLiterals;

class SwayIpcTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Compositor> m_sway;
    QTemporaryDir m_files;

    // A waybar of `height` px at the top of `output`, in `layer`, with nothing in it.
    QProcess *startWaybar(const QString &output, int height, const QString &layer)
    {
        const QString config = m_files.filePath(u"waybar-%1.json"_s.arg(output));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        file.write(u"{\"output\": \"%1\", \"layer\": \"%2\", \"position\": \"top\", \"height\": %3, "
                   "\"modules-left\": [], \"modules-center\": [], \"modules-right\": []}"_s.arg(output, layer)
                       .arg(height)
                       .toUtf8());
        file.close();
        QFile style(m_files.filePath(u"style.css"_s));
        if (!style.open(QIODevice::WriteOnly))
            return nullptr;
        style.write("* { min-height: 0; }\n");
        style.close();
        // GTK would take XWayland's DISPLAY, and finds the compositor's
        // socket only by name in its runtime folder.
        const QFileInfo socket(m_sway->waylandDisplay());
        return m_sway->start(u"env"_s,
            { u"GDK_BACKEND=wayland"_s, u"XDG_RUNTIME_DIR="_s + socket.path(),
                u"WAYLAND_DISPLAY="_s + socket.fileName(), u"waybar"_s, u"-c"_s, config, u"-s"_s, style.fileName() });
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(Compositor::Kind::Sway); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (QStandardPaths::findExecutable(u"waybar"_s).isEmpty())
            QSKIP("waybar is not installed");
        m_sway = std::make_unique<Compositor>(Compositor::Kind::Sway);
        QVERIFY2(m_sway->ready(), qPrintable(m_sway->error()));
    }
    void cleanupTestCase() { m_sway.reset(); }

    void noSwayNoAreas() { QVERIFY(!SwayIpc::create(m_files.filePath(u"absent.sock"_s))); }

    void barsOnEachOutput()
    {
        const auto areas = SwayIpc::create(m_sway->environment().value(u"SWAYSOCK"_s));
        QVERIFY(areas);
        const QRect first(QPoint(0, 0), m_sway->size());
        const QRect second = first.translated(first.width(), 0);
        QCOMPARE(areas->topInset(first), std::optional(0));
        QCOMPARE(areas->topInset(QRect(5, 5, 100, 100)), std::nullopt);

        QSignalSpy changed(areas.get(), &SwayIpc::changed);
        QVERIFY(startWaybar(u"HEADLESS-1"_s, 30, u"bottom"_s));
        QTRY_COMPARE_WITH_TIMEOUT(areas->topInset(first), std::optional(30), 10000);
        QVERIFY(!changed.isEmpty());

        // An output added later has its own area, without the first one's bar.
        QCOMPARE(m_sway->addOutput(), u"HEADLESS-2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(areas->topInset(second), std::optional(0), 5000);
        QVERIFY(startWaybar(u"HEADLESS-2"_s, 44, u"top"_s));
        QTRY_COMPARE_WITH_TIMEOUT(areas->topInset(second), std::optional(44), 10000);
        QCOMPARE(areas->topInset(first), std::optional(30));
    }
};

QTEST_GUILESS_MAIN(SwayIpcTest)
#include "SwayIpcTest.moc"
