/*
 * Fixed lookups that turn an event's source and status into a symbol name and a colour, and a
 * symbol name into the icon font's ligature. statusLook() picks by status first and falls back on
 * the source's own look. Its symbol is still a view name, which has to pass through
 * Symbols::glyph() before it can be drawn. Every lookup has a default, so an unknown source or
 * name still gives something to show.
 */
#include "Notch/Style.h"

#include <QHash>

namespace SourceStyle {

QString symbol(const QString &source)
{
    // Built once, on the first call. Each value here must also be a key of the table in glyph(),
    // or the source would show the "help" glyph.
    static const QHash<QString, QString> symbols {
        { QStringLiteral("claude"), QStringLiteral("sparkle") },
        { QStringLiteral("codex"), QStringLiteral("sparkle") },
        { QStringLiteral("cursor"), QStringLiteral("sparkle") },
        { QStringLiteral("aider"), QStringLiteral("sparkle") },
        { QStringLiteral("agent"), QStringLiteral("sparkle") },
        { QStringLiteral("gemini"), QStringLiteral("sparkle") },
        { QStringLiteral("ci"), QStringLiteral("gearshape.2") },
        { QStringLiteral("github"), QStringLiteral("gearshape.2") },
        { QStringLiteral("shell"), QStringLiteral("terminal") },
        { QStringLiteral("port"), QStringLiteral("network") },
        { QStringLiteral("deploy"), QStringLiteral("paperplane") },
        { QStringLiteral("test"), QStringLiteral("checklist") },
    };
    // An unlisted or empty source gets the bell.
    return symbols.value(source, QStringLiteral("bell"));
}

QColor color(const QString &source)
{
    // Fewer sources are told apart here than in symbol(): "codex" has the sparkle symbol of
    // "claude" but takes the last colour below, as "deploy" and "test" do.
    if (source == u"claude")
        return { 232, 131, 95 };
    if (source == u"ci" || source == u"github")
        return { 110, 168, 255 };
    if (source == u"shell")
        return { 95, 214, 138 };
    if (source == u"port")
        return { 88, 211, 232 };
    return { 185, 166, 255 };
}

} // namespace SourceStyle

namespace Symbols {

QString fontFamily()
{
    // The values in glyph() are ligature names of this font, so changing the family means checking
    // them all.
    return QStringLiteral("Material Icons");
}

QString glyph(const QString &symbol)
{
    // Several names may share a glyph: "bell" and "bell.fill" both give "notifications". A new
    // symbol name used by a view or by this file needs a row here.
    static const QHash<QString, QString> table {
        { QStringLiteral("sparkle"), QStringLiteral("auto_awesome") },
        { QStringLiteral("gearshape.2"), QStringLiteral("miscellaneous_services") },
        { QStringLiteral("gearshape"), QStringLiteral("settings") },
        { QStringLiteral("terminal"), QStringLiteral("terminal") },
        { QStringLiteral("network"), QStringLiteral("lan") },
        { QStringLiteral("paperplane"), QStringLiteral("send") },
        { QStringLiteral("checklist"), QStringLiteral("checklist") },
        { QStringLiteral("bell"), QStringLiteral("notifications") },
        { QStringLiteral("bell.slash"), QStringLiteral("notifications_off") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("warning") },
        { QStringLiteral("person.2.fill"), QStringLiteral("group") },
        { QStringLiteral("pause.fill"), QStringLiteral("pause") },
        { QStringLiteral("play.fill"), QStringLiteral("play_arrow") },
        { QStringLiteral("trash"), QStringLiteral("delete") },
        { QStringLiteral("xmark"), QStringLiteral("close") },
        { QStringLiteral("arrow.up.right.square"), QStringLiteral("open_in_new") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("content_copy") },
        { QStringLiteral("stop.circle"), QStringLiteral("stop_circle") },
        { QStringLiteral("tray"), QStringLiteral("inbox") },
        { QStringLiteral("bolt.horizontal.circle"), QStringLiteral("cloud_off") },
        { QStringLiteral("list.bullet"), QStringLiteral("format_list_bulleted") },
        { QStringLiteral("bell.fill"), QStringLiteral("notifications") },
        { QStringLiteral("bell.slash.fill"), QStringLiteral("notifications_off") },
        { QStringLiteral("gearshape.fill"), QStringLiteral("settings") },
        { QStringLiteral("arrow.up.right"), QStringLiteral("north_east") },
        { QStringLiteral("speaker.wave.2"), QStringLiteral("volume_up") },
        { QStringLiteral("speaker.slash"), QStringLiteral("volume_off") },
        { QStringLiteral("speaker.slash.fill"), QStringLiteral("volume_off") },
        { QStringLiteral("arrow.turn.down.right"), QStringLiteral("subdirectory_arrow_right") },
        { QStringLiteral("safari"), QStringLiteral("explore") },
    };
    // The empty name ends up here too, so the empty symbol of a running or waiting status has to
    // be caught before glyph() is asked.
    return table.value(symbol, QStringLiteral("help"));
}

} // namespace Symbols

StatusLook statusLook(EventStatus status, const QString &source)
{
    // A result outranks the source: a failure from "ci" gives the cross in Brand::bad, while info
    // from "ci" gives "gearshape.2" in { 110, 168, 255 }. Running keeps the source's colour, and
    // waiting looks the same for all sources.
    switch (status) {
    case EventStatus::running:
        return { {}, SourceStyle::color(source) };
    case EventStatus::waiting:
        return { {}, Brand::brell };
    case EventStatus::success:
        return { QStringLiteral("checkmark.circle.fill"), Brand::ok };
    case EventStatus::failure:
        return { QStringLiteral("xmark.circle.fill"), Brand::bad };
    case EventStatus::warning:
        return { QStringLiteral("exclamationmark.triangle.fill"), Brand::warn };
    // Info leaves the switch for the source's look below, as would a value outside the
    // enumeration.
    case EventStatus::info:
        break;
    }
    return { SourceStyle::symbol(source), SourceStyle::color(source) };
}
