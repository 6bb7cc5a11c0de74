/*
 * Runs a private Dovecot for tests and, on request, a Postfix in front of it, with configuration,
 * certificates, users and mail kept under one temporary directory. The constructor writes the
 * files and starts Dovecot; startSmtp then adds SMTP, where Postfix checks logins against
 * Dovecot's auth socket and hands accepted mail back to it over LMTP. Accounts are lines in a
 * users file, and mail is stored and inspected through doveadm or sent in bulk over a direct LMTP
 * connection. Ports are picked once per object, so a server stopped and started again returns at
 * the same address with its mail intact. A server that does not come up throws with its log in the
 * message.
 */
#include "servers/mail_servers.h"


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

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The socket
// is closed before returning because the server has to bind the port itself.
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

// A completed TCP connect is the whole test, so it tells that something accepts on the port, not
// that the protocol behind it answers. The waits for starting and for stopping both poll it.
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

// The shell's status covers the whole command line, so in a chain joined with && the first link
// that fails makes this throw.
void run(const std::string &command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so a
// command run next reads the full text.
void write(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

MailServers::MailServers(bool gmail)
{
    // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/ostrel-dovecot.XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    m_dir = tmpl;
    // mkdtemp creates the directory for its owner alone; mail is handled as nobody, which must be
    // able to pass through to reach the homes.
    run("chmod 755 " + m_dir);
    // A CA of the test's own and a certificate for localhost signed by it.
    m_ca = m_dir + "/ca.pem";
    run("cd " + m_dir
        + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=ostrel-test-ca "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1"
          " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost >/dev/null 2>&1"
          " && printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext.cnf"
          " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
          "-extfile ext.cnf >/dev/null 2>&1 && chmod 644 server.key");
    m_imaps = freePort();
    m_imap = freePort();
    m_lmtp = freePort();
    // The users file has to exist, even empty, before Dovecot looks accounts up in it. The homes
    // go to nobody:nogroup because the userdb below gives every user that uid and gid.
    run("mkdir -p " + m_dir + "/home " + m_dir + "/run " + m_dir + "/state && touch " + m_dir
        + "/users && chmod 644 " + m_dir + "/users && chown -R nobody:nogroup " + m_dir + "/home");
    std::string folders;
    // Two layouts for clients to cope with. This one marks its folders with special-use flags and
    // nests them under [Gmail] with "/" between levels; LAYOUT=fs stores those levels as real
    // directories.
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
        // Here the folders sit under the INBOX. prefix, so Sent is seen as INBOX.Sent, and no
        // special-use flag is configured: a client has only the names to go by.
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
    // The IMAPS port in instance_name keeps several servers on one machine apart. The auth-postfix
    // socket is created under base_dir, which is the path startSmtp gives Postfix, and its mode
    // lets Postfix's unprivileged processes connect.
    write(m_dir + "/dovecot.conf", "base_dir = " + m_dir + "/run\nstate_dir = " + m_dir + "/state\ninstance_name = ostrel-test-"
              + std::to_string(m_imaps) + "\nlog_path = " + m_dir + "/dovecot.log\nprotocols = imap lmtp\nlisten = 127.0.0.1\n"
              "ssl = required\nssl_cert = <" + m_dir + "/server.pem\nssl_key = <" + m_dir + "/server.key\n"
              "auth_mechanisms = plain login\npassdb {\n  driver = passwd-file\n  args = " + m_dir + "/users\n}\n"
              "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + m_dir + "/home/%u\n}\n" + folders
              + "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n    port = " + std::to_string(m_imap)
              + "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n    port = " + std::to_string(m_imaps)
              + "\n    ssl = yes\n  }\n}\nservice lmtp {\n  inet_listener lmtp {\n    address = 127.0.0.1\n    port = "
              + std::to_string(m_lmtp) + "\n  }\n}\nservice auth {\n  unix_listener auth-postfix {\n    mode = 0666\n  }\n}\n");
    start();
}

void MailServers::start()
{
    // With -F Dovecot stays in the foreground, so m_pid is its master process, which stop and the
    // destructor can signal and reap. If the exec fails, the child leaves through _exit and runs
    // none of the test program's exit handlers.
    m_pid = ::fork();
    if (m_pid == 0) {
        const std::string conf = m_dir + "/dovecot.conf";
        ::execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", conf.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Waits up to about ten seconds (100 tries, 100 ms apart). waitpid with WNOHANG gives 0 while
    // the child lives, so a Dovecot that quits over its configuration ends the wait early.
    for (int i = 0; i < 100 && !listening(m_imaps) && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!listening(m_imaps)) {
        std::ifstream log(m_dir + "/dovecot.log");
        std::stringstream s;
        s << log.rdbuf();
        throw std::runtime_error("dovecot did not start: " + s.str());
    }
}

// Leaves the directory and ports alone, so start can bring the same server back. Does nothing when
// no process is recorded.
void MailServers::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    // Marks the child as reaped, so neither a second stop nor the destructor signals a pid that
    // may by now belong to another process.
    m_pid = -1;
    for (int i = 0; i < 50 && listening(m_imaps); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Returns false without root, which Postfix's master needs, so the caller can tell "not possible
// here" from a failed start, which throws.
bool MailServers::startSmtp()
{
    if (::geteuid() != 0)
        return false;
    const std::string pf = m_dir + "/postfix";
    // Only the first call picks ports and writes the configuration; after stopSmtp a new call
    // starts Postfix from the same files on the same ports.
    if (m_submission == 0) {
        m_submission = freePort();
        m_smtps = freePort();
        run("mkdir -p " + pf + "/conf " + pf + "/queue " + pf + "/data && chown postfix " + pf + "/data");
        // With mydestination and relay_domains empty, no domain is local and default_transport
        // takes every recipient. Only authenticated clients may send. maillog_file_prefixes has to
        // cover the log's path, or Postfix refuses to log there.
        write(pf + "/conf/main.cf",
              "compatibility_level = 3.6\nqueue_directory = " + pf + "/queue\ndata_directory = " + pf
                  + "/data\nmail_owner = postfix\nsetgid_group = postdrop\nmaillog_file = " + pf
                  + "/postfix.log\nmaillog_file_prefixes = " + pf + "\ninet_interfaces = 127.0.0.1\ninet_protocols = ipv4\nmyhostname = localhost\n"
                    "mydestination =\nrelay_domains =\nmynetworks = 127.0.0.0/8\n"
                    // Every accepted message goes to this Dovecot, whatever its domain.
                    "default_transport = lmtp:inet:127.0.0.1:" + std::to_string(m_lmtp) + "\n"
                    "smtpd_tls_cert_file = " + m_dir + "/server.pem\nsmtpd_tls_key_file = " + m_dir + "/server.key\n"
                    "smtpd_tls_auth_only = yes\nsmtpd_sasl_auth_enable = yes\nsmtpd_sasl_type = dovecot\n"
                    "smtpd_sasl_path = " + m_dir + "/run/auth-postfix\n"
                    "smtpd_relay_restrictions = permit_sasl_authenticated, reject\n"
                    "smtpd_recipient_restrictions = permit_sasl_authenticated, reject\n"
                    "smtpd_sender_login_maps =\nbiff = no\n"
                    // A delivery Dovecot turned away for a moment (two processes creating a new
                    // user's INBOX at once) is tried again within seconds, not Postfix's minutes.
                    "queue_run_delay = 1s\nminimal_backoff_time = 1s\nmaximal_backoff_time = 2s\n");
        // The two ports differ in how TLS begins: submission starts in plain text and demands
        // STARTTLS, while smtps speaks TLS from the first byte. The postlog service is what writes
        // maillog_file.
        write(pf + "/conf/master.cf",
              "127.0.0.1:" + std::to_string(m_submission) + " inet n - n - - smtpd\n  -o smtpd_tls_security_level=encrypt\n"
              "127.0.0.1:" + std::to_string(m_smtps) + " inet n - n - - smtpd\n  -o smtpd_tls_wrappermode=yes\n"
              "pickup unix n - n 60 1 pickup\ncleanup unix n - n - 0 cleanup\nqmgr unix n - n 300 1 qmgr\n"
              "tlsmgr unix - - n 1000? 1 tlsmgr\nrewrite unix - - n - - trivial-rewrite\nbounce unix - - n - 0 bounce\n"
              "defer unix - - n - 0 bounce\ntrace unix - - n - 0 bounce\nverify unix - - n - 1 verify\n"
              "flush unix n - n 1000? 0 flush\nproxymap unix - - n - - proxymap\nsmtp unix - - n - - smtp\n"
              "relay unix - - n - - smtp\nshowq unix n - n - - showq\nerror unix - - n - - error\n"
              "retry unix - - n - - error\ndiscard unix - - n - - discard\nlmtp unix - - n - - lmtp\n"
              "anvil unix - - n - 1 anvil\nscache unix - - n - 1 scache\npostlog unix-dgram n - n - 1 postlogd\n");
    }
    // Postfix's master daemonises whatever it is asked; its own command stops it again.
    run("postfix -c " + pf + "/conf start >/dev/null 2>&1");
    // Set before the wait, so that stopSmtp still stops Postfix when the wait below ends in an
    // exception.
    m_postfix = true;
    for (int i = 0; i < 100 && !(listening(m_submission) && listening(m_smtps)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!listening(m_submission) || !listening(m_smtps)) {
        std::ifstream log(pf + "/postfix.log");
        std::stringstream s;
        s << log.rdbuf();
        throw std::runtime_error("postfix did not start: " + s.str());
    }
    return true;
}

// The command's status is ignored because the destructor calls this too, and run would throw
// there.
void MailServers::stopSmtp()
{
    if (!m_postfix)
        return;
    (void)std::system(("postfix -c " + m_dir + "/postfix/conf stop >/dev/null 2>&1").c_str());
    m_postfix = false;
    for (int i = 0; i < 100 && (listening(m_submission) || listening(m_smtps)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Postfix goes first, since its stop command reads the configuration in m_dir, and the directory
// goes last. OSTREL_KEEP_DOVECOT keeps the directory when set to any value, even an empty one.
MailServers::~MailServers()
{
    stopSmtp();
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty() && std::getenv("OSTREL_KEEP_DOVECOT") == nullptr)
        (void)std::system(("rm -rf " + m_dir).c_str());
}

// {PLAIN} tells Dovecot that the password is stored as it stands: "ana" with "x1" becomes
// "ana:{PLAIN}x1". The line is appended without looking for an earlier entry; changing one is
// setPassword's work.
void MailServers::addUser(const std::string &user, const std::string &password)
{
    std::ofstream(m_dir + "/users", std::ios::app) << user << ":{PLAIN}" << password << "\n";
}

// Keeps every other user's line and puts the new entry last, so a user not yet in the file is
// added.
void MailServers::setPassword(const std::string &user, const std::string &password)
{
    const std::string path = m_dir + "/users";
    std::ifstream in(path);
    std::string line, kept;
    // rfind from position 0 tests for a prefix. The colon belongs to it: without it, changing
    // "ana" would also drop "anabel".
    while (std::getline(in, line))
        if (line.rfind(user + ":", 0) != 0)
            kept += line + "\n";
    in.close();
    // A new file (new inode) so Dovecot reads it again whatever its clock says.
    const std::string next = path + ".new";
    std::ofstream(next) << kept << user << ":{PLAIN}" << password << "\n";
    // Within one directory mv is a rename, so a reader finds either the old file or the complete
    // new one. The mode is set first, so the file is readable from the moment it takes the name.
    run("chmod 644 " + next + " && mv " + next + " " + path);
}

// A refused login makes doveadm exit with an error, which arrives here as an exception; any other
// doveadm failure also reads as false.
bool MailServers::accepts(const std::string &user, const std::string &password)
{
    try {
        (void)doveadm("auth test " + user + " '" + password + "'");
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

std::string MailServers::doveadm(const std::string &args, const std::string &input)
{
    try {
        return doveadmOnce(args, input);
    } catch (const std::runtime_error &e) {
        // A user's INBOX is made on first use: a delivery and this look at once can both try to
        // create it, and the loser fails with the first of these (or, the two locking the list
        // index in turn, with the kernel's deadlock refusal). Asked again, it finds the mailbox there.
        const std::string what = e.what();
        // Only these two messages earn a second try, and just one; its own failure goes to the
        // caller.
        if (what.find("Mailbox already exists") == std::string::npos
            && what.find("Resource deadlock avoided") == std::string::npos)
            throw;
        return doveadmOnce(args, input);
    }
}

// The input travels through a file because popen with "r" opens only the output side. That file
// has one fixed name per server, so calls on the same object must not overlap. Error output is
// merged into the result, which puts doveadm's message into the exception that the retry searches.
std::string MailServers::doveadmOnce(const std::string &args, const std::string &input)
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
    // Reads to the end before pclose, so a long output cannot leave doveadm blocked on a full
    // pipe.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int rc = ::pclose(p);
    if (rc != 0)
        throw std::runtime_error("doveadm " + args + ": " + out);
    return out;
}

// Sends all messages over one LMTP connection, in order, instead of starting a doveadm for each as
// deliver does. The first unexpected reply throws, and the messages accepted before it stay
// delivered.
void MailServers::deliverMany(const std::string &user, const std::vector<std::string> &raws)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(m_lmtp));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("LMTP: cannot connect");
    }
    // Bytes received but not yet used. One recv may bring several replies, or half of one, so the
    // rest has to survive between calls of reply.
    std::string pending;
    // One reply, multi-line ones included; its code.
    auto reply = [&]() -> int {
        while (true) {
            std::size_t end;
            while ((end = pending.find("\r\n")) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                // A space after the code marks the last line of a reply: "250-PIPELINING" is
                // skipped, "250 OK" returns 250.
                if (line.size() >= 4 && line[3] == ' ')
                    return std::stoi(line.substr(0, 3));
            }
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                throw std::runtime_error("LMTP: connection closed");
            pending.append(buf, static_cast<std::size_t>(n));
        }
    };
    auto send = [&](const std::string &text) {
        for (std::size_t off = 0; off < text.size();) {
            // send may take only part of the text, hence the offset. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a SIGPIPE that would end the test
            // program.
            const ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("LMTP: send failed");
            off += static_cast<std::size_t>(n);
        }
    };
    auto expect = [&](int code, const std::string &what) {
        const int got = reply();
        if (got != code)
            throw std::runtime_error("LMTP " + what + ": " + std::to_string(got));
    };
    try {
        expect(220, "greeting");
        send("LHLO localhost\r\n");
        expect(250, "LHLO");
        for (const auto &raw : raws) {
            // The three commands go out together to save round trips; their replies come back in
            // the same order and are checked one by one.
            send("MAIL FROM:<>\r\nRCPT TO:<" + user + ">\r\nDATA\r\n");
            expect(250, "MAIL");
            expect(250, "RCPT");
            expect(354, "DATA");
            std::string body;
            body.reserve(raw.size() + 16);
            bool lineStart = true;
            for (char c : raw) {
                // A line holding a single dot ends the message, so a dot at the start of a line is
                // doubled and the server removes it again: ".x" travels as "..x".
                if (lineStart && c == '.')
                    body += '.';
                body += c;
                lineStart = c == '\n';
            }
            // The closing dot must stand on its own line, so "abc" becomes "abc\r\n" first. A body
            // that already ends in CRLF gains no extra blank line.
            if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0)
                body += "\r\n";
            send(body + ".\r\n");
            // LMTP answers the message data once per recipient; with one RCPT there is exactly one
            // reply to read.
            expect(250, "delivery");
        }
        send("QUIT\r\n");
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void MailServers::kick(const std::string &user)
{
    (void)doveadm("kick " + user);
}

// The subject search matches substrings, so "Hi" also removes a message titled "Hi there".
void MailServers::expunge(const std::string &user, const std::string &folder, const std::string &subject)
{
    (void)doveadm("expunge -u " + user + " mailbox '" + folder + "' subject '" + subject + "'");
}

// Takes the full name with the namespace prefix: INBOX.Work in the plain layout, Work in the Gmail
// one.
void MailServers::createFolder(const std::string &user, const std::string &folder)
{
    (void)doveadm("mailbox create -u " + user + " '" + folder + "'");
}

// Saves straight into the folder through doveadm's standard input, without passing through LMTP.
void MailServers::deliver(const std::string &user, const std::string &raw, const std::string &folder)
{
    (void)doveadm("save -u " + user + " -m '" + folder + "'", raw);
}

// The fields are one quoted argument with spaces between names, such as "uid flags"; the text
// covers every message in the folder.
std::string MailServers::fetch(const std::string &user, const std::string &folder, const std::string &fields)
{
    return doveadm("fetch -u " + user + " '" + fields + "' mailbox '" + folder + "' all");
}

// The search prints one line per message, so the newlines are the count, and an empty folder gives
// 0.
int MailServers::count(const std::string &user, const std::string &folder)
{
    const std::string out = doveadm("search -u " + user + " mailbox '" + folder + "' all");
    int lines = 0;
    for (char c : out)
        lines += c == '\n';
    return lines;
}

// The date is fixed, so messages differ only by the arguments. messageId is passed without angle
// brackets, which are added here.
std::string MailServers::message(const std::string &from, const std::string &to, const std::string &subject,
                                 const std::string &body, const std::string &messageId)
{
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + messageId
        + ">\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        + body + "\r\n";
}

} // namespace ostrel::engine::test
