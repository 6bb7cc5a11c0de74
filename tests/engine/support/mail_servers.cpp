/*
 * Runs a private Dovecot IMAP server out of a fresh temporary directory and drives it from the
 * tests. The constructor prepares certificates, ports, a password file and the configuration, then
 * start() launches the daemon and waits for it to answer. Accounts live in one password file that
 * addUser() and setPassword() edit, while mail goes in and out through the doveadm command line,
 * which is given the same configuration file. stop() keeps the directory, so start() can bring the
 * same server back with its mail and ports; the destructor removes the directory unless an
 * environment variable asks to keep it.
 */
#include "support/mail_servers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ostrel::engine::test {

namespace {

// Binding to port 0 makes the kernel choose an unused port, and getsockname() reads the choice
// back. The socket is closed at once because Dovecot has to bind the number itself.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Probes with a real loopback connection, so true means that a server accepts on the port, not
// just that a process exists.
bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Waits for the shell command and turns a non-zero status into an exception, so a failed setup
// step stops the test early.
void run(const std::string &command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

void write(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

MailServers::MailServers(bool gmail)
{
    char tmpl[] = "/tmp/ostrel-dovecot.XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    m_dir = tmpl;
    // mkdtemp() creates the directory for its owner alone. Dovecot handles mail as nobody, which
    // must be able to pass through to reach the home directories below.
    run("chmod 755 " + m_dir);
    // A CA of the test's own and a certificate for localhost signed by it.
    m_ca = m_dir + "/ca.pem";
    // The steps are joined with && so that the first failure reaches run(). The certificate is
    // valid for the DNS name localhost, so a client that checks names has to connect by that name
    // and trust m_ca.
    run("cd " + m_dir
        + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=ostrel-test-ca "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1"
          " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost >/dev/null 2>&1"
          " && printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext.cnf"
          " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
          "-extfile ext.cnf >/dev/null 2>&1 && chmod 644 server.key");
    m_imaps = freePort();
    m_imap = freePort();
    // The password file has to exist before the first addUser(), and the homes belong to nobody
    // because the static userdb below maps each user to that uid. Changing the owner needs root
    // rights.
    run("mkdir -p " + m_dir + "/home " + m_dir + "/run " + m_dir + "/state && touch " + m_dir
        + "/users && chmod 644 " + m_dir + "/users && chown -R nobody:nogroup " + m_dir + "/home");
    std::string folders;
    // The Gmail-like layout nests folders under [Gmail] with "/" and marks their roles with
    // special_use. LAYOUT=fs stores the hierarchy as nested directories.
    if (gmail) {
        folders = R"(namespace inbox {
  inbox = yes
  separator = /
  mailbox "[Gmail]/Sent Mail" {
    special_use = \Sent
    auto = create
  }
  mailbox "[Gmail]/Drafts" {
    special_use = \Drafts
    auto = create
  }
  mailbox "[Gmail]/Trash" {
    special_use = \Trash
    auto = create
  }
  mailbox "[Gmail]/Spam" {
    special_use = \Junk
    auto = create
  }
  mailbox "[Gmail]/All Mail" {
    special_use = \All
    auto = create
  }
}
mail_location = maildir:~/Maildir:LAYOUT=fs
)";
    } else {
        // The plain layout puts its folders below INBOX with "." as separator, so Sent appears to
        // clients as INBOX.Sent. No special_use is set, which leaves a client only the names to
        // tell the roles.
        folders = R"(namespace inbox {
  inbox = yes
  separator = .
  prefix = INBOX.
  mailbox Sent {
    auto = create
  }
  mailbox Trash {
    auto = create
  }
  mailbox Junk {
    auto = create
  }
  mailbox Archive {
    auto = create
  }
}
mail_location = maildir:~/Maildir
)";
    }
    // Runtime files, state and log stay inside m_dir, and the port in the instance name keeps
    // parallel servers apart. With ssl = required the plain imap port takes a login only after
    // STARTTLS.
    write(m_dir + "/dovecot.conf", "base_dir = " + m_dir + "/run\nstate_dir = " + m_dir + "/state\ninstance_name = ostrel-test-"
              + std::to_string(m_imaps) + "\nlog_path = " + m_dir + "/dovecot.log\nprotocols = imap\nlisten = 127.0.0.1\n"
              "ssl = required\nssl_cert = <" + m_dir + "/server.pem\nssl_key = <" + m_dir + "/server.key\n"
              "auth_mechanisms = plain login\npassdb {\n  driver = passwd-file\n  args = " + m_dir + "/users\n}\n"
              "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + m_dir + "/home/%u\n}\n" + folders
              + "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n    port = " + std::to_string(m_imap)
              + "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n    port = " + std::to_string(m_imaps)
              + "\n    ssl = yes\n  }\n}\n");
    start();
}

// Also serves as a restart after stop(), because configuration, ports and mail are still in m_dir.
void MailServers::start()
{
    m_pid = ::fork();
    if (m_pid == 0) {
        // -F keeps Dovecot in the foreground, so m_pid is the server itself and can be signalled
        // and waited for. If execl() fails, _exit() ends the child without running the exit
        // handlers copied from the test process.
        const std::string conf = m_dir + "/dovecot.conf";
        ::execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", conf.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Polls for up to 100 x 100 ms = 10 s. waitpid() with WNOHANG gives 0 while the child runs, so
    // an early exit ends the wait at once and the log is reported below.
    for (int i = 0; i < 100 && !listening(m_imaps) && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!listening(m_imaps)) {
        std::ifstream log(m_dir + "/dovecot.log");
        std::stringstream s;
        s << log.rdbuf();
        throw std::runtime_error("dovecot did not start: " + s.str());
    }
}

// Does nothing when the server is not running, so it can be called twice.
void MailServers::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    // Marks the server as gone, which keeps the destructor from signalling a pid that has already
    // been reaped.
    m_pid = -1;
    // Gives the port up to 5 s to stop accepting after the main process has ended, so a test that
    // follows sees the server as down.
    for (int i = 0; i < 50 && listening(m_imaps); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

MailServers::~MailServers()
{

    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty() && std::getenv("OSTREL_KEEP_DOVECOT") == nullptr)
        (void)std::system(("rm -rf " + m_dir).c_str());
}

// Appends a line and leaves existing ones alone. To replace a password use setPassword(), since a
// second call here would leave two lines for the user.
void MailServers::addUser(const std::string &user, const std::string &password)
{
    std::ofstream(m_dir + "/users", std::ios::app) << user << ":{PLAIN}" << password << "\n";
}

void MailServers::setPassword(const std::string &user, const std::string &password)
{
    const std::string path = m_dir + "/users";
    std::ifstream in(path);
    std::string line, kept;
    // Drops the user's old line. The colon is part of the prefix, so "ana" does not match
    // "ana2:...". A user who had no line is simply added below.
    while (std::getline(in, line))
        if (line.rfind(user + ":", 0) != 0)
            kept += line + "\n";
    in.close();
    // A new file (new inode) so Dovecot reads it again whatever its clock says.
    const std::string next = path + ".new";
    std::ofstream(next) << kept << user << ":{PLAIN}" << password << "\n";
    // The mode is set before the rename, and the rename stays within one directory, so Dovecot
    // finds either the old file or the complete new one.
    run("chmod 644 " + next + " && mv " + next + " " + path);
}

// Any failure of the command counts as a refusal, including a server that is not running. The
// password goes into single quotes in a shell command and so must not contain one.
bool MailServers::accepts(const std::string &user, const std::string &password)
{
    try {
        (void)doveadm("auth test " + user + " '" + password + "'");
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

// Runs one doveadm command with input as its standard input and returns its output with stderr
// mixed in, so an error text ends up in the exception. The input file is overwritten by each call,
// so calls on one object must not overlap.
std::string MailServers::doveadm(const std::string &args, const std::string &input)
{
    const std::string in = m_dir + "/input.eml";
    write(in, input);
    const std::string command = "doveadm -c " + m_dir + "/dovecot.conf " + args + " < " + in + " 2>&1";
    std::string out;
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        throw std::runtime_error("popen");
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int rc = ::pclose(p);
    if (rc != 0)
        throw std::runtime_error("doveadm " + args + ": " + out);
    return out;
}

void MailServers::deliver(const std::string &user, const std::string &raw, const std::string &folder)
{
    (void)doveadm("save -u " + user + " -m '" + folder + "'", raw);
}

std::string MailServers::fetch(const std::string &user, const std::string &folder, const std::string &fields)
{
    return doveadm("fetch -u " + user + " '" + fields + "' mailbox '" + folder + "' all");
}

// The search prints one line per matching message, so the newlines give the count; an empty folder
// gives 0.
int MailServers::count(const std::string &user, const std::string &folder)
{
    const std::string out = doveadm("search -u " + user + " mailbox '" + folder + "' all");
    int lines = 0;
    for (char c : out)
        lines += c == '\n';
    return lines;
}

// Builds a complete message with CRLF line ends and an empty line between headers and body. The
// message id is passed without angle brackets, and the fixed date keeps the result the same on
// each run.
std::string MailServers::message(const std::string &from, const std::string &to, const std::string &subject,
                                 const std::string &body, const std::string &messageId)
{
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + messageId
        + ">\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        + body + "\r\n";
}

} // namespace ostrel::engine::test
