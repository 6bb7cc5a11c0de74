#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace ostrel {

// One instance per user session. The first one listens on a local socket in the user's
// runtime folder; a later start asks it to show its window and then ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultPath(), QObject *parent = nullptr);

    // True when this process is now the one instance; false when a running one was asked to
    // show its window (this process should end).
    [[nodiscard]] bool claim();

    [[nodiscard]] static QString defaultPath();

signals:
    void showRequested();

private:
    bool _askRunning() const;
    void _serve();

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace ostrel
