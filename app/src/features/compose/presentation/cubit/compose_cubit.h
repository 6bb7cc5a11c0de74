#pragma once

#include "core/async/cubit.h"
#include "features/compose/presentation/cubit/compose_state.h"
#include "features/mail/domain/entities/address.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace ostrel {

class AttachmentPicker;
class ComposeRepository;
class ContactsRepository;

// The state holder of one message being written: applies the form's edits, turns typed text
// into recipients, suggests addresses, limits attachments and sends.
class ComposeCubit : public Cubit<ComposeState>
{
    Q_OBJECT
public:
    // 25 MB for all attached files together.
    static constexpr qint64 attachmentLimit = 25LL * 1024 * 1024;
    static constexpr int suggestionLimit = 8;
    static inline const QString tooLargeText =
        QStringLiteral("Os anexos passam de 25 MB. Envie arquivos menores.");

    ComposeCubit(ComposeRepository &compose, ContactsRepository &contacts,
                 AttachmentPicker &picker, Draft draft, QStringList fromOptions,
                 QObject *parent = nullptr);

    [[nodiscard]] const QStringList &fromOptions() const { return m_fromOptions; }
    // A new message with more than one address to send from.
    [[nodiscard]] bool canChangeFrom() const;

    void fromChanged(const QString &address);
    void showCcBcc();
    void subjectChanged(const QString &text);
    void textChanged(const QString &text);
    void pendingChanged(RecipientKind kind, const QString &text);
    void addRecipient(RecipientKind kind, const Address &address);
    void removeRecipient(RecipientKind kind, const Address &address);
    // Turns the kind's typed text into recipients; false when invalid text is left.
    bool commitPending(RecipientKind kind);

    QCoro::Task<QList<Address>> suggestions(QString query);
    QCoro::Task<void> addAttachments();
    // Adds files read elsewhere (dropped on the window) under the same limit as picked ones.
    void attach(const QList<OutgoingAttachment> &files);
    // Shows a problem found outside the holder (a dropped file that cannot be read).
    void showError(const QString &text);
    void removeAttachment(int index);
    QCoro::Task<void> send();

private:
    void _publishDraft(Draft draft, bool clearError = false);

    ComposeRepository &m_compose;
    ContactsRepository &m_contacts;
    AttachmentPicker &m_picker;
    QStringList m_fromOptions;
};

} // namespace ostrel
