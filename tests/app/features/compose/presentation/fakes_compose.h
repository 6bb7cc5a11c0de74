#pragma once

#include "app/features/accounts/presentation/fakes_calls.h"
#include "features/compose/domain/repositories/attachment_picker.h"
#include "features/compose/domain/repositories/compose_repository.h"

namespace ostrel::test {

// Sends wait for the test; each is labelled with the draft's recipients' addresses.
class FakeComposeRepository : public ComposeRepository
{
public:
    PendingCalls<QString> calls;
    QList<Draft> sent;

    QCoro::Task<QString> send(Draft draft) override
    {
        sent.append(draft);
        QStringList emails;
        for (const Address &address : draft.recipients())
            emails << address.email;
        return wait(emails.join(','));
    }

private:
    QCoro::Task<QString> wait(QString label) { co_return co_await calls.call(label); }
};

class FakeAttachmentPicker : public AttachmentPicker
{
public:
    PendingCalls<QList<OutgoingAttachment>> calls;
    QList<qint64> rooms; // the room each pick was given

    QCoro::Task<QList<OutgoingAttachment>> pick(qint64 room = unlimited) override
    {
        rooms.append(room);
        return wait();
    }

private:
    QCoro::Task<QList<OutgoingAttachment>> wait() { co_return co_await calls.call(); }
};

// A file of `size` bytes.
inline OutgoingAttachment file(const QString &name, qint64 size)
{
    return OutgoingAttachment{name, AttachmentPicker::contentTypeFor(name), QByteArray(size, 'x')};
}

} // namespace ostrel::test
