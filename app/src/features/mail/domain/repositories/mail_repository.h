#pragma once

#include "features/mail/domain/entities/folder.h"
#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/domain/entities/message.h"
#include "features/mail/domain/entities/paged_messages.h"
#include "features/mail/domain/entities/tabs_config.h"
#include "features/mail/domain/repositories/mail_event_stream.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

// The mail of one mailbox (or, without a selector, of the service's default one). Every
// operation throws Failure; a malformed answer throws ProtocolError.
class MailRepository
{
public:
    static constexpr qint64 defaultPageSize = 50;

    virtual ~MailRepository() = default;

    virtual QCoro::Task<QList<Folder>> folders() = 0;
    virtual QCoro::Task<PagedMessages> messages(QString folder,
                                                std::optional<MailCategory> category = std::nullopt,
                                                qint64 page = 1, qint64 pageSize = defaultPageSize,
                                                std::optional<QString> query = std::nullopt) = 0;
    virtual QCoro::Task<Message> message(QString folder, qint64 uid, bool images = false) = 0;
    virtual QCoro::Task<QByteArray> attachment(QString folder, qint64 uid, qint64 index) = 0;
    // `to` is the destination folder; only `move` gives one.
    virtual QCoro::Task<void> applyAction(QString folder, QList<qint64> uids, MailAction action,
                                          std::optional<QString> to = std::nullopt) = 0;
    // Applies the action to the whole list (folder, tab or search); gives how many it touched.
    virtual QCoro::Task<qint64> applyAll(QString folder, MailAction action,
                                         std::optional<MailCategory> category = std::nullopt,
                                         std::optional<QString> query = std::nullopt,
                                         std::optional<QString> to = std::nullopt) = 0;
    virtual QCoro::Task<TabsConfig> tabs() = 0;
    virtual QCoro::Task<TabsConfig> saveTabs(QList<MailCategory> tabs) = 0;
    virtual QCoro::Task<void> moveSenderToCategory(QString sender, MailCategory category) = 0;
    virtual QCoro::Task<void> forgetSender(QString sender) = 0;
    virtual QCoro::Task<void> trustImages(QString sender) = 0;

    // A new, independent, self-healing stream; the caller owns it and calls `listen()`.
    [[nodiscard]] virtual std::unique_ptr<MailEventStream> events() = 0;
};

} // namespace ostrel
