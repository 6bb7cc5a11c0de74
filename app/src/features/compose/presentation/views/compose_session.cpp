/*
 * Runs one message from opening to its end. The constructor builds a cubit from the draft and
 * listens to it; a sent message or a rejected login then ends the session through the hooks, as
 * does a discard. `m_ended` is shared by these paths and is set before a hook is called, so that
 * the close hook runs at most once. The static functions find sessions through the QObject tree,
 * so a session answers for a window or page only while it is parented beneath it.
 */
#include "features/compose/presentation/views/compose_session.h"

#include "core/service_registry.h"
#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/compose/domain/repositories/attachment_picker.h"
#include "features/compose/domain/repositories/compose_repository.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/views/discard_dialog.h"
#include "features/contacts/domain/repositories/contacts_repository.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QPointer>
#include <QWidget>

#include <QStringList>

#include <algorithm>

namespace ostrel {

namespace {

// Keeps the order of the space's mailboxes. Without an accounts state the list is empty.
QStringList senderOptions(const std::optional<AccountsState> &accounts)
{
    QStringList options;
    if (!accounts)
        return options;
    for (const LinkedMailbox &mailbox : accounts->spaceMailboxes())
        options << mailbox.email;
    return options;
}

// Fills a gap and no more: a draft that already names a sender keeps it. It works on its own copy,
// so the session's `m_draft` stays as it was opened.
Draft withSender(Draft draft, const std::optional<AccountsState> &accounts)
{
    if (!draft.from && accounts && accounts->mailbox)
        draft.from = accounts->mailbox;
    return draft;
}

// Takes its widget by value: the hooks that call it may go away while the dialog is open.
QCoro::Task<bool> askOver(QPointer<QWidget> owner)
{
    if (!owner)
        co_return false;
    co_return co_await DiscardDialog::ask(owner);
}

} // namespace

ComposeSession::ComposeSession(Draft draft, const std::optional<AccountsState> &accounts,
                               ComposeRepository &compose, ContactsRepository &contacts,
                               AttachmentPicker &picker, ComposeSessionHooks hooks,
                               QObject *parent)
    : QObject(parent)
    , m_draft(std::move(draft))
    , m_hooks(std::move(hooks))
{
    // Reads `m_draft` because the `draft` parameter was already moved from in the initialiser
    // list.
    m_cubit = new ComposeCubit(compose, contacts, picker, withSender(m_draft, accounts),
                               senderOptions(accounts), this);
    // The starting values are taken before connecting, so the first change is compared with the
    // real initial state and not with the field defaults.
    m_status = m_cubit->state().status;
    m_unauthorized = m_cubit->state().unauthorized;
    connect(m_cubit, &CubitBase::changed, this, &ComposeSession::_onChanged);
}

ComposeSession *ComposeSession::forScope(const MailboxScope &scope, Draft draft,
                                         std::function<void()> onClose, QWidget *frame)
{
    ComposeSessionHooks hooks;
    hooks.onClose = std::move(onClose);
    // With no auth holder the hook stays empty; `_onChanged` tests it before calling.
    if (AuthCubit *auth = scope.app.auth)
        hooks.sessionExpired = [auth] { detach(auth->sessionExpired(), "compose: session expired"); };
    // Held weakly, because the hook can outlive the snack bar host; the message is then dropped.
    const QPointer<SnackBarHost> snackBars = scope.snackBars;
    hooks.showMessage = [snackBars](const QString &text) {
        if (snackBars)
            snackBars->show(text);
    };
    const QPointer<QWidget> owner = frame;
    hooks.confirmDiscard = [owner] { return askOver(owner); };
    // A copy of the state at this moment: later changes to the accounts do not alter the sender
    // options of an open message.
    std::optional<AccountsState> accounts;
    if (scope.accounts)
        accounts = scope.accounts->state();
    ServiceRegistry &services = *scope.app.services;
    return new ComposeSession(std::move(draft), accounts, services.get<ComposeRepository>(),
                              services.get<ContactsRepository>(), services.get<AttachmentPicker>(),
                              std::move(hooks), frame);
}

ComposeSession::~ComposeSession()
{
    // A send still under way must not publish into a holder that is going away.
    m_cubit->close();
}

// An untouched reply equals the opened draft and gives false, and typing a sentence in it gives
// true. Clearing it until the draft counts as empty gives false again, although it then differs
// from what was opened.
bool ComposeSession::discardMustAsk() const
{
    const Draft &current = m_cubit->state().draft;
    return !(current == m_draft || current.isEmpty());
}

QCoro::Task<void> ComposeSession::_discard()
{
    if (m_ended)
        co_return;
    if (!discardMustAsk()) {
        _end();
        co_return;
    }
    // With nobody to ask, the message is kept and stays open.
    if (!m_hooks.confirmDiscard)
        co_return;
    auto guard = guardOf(this);
    const bool confirmed = co_await m_hooks.confirmDiscard();
    // The guard comes first, since the session may have been deleted during the wait and `m_ended`
    // is a member. `m_ended` is tested again because a send may have finished while the question
    // was open.
    if (!guard || !confirmed || m_ended)
        co_return;
    _end();
}

bool ComposeSession::writingUnder(const QObject *root)
{
    if (!root)
        return false;
    // The search is recursive but leaves out `root` itself. Ended sessions can still be in the
    // tree while they wait to be closed, hence the test.
    const QList<ComposeSession *> sessions = root->findChildren<ComposeSession *>();
    return std::any_of(sessions.begin(), sessions.end(), [](const ComposeSession *session) { return !session->ended(); });
}

bool ComposeSession::leavingMustAskUnder(const QObject *root)
{
    if (!root)
        return false;
    const QList<ComposeSession *> sessions = root->findChildren<ComposeSession *>();
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const ComposeSession *session) { return !session->ended() && session->discardMustAsk(); });
}

QCoro::Task<bool> ComposeSession::confirmLeaveUnder(QPointer<QObject> root)
{
    if (!root)
        co_return true;
    // The sessions are collected weakly up front, because each question returns to the event loop
    // and raw pointers could dangle by the next round.
    QList<QPointer<ComposeSession>> sessions;
    for (ComposeSession *session : root->findChildren<ComposeSession *>())
        sessions << session;
    for (const QPointer<ComposeSession> &session : sessions) {
        // Each answer is a wait: a session may have ended or gone meanwhile.
        if (!session || session->ended() || !session->discardMustAsk())
            continue;
        if (!session->m_hooks.confirmDiscard)
            co_return false;
        // The copy lives in this coroutine, so the callable survives even if its session is
        // deleted while the question is open.
        const std::function<QCoro::Task<bool>()> ask = session->m_hooks.confirmDiscard;
        if (!co_await ask())
            co_return false;
    }
    co_return true;
}

void ComposeSession::_onChanged()
{
    const ComposeState &state = m_cubit->state();
    const bool statusChanged = state.status != m_status;
    // Reacts to the step from false to true, so that repeated changes with the flag still set are
    // not taken for a new rejection.
    const bool becameUnauthorized = state.unauthorized && !m_unauthorized;
    m_status = state.status;
    m_unauthorized = state.unauthorized;
    if (m_ended || !(statusChanged || becameUnauthorized))
        return;
    // A rejected login wins over a sent status when both are present in the same state.
    const bool expired = state.unauthorized;
    if (!expired && state.status != ComposeStatus::sent)
        return;
    // Set before queueing, so that a further change or a discard arriving before the queued call
    // cannot close a second time. If the session is deleted first, Qt drops the call, as `this` is
    // its context.
    m_ended = true;
    // Out of the holder's publishing: closing may delete the session and its holder.
    QMetaObject::invokeMethod(
        this,
        [this, expired] {
            // Copies: onClose may delete the session and its hooks with it.
            const ComposeSessionHooks hooks = m_hooks;
            if (expired) {
                if (hooks.onClose)
                    hooks.onClose();
                if (hooks.sessionExpired)
                    hooks.sessionExpired();
                return;
            }
            if (hooks.showMessage)
                hooks.showMessage(sentText);
            if (hooks.onClose)
                hooks.onClose();
        },
        Qt::QueuedConnection);
}

void ComposeSession::_end()
{
    if (m_ended)
        return;
    m_ended = true;
    // Copied for the same reason as in `_onChanged`: the callback may delete the session that
    // holds the original.
    const std::function<void()> close = m_hooks.onClose;
    if (close)
        close();
}

} // namespace ostrel
