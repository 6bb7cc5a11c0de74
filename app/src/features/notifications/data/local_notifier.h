#pragma once

#include "features/notifications/domain/notifier.h"

#include <QHash>
#include <QObject>

namespace ostrel {

// Freedesktop notifications over the session bus. Each notification carries a "default"
// action; the server's ActionInvoked for it is the tap, NotificationClosed forgets it.
class LocalNotifier : public QObject, public Notifier
{
    Q_OBJECT
public:
    explicit LocalNotifier(QObject *parent = nullptr);

    QCoro::Task<void> init() override;
    void show(const NewMailNotice &notice) override;

    // Notifications shown and not yet closed, by the server's id; for tests.
    [[nodiscard]] qsizetype openCount() const { return m_payloads.size(); }

private slots:
    void _onActionInvoked(uint id, const QString &action);
    void _onClosed(uint id, uint reason);

private:
    bool m_listening = false;
    // The server reads the body as markup when it says so.
    bool m_markup = false;
    QHash<uint, QString> m_payloads;
};

} // namespace ostrel
