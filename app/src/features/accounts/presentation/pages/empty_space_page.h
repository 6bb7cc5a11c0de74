#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace ostrel {

class AccountsCubit;
class IconView;
class Label;

// What the accounts shell shows when the open space has no mailbox: an invitation to link one,
// a way to every other space, and the accounts page.
class EmptySpacePage : public QWidget
{
    Q_OBJECT
public:
    explicit EmptySpacePage(AccountsCubit &accounts, QWidget *parent = nullptr);

signals:
    // Open the link-mailbox dialog, with the open space chosen when there is one.
    void addMailboxRequested(std::optional<QString> spaceId);
    void accountsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _render();

    QPointer<AccountsCubit> m_accounts;
    IconView *m_icon = nullptr;
    Label *m_title = nullptr;
    QWidget *m_chips = nullptr;
};

} // namespace ostrel
