/*
 * Derives what the mailbox screen shows from the stored fields: the open message, its folder, the
 * visible tabs, the rows of the page on view and the counts. The methods are const and return new
 * values, so the holder changes its state by publishing a modified copy.
 */
#include "features/mail/presentation/cubit/mailbox_state.h"

#include <algorithm>

namespace ostrel {

MailboxState MailboxState::withChecked(QSet<qint64> uids) const
{
    MailboxState next = *this;
    next.checked = std::move(uids);
    next.allChecked = false;
    return next;
}

std::optional<MessageSummary> MailboxState::selected() const
{
    if (!selectedUid)
        return std::nullopt;
    for (const MessageSummary &row : messages) {
        if (row.uid == *selectedUid)
            return row;
    }
    return std::nullopt;
}

std::optional<QString> MailboxState::selectedFolder() const
{
    const std::optional<MessageSummary> row = selected();
    if (row && row->folder)
        return row->folder;
    if (current)
        return current->name;
    return std::nullopt;
}

QList<MailCategory> MailboxState::visibleTabs() const
{
    QList<MailCategory> visible;
    for (const MailCategory &tab : tabs) {
        if (!tab.hidden)
            visible.append(tab);
    }
    return visible;
}

QList<MessageSummary> MailboxState::pageMessages() const
{
    const qint64 loaded = messages.size();
    // Page 2 starts at row 50; with 70 rows loaded it gives rows 50 to 69. A page whose rows are
    // not loaded yet gives an empty list.
    const qint64 from = (std::max<qint64>(viewPage, 1) - 1) * pageSize;
    if (from >= loaded)
        return {};
    const qint64 to = std::min(from + pageSize, loaded);
    return messages.mid(from, to - from);
}

bool MailboxState::hasNextPage() const
{
    return viewPage * pageSize < listTotal();
}

qint64 MailboxState::checkedCount() const
{
    return allChecked ? listTotal() : checked.size();
}

qint64 MailboxState::listTotal() const
{
    return std::max<qint64>(total, messages.size());
}

} // namespace ostrel
