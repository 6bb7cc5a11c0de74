#pragma once

#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/domain/entities/sender_rule.h"

#include <QList>
#include <QRegularExpression>
#include <QWidget>

namespace ostrel {

class IconButton;
class Label;
class SwitchButton;
class TextField;

// One inbox tab on the tab settings page: its icon, name and summary with the controls that
// change it, and, expanded, the senders that always go to it plus a field to add one. The card
// keeps what is typed in its field while the configuration is redrawn.
class TabCard : public QWidget
{
    Q_OBJECT
public:
    // Either "@" and a domain, or an address; the domain has a dot with something on both sides.
    static const QRegularExpression &senderPattern();
    static inline const QString exampleAddress = QStringLiteral("ana@cliente.com.br");
    static inline const QString exampleDomain = QStringLiteral("cliente.com.br");

    TabCard(const MailCategory &tab, const QList<SenderRule> &rules, QWidget *parent = nullptr);

    void setTab(const MailCategory &tab, const QList<SenderRule> &rules);
    void setExpanded(bool expanded);
    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    // The card's summary line, e.g. "Padrão · escondida".
    [[nodiscard]] static QString subtitle(const MailCategory &tab, qsizetype rules);

signals:
    void hiddenRequested(const MailCategory &tab, bool hidden);
    void editRequested(const MailCategory &tab);
    void deleteRequested(const MailCategory &tab);
    void senderAdded(const QString &sender, const MailCategory &tab);
    void senderRemoved(const QString &sender);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _addSender();
    void _rebuildRules();

    MailCategory m_tab;
    QList<SenderRule> m_rules;
    bool m_expanded = false;

    QWidget *m_icon = nullptr;
    Label *m_name = nullptr;
    Label *m_subtitle = nullptr;
    SwitchButton *m_show = nullptr;
    IconButton *m_expand = nullptr;
    QWidget *m_details = nullptr;
    QWidget *m_rulesBox = nullptr;
    Label *m_empty = nullptr;
    TextField *m_sender = nullptr;
};

} // namespace ostrel
