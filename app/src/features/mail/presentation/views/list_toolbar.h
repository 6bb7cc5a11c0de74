#pragma once

#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QMap>
#include <QWidget>

namespace ostrel {

class CheckBox;
class IconButton;
class Label;
class MoveToButton;

// The bar above the message list: the check-all box, the actions on the checked messages,
// refresh or "close search", and in the paged layouts the page range with previous and next.
// In the narrow layout it shows only in check mode or during a search.
class ListToolbar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 44;

    explicit ListToolbar(const MailboxScope &scope, QWidget *parent = nullptr);

    void setPaged(bool paged);
    [[nodiscard]] bool isPaged() const { return m_paged; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _sync();
    void _checkAllClicked();
    void _run(MailAction action);
    void _elideSearch();
    IconButton *_actionButton(MailAction action);

    MailboxScope m_scope;
    bool m_paged = false;

    CheckBox *m_checkAll;
    Label *m_count;
    QMap<MailAction, IconButton *> m_actions;
    MoveToButton *m_move;
    IconButton *m_refresh;
    IconButton *m_clearSearch;
    Label *m_searchText;
    QString m_searchFull;
    Label *m_range;
    IconButton *m_prev;
    IconButton *m_next;
    Label *m_results;
};

} // namespace ostrel
