/*
 * Converts between the service's JSON and the account entities. Decoding runs top down: account
 * decodes its spaces, and space decodes its mailboxes and notification settings, so one bad member
 * deep inside makes the whole account throw. The small helpers at the top hold the shared rule
 * that an absent member yields a default while a member of the wrong kind is a ProtocolError.
 * Going the other way, only notification settings are written, with hhmm as the counterpart of
 * _minutes.
 */
#include "features/accounts/data/models/account_models.h"

#include "core/failure.h"
#include "core/network/json_fields.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// The fallback covers absence only: an empty string that was sent is kept as it is. `where` and
// `name` serve the error text, as in "space: "color" must be text".
QString optionalText(
    const QJsonObject &json, const char *name, const char *where, const QString &fallback)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (absent(value))
        return fallback;
    if (!value.isString())
        throw ProtocolError(QStringLiteral("%1: \"%2\" must be text")
                                .arg(QLatin1String(where), QLatin1String(name)));
    return value.toString();
}

bool optionalFlag(const QJsonObject &json, const char *name, const char *where, bool fallback)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (absent(value))
        return fallback;
    if (!value.isBool())
        throw ProtocolError(QStringLiteral("%1: \"%2\" must be a flag")
                                .arg(QLatin1String(where), QLatin1String(name)));
    return value.toBool();
}

// A list of objects, or empty when absent.
QJsonArray objectList(const QJsonObject &json, const char *name, const char *where)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (absent(value))
        return {};
    if (!value.isArray())
        throw ProtocolError(QStringLiteral("%1: \"%2\" must be a list")
                                .arg(QLatin1String(where), QLatin1String(name)));
    const QJsonArray list = value.toArray();
    // Checked up front because toObject() on another kind gives an empty object, which would hide
    // the error from the callers that loop over the list.
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            throw ProtocolError(QStringLiteral("%1: \"%2\" must hold objects")
                                    .arg(QLatin1String(where), QLatin1String(name)));
    }
    return list;
}

// A JSON number truncated toward zero; numbers no int can hold are refused.
int truncated(const QJsonValue &value, const char *what)
{
    if (!value.isDouble())
        throw ProtocolError(QStringLiteral("%1 must be a number").arg(QLatin1String(what)));
    const double number = std::trunc(value.toDouble());
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined behaviour. Truncation comes first, so 2.9 becomes 2 and -0.5 becomes 0.
    if (!std::isfinite(number) || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        throw ProtocolError(QStringLiteral("%1 is out of range").arg(QLatin1String(what)));
    return int(number);
}

QString twoDigits(long long value)
{
    // Pads to width 2 in base 10, so 5 becomes "05"; longer numbers are not cut.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

OstrelAccount AccountModels::account(const QJsonObject &json)
{
    OstrelAccount result;
    result.email = optionalText(json, "email", "account", QString());
    for (const QJsonValue &element : objectList(json, "spaces", "account"))
        result.spaces.append(space(element.toObject()));
    return result;
}

Space AccountModels::space(const QJsonObject &json)
{
    Space result;
    // The id has no usable default, because later requests and lookups address the space by it.
    result.id = requiredText(json, "id", "space");
    result.name = optionalText(json, "name", "space", QString());
    result.color = optionalText(json, "color", "space", Space::defaultColor);
    result.icon = optionalText(json, "icon", "space", Space::defaultIcon);
    for (const QJsonValue &element : objectList(json, "mailboxes", "space"))
        result.mailboxes.append(mailbox(element.toObject()));
    // Passed as a raw value, not an object, so that notify can treat a missing member and one of
    // another kind alike.
    result.notify = notify(json.value(QLatin1String("notify")));
    return result;
}

LinkedMailbox AccountModels::mailbox(const QJsonObject &json)
{
    LinkedMailbox result;
    result.email = requiredText(json, "email", "mailbox");
    result.primary = optionalFlag(json, "primary", "mailbox", false);
    result.provider = optionalText(json, "provider", "mailbox", QString());
    return result;
}

// Mode, start, end and tabs fall back when unusable. A "days" member that is not a list, a day
// that is not a number and a "silent" that is not a flag still throw.
NotifySettings AccountModels::notify(const QJsonValue &value)
{
    const NotifySettings defaults;
    if (!value.isObject())
        return defaults;
    const QJsonObject json = value.toObject();
    NotifySettings result;

    const QJsonValue mode = json.value(QLatin1String("mode"));
    // An unknown mode name is read as always, so a mode this program does not know leaves
    // notifications on.
    result.mode = mode.isString() ? notifyModeFromName(mode.toString()).value_or(NotifyMode::always)
                                  : NotifyMode::always;

    const QJsonValue days = json.value(QLatin1String("days"));
    if (!absent(days)) {
        if (!days.isArray())
            throw ProtocolError(QStringLiteral("notify: \"days\" must be a list"));
        // The set drops duplicates and sorts: 5, 1, 1.7 becomes {1, 5}.
        std::set<int> chosen;
        for (const QJsonValue &day : days.toArray())
            chosen.insert(truncated(day, "notify day"));
        // An empty list keeps the default days Monday to Friday, so decoding never yields an empty
        // set.
        if (!chosen.empty())
            result.days = chosen;
    }

    const QJsonValue start = json.value(QLatin1String("start"));
    const QJsonValue end = json.value(QLatin1String("end"));
    result.start
        = start.isString() ? _minutes(start.toString()).value_or(defaults.start) : defaults.start;
    result.end = end.isString() ? _minutes(end.toString()).value_or(defaults.end) : defaults.end;

    // Only the exact text "all" turns this off. A missing member or any other value means primary
    // only.
    result.primaryOnly = json.value(QLatin1String("tabs")) != QJsonValue(QStringLiteral("all"));
    result.silent = optionalFlag(json, "silent", "notify", false);
    return result;
}

QJsonObject AccountModels::notifyJson(const NotifySettings &settings)
{
    // The service reads members by name; their order in the text carries no meaning.
    QJsonObject json;
    json.insert(QStringLiteral("mode"), notifyModeName(settings.mode));
    // For the other modes the schedule is left out of the request, so edited days and times are
    // not sent with them.
    if (settings.mode == NotifyMode::schedule) {
        QJsonArray days;
        for (int day : settings.days) // a std::set iterates in ascending order
            days.append(day);
        json.insert(QStringLiteral("days"), days);
        json.insert(QStringLiteral("start"), hhmm(settings.start));
        json.insert(QStringLiteral("end"), hhmm(settings.end));
    }
    json.insert(QStringLiteral("tabs"),
        settings.primaryOnly ? QStringLiteral("primary") : QStringLiteral("all"));
    json.insert(QStringLiteral("silent"), settings.silent);
    return json;
}

QString AccountModels::hhmm(int minutes)
{
    // Floor division, so that the minutes stay within 0–59 for any value.
    const long long value = minutes;
    long long hours = value / 60;
    // C++ division rounds toward zero, so a negative value leaves a negative rest. For -61 this
    // gives hours -1 and rest -1, corrected below to -2 and 59, since -2 × 60 + 59 = -61. An
    // ordinary 485 gives "08:05".
    long long rest = value % 60;
    if (rest < 0) {
        rest += 60;
        hours -= 1;
    }
    return QString::number(hours).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
        + twoDigits(rest);
}

std::optional<int> AccountModels::_minutes(const QString &text)
{
    // Stricter than toLongLong, which would also accept spaces around the number. Signs are
    // allowed, so the "-1:59" that hhmm writes for -1 can be read back.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 || !integer.match(parts[0]).hasMatch()
        || !integer.match(parts[1]).hasMatch())
        return std::nullopt;
    bool hoursOk = false;
    bool minutesOk = false;
    const qlonglong hours = parts[0].toLongLong(&hoursOk);
    const qlonglong minutes = parts[1].toLongLong(&minutesOk);
    // The digits may still be too many for 64 bits, which the pattern cannot tell.
    if (!hoursOk || !minutesOk)
        return std::nullopt;
    // Values no int can hold are not a time of day in any reading.
    constexpr qlonglong limit = std::numeric_limits<int>::max();
    // Bounding both parts first keeps hours × 60 + minutes far inside 64 bits, so the sum below
    // cannot overflow.
    if (hours > limit / 60 || hours < -limit / 60 || minutes > limit || minutes < -limit)
        return std::nullopt;
    const qlonglong total = hours * 60 + minutes;
    // Each part can fit while the sum does not. "8:05" gives 485, and "24:00" passes as 1440
    // because nothing here limits the result to one day.
    if (total > limit || total < -limit)
        return std::nullopt;
    return int(total);
}

} // namespace ostrel
