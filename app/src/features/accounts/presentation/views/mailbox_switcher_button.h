#pragma once

#include <QAbstractButton>
#include <QPointer>

namespace ostrel {

class AccountsCubit;
class SwitchMenu;

// The pill in the mailbox screen's title bar that names the open space (and, when not compact,
// the open mailbox) and opens a menu of every mailbox by space, plus "Contas e espaços".
class MailboxSwitcherButton : public QAbstractButton
{
    Q_OBJECT
public:
    MailboxSwitcherButton(AccountsCubit &accounts, QString mailbox, QWidget *parent = nullptr);

    // Compact (a window narrower than 840 px): the space's name alone.
    void setCompact(bool compact);
    [[nodiscard]] bool isCompact() const { return m_compact; }
    // What the pill says.
    [[nodiscard]] QString label() const;
    // The menu while it is open.
    [[nodiscard]] QWidget *menu() const { return m_menu; }
    void openMenu();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void manageRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _chosen(const QString &value);

    QPointer<AccountsCubit> m_accounts;
    QString m_mailbox;
    bool m_compact = false;
    QPointer<QWidget> m_menu;
};

} // namespace ostrel
