/*
 * Turns each new list of message summaries into row signals for the view. An update takes one of
 * two paths: if the open folder, the UIDs and the order match what is held, rows are overwritten
 * in place; otherwise rows are removed, put in order, then inserted and changed, each step relying
 * on the positions the one before left. Both paths end in a closing step that settles the hover
 * actions and the footer. Messages take positions 0 to m_rows.size() - 1 and the footer the one
 * after, so a row number must be checked against m_rows before it indexes it.
 */
#include "features/mail/presentation/views/message_list_model.h"

#include "core/format.h"
#include "features/mail/presentation/cubit/mailbox_state.h"
#include "features/mail/presentation/mail_action_rules.h"

#include <algorithm>

namespace ostrel {

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString MessageListModel::senderLabel(const MessageSummary &row)
{
    // front() needs at least one address, so an empty list gets the placeholder. With several
    // senders the first one stands for the message.
    if (row.from.isEmpty())
        return QStringLiteral("(sem remetente)");
    return row.from.front().display();
}

QString MessageListModel::subjectText(const MessageSummary &row)
{
    return row.subject.isEmpty() ? QStringLiteral("(sem assunto)") : row.subject;
}

QList<MailAction> MessageListModel::hoverActions(const MessageSummary &row, const QList<MailAction> &removeActions)
{
    // The order built here is the order on screen, as the delegate gives each action the slot of
    // its position in this list. Even without remove actions the read toggle remains, so the
    // result is never empty.
    QList<MailAction> actions;
    for (MailAction action : removeActions) {
        if (action != MailAction::spam)
            actions.append(action);
    }
    actions.append(row.seen ? MailAction::unread : MailAction::read);
    return actions;
}

MessageListModel::Row MessageListModel::_row(const MessageSummary &summary, const MailboxState &state,
                                             const QString &open) const
{
    Row row;
    // A summary without a folder of its own takes the open one: UID 42 while "INBOX" is open
    // becomes "msg-INBOX-42". The folder part keeps equal UIDs from different folders apart.
    row.key = QStringLiteral("msg-") + summary.folder.value_or(open) + QLatin1Char('-') + QString::number(summary.uid);
    row.summary = summary;
    row.checked = state.isChecked(summary.uid);
    row.selected = state.selectedUid == summary.uid;
    return row;
}

void MessageListModel::update(const QList<MessageSummary> &rows, const MailboxState &state, bool footer)
{
    const QString open = state.current ? state.current->name : QString();

    // The usual live update (a row read, starred, checked): the same rows in the same order.
    // Compared by UID and folder, without building keys, since it runs on every change.
    if (open == m_open && rows.size() == static_cast<qsizetype>(m_rows.size())) {
        // Keys in m_rows are unique, so a list that repeats a message cannot pass this test and
        // goes on to the slower path, which drops the repeat.
        bool same = true;
        for (qsizetype r = 0; same && r < rows.size(); ++r) {
            const MessageSummary &had = m_rows[static_cast<std::size_t>(r)].summary;
            same = had.uid == rows[r].uid && had.folder == rows[r].folder;
        }
        if (same) {
            _updateInPlace(rows, state);
            // Keys and positions are unchanged here, so m_index still holds and is not rebuilt.
            _finish(state, footer, false);
            return;
        }
    }
    // A row without its own folder gets a new key when the open folder changes, so below it counts
    // as one row gone and another inserted, even if its UID is the same.
    m_open = open;

    std::vector<Row> wanted;
    wanted.reserve(static_cast<std::size_t>(rows.size()));
    QSet<QString> wantedKeys;
    wantedKeys.reserve(rows.size());
    for (const MessageSummary &summary : rows) {
        Row row = _row(summary, state, open);
        // A key shown twice would make the rows ambiguous; the first one stands.
        if (wantedKeys.contains(row.key))
            continue;
        wantedKeys.insert(row.key);
        wanted.push_back(std::move(row));
    }

    // 1. Rows that went away, in runs from the end so the earlier positions stay valid.
    int end = static_cast<int>(m_rows.size());
    while (end > 0) {
        if (wantedKeys.contains(m_rows[static_cast<std::size_t>(end - 1)].key)) {
            --end;
            continue;
        }
        // With A B C D E held and A D wanted, the first run is row 4 alone (E), D is passed over,
        // and the next run is rows 1 to 2 (B and C): two removals that leave A D.
        int first = end - 1;
        while (first > 0 && !wantedKeys.contains(m_rows[static_cast<std::size_t>(first - 1)].key))
            --first;
        beginRemoveRows(QModelIndex(), first, end - 1);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
        endRemoveRows();
        end = first;
    }

    // 2. Rows that stayed but changed their order (rare: the service reordered them).
    QSet<QString> kept;
    // After step 1 each row left is a wanted one, so the wanted rows found in this set are the
    // same rows as m_rows, at most in another order. That is why j below stays inside m_rows.
    kept.reserve(static_cast<qsizetype>(m_rows.size()));
    for (const Row &row : m_rows)
        kept.insert(row.key);
    {
        std::size_t j = 0;
        bool sameOrder = true;
        for (const Row &row : wanted) {
            if (!kept.contains(row.key))
                continue;
            if (m_rows[j].key != row.key) {
                sameOrder = false;
                break;
            }
            ++j;
        }
        if (!sameOrder) {
            // Rows are copied from the wanted list, so they bring their new content along and
            // compare equal in step 4. New rows are left out, since a layout change must not alter
            // the row count.
            std::vector<Row> order;
            order.reserve(m_rows.size());
            for (const Row &row : wanted) {
                if (kept.contains(row.key))
                    order.push_back(row);
            }
            _reorder(order);
        }
    }

    // 3. New rows, in runs; 4. changed rows, in runs.
    std::size_t j = 0;
    // Before each pass the first j rows held equal the first i rows wanted; both counters move by
    // the same amount.
    std::size_t i = 0;
    int changedFirst = -1;
    // Closes the open run of changed rows; upTo is the row after its last one. With changedFirst
    // at 2 and upTo at 5 the signal covers rows 2 to 4.
    auto flushChanged = [&](int upTo) {
        if (changedFirst >= 0) {
            emit dataChanged(index(changedFirst), index(upTo - 1));
            changedFirst = -1;
        }
    };
    while (i < wanted.size()) {
        if (j < m_rows.size() && m_rows[j].key == wanted[i].key) {
            if (!(m_rows[j] == wanted[i])) {
                m_rows[j] = wanted[i];
                if (changedFirst < 0)
                    changedFirst = static_cast<int>(j);
            } else {
                flushChanged(static_cast<int>(j));
            }
            ++i;
            ++j;
            continue;
        }
        flushChanged(static_cast<int>(j));
        // The kept rows are in wanted order by now, so a mismatch means wanted[i] is new and the
        // run holds at least one row. If step 2 had been skipped, a moved row would give an empty
        // run and the loop would not advance. With A D held and A X Y D wanted, the run is X Y,
        // inserted at rows 1 to 2, and both counters go on at 3.
        std::size_t n = i;
        while (n < wanted.size() && !kept.contains(wanted[n].key))
            ++n;
        const int at = static_cast<int>(j);
        const int count = static_cast<int>(n - i);
        beginInsertRows(QModelIndex(), at, at + count - 1);
        m_rows.insert(m_rows.begin() + at, wanted.begin() + static_cast<std::ptrdiff_t>(i),
                      wanted.begin() + static_cast<std::ptrdiff_t>(n));
        endInsertRows();
        j += static_cast<std::size_t>(count);
        i = n;
    }
    // A run that reaches the last message has no later row to close it.
    flushChanged(static_cast<int>(j));

    _finish(state, footer, true);
}

void MessageListModel::_updateInPlace(const QList<MessageSummary> &rows, const MailboxState &state)
{
    int first = -1;
    const int count = static_cast<int>(rows.size());
    // The loop goes one step past the last row; that extra step counts as unchanged and closes a
    // run still open. If rows 2 and 3 of 4 rows differ, the signal for 2 to 3 is sent at r = 4.
    for (int r = 0; r <= count; ++r) {
        bool differs = false;
        if (r < count) {
            Row &row = m_rows[static_cast<std::size_t>(r)];
            const MessageSummary &summary = rows[r];
            const bool checked = state.isChecked(summary.uid);
            const bool selected = state.selectedUid == summary.uid;
            differs = row.checked != checked || row.selected != selected || !(row.summary == summary);
            if (differs) {
                row.summary = summary;
                row.checked = checked;
                row.selected = selected;
            }
        }
        if (differs) {
            if (first < 0)
                first = r;
        } else if (first >= 0) {
            emit dataChanged(index(first), index(r - 1));
            first = -1;
        }
    }
}

void MessageListModel::_finish(const MailboxState &state, bool footer, bool reindex)
{
    // The hover actions follow the open folder.
    const QList<MailAction> removeActions = removeActionsFor(state.current);
    // The actions depend on the folder and not on the row contents, so the row comparisons cannot
    // notice this change; the two action roles are announced for the messages as a whole.
    if (removeActions != m_removeActions) {
        m_removeActions = removeActions;
        if (!m_rows.empty())
            emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {ActionsRole, ActionKeysRole});
    }

    // The message rows are final by now, so this is the footer's position both when it comes and
    // when it goes. m_footer changes between the begin and end calls because rowCount() reads it.
    const int messages = static_cast<int>(m_rows.size());
    if (footer && !m_footer) {
        beginInsertRows(QModelIndex(), messages, messages);
        m_footer = true;
        endInsertRows();
    } else if (!footer && m_footer) {
        beginRemoveRows(QModelIndex(), messages, messages);
        m_footer = false;
        endRemoveRows();
    }
    if (reindex)
        _reindex();
}

void MessageListModel::_reorder(const std::vector<Row> &wanted)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QHash<QString, int> to;
    for (int r = 0; r < static_cast<int>(wanted.size()); ++r)
        to.insert(wanted[static_cast<std::size_t>(r)].key, r);
    // Persistent indexes are how views hold on to the current and selected rows. Their new
    // positions are looked up by key while m_rows still has the old order, so this must come
    // before the assignment below.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before) {
        const int row = old.row();
        if (row < static_cast<int>(m_rows.size()))
            after.append(index(to.value(m_rows[static_cast<std::size_t>(row)].key)));
        else
            after.append(old); // the footer keeps its place
    }
    m_rows = wanted;
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MessageListModel::_reindex()
{
    // Rebuilt from scratch, since one insertion or removal shifts the position of each later row.
    m_index.clear();
    m_index.reserve(static_cast<qsizetype>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r)
        m_index.insert(m_rows[static_cast<std::size_t>(r)].key, r);
}

int MessageListModel::rowOf(const QString &key) const
{
    return m_index.value(key, -1);
}

const MessageSummary *MessageListModel::summaryAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return nullptr;
    // Points into m_rows, so it must not be kept across an update(), which can move or overwrite
    // the rows.
    return &m_rows[static_cast<std::size_t>(row)].summary;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_rows.size()) + (m_footer ? 1 : 0);
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Neither enabled nor selectable, so the footer cannot be clicked or become the current row
    // like a message.
    if (index.row() >= static_cast<int>(m_rows.size()))
        return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    // The footer has no entry in m_rows, so it must be answered before the lookup below.
    if (index.row() >= static_cast<int>(m_rows.size())) {
        if (role == FooterRole)
            return true;
        if (role == Qt::AccessibleTextRole)
            return QStringLiteral("Carregando mais mensagens");
        return {};
    }
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    const MessageSummary &m = row.summary;
    const QString uid = QString::number(m.uid);
    switch (role) {
    case Qt::DisplayRole:
    case SubjectRole:
        return subjectText(m);
    case Qt::AccessibleTextRole: {
        QStringList parts{senderLabel(m), subjectText(m)};
        const QString date = formatShortDate(m.date);
        if (!date.isEmpty())
            parts.append(date);
        if (!m.seen)
            parts.append(QStringLiteral("não lida"));
        return parts.join(QStringLiteral(", "));
    }
    case Qt::AccessibleDescriptionRole:
    case KeyRole:
        return row.key;
    case CheckKeyRole:
        return QStringLiteral("check-") + uid;
    case StarKeyRole:
        return QStringLiteral("star-") + uid;
    case HoverKeyRole:
        return QStringLiteral("hover-") + uid;
    // Built from the same list as ActionsRole, so the nth key names the nth action.
    case ActionKeysRole: {
        QStringList keys;
        for (MailAction action : hoverActions(m, m_removeActions))
            keys.append(QStringLiteral("row-") + wire(action) + QLatin1Char('-') + uid);
        return keys;
    }
    case ActionsRole: {
        QVariantList actions;
        for (MailAction action : hoverActions(m, m_removeActions))
            actions.append(static_cast<int>(action));
        return actions;
    }
    case UidRole:
        return m.uid;
    case SenderRole:
        return senderLabel(m);
    case DateRole:
        return formatShortDate(m.date);
    case SeenRole:
        return m.seen;
    case FlaggedRole:
        return m.flagged;
    case CheckedRole:
        return row.checked;
    case SelectedRole:
        return row.selected;
    case FooterRole:
        return false;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(CheckKeyRole, "checkKey");
    names.insert(StarKeyRole, "starKey");
    names.insert(HoverKeyRole, "hoverKey");
    names.insert(ActionKeysRole, "actionKeys");
    names.insert(ActionsRole, "actions");
    names.insert(UidRole, "uid");
    names.insert(SenderRole, "sender");
    names.insert(SubjectRole, "subject");
    names.insert(DateRole, "date");
    names.insert(SeenRole, "seen");
    names.insert(FlaggedRole, "flagged");
    names.insert(CheckedRole, "checked");
    names.insert(SelectedRole, "selected");
    names.insert(FooterRole, "footer");
    return names;
}

} // namespace ostrel
