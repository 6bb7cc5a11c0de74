/*
 * Turns a draft into the JSON body of the send request, posts it through EngineHttp and reads the
 * message id from the answer. toJson is static and depends on the draft alone, so the body can be
 * built without a connection.
 */
#include "features/compose/data/repositories/compose_repository_impl.h"

#include "core/failure.h"
#include "core/network/engine_http.h"

#include <QJsonArray>

namespace ostrel {

namespace {

QJsonArray addressesJson(const QList<Address> &addresses)
{
    QJsonArray list;
    for (const Address &address : addresses)
        list.append(QJsonObject{{QLatin1String("name"), address.name},
                                {QLatin1String("email"), address.email}});
    return list;
}

QJsonObject refJson(const MessageRef &ref)
{
    return QJsonObject{{QLatin1String("folder"), ref.folder}, {QLatin1String("uid"), ref.uid}};
}

} // namespace

ComposeRepositoryImpl::ComposeRepositoryImpl(EngineHttp *http)
    : m_http(http)
{
}

QJsonObject ComposeRepositoryImpl::toJson(const Draft &draft)
{
    // A JSON object: the service reads members by name, so their order carries no meaning.
    QJsonObject body;
    // The three recipient lists are always written, as empty arrays when nobody is in them.
    body.insert(QLatin1String("to"), addressesJson(draft.to));
    body.insert(QLatin1String("cc"), addressesJson(draft.cc));
    body.insert(QLatin1String("bcc"), addressesJson(draft.bcc));
    body.insert(QLatin1String("subject"), draft.subject);
    body.insert(QLatin1String("text"), draft.text);
    QJsonArray attachments;
    for (const OutgoingAttachment &attachment : draft.attachments)
        attachments.append(QJsonObject{
            {QLatin1String("filename"), attachment.filename},
            {QLatin1String("content_type"), attachment.contentType},
            {QLatin1String("data"), QString::fromLatin1(attachment.bytes.toBase64())},
        });
    body.insert(QLatin1String("attachments"), attachments);
    // At most one reference is written. Both reply modes share "reply_to", as their difference
    // already lies in the recipients, and a new message writes none even if a source is set.
    if (draft.source) {
        if (draft.mode == ComposeMode::reply || draft.mode == ComposeMode::replyAll)
            body.insert(QLatin1String("reply_to"), refJson(*draft.source));
        else if (draft.mode == ComposeMode::forward)
            body.insert(QLatin1String("forward"), refJson(*draft.source));
    }
    return body;
}

QCoro::Task<QString> ComposeRepositoryImpl::send(Draft draft)
{
    // The QPointer becomes null when the EngineHttp is destroyed, so a send after that ends in a
    // Failure instead of a dangling call.
    if (!m_http)
        throw Failure::noConnection();
    Query query;
    // Without a chosen sender the parameter is left out altogether, not sent empty.
    if (draft.from)
        query.append({QStringLiteral("mailbox"), *draft.from});
    // Nothing of this object is touched after the wait.
    const QJsonObject json = co_await m_http->sendJson(QStringLiteral("/v1/send"), toJson(draft), query);
    const QJsonValue id = json.value(QLatin1String("message_id"));
    // A missing or null id still counts as sent and gives an empty string; only an id of another
    // type, such as a number, is a protocol error.
    if (id.isUndefined() || id.isNull())
        co_return QString();
    if (!id.isString())
        throw ProtocolError(QStringLiteral("member \"message_id\" is not a text"));
    co_return id.toString();
}

} // namespace ostrel
