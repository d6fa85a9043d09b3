// The commands a desktop binds to keys: toggle, allow, deny, always, and the
// lines for compositors configured by file.

#include "CLI/CLI.h"
#include "CLI/LoopbackHttp.h"
#include "Model/Api.h"
#include "Model/BrellEvent.h"
#include "Support/ShortcutActions.h"

#include <QJsonDocument>

#include <algorithm>

namespace CLI {

// A failed post() ends in offline() whatever the cause, unlike answer(), which reads the reply for
// a reason.
int toggle(const QStringList &)
{
    return post(Api::Route::toggle, {}) ? 0 : offline();
}

int answer(const QString &word)
{
    LoopbackHttp::Request exchange;
    exchange.method = QByteArrayLiteral("POST");
    exchange.path = QByteArray(Api::Route::answer.data(), Api::Route::answer.size());
    exchange.headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    exchange.body = QJsonDocument(QJsonObject { { Api::Key::answer, word } }).toJson(QJsonDocument::Compact);
    exchange.timeoutMs = 1500;
    const auto reply = send(exchange);
    if (!reply)
        return offline();
    if (reply->status == 200)
        return 0;
    // The application says why it did not take the answer (nothing waits, too
    // soon, a risky request, …).
    const QString reason = QJsonDocument::fromJson(reply->body).object().value(Api::Key::error).toString();
    if (reason.isEmpty())
        return offline();
    writeErr(QStringLiteral("brell ") + word + QStringLiteral(": ") + reason + u'\n');
    return 1;
}

int allow(const QStringList &)
{
    return answer(rawValue(ApprovalAnswer::allow));
}

int deny(const QStringList &)
{
    return answer(rawValue(ApprovalAnswer::deny));
}

int always(const QStringList &)
{
    return answer(rawValue(ApprovalAnswer::always));
}

int shortcuts(const QStringList &arguments)
{
    const auto file = arguments.isEmpty() ? std::nullopt : ShortcutActions::configFile(arguments.first());
    if (!file) {
        writeErr(QStringLiteral("usage: brell shortcuts sway|hyprland\n"));
        return 2;
    }
    const QStringList brell = ShortcutActions::brellProgram();
    // A configuration line cannot hold a line break or another control character.
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::any_of(brell.cbegin(), brell.cend(),
            [&](const QString &word) { return std::any_of(word.cbegin(), word.cend(), control); })) {
        writeErr(QStringLiteral("brell shortcuts: the path of brell holds a control character, which a "
                                "configuration line cannot hold; install it under another folder\n"));
        return 1;
    }
    writeOut(ShortcutActions::configLines(*file, brell));
    return 0;
}

} // namespace CLI
