#pragma once

#include "core/app_scope.h"
#include "features/accounts/domain/entities/space.h"

#include <QCoroTask>
#include <QWidget>

namespace ostrel {

class AccountsCubit;
class Label;

// "Contas e espaços": the account's spaces as cards, with everything that changes them. It
// uses the shell's accounts holder and never closes it; every change shows at once here and on
// the screens below.
class AccountsPage : public QWidget
{
    Q_OBJECT
public:
    AccountsPage(AccountsCubit &accounts, AppScope app, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _render();
    QCoro::Task<void> _spaceOption(Space space, QString value);
    QCoro::Task<void> _mailboxOption(QString email, QString value);
    void _report(const std::optional<QString> &text);

    AccountsCubit &m_accounts;
    AppScope m_app;
    QWidget *m_body = nullptr;
};

} // namespace ostrel
