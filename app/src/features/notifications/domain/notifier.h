#pragma once

#include "features/notifications/domain/entities/new_mail_notice.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace ostrel {

// The stream of taps on shown notifications: the payload (the mailbox address) of each.
class NotifierTaps : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void tapped(const QString &payload);
};

// Desktop notifications of new mail.
class Notifier
{
public:
    virtual ~Notifier() = default;
    // Never fails: its own failures are logged with the "Notifier.init: " prefix.
    virtual QCoro::Task<void> init() = 0;
    // Shows one notice. Never fails: its failures are logged with the "Notifier.show: " prefix.
    virtual void show(const NewMailNotice &notice) = 0;
    // Taps on notifications shown by this notifier; any number of listeners.
    [[nodiscard]] NotifierTaps &taps() { return m_taps; }

private:
    NotifierTaps m_taps;
};

[[nodiscard]] std::unique_ptr<Notifier> createNotifier();

} // namespace ostrel
