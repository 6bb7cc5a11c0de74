/*
 * Turns the command line into one engine action and an exit code. EngineCli::run picks the command
 * by its first word, and the helpers above it parse options into a map and check values, throwing
 * UsageError on bad input. serve fills EngineServer::Options and hands over to the server, import
 * parses its own arguments, and the other database commands open a Store and work on it directly.
 * Results go to out and errors to err; the catch blocks at the end of run turn exceptions into
 * exit codes.
 */
#include "engine/cli/engine_cli.h"

#include "engine/demo/demo_seeder.h"
#include "engine/http/api_error.h"
#include "engine/http/engine_server.h"
#include "engine/import/import_command.h"
#include "engine/store/account_store.h"
#include "engine/store/database.h"
#include "engine/store/store.h"
#include "engine/store/store_copy.h"
#include "engine/sync/secret_box.h"
#include "engine/version.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

namespace ostrel::engine {

namespace {

// Written to out when help is asked for, and to err after a usage mistake.
const char *const kUsage = R"(usage:
  ostrel-engine serve --db FILE [--listen HOST:PORT] [--access-ttl SECONDS] [--keepalive SECONDS]
                      [--provider NAME=IMAP_URL,SMTP_URL]... [--domain DOMAIN=IMAP_URL,SMTP_URL]...
                      [--ca-file PEM] [--secret-key-file FILE]
                      [--relay SMTP_URL [--relay-user USER --relay-password-file FILE]
                       [--relay-give-up-after SECONDS]]
                      [--request-deadline SECONDS] [--allow-hosts H,…] [--allow-origins O,…]
                      [--tls-cert FILE --tls-key FILE] [--sync-lease SECONDS]
  ostrel-engine seed-demo --db FILE [--password P] [--messages N]
  ostrel-engine add-account --db FILE --email E --password P
  ostrel-engine add-mailbox --db FILE --email E --password P
  ostrel-engine set-mailbox-password --db FILE --email E --password P
  ostrel-engine import --db FILE --mailbox E [--folder F] PATH...
  ostrel-engine migrate --from FILE --to postgresql://…
  ostrel-engine --version
FILE after --db is an SQLite file, or a PostgreSQL database given as postgresql://… (several
serve processes may share one; they then need the same --secret-key-file).
A password given as "-" is read from the first line of standard input.
)";

// Marks a mistake in how the command was typed. run answers it with the usage text and exit code
// 2, where other exceptions give 1 and their message alone.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads args from index `from` on as name and value pairs. The word after a name is taken as its
// value whatever it looks like, so "--db --listen" stores "--listen" as the database. A name given
// twice keeps its last value.
std::map<std::string, std::string> options(const std::vector<std::string> &args, std::size_t from,
                                           const std::vector<std::string> &allowed)
{
    std::map<std::string, std::string> out;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (std::find(allowed.begin(), allowed.end(), a) == allowed.end())
            throw UsageError("unknown option: " + a);
        if (i + 1 >= args.size())
            throw UsageError("missing value for " + a);
        out[a] = args[++i];
    }
    return out;
}

// An option given with an empty value counts as missing, so callers get a non-empty string or a
// UsageError.
std::string required(const std::map<std::string, std::string> &opts, const std::string &name)
{
    auto it = opts.find(name);
    if (it == opts.end() || it->second.empty())
        throw UsageError("missing " + name);
    return it->second;
}

// Parses a whole decimal number and checks it against min and max, both included. from_chars skips
// no spaces and takes no plus sign.
long long number(const std::string &text, const std::string &name, long long min, long long max)
{
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The pointer test refuses trailing text: "30s" parses as 30 but stops at the "s". Empty text
    // and values too large for long long show up in ec.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < min || v > max)
        throw UsageError(name + " must be a number from " + std::to_string(min) + " to " + std::to_string(max));
    return v;
}

// Returns the option's value as it stands, or reads one line from `in` when it is "-", which keeps
// the password out of the process list.
std::string password(const std::string &given, std::istream &in)
{
    if (given != "-")
        return given;
    std::string line;
    std::getline(in, line);
    // getline drops the line feed but leaves the carriage return of a Windows line ending, which
    // would otherwise become part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// "a,b,c" as its non-empty items, lower case.
std::vector<std::string> commaList(const std::string &text, const char *option)
{
    // For example "A.org,,b.org" gives "a.org" and "b.org", while "," has no item left and is
    // refused. Spaces are kept as part of an item.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        for (char &c : item)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!item.empty())
            out.push_back(std::move(item));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (out.empty())
        throw UsageError(std::string(option) + " takes a comma-separated list");
    return out;
}

// Works in two passes: the first takes out the repeatable options, the second gives the rest to
// options(), whose map holds one value per name. All checks here come before EngineServer::run,
// whose result becomes the exit code.
int serve(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    // --provider and --domain may be given several times; the rest once.
    std::vector<std::string> single;
    EngineServer::Options o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "--provider" || args[i] == "--domain") && i + 1 < args.size()) {
            try {
                if (args[i] == "--provider")
                    o.providers.addProvider(args[i + 1]);
                else
                    o.providers.addDomain(args[i + 1]);
            } catch (const std::invalid_argument &e) {
                // Rethrown as UsageError so that a malformed provider or domain ends with the
                // usage text and code 2; as std::invalid_argument it would reach the general
                // handler and give 1.
                throw UsageError(e.what());
            }
            ++i;
            continue;
        }
        single.push_back(args[i]);
    }
    // Puts the command word back in front, so that index 1 is the first option here just as it is
    // in args.
    single.insert(single.begin(), args[0]);
    const auto opts = options(single, 1,
                              {"--db", "--listen", "--access-ttl", "--keepalive", "--threads", "--request-deadline",
                               "--allow-hosts", "--allow-origins", "--tls-cert", "--tls-key", "--ca-file",
                               "--secret-key-file", "--relay", "--relay-user", "--relay-password-file",
                               "--relay-give-up-after", "--sync-lease"});
    if (auto it = opts.find("--relay"); it != opts.end()) {
        RelaySettings relay;
        try {
            relay.server = ServerUrl::parse(it->second, ServerUrl::Protocol::Smtp);
        } catch (const std::invalid_argument &e) {
            throw UsageError(std::string("--relay: ") + e.what());
        }
        const auto user = opts.find("--relay-user");
        const auto secret = opts.find("--relay-password-file");
        // True when exactly one of the two was given. Past this check, finding the user also means
        // that `secret` can be dereferenced.
        if ((user == opts.end()) != (secret == opts.end()))
            throw UsageError("--relay-user and --relay-password-file go together");
        if (user != opts.end()) {
            // The password never goes on the command line, where every user of the machine sees it.
            std::ifstream file(secret->second);
            // Takes the first line of the file as the password; an unreadable file, an empty file
            // and an empty first line all end in the same error.
            if (!file || !std::getline(file, relay.password) || relay.password.empty())
                throw UsageError("cannot read the relay password from " + secret->second);
            relay.login = user->second;
        }
        // From one second up to seven days (604800 s); without the option, RelaySettings keeps its
        // own default.
        if (auto g = opts.find("--relay-give-up-after"); g != opts.end())
            relay.giveUpAfter = std::chrono::seconds(number(g->second, "--relay-give-up-after", 1, 7 * 86400));
        o.relay = std::move(relay);
    } else if (opts.count("--relay-user") || opts.count("--relay-password-file") || opts.count("--relay-give-up-after")) {
        // Refused rather than ignored, so nobody starts the server believing that a relay is in
        // use.
        throw UsageError("the --relay-… options need --relay");
    }
    if (auto it = opts.find("--ca-file"); it != opts.end())
        o.caFile = it->second;
    if (auto it = opts.find("--secret-key-file"); it != opts.end())
        o.secretKeyFile = it->second;
    o.db = required(opts, "--db");
    if (auto it = opts.find("--listen"); it != opts.end()) {
        // Splits at the last colon, so an IPv6 address keeps its own: "[::1]:8080" gives host
        // "[::1]" and port 8080. ":8080" gives an empty host.
        const auto colon = it->second.rfind(':');
        if (colon == std::string::npos)
            throw UsageError("--listen takes HOST:PORT");
        o.host = it->second.substr(0, colon);
        o.port = static_cast<unsigned short>(number(it->second.substr(colon + 1), "port", 0, 65535));
    }
    // From here on, an option that was not given leaves the default of EngineServer::Options in
    // place.
    if (auto it = opts.find("--access-ttl"); it != opts.end())
        o.settings.accessTtlSeconds = number(it->second, "--access-ttl", 1, 86400);
    if (auto it = opts.find("--keepalive"); it != opts.end())
        o.settings.keepAlive = std::chrono::seconds(number(it->second, "--keepalive", 1, 3600));
    if (auto it = opts.find("--threads"); it != opts.end())
        o.threads = static_cast<int>(number(it->second, "--threads", 1, 64));
    if (auto it = opts.find("--request-deadline"); it != opts.end())
        o.settings.requestDeadline = std::chrono::seconds(number(it->second, "--request-deadline", 1, 3600));
    if (auto it = opts.find("--sync-lease"); it != opts.end())
        o.syncLease = std::chrono::seconds(number(it->second, "--sync-lease", 2, 3600));
    if (auto it = opts.find("--tls-cert"); it != opts.end())
        o.tlsCert = it->second;
    if (auto it = opts.find("--tls-key"); it != opts.end())
        o.tlsKey = it->second;
    // Compares the values and not their presence, so an empty string counts as not given.
    if (o.tlsCert.empty() != o.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together");
    if (auto it = opts.find("--allow-hosts"); it != opts.end())
        o.settings.allowedHosts = commaList(it->second, "--allow-hosts");
    if (auto it = opts.find("--allow-origins"); it != opts.end())
        o.settings.allowedOrigins = commaList(it->second, "--allow-origins");
    return EngineServer::run(o, out, err);
}

} // namespace

// Returns 0 on success, 2 for a usage mistake and 1 for any other std::exception; serve and import
// return the codes of the functions they call.
int EngineCli::run(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    // Asking for help is a success and prints to out, while giving no command at all is a mistake:
    // the same text goes to err with code 2.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string &command = args[0];
    try {
        if (command == "--version") {
            out << "ostrel-engine " << engineVersion() << "\n";
            return 0;
        }
        if (command == "serve")
            return serve(args, out, err);
        // The command word is cut off first, so the import command sees its own arguments from
        // index 0.
        if (command == "import")
            return runImportCommand(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
        if (command == "seed-demo") {
            const auto opts = options(args, 1, {"--db", "--password", "--messages"});
            // Stays 0 without --messages. The number is checked before the store is opened, so a
            // bad one is reported without touching the database.
            int bulk = 0;
            if (auto it = opts.find("--messages"); it != opts.end())
                bulk = static_cast<int>(number(it->second, "--messages", 0, DemoSeeder::kMaxBulkMessages));
            Store store(required(opts, "--db"));
            // Left empty when no password was given, which seed can tell apart from a given one.
            // The password printed below is the one in its result.
            std::optional<std::string> pw;
            if (auto it = opts.find("--password"); it != opts.end())
                pw = password(it->second, in);
            const auto result = DemoSeeder::seed(store, pw, bulk);
            out << "demo account: " << result.email << "\n"
                << "password: " << result.password << "\n"
                << "messages: " << result.messages << "\n";
            return 0;
        }
        if (command == "migrate") {
            const auto opts = options(args, 1, {"--from", "--to"});
            const std::string from = required(opts, "--from");
            const std::string to = required(opts, "--to");
            // Compares the two names as text, before either store is opened.
            if (from == to)
                throw UsageError("--from and --to name the same database");
            // A mistyped source must not become a new empty database copied over.
            if (!Database::isPostgres(from) && !std::filesystem::exists(from))
                throw UsageError("no database at " + from);
            Store source(from, 0);
            Store target(to, 0);
            // The callback prints progress lines to out while the copy runs. If run throws, the
            // summary with its row total is never printed.
            const auto counts = StoreCopy::run(source, target, [&out](const std::string &line) { out << line << "\n"; });
            std::int64_t total = 0;
            for (const auto &c : counts)
                total += c.rows;
            out << "copied " << total << " rows of " << counts.size() << " tables; the counts match\n";
            // Printed for file sources only, because the default key file is worked out from the
            // source's path.
            if (!Database::isPostgres(from))
                out << "mailbox passwords stay sealed with the source's key (" << SecretBox::defaultKeyFile(from)
                    << " unless it was served with another): give that file to every serve process as --secret-key-file\n";
            return 0;
        }
        // The three commands take the same options, all required, and differ only in the
        // AccountStore call and the text printed.
        if (command == "add-account" || command == "add-mailbox" || command == "set-mailbox-password") {
            const auto opts = options(args, 1, {"--db", "--email", "--password"});
            Store store(required(opts, "--db"));
            std::string email = required(opts, "--email");
            std::transform(email.begin(), email.end(), email.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // required() refuses an empty value but lets "-" through, and password() then reads
            // the real one from standard input.
            const std::string pw = password(required(opts, "--password"), in);
            AccountStore accounts(store);
            if (command == "add-account") {
                (void)accounts.createAccount(email, pw);
                out << "account created: " << email << "\n";
            } else if (command == "add-mailbox") {
                (void)accounts.createMailbox(email, pw);
                out << "mailbox created: " << email << "\n";
            } else {
                // The result lists the sessions that the change ended; when it is empty, the note
                // about the sign-in password is left out.
                const auto revoked = accounts.setMailboxPassword(email, pw);
                out << "password changed: " << email << " (accounts that linked it must enter the new one)\n";
                if (!revoked.empty())
                    out << "sign-in password of " << email << " changed too; " << revoked.size()
                        << " session(s) ended\n";
            }
            return 0;
        }
        err << "ostrel-engine: unknown command: " << command << "\n" << kUsage;
        // Reached when no command above matched, since each of those returns or throws.
        return 2;
    } catch (const UsageError &e) {
        // This handler must stay ahead of the one for std::exception: UsageError derives from it
        // through std::runtime_error and would otherwise lose its usage text and code 2.
        err << "ostrel-engine " << command << ": " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const ApiError &e) {
        err << "ostrel-engine " << command << ": " << e.what() << "\n";
        return 1;
    } catch (const std::exception &e) {
        err << "ostrel-engine " << command << ": " << e.what() << "\n";
        return 1;
    }
}

} // namespace ostrel::engine
