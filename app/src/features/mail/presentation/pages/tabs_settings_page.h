#pragma once

#include "features/mail/presentation/pages/mailbox_scope.h"
#include "features/mail/domain/entities/mail_category.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace ostrel {

class Button;
class TabCard;
class TabsSettingsCubit;

// "Abas da Entrada": shows or hides the built-in tabs of the open mailbox, creates, edits and
// deletes own tabs and routes senders to them. It owns its state holder and closes it with
// itself.
class TabsSettingsPage : public QWidget
{
    Q_OBJECT
public:
    TabsSettingsPage(const MailboxScope &scope, QString mailbox, QWidget *parent = nullptr);
    ~TabsSettingsPage() override;

    [[nodiscard]] TabsSettingsCubit &cubit() const { return *m_cubit; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _render();
    void _placeFab();
    // Waits for an operation and shows its failure in a snack bar while the page is shown.
    void _report(QCoro::Task<std::optional<QString>> operation);
    QCoro::Task<void> _reportLater(QCoro::Task<std::optional<QString>> operation);
    QCoro::Task<void> _newTab();
    QCoro::Task<void> _editTab(MailCategory tab);
    QCoro::Task<void> _deleteTab(MailCategory tab);
    [[nodiscard]] TabCard *_card(const MailCategory &tab);

    MailboxScope m_scope;
    QString m_mailbox;
    TabsSettingsCubit *m_cubit = nullptr;
    QWidget *m_status = nullptr;
    QWidget *m_list = nullptr;
    QWidget *m_cards = nullptr;
    Button *m_fab = nullptr;
    QHash<QString, QPointer<TabCard>> m_byId;
};

} // namespace ostrel
