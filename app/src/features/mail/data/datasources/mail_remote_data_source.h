#pragma once

#include "core/network/query.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

class EngineHttp;
class ServerEventStream;

// The service's mail endpoints, one operation per request. The optional selector (the
// mailbox's e-mail address) goes with every request, so one data source addresses one mailbox.
class MailRemoteDataSource
{
public:
    explicit MailRemoteDataSource(EngineHttp *http, std::optional<QString> mailbox = std::nullopt);

    [[nodiscard]] const std::optional<QString> &mailbox() const { return m_mailbox; }

    QCoro::Task<QJsonObject> folders();
    QCoro::Task<QJsonObject> messages(QString folder, qint64 page, qint64 pageSize,
                                      std::optional<QString> category, std::optional<QString> query);
    QCoro::Task<QJsonObject> message(QString folder, qint64 uid, bool images);
    QCoro::Task<QByteArray> attachment(QString folder, qint64 uid, qint64 index);
    // One list of uids, or (with `all`) the whole list narrowed by category and query.
    QCoro::Task<QJsonObject> action(QString folder, QString action, QList<qint64> uids,
                                    std::optional<QString> to, bool all = false,
                                    std::optional<QString> category = std::nullopt,
                                    std::optional<QString> query = std::nullopt);
    QCoro::Task<QJsonObject> tabs();
    QCoro::Task<QJsonObject> saveTabs(QJsonArray tabs);
    // An empty category forgets the sender's rule.
    QCoro::Task<QJsonObject> setRule(QString sender, QString category);
    QCoro::Task<QJsonObject> trustImages(QString sender);
    // Null when the service client is gone.
    [[nodiscard]] std::unique_ptr<ServerEventStream> events();

    // The request's own query followed by the selector, when there is one.
    [[nodiscard]] Query _q(Query query = {}) const;
    // "/v1/folders/" + folder, the folder as one encoded segment.
    [[nodiscard]] static QString folderPath(const QString &folder);

private:
    // The service client, or a Failure when it is gone.
    [[nodiscard]] EngineHttp &_http() const;
    // The rule-like endpoints carry the selector in the body.
    void _selectInBody(QJsonObject &body) const;

    QPointer<EngineHttp> m_http;
    std::optional<QString> m_mailbox;
};

} // namespace ostrel
