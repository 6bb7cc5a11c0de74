#include "hidden_restart.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostrel {

HiddenRestart::HiddenRestart(QWidget *window, Checks checks, std::function<void()> restart, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_checks(std::move(checks))
    , m_restart(std::move(restart))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HiddenRestart::_look);
    window->installEventFilter(this);
}

QStringList HiddenRestart::hiddenArguments(QStringList arguments)
{
    const QString hidden = QStringLiteral("--hidden");
    arguments.removeAll(hidden);
    arguments.append(hidden);
    return arguments;
}

namespace {

// Nothing this process opened may live on in the next one: the web engine's helper processes
// end only when their sockets to this process close, and its shared memory would stay too.
void closeOnExec()
{
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 3; fd < limit; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags != -1)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

QString HiddenRestart::exec(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> encoded;
    encoded.reserve(arguments.size());
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    closeOnExec();
    ::execv(QFile::encodeName(program).constData(), argv.data());
    return QString::fromLocal8Bit(std::strerror(errno));
}

void HiddenRestart::reapEarlierChildren()
{
    std::vector<pid_t> children;
    const QByteArray self = QByteArray::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self)
            children.push_back(pid);
    }
    // One waiter each: a child that lives on (a filter on the output the program inherited)
    // must not keep the others waiting.
    for (const pid_t pid : children)
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

bool HiddenRestart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        // Closed to the tray by the program, not minimised by the desktop.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            m_timer.start(m_delayMs);
        else if (event->type() == QEvent::Show)
            m_timer.stop();
    }
    return QObject::eventFilter(watched, event);
}

void HiddenRestart::_look()
{
    if (m_restarted || !m_window || m_window->isVisible() || !m_checks.engineStarted())
        return;
    bool open = false;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open = open || (widget != m_window && widget->isVisible());
    if (open || m_checks.busy()) {
        m_timer.start(m_delayMs);
        return;
    }
    m_restarted = true;
    m_restart();
}

} // namespace ostrel
