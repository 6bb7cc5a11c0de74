#pragma once

#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace ostrel {

class ElidedLabel;
class IconButton;
class Label;

// The mailbox screen's top bar: the menu button, the product's name (with the open folder in
// narrow windows, or the search field in wide ones), the reading-pane switch, the mailbox
// switcher and the brand symbol.
class MailboxTitleBar : public QWidget
{
    Q_OBJECT
public:
    MailboxTitleBar(const MailboxScope &scope, QString mailbox, QWidget *parent = nullptr);

    void setLayoutMode(bool wide, bool extraWide);
    void setFolderLabel(const std::optional<QString> &label);
    // Puts the search field in the bar (wide layouts); the bar takes ownership. None removes it.
    void setSearchField(QWidget *field);
    [[nodiscard]] QWidget *searchField() const { return m_search; }
    [[nodiscard]] IconButton *menuButton() const { return m_menu; }

signals:
    void drawerRequested();
    void manageRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _update();
    void _rebuildSwitcher();
    void _retireSwitcher();

    MailboxScope m_scope;
    QString m_mailbox;
    bool m_wide = true;
    bool m_extraWide = false;
    QHBoxLayout *m_layout = nullptr;
    IconButton *m_menu = nullptr;
    Label *m_title = nullptr;
    ElidedLabel *m_folder = nullptr;
    QWidget *m_searchSlot = nullptr;
    QPointer<QWidget> m_search;
    IconButton *m_readingPane = nullptr;
    QWidget *m_switcherSlot = nullptr;
    QPointer<QWidget> m_switcher;
    bool m_switcherIsButton = false;
    bool m_switcherCompact = false;
};

} // namespace ostrel
