#pragma once

#include "features/mail/domain/entities/category_count.h"
#include "features/mail/domain/entities/folder.h"
#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/domain/entities/message_summary.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace ostrel {

// Everything the mailbox screen shows about one open mailbox.
struct MailboxState
{
    static constexpr qint64 pageSize = 50;

    QList<Folder> folders;
    std::optional<Folder> current;
    QList<MessageSummary> messages; // every row loaded for the open list, in fetch order
    qint64 page = 0;                // last page fetched; 0 before the first
    bool hasMore = true;
    bool loading = false;
    std::optional<QString> error;
    std::optional<qint64> selectedUid;
    bool sessionExpired = false;
    bool ready = false;
    bool passwordExpired = false;
    std::optional<MailCategory> category; // the open inbox tab
    QMap<QString, CategoryCount> categories;
    QList<MailCategory> tabs = MailCategory::builtins();
    std::optional<QString> query;
    qint64 total = 0;
    qint64 viewPage = 1; // 1-based page of the paged list
    QSet<qint64> checked;
    bool allChecked = false;

    bool operator==(const MailboxState &) const = default;

    // Giving checked UIDs always ends a whole-list check.
    [[nodiscard]] MailboxState withChecked(QSet<qint64> uids) const;

    [[nodiscard]] std::optional<MessageSummary> selected() const;
    [[nodiscard]] std::optional<QString> selectedFolder() const;
    [[nodiscard]] QList<MailCategory> visibleTabs() const;
    [[nodiscard]] QList<MessageSummary> pageMessages() const;
    [[nodiscard]] bool hasNextPage() const;
    [[nodiscard]] bool selecting() const { return allChecked || !checked.isEmpty(); }
    [[nodiscard]] bool isChecked(qint64 uid) const { return allChecked || checked.contains(uid); }
    [[nodiscard]] qint64 checkedCount() const;
    // max(total, loaded rows): the size of the whole list as far as we know it.
    [[nodiscard]] qint64 listTotal() const;
};

} // namespace ostrel
