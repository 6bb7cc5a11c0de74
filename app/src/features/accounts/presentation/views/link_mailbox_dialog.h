#pragma once

#include "features/accounts/presentation/views/form_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace ostrel {

class AccountsCubit;
class IconButton;
class Label;
class SegmentedButton;
class TextField;

// Links a mailbox (Ostrel Mail or Gmail) into a space, guessing the provider and the space from
// the address while it is typed.
class LinkMailboxDialog : public FormDialog
{
    Q_OBJECT
public:
    // The service's own mail domain and the consumer mail domains of the big providers: an
    // address there is personal mail, any other domain is taken for a company's.
    static const QStringList &personalDomains();
    static const QStringList &googleDomains();
    static inline const QString appPasswordsUrl = QStringLiteral("https://myaccount.google.com/apppasswords");

    LinkMailboxDialog(AccountsCubit &accounts, std::optional<QString> spaceId, QWidget *parent = nullptr);

    [[nodiscard]] QString provider() const { return m_provider; }
    [[nodiscard]] std::optional<QString> chosenSpace() const { return m_spaceId; }
    // As choosing an item of the space drop-down does.
    void chooseSpace(const QString &id);
    void submit();

private:
    void _render();
    void _suggestSpace();
    void _openSpaceMenu();
    void _setProvider(const QString &provider);
    QCoro::Task<void> _send(QString email, QString password, QString spaceId, QString provider);

    AccountsCubit &m_accounts;
    std::optional<QString> m_spaceId;
    QString m_provider;
    bool m_obscured = true;
    bool m_busy = false;
    bool m_spaceByHand = false;
    bool m_providerByHand = false;
    std::optional<QString> m_error;

    SegmentedButton *m_providerChoice = nullptr;
    QWidget *m_gmailHelp = nullptr;
    Label *m_ostrelHint = nullptr;
    TextField *m_email = nullptr;
    TextField *m_password = nullptr;
    IconButton *m_eye = nullptr;
    QAbstractButton *m_space = nullptr;
    Label *m_message = nullptr;
    Button *m_cancel = nullptr;
    Button *m_submit = nullptr;
};

// Opens the link-mailbox dialog, with a space chosen in advance when given; completes when it
// has closed.
QCoro::Task<void> showLinkMailboxDialog(QPointer<QWidget> parent, AccountsCubit &accounts,
                                        std::optional<QString> spaceId);

} // namespace ostrel
