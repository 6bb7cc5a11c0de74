/*
 * Assembles counts and dates digit by digit, without consulting a locale; a missing or invalid
 * date gives an empty string.
 */
#include "core/format.h"

namespace ostrel {

namespace {

QString _two(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

} // namespace

QString formatCount(qint64 n)
{
    // Built from the unsigned magnitude so that the smallest 64-bit value keeps its digits.
    const quint64 magnitude = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (n < 0)
        out += u'-';
    // A dot precedes a digit when the digits left, itself included, are a multiple of three:
    // 1234567 gets one at i = 1 and i = 4, giving 1.234.567.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u'.';
        out += digits.at(i);
    }
    return out;
}

QString formatShortDate(const std::optional<QDateTime> &date, const std::optional<QDateTime> &now)
{
    if (!date || !date->isValid())
        return {};
    const QDate day = date->date();
    const QDate today = (now ? *now : QDateTime::currentDateTime()).date();
    const QTime time = date->time();
    // With today as 5 March 2024, that day gives 14:07, 2 January gives 02/01 and 31 December 2023
    // gives 31/12/2023.
    if (day == today)
        return _two(time.hour()) + u':' + _two(time.minute());
    if (day.year() == today.year())
        return _two(day.day()) + u'/' + _two(day.month());
    return _two(day.day()) + u'/' + _two(day.month()) + u'/' + QString::number(day.year());
}

QString formatLongDate(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return {};
    const QDate day = date->date();
    const QTime time = date->time();
    return _two(day.day()) + u'/' + _two(day.month()) + u'/' + QString::number(day.year()) + u' '
        + _two(time.hour()) + u':' + _two(time.minute());
}

} // namespace ostrel
