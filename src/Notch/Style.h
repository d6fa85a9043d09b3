#pragma once
// The brell's colours and symbols: the brand colours, each event source's
// symbol and colour, and the one table that maps the symbol names the views
// use to glyphs of the Material Design icon font.

#include "Model/BrellEvent.h"

#include <QColor>
#include <QString>

namespace Brand {
inline const QColor brell { 255, 106, 26 };
inline const QColor ok { 52, 199, 89 };
inline const QColor bad { 255, 90, 82 };
inline const QColor warn { 255, 214, 10 };
} // namespace Brand

namespace SourceStyle {
// Matched exactly, letter case included.
QString symbol(const QString &source);
QColor color(const QString &source);
} // namespace SourceStyle

namespace Symbols {
// The icon font's family, as fontconfig knows it.
QString fontFamily();
// The icon font's ligature for a symbol name; "help" for names it lacks.
QString glyph(const QString &symbol);
} // namespace Symbols

// The symbol and colour that stand for a status in the status icon; the two
// animated statuses (running, waiting) have a colour but no symbol.
struct StatusLook {
    QString symbol;
    QColor color;
};
StatusLook statusLook(EventStatus status, const QString &source);

// White at an opacity, as the views' secondary texts are drawn.
inline QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

// Sets a view model's field and notes whether anything changed.
template <typename T> void assign(T &field, const T &value, bool &dirty)
{
    if (field != value) {
        field = value;
        dirty = true;
    }
}
