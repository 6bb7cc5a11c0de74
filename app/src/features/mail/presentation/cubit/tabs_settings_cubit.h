#pragma once

#include "core/async/cubit.h"
#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/domain/entities/sender_rule.h"
#include "features/mail/domain/entities/tabs_config.h"
#include "features/mail/domain/repositories/mail_repository.h"

#include <QCoroTask>
#include <QList>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>

namespace ostrel {

struct TabsSettingsState
{
    std::optional<TabsConfig> config; // as last returned by the service
    bool loading = true;              // a request runs and there is no configuration yet
    std::optional<QString> error;

    bool operator==(const TabsSettingsState &) const = default;

    // The sender rules of one tab, in configuration order.
    [[nodiscard]] QList<SenderRule> rulesOf(const QString &tabId) const;
};

// The tab configuration of the open mailbox and its changes. Every operation gives the
// failure's message, or none on success. Requests run one at a time, in call order, and each
// change is built from the configuration its predecessors left, so none is lost.
class TabsSettingsCubit : public Cubit<TabsSettingsState>
{
    Q_OBJECT
public:
    // The repository must outlive the holder.
    explicit TabsSettingsCubit(MailRepository &repository, QObject *parent = nullptr);
    ~TabsSettingsCubit() override;

    QCoro::Task<std::optional<QString>> load();
    // A tab with an empty id is a new one.
    QCoro::Task<std::optional<QString>> saveTab(MailCategory tab);
    QCoro::Task<std::optional<QString>> deleteTab(MailCategory tab);
    QCoro::Task<std::optional<QString>> setHidden(MailCategory tab, bool hidden);
    QCoro::Task<std::optional<QString>> addSender(QString sender, MailCategory tab);
    QCoro::Task<std::optional<QString>> removeSender(QString sender);

    void close() override;

private:
    using Request = std::function<QCoro::Task<TabsConfig>()>;

    // Waits for this request's turn; `_release` hands the turn to the next one.
    struct Turn
    {
        TabsSettingsCubit *self;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiting);
        void await_resume() const noexcept {}
    };

    [[nodiscard]] QList<MailCategory> _tabs() const;
    QCoro::Task<std::optional<QString>> _run(Request request);
    QCoro::Task<std::optional<QString>> _save(std::function<QList<MailCategory>()> build);
    void _release();
    // Adds (with a tab) or forgets a sender's rule, then reads the configuration again.
    QCoro::Task<TabsConfig> _changeRule(QString sender, std::optional<MailCategory> tab);

    MailRepository &m_repository;
    qint64 m_newIds = 0;
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace ostrel
