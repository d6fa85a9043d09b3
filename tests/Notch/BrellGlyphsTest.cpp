// Titles with emoji and CJK characters in the brell, with the fonts the
// package recommends installed: each character is drawn as a glyph, not as
// the replacement box a missing font leaves. The box is measured first, from
// a title of characters no font has, and the real title is compared with it.

#include "common/BrellApp.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int screenWidth = 1280;
// The compact line at the top centre, where the live event's title is.
const QRect line((screenWidth - 720) / 2, 0, 720, 24);

bool ink(QRgb pixel)
{
    return qGray(pixel) > 110;
}

// A pixel of colour: white text on black has none.
bool coloured(QRgb pixel)
{
    const int high = std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
    const int low = std::min({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
    return high - low > 60;
}

// The ink of one drawn character: its box, and its pixels inside the box.
struct Cell {
    QRect box;
    QList<QPoint> pixels;
};

// The characters of a title drawn in `area`, split where a column has no ink.
QList<Cell> cells(const QImage &shot, const QRect &area)
{
    QList<Cell> found;
    Cell current;
    for (int x = area.left(); x <= area.right() + 1; ++x) {
        bool column = false;
        for (int y = area.top(); x <= area.right() && y <= area.bottom(); ++y) {
            if (ink(shot.pixel(x, y)) || coloured(shot.pixel(x, y))) {
                column = true;
                current.pixels.append({ x, y });
                current.box |= QRect(x, y, 1, 1);
            }
        }
        if (!column && !current.pixels.isEmpty()) {
            found.append(current);
            current = {};
        }
    }
    return found;
}

// How much of a cell's inside (its box less a two-pixel rim) has ink: a
// replacement box is a frame with nothing inside, a character has strokes.
double filledInside(const Cell &cell)
{
    const QRect inner = cell.box.adjusted(2, 2, -2, -2);
    if (inner.width() <= 0 || inner.height() <= 0)
        return 0;
    int inside = 0;
    for (const QPoint &pixel : cell.pixels)
        inside += inner.contains(pixel);
    return double(inside) / (inner.width() * inner.height());
}

} // namespace

class BrellGlyphsTest : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;

    // The pixels where the title lies: those that change when only the title
    // changes (the status icon and the trailing text stay as they are).
    static QRect titleArea(const QImage &one, const QImage &other)
    {
        QRect changed;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                if (one.pixel(x, y) != other.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        return changed;
    }

    // The brell once it shows `title` and has come to rest: two looks a
    // moment apart agree, and differ from what was shown before.
    QImage showing(const QString &title, const QImage &before = {})
    {
        const QByteArray event = QJsonDocument(
            QJsonObject { { u"id"_s, u"glyphs"_s }, { u"title"_s, title }, { u"status"_s, u"success"_s },
                { u"ttl"_s, 600 } }).toJson(QJsonDocument::Compact);
        if (!m_app->post(u"/event"_s, event).contains("true"))
            return {};
        QImage last = m_display->screenshot();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QTest::qWait(250);
            const QImage now = m_display->screenshot();
            if (now.copy(line) == last.copy(line) && (before.isNull() || !titleArea(now, before).isEmpty()))
                return now;
            last = now;
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<Xvfb>(Xvfb::Options { screenWidth, 800, {}, {}, true });
        QVERIFY(m_display->ready());
        m_app = std::make_unique<BrellApp>(*m_display, m_env);
        QVERIFY(m_app->healthy());
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_display.reset();
    }

    void emojiAndCjkAreDrawn()
    {
        // A title of one Latin letter fixes where titles start; the letter
        // itself is no part of either measurement below.
        const QImage empty = showing(u"x"_s);
        QVERIFY(!empty.isNull());

        // Characters from a private-use plane: no font has them, each is a box.
        const QImage boxes = showing(u"\U000F0041\U000F0042\U000F0043"_s, empty);
        QVERIFY(!boxes.isNull());
        m_display->keepScreenshot(boxes, u"glyphs-boxes"_s);
        const QList<Cell> box = cells(boxes, titleArea(boxes, empty));

        const QImage title = showing(u"\u6F22\u5B57 \U0001F389"_s, boxes);
        QVERIFY(!title.isNull());
        m_display->keepScreenshot(title, u"glyphs-title"_s);
        const QList<Cell> drawn = cells(title, titleArea(title, empty));

        auto describe = [](const QList<Cell> &found) {
            QStringList said;
            for (const Cell &cell : found)
                said << u"%1x%2 filled %3"_s.arg(cell.box.width())
                            .arg(cell.box.height())
                            .arg(filledInside(cell), 0, 'f', 2);
            return said.join(u", "_s);
        };
        auto colouredPixels = [](const QImage &shot, const QRect &where) {
            int count = 0;
            for (int y = where.top(); y <= where.bottom(); ++y)
                for (int x = where.left(); x <= where.right(); ++x)
                    count += coloured(shot.pixel(x, y));
            return count;
        };
        const QString seen = u"boxes: "_s + describe(box) + u"; title: "_s + describe(drawn);

        // The measure tells boxes: hollow frames, no colour.
        QVERIFY2(!box.isEmpty(), qPrintable(seen));
        for (const Cell &cell : box)
            QVERIFY2(filledInside(cell) < 0.3, qPrintable(seen));
        QCOMPARE(colouredPixels(boxes, titleArea(boxes, empty)), 0);

        // The title: every character has strokes inside, and the emoji its colours.
        QVERIFY2(drawn.size() >= 2, qPrintable(seen));
        for (const Cell &cell : drawn)
            QVERIFY2(filledInside(cell) > 0.45, qPrintable(seen));
        QVERIFY2(drawn.first().box.width() >= 20, qPrintable(seen)); // two CJK characters, about 12 px each
        QVERIFY2(colouredPixels(title, drawn.last().box) >= 20, qPrintable(seen));
        QCOMPARE(colouredPixels(title, drawn.first().box), 0);
    }
};

QTEST_MAIN(BrellGlyphsTest)
#include "BrellGlyphsTest.moc"
