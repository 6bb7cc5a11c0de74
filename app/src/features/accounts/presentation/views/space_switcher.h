#pragma once

#include "features/accounts/domain/entities/ostrel_account.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace ostrel {

class AccountsCubit;

// The space (and mailbox) switcher at the top of the folder menu. Labelled: wrapping chips, one
// per space, and the open space's mailboxes when it holds two or more. Icon form (collapsed
// menu): one round dot per space. Choosing calls AccountsCubit::selectSpace/selectMailbox.
class SpaceSwitcher : public QWidget
{
    Q_OBJECT
public:
    SpaceSwitcher(AccountsCubit &accounts, bool labelled, QWidget *parent = nullptr);

    void setLabelled(bool labelled);
    [[nodiscard]] bool isLabelled() const { return m_labelled; }

signals:
    // Emitted right before a space or mailbox is selected, so a drawer can close first.
    void aboutToAct();

private:
    struct Shown
    {
        std::optional<OstrelAccount> account;
        std::optional<QString> spaceId;
        std::optional<QString> mailbox;
        bool labelled = false;
        bool operator==(const Shown &) const = default;
    };

    void _render();
    void _selectSpace(const QString &id);
    void _selectMailbox(const QString &email);

    QPointer<AccountsCubit> m_accounts;
    bool m_labelled;
    std::optional<Shown> m_shown;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace ostrel
