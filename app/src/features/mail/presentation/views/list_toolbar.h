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

    CheckBox *m_checkAll = nullptr;
    Label *m_count = nullptr;
    QMap<MailAction, IconButton *> m_actions;
    MoveToButton *m_move = nullptr;
    IconButton *m_refresh = nullptr;
    IconButton *m_clearSearch = nullptr;
    Label *m_searchText = nullptr;
    QString m_searchFull;
    Label *m_range = nullptr;
    IconButton *m_prev = nullptr;
    IconButton *m_next = nullptr;
    Label *m_results = nullptr;
};

} // namespace ostrel
