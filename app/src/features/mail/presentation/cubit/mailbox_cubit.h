#pragma once

#include "core/async/cubit.h"
#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/domain/entities/mail_event.h"
#include "features/mail/domain/repositories/mail_repository.h"
#include "features/mail/presentation/cubit/mailbox_state.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

class Failure;

// The state holder of one open mailbox: folders, the paged list of the open folder, tab or
// search, the message being read, the checks, the actions and the live updates.
class MailboxCubit : public Cubit<MailboxState>
{
    Q_OBJECT
public:
    static constexpr qint64 pageSize = MailboxState::pageSize;

    // `repository` names the mailbox on every call and must outlive the holder.
    MailboxCubit(MailRepository &repository, bool tabsOn, QObject *parent = nullptr);
    ~MailboxCubit() override;

    // Loading.
    QCoro::Task<void> start();
    QCoro::Task<void> openFolder(Folder folder);
    QCoro::Task<void> refresh();
    QCoro::Task<void> loadMore();
    QCoro::Task<void> nextPage();
    void prevPage();
    QCoro::Task<void> selectCategory(MailCategory category);
    QCoro::Task<void> setTabs(bool on);
    QCoro::Task<void> applyTabs(QList<MailCategory> tabs);
    QCoro::Task<void> search(QString text);
    QCoro::Task<void> clearSearch();
    void select(const MessageSummary &summary);
    void clearSelection();

    // Checks and actions. `apply` and `moveSender` give the failure's message, none on success.
    void toggleChecked(qint64 uid);
    void setChecked(const QList<qint64> &uids);
    void checkAll();
    QCoro::Task<std::optional<QString>> apply(MailAction action, std::optional<QString> to = std::nullopt,
                                              std::optional<QList<qint64>> uids = std::nullopt);
    QCoro::Task<std::optional<QString>> moveSender(QString sender, MailCategory category);

    // Live updates: refreshes after a change of the named folder.
    QCoro::Task<void> sync(QString folder);

    // Cancels the events subscription, then closes the holder.
    void close() override;

    [[nodiscard]] bool tabsOn() const { return m_tabsOn; }
    [[nodiscard]] bool subscribed() const { return m_events != nullptr; }

private:
    struct ListKey
    {
        std::optional<QString> folder;
        std::optional<MailCategory> category;
        std::optional<QString> query;
        bool operator==(const ListKey &) const = default;
    };

    [[nodiscard]] ListKey _keyOf(const MailboxState &state) const;
    // Publishes a list state built from scratch and loads its first page.
    QCoro::Task<void> _openList(std::optional<Folder> current, std::optional<MailCategory> category,
                                QMap<QString, CategoryCount> categories, std::optional<QString> query);
    QCoro::Task<void> _reloadCategory();

    QCoro::Task<void> _guard(QCoro::Task<void> body);
    void _onFailure(const Failure &failure);
    void _onBadAnswer();
    QCoro::Task<void> _fetchFolders();
    QCoro::Task<void> _openFirstFolder();
    QCoro::Task<void> _fetchPage(ListKey key, qint64 page, quint64 generation);

    [[nodiscard]] MailboxState _applied(MailAction action, const QList<MessageSummary> &affected) const;
    QCoro::Task<std::optional<QString>> _applyAll(MailAction action, std::optional<QString> to);
    QCoro::Task<void> _afterAction(MailAction action);

    void _subscribe();
    void _unsubscribe();
    void _onEvent(const MailEvent &event);

    MailRepository &m_repository;
    bool m_tabsOn;
    std::unique_ptr<MailEventStream> m_events;
    // Bumped by every list built from scratch: an answer for an earlier list of the same
    // folder, tab and search is not mistaken for one of the new list.
    quint64 m_generation = 0;
};

} // namespace ostrel
