#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace ostrel {

// One instance per user session. The first one listens on a local socket in the user's
// runtime folder; a later start hands it its mailto: link, if any, asks it to show its window
// and then ends.
//
// One line each way: "show" or "open <percent-encoded link>", answered by "shown".
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultPath(), QObject *parent = nullptr);

    // True when this process is now the one instance; false when a running one took `link`
    // (when given) and was asked to show its window (this process should end).
    [[nodiscard]] bool claim(const QString &link = {});

    [[nodiscard]] static QString defaultPath();

    // The longest request line a running instance reads.
    static constexpr qsizetype maxRequest = 1024 * 1024;

signals:
    // A later start handed over a link; `showRequested` follows.
    void linkReceived(const QString &link);
    void showRequested();

private:
    bool _askRunning(const QString &link) const;
    void _serve();

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace ostrel
