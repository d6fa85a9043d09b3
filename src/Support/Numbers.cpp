#include "Support/Numbers.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>

namespace Numbers {

std::optional<qint64> strictInteger(QStringView text)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        ++i;
    if (i == text.size())
        return std::nullopt;
    // Accumulate toward the sign so that the most negative value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (__builtin_mul_overflow(value, 10, &value)
            || (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)))
            return std::nullopt;
    }
    return value;
}

std::optional<double> strictNumber(QStringView text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0'))
        return std::nullopt;
    char *end = nullptr;
    // Nothing in this code base sets a locale, so the decimal point is ".".
    const double value = std::strtod(bytes.constData(), &end);
    if (end != bytes.constData() + bytes.size() || std::isnan(value))
        return std::nullopt;
    return value;
}

} // namespace Numbers
