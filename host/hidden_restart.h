#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ostrel {

// Chromium, once started, stays in the process that started it: releasing the web engine ends
// its renderer, but its browser side and its two zygote processes (together ~70 MB) stay until
// the process ends. So when the window has been closed to the tray after HTML mail was shown,
// the program starts itself again hidden, as a start at login does: the stored session signs it
// in and new mail is watched as before. It waits until nothing would be lost: no other window
// open (a message being written, a dialog) and no request waiting for its answer.
class HiddenRestart : public QObject
{
    Q_OBJECT
public:
    struct Checks
    {
        std::function<bool()> engineStarted; // whether there is anything to give back
        std::function<bool()> busy;          // whether a request still waits for its answer
    };

    // `restart` ends the process's work; it is called at most once.
    HiddenRestart(QWidget *window, Checks checks, std::function<void()> restart, QObject *parent = nullptr);

    // How long the window stays closed before the restart, and between two looks when
    // something was still open or waiting. A window opened again in between keeps everything.
    void setDelayMs(int ms) { m_delayMs = ms; }

    // The arguments the program starts again with (its own, the program's name first), hidden.
    [[nodiscard]] static QStringList hiddenArguments(QStringList arguments);

    // Replaces this process with `program` run with `arguments` (the name first). The process
    // id stays, so whatever started the program (the login session, a terminal) still holds it.
    // Returns only when that failed, with the reason.
    [[nodiscard]] static QString exec(const QString &program, const QStringList &arguments);

    // The web engine's helper processes of the process this one replaced are its children now
    // and end soon after; they are waited for in the background so that none stays a zombie.
    // Called at start-up, before this process starts any of its own.
    static void reapEarlierChildren();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _look();

    QPointer<QWidget> m_window;
    Checks m_checks;
    std::function<void()> m_restart;
    QTimer m_timer;
    int m_delayMs = 10000;
    bool m_restarted = false;
};

} // namespace ostrel
