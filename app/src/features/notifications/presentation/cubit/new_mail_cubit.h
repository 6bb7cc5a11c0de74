#pragma once

#include "core/async/cubit.h"
#include "features/accounts/domain/entities/ostrel_account.h"
#include "features/mail/domain/entities/message_summary.h"
#include "features/notifications/presentation/cubit/new_mail_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ostrel {

class MailRepository;
class Notifier;

// Watches the inbox of every mailbox of a notifying space and raises one notice per check and
// mailbox when unseen mail arrives, as the space's schedule allows and unless the user is
// looking at that mailbox.
class NewMailCubit : public Cubit<NewMailState>
{
    Q_OBJECT
public:
    using RepositoryFactory = std::function<std::unique_ptr<MailRepository>(const QString &mailbox)>;
    // Local wall-clock time; tests give their own.
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 pageSize = 20;

    NewMailCubit(Notifier &notifier, RepositoryFactory repositories, Clock clock = {},
                 QObject *parent = nullptr);
    ~NewMailCubit() override;

    // Makes the watches match the account's notifying spaces.
    void watch(const OstrelAccount &account);
    using Baselines = QHash<QString, qint64>;
    // The highest inbox uid known per watched mailbox, for a next start of the program.
    [[nodiscard]] Baselines baselines() const;
    // What an earlier run of the program knew: mail that arrived in between is new to the
    // watches started from now on, not learnt silently.
    void carryBaselines(Baselines baselines) { m_carried = std::move(baselines); }
    // The mailbox open on screen (or none) and whether the window is active.
    void setActive(const std::optional<QString> &mailbox, bool active);
    void close() override;

private:
    struct Watch;

    QCoro::Task<void> _check(std::shared_ptr<Watch> watch);
    void _trigger(const std::shared_ptr<Watch> &watch);
    void _notify(const Watch &watch, const QList<MessageSummary> &fresh);
    void _end(Watch &watch);

    Notifier &m_notifier;
    RepositoryFactory m_repositories;
    Clock m_clock;
    std::map<QString, std::shared_ptr<Watch>> m_watches;
    std::optional<QString> m_activeMailbox;
    bool m_windowActive = true;
    Baselines m_carried;
};

} // namespace ostrel
