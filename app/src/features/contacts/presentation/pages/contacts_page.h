#pragma once

#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QWidget>

class QListView;

namespace ostrel {

class ContactsCubit;
class IconButton;
class Label;
class LinearProgress;
class TextField;

// The contacts kept by the service: a search field and the list of matches (read-only). The
// page owns its own search holder and starts with the answer for an empty query.
class ContactsPage : public QWidget
{
    Q_OBJECT
public:
    ContactsPage(const MailboxScope &scope, QWidget *parent = nullptr);
    ~ContactsPage() override;

    [[nodiscard]] ContactsCubit &cubit() const { return *m_cubit; }
    [[nodiscard]] QListView *list() const { return m_list; }
    [[nodiscard]] TextField *searchField() const { return m_search; }

    // A row's subtitle: the addresses, then the company when there is one, joined with " · ".
    [[nodiscard]] static QString subtitleOf(const QStringList &emails, const QString &company);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _render();

    MailboxScope m_scope;
    ContactsCubit *m_cubit = nullptr;
    IconButton *m_back = nullptr;
    TextField *m_search = nullptr;
    LinearProgress *m_progress = nullptr;
    Label *m_error = nullptr;
    QListView *m_list = nullptr;
};

} // namespace ostrel
