#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>
#include <QHash>

#include <functional>
#include <optional>

namespace ostrel {

// Chromium, once started, stays in the process that started it: releasing the web engine ends
// its renderer, but its browser side and its two zygote processes (together ~70 MB) stay until
// the process ends. So when the window has been closed to the tray after HTML mail was shown,
// the program starts itself again hidden, as a start at login does: the stored session signs it
// in and new mail is watched as before. It waits until nothing would be lost: no other window
// of the program open (a dialog), no message being written, no request waiting for its answer;
// and it happens only when the stored session can be read back, so the next start signs in.
class HiddenRestart : public QObject
{
    Q_OBJECT
public:
    struct Checks
    {
        std::function<bool()> engineStarted;         // whether there is anything to give back
        std::function<bool()> busy;                  // whether a request still waits for its answer
        std::function<QCoro::Task<bool>()> sessionStored; // whether a new start would sign in
    };

    // `restart` ends the process's work; it is called at most once.
    HiddenRestart(QWidget *window, Checks checks, std::function<void()> restart, QObject *parent = nullptr);

    // How long the window stays closed before the restart, and between two looks when
    // something was still open or waiting. A window opened again in between keeps everything.
    void setDelayMs(int ms) { m_delayMs = ms; }
    // After a restart that could not happen: the next close may try again.
    void rearm() { m_restarted = false; }

    // The arguments the program starts again with (its own, the program's name first, less a
    // mailto: link it already opened), hidden.
    [[nodiscard]] static QStringList hiddenArguments(QStringList arguments);

    // Replaces this process with `program` run with `arguments` (the name first). The process
    // id stays, so whatever started the program (the login session, a terminal) still holds it.
    // SIGTERM and SIGINT are blocked across the exec: one that comes meanwhile waits for the
    // next image, which takes it once it can end in order (`unblockTermination`). Returns only
    // when that failed, with the reason, the signals unblocked again.
    [[nodiscard]] static QString exec(const QString &program, const QStringList &arguments);
    static void unblockTermination();

    // What identifies the program file on disk; a different one later means the file was
    // replaced or changed (an update in progress), and must not be started half-written.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    [[nodiscard]] static std::optional<FileIdentity> identify(const QString &path);

    // The new-mail baselines handed to the next image, through its environment.
    static inline const char *baselinesVariable = "OSTREL_CARRIED_NEW_MAIL";
    [[nodiscard]] static QByteArray encodeBaselines(const QHash<QString, qint64> &baselines);
    // Bad or missing text gives none: the watches then learn the inbox as on a first start.
    [[nodiscard]] static QHash<QString, qint64> decodeBaselines(const QByteArray &text);

    // The web engine's helper processes of the process this one replaced are its children now
    // and end soon after; they are waited for in the background so that none stays a zombie.
    // Called at start-up, before this process starts any of its own.
    static void reapEarlierChildren();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _look();
    [[nodiscard]] bool _ownWindowOpen() const;
    QCoro::Task<void> _restartIfSessionStored();

    QPointer<QWidget> m_window;
    Checks m_checks;
    std::function<void()> m_restart;
    QTimer m_timer;
    int m_delayMs = 10000;
    bool m_restarted = false;
    bool m_asking = false;
};

} // namespace ostrel
