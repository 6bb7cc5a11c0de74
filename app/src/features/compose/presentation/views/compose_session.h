#pragma once

#include "features/accounts/presentation/cubit/accounts_state.h"
#include "features/compose/domain/entities/draft.h"
#include "features/compose/presentation/cubit/compose_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace ostrel {

class AttachmentPicker;
class ComposeCubit;
class ComposeRepository;
class ContactsRepository;
struct MailboxScope;

// What a compose session asks of the window or page around it.
struct ComposeSessionHooks
{
    // Closes the window or page. Called at most once, never from inside the holder's own
    // publishing; the owner may delete the session in it.
    std::function<void()> onClose;
    // Returns the application to the login screen (the session was rejected while sending).
    std::function<void()> sessionExpired;
    // Shows a transient message; may be empty when there is no place to show one.
    std::function<void(const QString &)> showMessage;
    // Asks whether to drop what was written; true discards. Without it nothing is discarded.
    std::function<QCoro::Task<bool>()> confirmDiscard;
};

// The logic shared by the compose window and the compose page: creates the message's state
// holder with the sender filled in, closes on sent or on a rejected session, and decides
// whether discarding must ask first.
class ComposeSession : public QObject
{
    Q_OBJECT
public:
    static inline const QString sentText = QStringLiteral("Mensagem enviada");

    // `accounts` is the accounts state when an accounts holder is at hand.
    ComposeSession(Draft draft, const std::optional<AccountsState> &accounts,
                   ComposeRepository &compose, ContactsRepository &contacts,
                   AttachmentPicker &picker, ComposeSessionHooks hooks, QObject *parent = nullptr);
    ~ComposeSession() override;

    // A session over what a mailbox screen offers: the repositories from the services, the
    // sender from the accounts holder, the snack bars, the session's end through the auth
    // holder, and the discard question asked over `frame`, which also owns the session.
    [[nodiscard]] static ComposeSession *forScope(const MailboxScope &scope, Draft draft,
                                                  std::function<void()> onClose, QWidget *frame);

    [[nodiscard]] ComposeCubit &cubit() const { return *m_cubit; }
    // The draft the session was opened with, before the default sender was filled in.
    [[nodiscard]] const Draft &draft() const { return m_draft; }
    [[nodiscard]] bool ended() const { return m_ended; }

    // Whether discarding would lose something the user wrote.
    [[nodiscard]] bool discardMustAsk() const;
    // Closes at once when nothing would be lost, otherwise only when the user confirms.
    QCoro::Task<void> _discard();

    // Whether a message is being written anywhere under `root` (a window, the signed-in shell):
    // an open compose window or page, even an empty one.
    [[nodiscard]] static bool writingUnder(const QObject *root);
    // Whether leaving the screens under `root` would lose something the user wrote.
    [[nodiscard]] static bool leavingMustAskUnder(const QObject *root);
    // Asks, for each message under `root` that would lose something, whether to drop it. True
    // when nothing is left to lose or the user agreed each time; nothing is closed here.
    static QCoro::Task<bool> confirmLeaveUnder(QPointer<QObject> root);

private:
    void _onChanged();
    void _end();

    Draft m_draft;
    ComposeSessionHooks m_hooks;
    ComposeCubit *m_cubit = nullptr; // child
    ComposeStatus m_status = ComposeStatus::editing;
    bool m_unauthorized = false;
    bool m_ended = false;
};

} // namespace ostrel
