#pragma once

#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/domain/entities/message_summary.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ostrel {

struct MailboxState;

// The rows of a message list as a model. The list is brought up to date by comparing row keys
// ("msg-" + folder + "-" + UID), so a live update that touches one row changes one row and the
// view keeps its scroll position, hover and keyboard-current row. A last row without a message
// (the footer) stands for "more rows are coming" in the growing list.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // "msg-<folder>-<uid>"
        CheckKeyRole,               // "check-<uid>"
        StarKeyRole,                // "star-<uid>"
        HoverKeyRole,               // "hover-<uid>"
        ActionKeysRole,             // QStringList "row-<wire>-<uid>", in the order of ActionsRole
        ActionsRole,                // QVariantList of MailAction (as int): the hover actions
        UidRole,
        SenderRole,                 // the sender label
        SubjectRole,                // the subject, or "(sem assunto)"
        DateRole,                   // the short date text
        SeenRole,
        FlaggedRole,
        CheckedRole,
        SelectedRole,
        FooterRole,                 // true for the spinner row after the last message
    };
    Q_ENUM(Role)

    explicit MessageListModel(QObject *parent = nullptr);

    // Shows `rows` (the visible rows of `state`), with a footer row when `footer` is set.
    void update(const QList<MessageSummary> &rows, const MailboxState &state, bool footer);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The message of a row; none for the footer or outside the list.
    [[nodiscard]] const MessageSummary *summaryAt(int row) const;
    [[nodiscard]] int messageCount() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] bool hasFooter() const { return m_footer; }
    // The row of a key, or -1.
    [[nodiscard]] int rowOf(const QString &key) const;

    // The texts of a row, shared by the painting and the accessible name.
    [[nodiscard]] static QString senderLabel(const MessageSummary &row);
    [[nodiscard]] static QString subjectText(const MessageSummary &row);
    // The hover actions of a row: the folder's remove actions without spam, then the read toggle.
    [[nodiscard]] static QList<MailAction> hoverActions(const MessageSummary &row,
                                                        const QList<MailAction> &removeActions);

private:
    struct Row
    {
        QString key;
        MessageSummary summary;
        bool checked = false;
        bool selected = false;

        bool operator==(const Row &) const = default;
    };

    [[nodiscard]] Row _row(const MessageSummary &summary, const MailboxState &state, const QString &open) const;
    void _updateInPlace(const QList<MessageSummary> &rows, const MailboxState &state);
    void _finish(const MailboxState &state, bool footer, bool reindex);
    void _reorder(const std::vector<Row> &wanted);
    void _reindex();

    std::vector<Row> m_rows;
    QHash<QString, int> m_index;
    QString m_open; // the open folder the keys were built with
    QList<MailAction> m_removeActions;
    bool m_footer = false;
};

} // namespace ostrel
