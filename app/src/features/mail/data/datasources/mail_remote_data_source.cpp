/*
 * Maps each mail operation to one HTTP request and hands back the task from EngineHttp unchanged.
 * Paths under a folder are built by folderPath(), and the optional mailbox is added by _q() to the
 * query or by _selectInBody() to the JSON body. The operations are plain functions, not
 * coroutines, so the Failure thrown when there is no EngineHttp comes out of the call itself,
 * before a task exists. events() differs and returns null in that case.
 */
#include "features/mail/data/datasources/mail_remote_data_source.h"

#include "core/failure.h"
#include "core/network/engine_http.h"
#include "core/network/server_event_stream.h"

namespace ostrel {

// Every operation makes its request before its first wait and touches nothing of this object
// afterwards, so a data source may go away while its requests are still under way.

MailRemoteDataSource::MailRemoteDataSource(EngineHttp *http, std::optional<QString> mailbox)
    : m_http(http)
    , m_mailbox(std::move(mailbox))
{
}

EngineHttp &MailRemoteDataSource::_http() const
{
    if (!m_http)
        throw Failure::noConnection();
    return *m_http;
}

// Takes the query by value and adds the mailbox last. Without a mailbox the query passes through
// unchanged, and the request names none.
Query MailRemoteDataSource::_q(Query query) const
{
    if (m_mailbox)
        query.append({QStringLiteral("mailbox"), *m_mailbox});
    return query;
}

void MailRemoteDataSource::_selectInBody(QJsonObject &body) const
{
    if (m_mailbox)
        body.insert(QLatin1String("mailbox"), *m_mailbox);
}

// Has no trailing slash, so callers append parts such as "/messages" that begin with one.
QString MailRemoteDataSource::folderPath(const QString &folder)
{
    return QStringLiteral("/v1/folders/") + EngineHttp::segment(folder);
}

QCoro::Task<QJsonObject> MailRemoteDataSource::folders()
{
    return _http().getJson(QStringLiteral("/v1/folders"), _q());
}

QCoro::Task<QJsonObject> MailRemoteDataSource::messages(QString folder, qint64 page, qint64 pageSize,
                                                        std::optional<QString> category,
                                                        std::optional<QString> query)
{
    Query items = {{QStringLiteral("page"), QString::number(page)},
                   {QStringLiteral("page_size"), QString::number(pageSize)}};
    // The test is for presence, not content: an empty string that was set is still sent as an
    // empty parameter.
    if (category)
        items.append({QStringLiteral("category"), *category});
    if (query)
        items.append({QStringLiteral("q"), *query});
    return _http().getJson(folderPath(folder) + QStringLiteral("/messages"), _q(items));
}

QCoro::Task<QJsonObject> MailRemoteDataSource::message(QString folder, qint64 uid, bool images)
{
    Query items;
    // The parameter is left out when images is false; no "0" is sent.
    if (images)
        items.append({QStringLiteral("images"), QStringLiteral("1")});
    return _http().getJson(folderPath(folder) + QStringLiteral("/messages/") + QString::number(uid),
                           _q(items));
}

QCoro::Task<QByteArray> MailRemoteDataSource::attachment(QString folder, qint64 uid, qint64 index)
{
    // For uid 42 and index 0 the path ends in "/messages/42/attachments/0".
    return _http().getBytes(folderPath(folder) + QStringLiteral("/messages/") + QString::number(uid)
                                + QStringLiteral("/attachments/") + QString::number(index),
                            _q());
}

QCoro::Task<QJsonObject> MailRemoteDataSource::action(QString folder, QString action,
                                                      QList<qint64> uids, std::optional<QString> to,
                                                      bool all, std::optional<QString> category,
                                                      std::optional<QString> query)
{
    // A JSON object: the service reads members by name, so their order carries no meaning.
    QJsonObject body{{QLatin1String("action"), action}};
    // The two forms exclude each other. With all set, uids is ignored and the category and query
    // narrow the target; otherwise only the listed uids are sent and both filters are ignored.
    if (all) {
        if (to)
            body.insert(QLatin1String("to"), *to);
        body.insert(QLatin1String("all"), true);
        if (category)
            body.insert(QLatin1String("category"), *category);
        if (query)
            body.insert(QLatin1String("q"), *query);
    } else {
        // An empty uids list is still sent, as an empty array.
        QJsonArray list;
        for (qint64 uid : uids)
            list.append(uid);
        body.insert(QLatin1String("uids"), list);
        if (to)
            body.insert(QLatin1String("to"), *to);
    }
    // The mailbox travels in the query string here, although the request has a body.
    return _http().postJson(folderPath(folder) + QStringLiteral("/messages/actions"), body, _q());
}

QCoro::Task<QJsonObject> MailRemoteDataSource::tabs()
{
    return _http().getJson(QStringLiteral("/v1/me/tabs"), _q());
}

QCoro::Task<QJsonObject> MailRemoteDataSource::saveTabs(QJsonArray tabs)
{
    return _http().putJson(QStringLiteral("/v1/me/tabs"), QJsonObject{{QLatin1String("tabs"), tabs}},
                           _q());
}

QCoro::Task<QJsonObject> MailRemoteDataSource::setRule(QString sender, QString category)
{
    QJsonObject body{{QLatin1String("sender"), sender}, {QLatin1String("category"), category}};
    // For sender rules the mailbox goes into the body, so the request is made without _q().
    _selectInBody(body);
    return _http().putJson(QStringLiteral("/v1/me/rules"), body);
}

QCoro::Task<QJsonObject> MailRemoteDataSource::trustImages(QString sender)
{
    // "allow" is fixed to true, so this call can only grant images to a sender, not withdraw them.
    QJsonObject body{{QLatin1String("sender"), sender}, {QLatin1String("allow"), true}};
    _selectInBody(body);
    return _http().putJson(QStringLiteral("/v1/me/images"), body);
}

std::unique_ptr<ServerEventStream> MailRemoteDataSource::events()
{
    // Callers must check for null, since a missing connection raises no Failure here.
    if (!m_http)
        return nullptr;
    return m_http->events(_q());
}

} // namespace ostrel
