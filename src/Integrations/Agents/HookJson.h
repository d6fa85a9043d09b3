#pragma once
// JSON helpers shared by the agent integrations: lenient readers of numbers and
// times, and the text form of the files written for other tools.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace HookJson {

// A JSON number, or a boolean as 1 or 0; none for anything else (numeric text too).
std::optional<double> number(const QJsonValue &value);

// Seconds since 1970 (milliseconds when above 10^12), or ISO 8601 internet
// date-time text without fractional seconds (2025-01-31T17:00:00Z); none otherwise.
std::optional<QDateTime> time(const QJsonValue &value);

// The value at a path of object members; undefined when any step is missing.
QJsonValue at(const QJsonObject &root, std::initializer_list<const char *> path);

// Pretty-printed JSON: two-space indentation, keys sorted, each member and
// element on a line of its own, slashes and non-ASCII text as they are, empty
// containers as {} and [], and a final newline.
QByteArray pretty(const QJsonObject &root);

// The file's text when it can be read and is valid UTF-8; none otherwise.
std::optional<QString> readUtf8(const QString &path);

} // namespace HookJson
