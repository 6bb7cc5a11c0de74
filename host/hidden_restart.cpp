#include "hidden_restart.h"

#include "core/async/detach.h"
#include "features/compose/presentation/views/compose_session.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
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
    // The message a link asked for was opened by the first image already.
    arguments.removeIf([](const QString &argument) {
        return argument.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
    });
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

void HiddenRestart::unblockTermination()
{
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &termination, nullptr);
}

std::optional<HiddenRestart::FileIdentity> HiddenRestart::identify(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

QByteArray HiddenRestart::encodeBaselines(const QHash<QString, qint64> &baselines)
{
    QJsonObject object;
    for (auto it = baselines.begin(); it != baselines.end(); ++it)
        object.insert(it.key(), QString::number(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QHash<QString, qint64> HiddenRestart::decodeBaselines(const QByteArray &text)
{
    QHash<QString, qint64> baselines;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return baselines;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool number = false;
        const qint64 uid = it.value().toString().toLongLong(&number);
        if (number && uid >= 0)
            baselines.insert(it.key(), uid);
    }
    return baselines;
}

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
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    ::sigprocmask(SIG_BLOCK, &termination, nullptr);
    ::execv(QFile::encodeName(program).constData(), argv.data());
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    unblockTermination();
    return reason;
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

bool HiddenRestart::_ownWindowOpen() const
{
    // Only windows of the program count: a tray icon embedded the XEmbed way (XFCE, LXQt, a
    // trayer panel) is a visible top-level widget of its own and never goes away.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == m_window || !widget->isVisible())
            continue;
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (up == m_window)
                return true;
        }
    }
    // A message being written in a floating window or a page inside the window.
    return ComposeSession::writingUnder(m_window);
}

void HiddenRestart::_look()
{
    if (m_restarted || m_asking || !m_window || m_window->isVisible() || !m_checks.engineStarted())
        return;
    if (_ownWindowOpen() || m_checks.busy()) {
        m_timer.start(m_delayMs);
        return;
    }
    detach(_restartIfSessionStored(), "HiddenRestart");
}

QCoro::Task<void> HiddenRestart::_restartIfSessionStored()
{
    QPointer<HiddenRestart> self(this);
    m_asking = true;
    const std::function<QCoro::Task<bool>()> stored = m_checks.sessionStored;
    const bool signsIn = stored && co_await stored();
    if (!self)
        co_return;
    m_asking = false;
    // Not stored, refused or locked: the next start would sit on the login screen, silent.
    // Nothing more is tried until the window was shown and closed again; asking the keyring
    // again and again could pop up its prompt each time.
    if (!signsIn)
        co_return;
    // The wait let things happen: look again.
    if (m_restarted || !m_window || m_window->isVisible())
        co_return;
    if (_ownWindowOpen() || m_checks.busy()) {
        m_timer.start(m_delayMs);
        co_return;
    }
    m_restarted = true;
    m_restart();
}

} // namespace ostrel
