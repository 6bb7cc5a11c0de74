#pragma once

#include "core/views/popup_menu.h"
#include "features/accounts/domain/entities/ostrel_account.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace ostrel {

// One space of the account on the accounts page: its badge, name and mailbox count with the
// space's options, its notification summary and its mailboxes with their options. It only
// draws and reports; the page acts.
class SpaceCard : public QWidget
{
    Q_OBJECT
public:
    SpaceCard(const OstrelAccount &account, const Space &space, QWidget *parent = nullptr);

    [[nodiscard]] static std::vector<PopupMenu::Entry> spaceEntries(const OstrelAccount &account,
                                                                    const Space &space);
    [[nodiscard]] static std::vector<PopupMenu::Entry> mailboxEntries(const OstrelAccount &account,
                                                                      const Space &space,
                                                                      const LinkedMailbox &mailbox);
    // "Nenhuma caixa", "1 caixa", "3 caixas".
    [[nodiscard]] static QString countText(qsizetype count);

signals:
    void spaceOptionChosen(const QString &value);
    void mailboxOptionChosen(const QString &email, const QString &value);
    void notifyRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _popup(QWidget *anchor, const std::vector<PopupMenu::Entry> &entries,
                std::function<void(const QString &)> chosen);

    QColor m_color;
};

} // namespace ostrel
