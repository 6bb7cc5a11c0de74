/*
 * Runs a contact search against the HTTP service and turns the JSON answer into Contact values.
 * search() sends the query and limit, then passes each object under "items" to contact(), which
 * reads its members through text() and idText(). Missing optional members become empty values,
 * while a member of the wrong JSON kind raises ProtocolError. One bad entry therefore fails the
 * whole search, and no partial list is returned.
 */
#include "features/contacts/data/repositories/contacts_repository_impl.h"

#include "core/failure.h"
#include "core/network/engine_http.h"
#include "core/network/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace ostrel {

namespace {

const QString kContactsPath = QStringLiteral("/v1/contacts");

// Reads an optional text member: absent gives an empty string, and any other non-text value throws
// with the member's name in the message.
QString text(const QJsonObject &json, const char *name)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (absent(value))
        return {};
    if (!value.isString())
        throw ProtocolError(
            QStringLiteral("contact: \"%1\" must be text").arg(QLatin1String(name)));
    return value.toString();
}

// Unlike text(), this never throws, so an id of an unexpected kind does not reject the contact.
// Null and missing ids both become an empty string.
QString idText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers as plain digits (7, not 7.0 or 7e+00).
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 1e18)
            return QString::number(qint64(number));
        // 17 significant digits keep distinct doubles distinct as text: 2.5 stays "2.5", while 0.1
        // becomes "0.10000000000000001".
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

} // namespace

ContactsRepositoryImpl::ContactsRepositoryImpl(EngineHttp &http)
    : m_http(http)
{ }

Contact ContactsRepositoryImpl::contact(const QJsonObject &json)
{
    Contact result;
    result.id = idText(json.value(QLatin1String("id")));
    result.nome = text(json, "nome");
    const QJsonValue emails = json.value(QLatin1String("emails"));
    if (!absent(emails)) {
        if (!emails.isArray())
            throw ProtocolError(QStringLiteral("contact: \"emails\" must be a list"));
        for (const QJsonValue &email : emails.toArray()) {
            if (!email.isString())
                throw ProtocolError(QStringLiteral("contact: \"emails\" must hold text"));
            result.emails.append(email.toString());
        }
    }
    result.empresa = text(json, "empresa");
    return result;
}

QCoro::Task<QList<Contact>> ContactsRepositoryImpl::search(QString query, int limit)
{
    const Query parameters { { QStringLiteral("q"), query },
        { QStringLiteral("limit"), QString::number(limit) } };
    const QJsonObject answer = co_await m_http.getJson(kContactsPath, parameters);
    QList<Contact> contacts;
    const QJsonValue items = answer.value(QLatin1String("items"));
    // An answer without "items" counts as no matches, not as an error.
    if (absent(items))
        co_return contacts;
    if (!items.isArray())
        throw ProtocolError(QStringLiteral("contacts: \"items\" must be a list"));
    for (const QJsonValue &item : items.toArray()) {
        if (!item.isObject())
            throw ProtocolError(QStringLiteral("contacts: \"items\" must hold objects"));
        contacts.append(contact(item.toObject()));
    }
    co_return contacts;
}

} // namespace ostrel
