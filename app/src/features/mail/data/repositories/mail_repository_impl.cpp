/*
 * Carries out the mail operations by passing each to the remote data source and decoding the JSON
 * answer with MailModels. Categories are reduced to their ids and senders to a normalised key on
 * the way out. Failures of the request or of the decoding reach the caller through the awaited
 * task. Live events take another path: events() gives a stream that asks the data source for a new
 * raw connection whenever it needs one.
 */
#include "features/mail/data/repositories/mail_repository_impl.h"

#include "core/failure.h"
#include "core/network/engine_http.h"
#include "core/network/server_event_stream.h"
#include "features/mail/data/models/mail_models.h"
#include "features/mail/data/repositories/mail_event_stream_impl.h"

#include <QJsonArray>

namespace ostrel {

// Each operation hands its request to the data source before its first wait and afterwards
// only decodes the answer: nothing of the repository is touched after a wait, so a repository
// may be dropped while its requests are still under way.

namespace {

// No category stays "no filter" and does not become an empty id.
std::optional<QString> idOf(const std::optional<MailCategory> &category)
{
    if (!category)
        return std::nullopt;
    return category->id;
}

// Setting a rule, forgetting it and trusting images share this form, so " News " and "news" mean
// the same sender in all three.
QString senderKey(const QString &sender)
{
    return sender.trimmed().toLower();
}

} // namespace

MailRepositoryImpl::MailRepositoryImpl(MailRemoteDataSource source, ReconnectDelays delays)
    : m_source(std::move(source))
    , m_delays(delays)
{
}

QCoro::Task<QList<Folder>> MailRepositoryImpl::folders()
{
    const QJsonObject json = co_await m_source.folders();
    const QJsonValue list = json.value(QLatin1String("folders"));
    QList<Folder> out;
    // An answer without the list means no folders, but another kind of value is an error. One
    // folder that cannot be decoded fails the whole call.
    if (list.isUndefined() || list.isNull())
        co_return out;
    if (!list.isArray())
        throw ProtocolError(QStringLiteral("member \"folders\" is not a list"));
    for (const QJsonValue &item : list.toArray())
        out.append(MailModels::folder(item));
    co_return out;
}

QCoro::Task<PagedMessages> MailRepositoryImpl::messages(QString folder,
                                                         std::optional<MailCategory> category,
                                                         qint64 page, qint64 pageSize,
                                                         std::optional<QString> query)
{
    const QJsonObject json =
        co_await m_source.messages(folder, page, pageSize, idOf(category), query);
    co_return MailModels::page(json);
}

QCoro::Task<Message> MailRepositoryImpl::message(QString folder, qint64 uid, bool images)
{
    const QJsonObject json = co_await m_source.message(folder, uid, images);
    co_return MailModels::message(json);
}

QCoro::Task<QByteArray> MailRepositoryImpl::attachment(QString folder, qint64 uid, qint64 index)
{
    co_return co_await m_source.attachment(folder, uid, index);
}

QCoro::Task<void> MailRepositoryImpl::applyAction(QString folder, QList<qint64> uids,
                                                   MailAction action, std::optional<QString> to)
{
    // The answer's content is ignored, but a failed request still throws out of the co_await.
    co_await m_source.action(folder, wire(action), uids, to);
}

QCoro::Task<qint64> MailRepositoryImpl::applyAll(QString folder, MailAction action,
                                                  std::optional<MailCategory> category,
                                                  std::optional<QString> query,
                                                  std::optional<QString> to)
{
    // With `all` set the uid list stays empty and the messages are chosen by folder, category and
    // query. The result is the count reported by the service, or 0 when the answer has none.
    const QJsonObject json =
        co_await m_source.action(folder, wire(action), {}, to, true, idOf(category), query);
    co_return MailModels::integer(json, QStringLiteral("count"));
}

QCoro::Task<TabsConfig> MailRepositoryImpl::tabs()
{
    const QJsonObject json = co_await m_source.tabs();
    co_return MailModels::tabsConfig(json);
}

QCoro::Task<TabsConfig> MailRepositoryImpl::saveTabs(QList<MailCategory> tabs)
{
    QJsonArray list;
    for (const MailCategory &tab : tabs)
        list.append(MailModels::tabJson(tab));
    // The result is decoded from the answer, not copied from the argument. Tabs sent without an id
    // must come back with one, since MailModels::category() requires it.
    const QJsonObject json = co_await m_source.saveTabs(list);
    co_return MailModels::tabsConfig(json);
}

QCoro::Task<void> MailRepositoryImpl::moveSenderToCategory(QString sender, MailCategory category)
{
    co_await m_source.setRule(senderKey(sender), category.id);
}

QCoro::Task<void> MailRepositoryImpl::forgetSender(QString sender)
{
    // Uses the same key as moveSenderToCategory(), so it reaches the rule that call has set.
    co_await m_source.setRule(senderKey(sender), QString());
}

QCoro::Task<void> MailRepositoryImpl::trustImages(QString sender)
{
    co_await m_source.trustImages(senderKey(sender));
}

std::unique_ptr<MailEventStream> MailRepositoryImpl::events()
{
    // The stream keeps its own copy of the data source: it may outlive the repository.
    MailRemoteDataSource source = m_source;
    // The lambda runs again for every reconnect, and is mutable because events() is not const. The
    // stream is returned idle: the caller owns it and has to call listen(), best after connecting
    // to its signals.
    return std::make_unique<MailEventStreamImpl>(
        [source]() mutable { return source.events(); }, m_delays);
}

} // namespace ostrel

