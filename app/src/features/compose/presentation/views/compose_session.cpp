#include "features/compose/presentation/views/compose_session.h"

#include "core/async/guard.h"
#include "features/compose/presentation/cubit/compose_cubit.h"

#include <QStringList>

namespace ostrel {

namespace {

QStringList senderOptions(const std::optional<AccountsState> &accounts)
{
    QStringList options;
    if (!accounts)
        return options;
    for (const LinkedMailbox &mailbox : accounts->spaceMailboxes())
        options << mailbox.email;
    return options;
}

Draft withSender(Draft draft, const std::optional<AccountsState> &accounts)
{
    if (!draft.from && accounts && accounts->mailbox)
        draft.from = accounts->mailbox;
    return draft;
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
    m_cubit = new ComposeCubit(compose, contacts, picker, withSender(m_draft, accounts),
                               senderOptions(accounts), this);
    m_status = m_cubit->state().status;
    m_unauthorized = m_cubit->state().unauthorized;
    connect(m_cubit, &CubitBase::changed, this, &ComposeSession::_onChanged);
}

ComposeSession::~ComposeSession()
{
    // A send still under way must not publish into a holder that is going away.
    m_cubit->close();
}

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
    if (!m_hooks.confirmDiscard)
        co_return;
    auto guard = guardOf(this);
    const bool confirmed = co_await m_hooks.confirmDiscard();
    if (!guard || !confirmed || m_ended)
        co_return;
    _end();
}

void ComposeSession::_onChanged()
{
    const ComposeState &state = m_cubit->state();
    const bool statusChanged = state.status != m_status;
    const bool becameUnauthorized = state.unauthorized && !m_unauthorized;
    m_status = state.status;
    m_unauthorized = state.unauthorized;
    if (m_ended || !(statusChanged || becameUnauthorized))
        return;
    const bool expired = state.unauthorized;
    if (!expired && state.status != ComposeStatus::sent)
        return;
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
    const std::function<void()> close = m_hooks.onClose;
    if (close)
        close();
}

} // namespace ostrel
