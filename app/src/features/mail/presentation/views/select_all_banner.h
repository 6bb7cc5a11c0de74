#pragma once

#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QWidget>

class QBoxLayout;

namespace ostrel {

class Button;
class Label;

// Offers to extend a full page of checks to the whole list (folder, tab or search, loaded or
// not), and says when that is in force.
class SelectAllBanner : public QWidget
{
    Q_OBJECT
public:
    explicit SelectAllBanner(const MailboxScope &scope, QWidget *parent = nullptr);

    void setPaged(bool paged);
    [[nodiscard]] bool isPaged() const { return m_paged; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _sync();
    void _arrange();

    MailboxScope m_scope;
    bool m_paged = false;
    bool m_allChecked = false;
    QBoxLayout *m_layout = nullptr;
    Label *m_text = nullptr;
    Button *m_checkAllList = nullptr;
    Button *m_uncheckAll = nullptr;
};

} // namespace ostrel
