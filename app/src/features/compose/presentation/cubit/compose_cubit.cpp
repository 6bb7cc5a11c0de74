/*
 * Holds the state of one message being written and takes it through to sending. Changes are made
 * on a copy of the state, which is then published, so a copy taken before another publishing call
 * is out of date. Typed recipient text waits as pending until it is parsed into addresses, at the
 * latest when the message is sent. Sending moves the status from editing to sending and then to
 * sent, or back to editing on a handled failure. Coroutines take a guard before they wait and
 * check it before they use the cubit again.
 */
#include "features/compose/presentation/cubit/compose_cubit.h"

#include "core/async/guard.h"
#include "core/failure.h"
#include "features/compose/domain/repositories/attachment_picker.h"
#include "features/compose/domain/repositories/compose_repository.h"
#include "features/compose/domain/usecases/parse_address.h"
#include "features/contacts/domain/repositories/contacts_repository.h"

#include <QRegularExpression>

#include <QSet>

#include <algorithm>
#include <optional>

namespace ostrel {

namespace {

const QString kInvalidAddress = QStringLiteral("Endereço inválido: ");
const QString kNoRecipient = QStringLiteral("Informe pelo menos um destinatário.");

// Gives a reference into `draft`, so callers change their own copy and must publish it afterwards.
QList<Address> &listOf(Draft &draft, RecipientKind kind)
{
    switch (kind) {
    case RecipientKind::cc:
        return draft.cc;
    case RecipientKind::bcc:
        return draft.bcc;
    case RecipientKind::to:
        break;
    }
    return draft.to;
}

} // namespace

// The compose repository and the picker are held by reference and must outlive the cubit.
ComposeCubit::ComposeCubit(ComposeRepository &compose, ContactsRepository &contacts,
    AttachmentPicker &picker, Draft draft, QStringList fromOptions, QObject *parent)
    : Cubit<ComposeState>(ComposeState::initial(std::move(draft)), parent)
    , m_compose(compose)
    , m_contacts(contacts)
    , m_picker(picker)
    , m_fromOptions(std::move(fromOptions))
{ }

// The sender is open to change only in a new message, and only when there are at least two
// addresses to choose from.
bool ComposeCubit::canChangeFrom() const
{
    return state().draft.mode == ComposeMode::newMessage && m_fromOptions.size() > 1;
}

// Replaces the draft and leaves pending text and status alone; a shown error stays unless
// `clearError` is set.
void ComposeCubit::_publishDraft(Draft draft, bool clearError)
{
    ComposeState next = state();
    next.draft = std::move(draft);
    if (clearError)
        next.error.reset();
    publish(std::move(next));
}

void ComposeCubit::fromChanged(const QString &address)
{
    if (!canChangeFrom() || !m_fromOptions.contains(address))
        return;
    Draft draft = state().draft;
    draft.from = address;
    _publishDraft(std::move(draft));
}

void ComposeCubit::showCcBcc()
{
    ComposeState next = state();
    next.showCcBcc = true;
    publish(std::move(next));
}

void ComposeCubit::subjectChanged(const QString &text)
{
    Draft draft = state().draft;
    draft.subject = text;
    _publishDraft(std::move(draft));
}

void ComposeCubit::textChanged(const QString &text)
{
    Draft draft = state().draft;
    draft.text = text;
    _publishDraft(std::move(draft));
}

void ComposeCubit::pendingChanged(RecipientKind kind, const QString &text)
{
    ComposeState next = state();
    next.pending[kind] = text;
    publish(std::move(next));
}

// A repeat, compared by lower-cased e-mail, is not added again, but the pending text and the error
// are cleared all the same because the address is in the list either way.
void ComposeCubit::addRecipient(RecipientKind kind, const Address &address)
{
    ComposeState next = state();
    QList<Address> &list = listOf(next.draft, kind);
    const QString key = address.email.toLower();
    const bool present = std::any_of(list.cbegin(), list.cend(),
        [&key](const Address &other) { return other.email.toLower() == key; });
    if (!present)
        list.append(address);
    next.pending.erase(kind);
    next.error.reset();
    publish(std::move(next));
}

void ComposeCubit::removeRecipient(RecipientKind kind, const Address &address)
{
    Draft draft = state().draft;
    listOf(draft, kind).removeAll(address);
    _publishDraft(std::move(draft));
}

bool ComposeCubit::commitPending(RecipientKind kind)
{
    const auto found = state().pending.find(kind);
    // A copy is needed, because addRecipient erases this pending entry while the loop still works
    // through the text.
    const QString text = found == state().pending.end() ? QString() : found->second;
    if (text.trimmed().isEmpty())
        return true;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList invalid;
    for (const QString &piece : text.split(separators)) {
        if (piece.trimmed().isEmpty())
            continue;
        if (const std::optional<Address> address = parseAddress(piece))
            addRecipient(kind, *address);
        else
            invalid << piece.trimmed();
    }
    // The state is read again after the loop, since each added recipient has published a new one;
    // an older copy would undo those additions.
    ComposeState next = state();
    next.pending[kind] = invalid.join(QStringLiteral(", "));
    publish(std::move(next));
    return invalid.isEmpty();
}

QCoro::Task<QList<Address>> ComposeCubit::suggestions(QString query)
{
    const QString trimmed = query.trimmed();
    // Fewer than two characters after trimming gives no suggestions, without a search.
    if (trimmed.size() < 2)
        co_return QList<Address> {};
    QSet<QString> taken;
    for (const Address &recipient : state().draft.recipients())
        taken.insert(recipient.email.toLower());
    auto guard = guardOf(this);
    QList<Contact> contacts;
    try {
        contacts = co_await m_contacts.search(trimmed, suggestionLimit);
    } catch (const Failure &) {
        // A failed search only means no suggestions; no error is shown while the user types.
        co_return QList<Address> {};
    }
    if (!guard)
        co_return QList<Address> {};
    QList<Address> out;
    for (const Contact &contact : contacts) {
        // A contact with several addresses gives one suggestion for each that is not yet a
        // recipient.
        for (const QString &email : contact.emails) {
            if (!taken.contains(email.toLower()))
                out.append(Address { contact.nome, email });
        }
    }
    co_return out;
}

QCoro::Task<void> ComposeCubit::addAttachments()
{
    auto guard = guardOf(this);
    qint64 used = 0;
    for (const OutgoingAttachment &attached : state().draft.attachments)
        used += attached.bytes.size();
    QList<OutgoingAttachment> chosen;
    std::optional<QString> problem;
    try {
        // The picker gets the room that the attached files leave, held at zero or more, so it can
        // refuse a choice before reading it. attach adds up the sizes again, because the draft may
        // have changed while the picker was open.
        chosen = co_await m_picker.pick(std::max<qint64>(0, attachmentLimit - used));
    } catch (const AttachmentsTooLarge &) {
        problem = tooLargeText;
    } catch (const Failure &failure) {
        problem = failure.message();
    }
    if (!guard)
        co_return;
    // Reported only after the guard check, since showError uses the cubit.
    if (problem) {
        showError(*problem);
        co_return;
    }
    if (chosen.isEmpty())
        co_return;
    attach(chosen);
}

void ComposeCubit::attach(const QList<OutgoingAttachment> &files)
{
    if (files.isEmpty())
        return;
    Draft draft = state().draft;
    const QList<OutgoingAttachment> all = draft.attachments + files;
    qint64 total = 0;
    for (const OutgoingAttachment &attachment : all)
        total += attachment.bytes.size();
    // All or nothing: one file too many and none of the new ones is attached. A total exactly at
    // the limit is accepted.
    if (total > attachmentLimit) {
        showError(tooLargeText);
        return;
    }
    draft.attachments = all;
    _publishDraft(std::move(draft), true);
}

void ComposeCubit::showError(const QString &text)
{
    ComposeState next = state();
    next.error = text;
    publish(std::move(next));
}

void ComposeCubit::removeAttachment(int index)
{
    Draft draft = state().draft;
    // removeAt needs a valid position, so an index outside the list is ignored.
    if (index < 0 || index >= draft.attachments.size())
        return;
    draft.attachments.removeAt(index);
    _publishDraft(std::move(draft));
}

QCoro::Task<void> ComposeCubit::send()
{
    // A sent message is final too: sending it again would deliver it twice.
    if (state().status != ComposeStatus::editing || isClosed())
        co_return;
    // Text still standing in the fields is committed first, so an address typed but not confirmed
    // is not left out. The loop stops at the first list with an invalid piece, and the error names
    // the pieces of that list; addresses committed before that stay.
    for (RecipientKind kind : { RecipientKind::to, RecipientKind::cc, RecipientKind::bcc }) {
        if (commitPending(kind))
            continue;
        ComposeState next = state();
        next.error = kInvalidAddress + next.pending[kind];
        publish(std::move(next));
        co_return;
    }
    if (state().draft.recipients().isEmpty()) {
        ComposeState next = state();
        next.error = kNoRecipient;
        publish(std::move(next));
        co_return;
    }
    // Published before the wait, so that a second call finds a status other than editing and
    // returns at once.
    ComposeState sending = state();
    sending.status = ComposeStatus::sending;
    sending.error.reset();
    publish(std::move(sending));

    auto guard = guardOf(this);
    try {
        // The draft is passed by value, so edits made during the wait do not alter the message
        // being sent.
        co_await m_compose.send(state().draft);
        if (!guard)
            co_return;
        ComposeState next = state();
        next.status = ComposeStatus::sent;
        publish(std::move(next));
    } catch (const Failure &failure) {
        if (!guard)
            co_return;
        // Starts from the current state, so the draft is kept, and the return to editing lets the
        // user try again.
        ComposeState next = state();
        next.status = ComposeStatus::editing;
        next.error = failure.message();
        next.unauthorized = failure.unauthorized();
        publish(std::move(next));
    } catch (const ProtocolError &) {
        // A malformed answer must not leave the message stuck in sending: every later try
        // would be refused and the draft could never go out.
        if (!guard)
            co_return;
        ComposeState next = state();
        next.status = ComposeStatus::editing;
        next.error = texts::badAnswer;
        publish(std::move(next));
    }
}

} // namespace ostrel
