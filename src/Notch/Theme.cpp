/*
 * Passes the constants and lookups of Style to QML, adding the system's font families, read once
 * at construction, and the accessibility state, which is asked for afresh on each read.
 */
#include "Notch/Theme.h"

#include "Notch/Style.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

Theme::Theme(QObject *parent)
    : QObject(parent)
    , m_font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family())
    , m_mono(QFontDatabase::systemFont(QFontDatabase::FixedFont).family())
{
    QAccessible::installActivationObserver(this);
}

Theme::~Theme()
{
    // QAccessible keeps a plain pointer to the observer, so it must be withdrawn before this
    // object is gone.
    QAccessible::removeActivationObserver(this);
}

void Theme::accessibilityActiveChanged(bool)
{
    Q_EMIT assistiveChanged();
}

bool Theme::assistive() const
{
    return QAccessible::isActive();
}

QColor Theme::brell() const
{
    return Brand::brell;
}

QColor Theme::ok() const
{
    return Brand::ok;
}

QColor Theme::bad() const
{
    return Brand::bad;
}

QColor Theme::warn() const
{
    return Brand::warn;
}

QString Theme::iconFamily() const
{
    return Symbols::fontFamily();
}

QString Theme::glyph(const QString &symbol) const
{
    return Symbols::glyph(symbol);
}

QColor Theme::sourceColor(const QString &source) const
{
    return SourceStyle::color(source);
}

QString Theme::sourceSymbol(const QString &source) const
{
    return SourceStyle::symbol(source);
}

qreal Theme::points(qreal pixels) const
{
    // A point is 1/72 inch: 13 pixels at 96 dpi give 9.75 points. Without a screen, or with a dpi
    // of 0, 96 is assumed.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96;
    return pixels * 72 / (dpi > 0 ? dpi : 96);
}
