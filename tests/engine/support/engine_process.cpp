/*
 * Drives the engine binary as a child process: one-shot commands run to completion with their
 * output captured, while the server stays running until it is stopped or killed. Each object has a
 * temporary directory, and both kinds of call are pointed at the same database location. Starting
 * blocks until the server announces its address, which is where the port comes from, so the port
 * means nothing before that. The stored pid decides whether there is a process to signal and reap.
 */
#include "support/engine_process.h"

#include "engine/store/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ostrel::engine::test {

std::string EngineProcess::freshDirectory()
{
    char tmpl[] = "/tmp/ostrel-engine-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

EngineProcess::EngineProcess(ScratchDatabase::Kind kind)
    : m_dir(freshDirectory())
{
    m_database = std::make_unique<ScratchDatabase>(m_dir, "engine.db", kind);
    m_db = m_database->location();
    m_keyFile = m_database->postgres() ? m_dir + "/engine.key" : m_db + ".key";
}

EngineProcess::EngineProcess(SameDatabaseAs same)
    : m_dir(freshDirectory())
    , m_db(same.other.m_db)
    , m_keyFile(same.other.m_keyFile)
{
}

EngineProcess::~EngineProcess()
{
    // The order matters: the engine must be gone before its database is dropped, and the directory
    // goes last because it can hold the database file and the key. For a process sharing another's
    // database, the reset finds a null pointer and drops nothing.
    stop();
    m_database.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

static std::vector<char *> argvOf(std::vector<std::string> &args)
{
    std::vector<char *> out;
    for (auto &a : args)
        out.push_back(a.data());
    // execv needs the closing null. The pointers borrow from `args`, which must stay alive and
    // unchanged until then.
    out.push_back(nullptr);
    return out;
}

int EngineProcess::run(const std::vector<std::string> &args, std::string *output)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::vector<std::string> full = {ENGINE_BIN};
    full.insert(full.end(), args.begin(), args.end());
    auto argv = argvOf(full);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execv(ENGINE_BIN, argv.data());
        _exit(127);
    }
    // While the parent holds a write end, the read loop never sees end of file. Reading comes
    // before waitpid because a child that fills the pipe would block and never exit.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output)
        *output = out;
    // A failed exec shows up as 127, death by a signal as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void EngineProcess::addAccount(const std::string &email, const std::string &password)
{
    std::string out;
    ASSERT_EQ(run({"add-account", "--db", m_db, "--email", email, "--password", password}, &out), 0) << out;
}

void EngineProcess::addMailbox(const std::string &email, const std::string &password)
{
    std::string out;
    ASSERT_EQ(run({"add-mailbox", "--db", m_db, "--email", email, "--password", password}, &out), 0) << out;
}

void EngineProcess::seedDemo(const std::string &password)
{
    std::string out;
    ASSERT_EQ(run({"seed-demo", "--db", m_db, "--password", password}, &out), 0) << out;
}

std::vector<std::string> EngineProcess::serveArgs(const std::vector<std::string> &more) const
{
    std::vector<std::string> args = {"serve", "--db", m_db};
    // A database server has no file beside which the engine would keep the mailbox passwords' key.
    if (Database::isPostgres(m_db) && std::find(more.begin(), more.end(), "--secret-key-file") == more.end())
        args.insert(args.end(), {"--secret-key-file", m_keyFile});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void EngineProcess::start(const std::vector<std::string> &extra)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> full = {ENGINE_BIN};
    const std::vector<std::string> serve = serveArgs(extra);
    full.insert(full.end(), serve.begin(), serve.end());
    // Port 0 lets the kernel pick a free one.
    full.insert(full.end(), {"--listen", "127.0.0.1:0"});
    auto argv = argvOf(full);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // Set between fork and exec, so the test process keeps its own limit.
        if (m_softDescriptors > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = m_softDescriptors;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        execv(ENGINE_BIN, argv.data());
        _exit(127);
    }
    close(fds[1]);
    // Stored before the wait below, so stop() can still reap the child if this throws.
    m_pid = pid;
    std::string line;
    char c;
    pollfd pfd{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        // The 20 seconds apply to each byte, not the whole line. A time-out or an early exit
        // leaves the line incomplete for the check below.
        if (poll(&pfd, 1, 20000) <= 0 || read(fds[0], &c, 1) != 1)
            break;
        line += c;
    }
    close(fds[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos)
        throw std::runtime_error("engine did not start: " + line);
    m_port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
}

void EngineProcess::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void EngineProcess::stop()
{
    // Makes a second call harmless, and keeps -1 from reaching ::kill, where it would address
    // every process the user may signal.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

} // namespace ostrel::engine::test
