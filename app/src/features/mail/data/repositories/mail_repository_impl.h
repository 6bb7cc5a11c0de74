/*
 * Declares the mail repository that keeps its data source and back-off settings by value and
 * offers them through the coroutine interface of MailRepository. Callers await one task per
 * operation, while live changes come through a separate stream object from events(). The two
 * members are set once in the constructor, and no setter replaces them.
 */
#pragma once

#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/reconnect_delays.h"
#include "features/mail/domain/repositories/mail_repository.h"

namespace ostrel {

// The mail repository over the service: decodes the answers of its data source into entities
// and makes self-healing event streams.
class MailRepositoryImpl : public MailRepository
{
public:
    // Without delays the defaults of ReconnectDelays hold: a first wait of 2 seconds and a cap of
    // 60.
    explicit MailRepositoryImpl(MailRemoteDataSource source, ReconnectDelays delays = {});

    // The reference is valid only while this repository lives.
    [[nodiscard]] const MailRemoteDataSource &source() const { return m_source; }

    QCoro::Task<QList<Folder>> folders() override;
    // Default arguments follow the static type of the caller, so these must stay equal to those in
    // MailRepository. Arguments are taken by value because a suspended coroutine can outlive the
    // caller's variables.
    QCoro::Task<PagedMessages> messages(QString folder,
                                        std::optional<MailCategory> category = std::nullopt,
                                        qint64 page = 1, qint64 pageSize = defaultPageSize,
                                        std::optional<QString> query = std::nullopt) override;
    QCoro::Task<Message> message(QString folder, qint64 uid, bool images = false) override;
    QCoro::Task<QByteArray> attachment(QString folder, qint64 uid, qint64 index) override;
    QCoro::Task<void> applyAction(QString folder, QList<qint64> uids, MailAction action,
                                  std::optional<QString> to = std::nullopt) override;
    QCoro::Task<qint64> applyAll(QString folder, MailAction action,
                                 std::optional<MailCategory> category = std::nullopt,
                                 std::optional<QString> query = std::nullopt,
                                 std::optional<QString> to = std::nullopt) override;
    QCoro::Task<TabsConfig> tabs() override;
    QCoro::Task<TabsConfig> saveTabs(QList<MailCategory> tabs) override;
    QCoro::Task<void> moveSenderToCategory(QString sender, MailCategory category) override;
    QCoro::Task<void> forgetSender(QString sender) override;
    QCoro::Task<void> trustImages(QString sender) override;

    [[nodiscard]] std::unique_ptr<MailEventStream> events() override;

private:
    MailRemoteDataSource m_source;
    ReconnectDelays m_delays;
};

} // namespace ostrel
