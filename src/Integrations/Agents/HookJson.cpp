/*
 * Reads loosely typed JSON values and writes JSON text in one fixed layout. time() takes its
 * numbers through number(), so booleans count there too, and pretty() fills one buffer through the
 * recursive write(), which leaves keys and plain values to scalar(). Input that doesn't fit gives
 * none or undefined, without a message.
 */
#include "Integrations/Agents/HookJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace HookJson {

std::optional<double> number(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<QDateTime> time(const QJsonValue &value)
{
    if (const auto n = number(value)) {
        // 1738342800 is taken as seconds and becomes 1738342800000 ms; a value above 10^12 is
        // already milliseconds.
        const double ms = *n > 1e12 ? *n : *n * 1000.0;
        // Beyond the year 9999 (or before year 1) no reset time makes sense.
        constexpr double limit = 253402300799000.0;
        // Checked before llround(), whose result is unspecified for a value that doesn't fit its
        // type.
        if (!std::isfinite(ms) || std::abs(ms) > limit)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(std::llround(ms), Qt::UTC);
    }
    if (!value.isString())
        return std::nullopt;
    static const QRegularExpression internet(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = value.toString();
    if (!internet.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape; a month 13 passes it and is caught by isValid().
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

QJsonValue at(const QJsonObject &root, std::initializer_list<const char *> path)
{
    QJsonValue current(root);
    for (const char *key : path) {
        // A missing member is undefined, so the next step ends here; an empty path gives the root
        // itself.
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        current = current.toObject().value(QLatin1StringView(key));
    }
    return current;
}

namespace {

// Qt's compact writer escapes exactly what JSON requires and nothing else.
QByteArray scalar(const QJsonValue &value)
{
    // A document holds only an array or an object, so the value is wrapped in an array and the two
    // brackets are cut off again: ["a"] gives "a" with its quotes.
    QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

void write(QByteArray &out, const QJsonValue &value, int depth)
{
    // Members sit one level deeper than the brackets. The caller has already indented the line on
    // which this value starts, so only the closing bracket is indented here.
    const QByteArray inner((depth + 1) * 2, ' ');
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            return;
        }
        QStringList keys = object.keys();
        // A fixed order makes equal objects give equal bytes.
        std::sort(keys.begin(), keys.end());
        out += "{\n";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out += inner;
            out += scalar(keys[i]);
            out += ": ";
            write(out, object.value(keys[i]), depth + 1);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += QByteArray(depth * 2, ' ');
        out += '}';
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += inner;
            write(out, array.at(i), depth + 1);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += QByteArray(depth * 2, ' ');
        out += ']';
    } else {
        out += scalar(value);
    }
}

} // namespace

QByteArray pretty(const QJsonObject &root)
{
    QByteArray out;
    write(out, root, 0);
    out += '\n';
    return out;
}

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure, so a partial read shows only in error().
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Storing the result in a QString runs the conversion; hasError() tells nothing about these
    // bytes before that.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace HookJson
