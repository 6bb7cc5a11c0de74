/*
 * Runs the engine executable as a child process over a database in a temporary folder. command()
 * runs it once to completion, while start() keeps a serving process alive and learns its address
 * from what it prints. Both add to the same log, and baseUrl() has a value only after start() has
 * succeeded.
 */
#include "support/engine_process.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace ostrel::test {

EngineProcess::~EngineProcess()
{
    stop();
}

std::optional<QString> EngineProcess::command(const QStringList &arguments, int timeoutMs)
{
    if (executable().isEmpty() || !m_dir.isValid() || arguments.isEmpty())
        return std::nullopt;
    // The database option goes in right after the command's name: "add-account", "--email", "x"
    // becomes add-account --db, the path, --email, x.
    QStringList full{arguments.first(), QStringLiteral("--db"), database()};
    full += arguments.mid(1);
    QProcess process;
    process.start(executable(), full);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_log += QString::fromUtf8(process.readAllStandardError());
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool EngineProcess::start(int timeoutMs, const QStringList &extra)
{
    if (executable().isEmpty() || !m_dir.isValid())
        return false;
#ifdef Q_OS_LINUX
    // A test that crashes takes its engine with it instead of leaving it serving.
    m_serve.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // Port 0 lets the system choose a free port, so the real one has to be read from the output
    // below.
    m_serve.start(executable(), QStringList{QStringLiteral("serve"), QStringLiteral("--db"), database(),
                                            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}
                                    + extra);
    if (!m_serve.waitForStarted(timeoutMs))
        return false;
    const QRegularExpression listening(QStringLiteral("listening on (\\S+):(\\d+)"));
    QDeadlineTimer deadline(timeoutMs);
    // Reading in slices of at most 100 ms lets the loop notice an engine that exited, instead of
    // waiting out the whole deadline.
    while (!deadline.hasExpired() && m_serve.state() == QProcess::Running) {
        m_serve.waitForReadyRead(100);
        m_log += QString::fromUtf8(m_serve.readAllStandardOutput());
        const auto match = listening.match(m_log);
        if (match.hasMatch()) {
            m_base = QUrl(QStringLiteral("http://%1:%2").arg(match.captured(1), match.captured(2)));
            return true;
        }
    }
    m_log += QString::fromUtf8(m_serve.readAllStandardError());
    return false;
}

void EngineProcess::stop()
{
    if (m_serve.state() == QProcess::NotRunning)
        return;
    // The engine gets 5 seconds to end by itself before it is killed; the last wait reaps a killed
    // process.
    m_serve.terminate();
    if (!m_serve.waitForFinished(5000))
        m_serve.kill();
    m_serve.waitForFinished(2000);
}

} // namespace ostrel::test
