/*
 * Turns the service's mail JSON into entities, and a category back into JSON. Small readers in the
 * unnamed namespace check the kind of a value, then return it, return a default or throw through
 * fail(). The MailModels functions are built from these readers and from one another: page() uses
 * summary(), categories() and tabs(), and tabsConfig() uses tabs() and rule(). An exception from a
 * nested entity leaves through the outermost call, so the caller gets a whole entity or none.
 */
#include "features/mail/data/models/mail_models.h"

#include "core/failure.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// Every refusal below goes through here, so a malformed answer reaches the caller as ProtocolError
// and not as a default value.
[[noreturn]] void fail(const QString &what)
{
    throw ProtocolError(what);
}

// QJsonObject::value() gives Undefined for a missing key and Null for a JSON null; both count as
// absent. Values such as 0, false and "" are present and never trigger a fallback.
bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

QJsonObject objectOf(const QJsonValue &json, const char *what)
{
    if (!json.isObject())
        fail(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return json.toObject();
}

// The fallback replaces an absent or null member only: an empty text is returned as it is, and a
// number is refused, not converted.
QString text(const QJsonObject &object, const QString &key, const QString &fallback = {})
{
    const QJsonValue value = object.value(key);
    if (!present(value))
        return fallback;
    if (!value.isString())
        fail(QStringLiteral("member \"%1\" is not a text").arg(key));
    return value.toString();
}

QString requiredText(const QJsonObject &object, const QString &key)
{
    if (!present(object.value(key)))
        fail(QStringLiteral("member \"%1\" is missing").arg(key));
    return text(object, key);
}

qint64 integer(const QJsonObject &object, const QString &key, qint64 fallback = 0)
{
    return MailModels::integer(object, key, fallback);
}

// Absence has to be tested first, because 0 is a valid value: integer() alone would turn a missing
// uid into 0.
qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    if (!present(object.value(key)))
        fail(QStringLiteral("member \"%1\" is missing").arg(key));
    return integer(object, key);
}

// Absent means false. Only a JSON true or false is taken: 1 or "true" throws.
bool flag(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!present(value))
        return false;
    if (!value.isBool())
        fail(QStringLiteral("member \"%1\" is not a flag").arg(key));
    return value.toBool();
}

QJsonArray arrayOf(const QJsonValue &value, const QString &key)
{
    if (!present(value))
        return {};
    if (!value.isArray())
        fail(QStringLiteral("member \"%1\" is not a list").arg(key));
    return value.toArray();
}

// Every element must be an object.
QList<QJsonObject> objects(const QJsonValue &value, const QString &key)
{
    // One wrong element throws, so a partly filled list is never returned. tabs() and tabsConfig()
    // loop over arrayOf() themselves because they skip such elements.
    QList<QJsonObject> out;
    for (const QJsonValue &element : arrayOf(value, key)) {
        if (!element.isObject())
            fail(QStringLiteral("an element of \"%1\" is not an object").arg(key));
        out.append(element.toObject());
    }
    return out;
}

} // namespace

// Any JSON number, truncated toward zero (and held within 64 bits).
qint64 MailModels::integer(const QJsonObject &object, const QString &key, qint64 fallback)
{
    const QJsonValue value = object.value(key);
    if (!present(value))
        return fallback;
    if (!value.isDouble())
        fail(QStringLiteral("member \"%1\" is not a number").arg(key));
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    // toInteger() returns its argument when the number has no exact 64-bit integer form, so the
    // lowest value marks that case. A real lowest value lands there too and is given back by the
    // range check below.
    const qint64 exact = value.toInteger(lowest);
    if (exact != lowest)
        return exact;
    const double truncated = std::trunc(value.toDouble());
    // As a double this literal is 2^63, one above the highest qint64, hence >=. Casting a double
    // outside the range is undefined, so both ends are handled before the cast: 1e30 gives the
    // highest value, -1e30 the lowest, and -12.9 reaches the cast as -12.
    if (truncated >= 9223372036854775807.0)
        return highest;
    if (truncated <= -9223372036854775808.0)
        return lowest;
    return qint64(truncated);
}

FolderRole MailModels::role(const QString &text)
{
    static const QList<std::pair<QString, FolderRole>> roles = {
        {QStringLiteral("inbox"), FolderRole::inbox},     {QStringLiteral("sent"), FolderRole::sent},
        {QStringLiteral("drafts"), FolderRole::drafts},   {QStringLiteral("junk"), FolderRole::junk},
        {QStringLiteral("trash"), FolderRole::trash},     {QStringLiteral("archive"), FolderRole::archive},
        {QStringLiteral("flagged"), FolderRole::flagged}, {QStringLiteral("all"), FolderRole::all},
        {QStringLiteral("important"), FolderRole::important},
    };
    for (const auto &[name, role] : roles) {
        if (name == text)
            return role;
    }
    return FolderRole::other;
}

Folder MailModels::folder(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "folder");
    Folder folder;
    folder.name = requiredText(object, QStringLiteral("name"));
    folder.role = role(text(object, QStringLiteral("role")));
    folder.total = integer(object, QStringLiteral("total"));
    folder.unseen = integer(object, QStringLiteral("unseen"));
    return folder;
}

Address MailModels::address(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "address");
    return Address{text(object, QStringLiteral("name")), text(object, QStringLiteral("email"))};
}

QList<Address> MailModels::addresses(const QJsonValue &json)
{
    QList<Address> out;
    for (const QJsonObject &object : objects(json, QStringLiteral("addresses")))
        out.append(address(object));
    return out;
}

// Matches the whole text, then builds date, time and zone in turn, giving up as soon as one is
// impossible, such as 2024-02-30 or 10:20:60. For "2024-03-05 10:20:30.5-03:30" the offset is -(3
// * 3600 + 30 * 60) = -12600 seconds, so the instant is 13:50:30.500 UTC before the step to local
// time.
std::optional<QDateTime> MailModels::parseDate(const QString &text)
{
    // The zone sits inside the optional time group, so a bare date followed by "Z" does not match.
    // Groups 1-3 are the date, 4-6 the time, 7 the fraction, 8 the "Z", and 9-11 the sign, hours
    // and minutes of the offset.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
        R"(\s*(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // A group that took no part captures an empty text, which toInt() turns into 0, so "10:20"
    // gets 0 seconds.
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;
    int milliseconds = 0;
    // The digits are a fraction, so they are padded on the right and cut after three: "5" becomes
    // 500, "05" becomes 50 and "123456" becomes 123.
    if (match.hasCaptured(7))
        milliseconds = match.captured(7).left(3).leftJustified(3, u'0').toInt();
    const QTime time = match.hasCaptured(4) ? QTime(number(4), number(5), number(6), milliseconds)
                                            : QTime(0, 0);
    if (!time.isValid())
        return std::nullopt;
    if (match.hasCaptured(8))
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    if (match.hasCaptured(9)) {
        const int hours = number(10);
        const int minutes = match.hasCaptured(11) ? number(11) : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int sign = match.captured(9) == QLatin1String("-") ? -1 : 1;
        const QTimeZone zone(sign * (hours * 3600 + minutes * 60));
        // The check above still lets through offsets such as +23:00, which lie outside the range
        // QTimeZone takes.
        if (!zone.isValid())
            return std::nullopt;
        return QDateTime(date, time, zone).toLocalTime();
    }
    return QDateTime(date, time);
}

// The kind is checked strictly but the content is not: an unreadable date leaves one message
// undated instead of failing the whole page.
std::optional<QDateTime> MailModels::date(const QJsonValue &json)
{
    if (!present(json))
        return std::nullopt;
    if (!json.isString())
        fail(QStringLiteral("member \"date\" is not a text"));
    return parseDate(json.toString());
}

MessageSummary MailModels::summary(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "message summary");
    MessageSummary summary;
    // Required, because the calls on a single message address it by folder and uid.
    summary.uid = requiredInteger(object, QStringLiteral("uid"));
    summary.subject = text(object, QStringLiteral("subject"));
    summary.from = addresses(object.value(QLatin1String("from")));
    summary.date = date(object.value(QLatin1String("date")));
    summary.seen = flag(object, QStringLiteral("seen"));
    summary.flagged = flag(object, QStringLiteral("flagged"));
    if (present(object.value(QLatin1String("folder"))))
        summary.folder = text(object, QStringLiteral("folder"));
    return summary;
}

Attachment MailModels::attachment(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "attachment");
    Attachment attachment;
    // Required, because an attachment is fetched by folder, uid and index: a default of 0 could
    // point at another attachment.
    attachment.index = requiredInteger(object, QStringLiteral("index"));
    attachment.filename = text(object, QStringLiteral("filename"), QStringLiteral("anexo"));
    attachment.contentType = text(object, QStringLiteral("content_type"));
    attachment.size = integer(object, QStringLiteral("size"));
    attachment.isInline = flag(object, QStringLiteral("inline"));
    return attachment;
}

Message MailModels::message(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "message");
    Message message;
    message.uid = requiredInteger(object, QStringLiteral("uid"));
    message.folder = text(object, QStringLiteral("folder"));
    message.subject = text(object, QStringLiteral("subject"));
    message.from = addresses(object.value(QLatin1String("from")));
    message.to = addresses(object.value(QLatin1String("to")));
    message.cc = addresses(object.value(QLatin1String("cc")));
    message.replyTo = addresses(object.value(QLatin1String("reply_to")));
    message.date = date(object.value(QLatin1String("date")));
    message.text = text(object, QStringLiteral("text"));
    message.html = text(object, QStringLiteral("html"));
    message.remoteImages = integer(object, QStringLiteral("remote_images"));
    message.imagesShown = flag(object, QStringLiteral("images_shown"));
    for (const QJsonObject &item : objects(object.value(QLatin1String("attachments")),
                                           QStringLiteral("attachments")))
        message.attachments.append(attachment(item));
    return message;
}

MailCategory MailModels::category(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "tab");
    MailCategory category;
    category.id = requiredText(object, QStringLiteral("id"));
    category.name = text(object, QStringLiteral("name"));
    category.icon = text(object, QStringLiteral("icon"), QStringLiteral("label"));
    const QString color = text(object, QStringLiteral("color"));
    if (!color.isEmpty())
        category.color = color;
    category.hidden = flag(object, QStringLiteral("hidden"));
    return category;
}

// Lenient about the kind of an element but not about its content: a number in the list is skipped,
// while an object without an id throws from category() and fails the whole list.
QList<MailCategory> MailModels::tabs(const QJsonValue &json)
{
    QList<MailCategory> out;
    for (const QJsonValue &element : arrayOf(json, QStringLiteral("tabs"))) {
        if (element.isObject())
            out.append(category(element));
    }
    return out;
}

SenderRule MailModels::rule(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "rule");
    return SenderRule{requiredText(object, QStringLiteral("sender")),
                      requiredText(object, QStringLiteral("category"))};
}

// An absent value gives an empty map, but any other kind than an object throws. A counter missing
// inside an entry becomes 0; one of the wrong kind throws.
QMap<QString, CategoryCount> MailModels::categories(const QJsonValue &json)
{
    QMap<QString, CategoryCount> out;
    if (!present(json))
        return out;
    const QJsonObject object = objectOf(json, "categories");
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject count = it.value().toObject();
        out.insert(it.key(), CategoryCount{integer(count, QStringLiteral("total")),
                                           integer(count, QStringLiteral("unseen"))});
    }
    return out;
}

PagedMessages MailModels::page(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "page");
    PagedMessages page;
    page.total = integer(object, QStringLiteral("total"));
    // An answer without the paging members is read as page 1 with 50 messages per page. These
    // numbers are not compared with the length of the list.
    page.page = integer(object, QStringLiteral("page"), 1);
    page.pageSize = integer(object, QStringLiteral("page_size"), 50);
    for (const QJsonObject &item : objects(object.value(QLatin1String("messages")),
                                           QStringLiteral("messages")))
        page.messages.append(summary(item));
    page.categories = categories(object.value(QLatin1String("categories")));
    page.tabs = tabs(object.value(QLatin1String("tabs")));
    return page;
}

TabsConfig MailModels::tabsConfig(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json, "tabs configuration");
    TabsConfig config;
    config.tabs = tabs(object.value(QLatin1String("tabs")));
    for (const QJsonValue &element : arrayOf(object.value(QLatin1String("rules")),
                                             QStringLiteral("rules"))) {
        if (element.isObject())
            config.rules.append(rule(element));
    }
    return config;
}

QJsonObject MailModels::tabJson(const MailCategory &category)
{
    // Members are written as a JSON object: the service reads them by name, not by position.
    QJsonObject json;
    // An id starting with newIdPrefix is kept from the service, which then receives the tab
    // without an id.
    if (!category.id.startsWith(MailCategory::newIdPrefix))
        json.insert(QLatin1String("id"), category.id);
    json.insert(QLatin1String("name"), category.name);
    json.insert(QLatin1String("icon"), category.icon);
    // Left out when unset; category() accepts a tab without this member.
    if (category.color)
        json.insert(QLatin1String("color"), *category.color);
    json.insert(QLatin1String("hidden"), category.hidden);
    return json;
}

} // namespace ostrel
