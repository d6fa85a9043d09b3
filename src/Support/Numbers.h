#pragma once
// Strict parsing of numbers typed by users or sent by peers: the whole text or nothing.

#include <QStringView>

#include <optional>

namespace Numbers {

// A decimal integer: an optional "+" or "-", then digits only; no blanks, and
// nothing when it does not fit in 64 bits.
std::optional<qint64> strictInteger(QStringView text);

// A floating-point number that takes up the whole text, without blanks around
// it; nothing for NaN.
std::optional<double> strictNumber(QStringView text);

} // namespace Numbers
