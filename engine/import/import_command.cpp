/*
 * Turns command-line arguments into messages stored in one mailbox folder. Arguments are parsed
 * first, paths are expanded next and the database is opened last, so a usage mistake ends the run
 * before anything is written. Each file is read whole, split if it looks like mbox, checked by
 * malformedReason and queued. A full queue is stored in one transaction, and a batch that fails is
 * retried message by message. Path expansion, reading and storing share one error counter, which
 * decides between exit codes 0 and 1 once the mailbox is found.
 */
#include "engine/import/import_command.h"

#include "engine/import/mbox_splitter.h"
#include "engine/mail/gmime_runtime.h"
#include "engine/store/mail_store.h"
#include "engine/store/store.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ostrel::engine {

namespace {

namespace fs = std::filesystem;

constexpr const char *kImportUsage
    = "uso: ostrel-engine import --db ARQUIVO --mailbox ENDEREÇO [--folder PASTA] CAMINHO…\n"
      "  CAMINHO: arquivos .eml, arquivos mbox ou pastas com eles (lidas por inteiro)\n"
      "  ARQUIVO: o arquivo SQLite do servidor, ou o banco PostgreSQL dele (postgresql://…)\n";

// Messages filed per transaction; a batch that fails is filed again one by one.
constexpr size_t kBatchSize = 500;

std::string lowerTrimmed(std::string s)
{
    // The parameter is unsigned char because std::isspace is undefined for negative values, which
    // bytes above 0x7F would be as a signed char.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // The reverse search stops at the last non-space character, and base() gives the position just
    // after it, where the erase has to begin.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    std::transform(s.begin(), s.end(), s.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// One queued message. It owns its text so that a batch can be replayed after a rollback, and keeps
// its origin for the error line.
struct Source
{
    std::string raw;
    std::string where; // "file" or "file, mensagem N (linha L)"
};

bool readFile(const fs::path &path, std::string &data, std::string &error)
{
    // Binary mode keeps line endings as they are in the file, so the message is stored byte for
    // byte.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "não foi possível abrir o arquivo";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "erro de leitura";
        return false;
    }
    // Calling str() on an rvalue lets the buffer be handed over instead of copied, which matters
    // for large mbox files.
    data = std::move(buffer).str();
    return true;
}

// Files in the order given; folders expand to the regular files below them, sorted.
std::vector<fs::path> expandPaths(
    const std::vector<std::string> &paths, std::ostream &err, int &errors)
{
    std::vector<fs::path> files;
    for (const std::string &p : paths) {
        std::error_code ec;
        const fs::path path(p);
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> found;
            for (auto it = fs::recursive_directory_iterator(
                     path, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // A separate error code, so that one entry whose status can't be read doesn't end
                // the walk through the loop's check of ec.
                std::error_code fileEc;
                if (it->is_regular_file(fileEc))
                    found.push_back(it->path());
            }
            // Files found before the walk failed are still imported; the error counted here makes
            // the exit code 1.
            if (ec) {
                err << "erro: " << p << ": não foi possível ler a pasta (" << ec.message() << ")\n";
                ++errors;
            }
            // Directory iteration order is unspecified, so sorting makes runs repeatable. Just
            // this folder's files are sorted, and the order of the arguments stays.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(path, ec)) {
            files.push_back(path);
        } else {
            err << "erro: " << p << ": arquivo não encontrado\n";
            ++errors;
        }
    }
    return files;
}

} // namespace

// Accepts both "--name value" and "--name=value". Options and paths may be mixed, and a repeated
// option keeps its last value.
ImportOptions parseImportArgs(const std::vector<std::string> &args)
{
    ImportOptions options;
    bool haveDb = false, haveMailbox = false, endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // After a bare "--" everything is a path, so a file whose name starts with "--" can still
        // be given.
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (!endOfOptions && arg.starts_with("--")) {
            std::string name = arg, value;
            bool inlineValue = false;
            // Splits at the first "=", so "--folder=A=B" gives the name "--folder" and the value
            // "A=B".
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            if (name != "--db" && name != "--mailbox" && name != "--folder")
                throw ImportUsageError("opção desconhecida: " + name);
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw ImportUsageError("falta o valor de " + name);
                // Advancing i consumes the value, so the loop doesn't read it again as a path or
                // an option.
                value = args[++i];
            }
            if (value.empty())
                throw ImportUsageError("valor vazio em " + name);
            if (name == "--db") {
                options.db = value;
                haveDb = true;
            } else if (name == "--mailbox") {
                options.mailbox = lowerTrimmed(value);
                haveMailbox = true;
            } else {
                options.folder = value;
            }
            continue;
        }
        options.paths.push_back(arg);
    }
    if (!haveDb)
        throw ImportUsageError("falta --db");
    // The emptiness test is repeated because trimming happens after the earlier check: a value of
    // two spaces passes that one and is empty here.
    if (!haveMailbox || options.mailbox.empty())
        throw ImportUsageError("falta --mailbox");
    if (options.paths.empty())
        throw ImportUsageError("nenhum arquivo para importar");
    return options;
}

std::string malformedReason(std::string_view raw)
{
    // This exact text is compared in runImportCommand to tell blank input, which is not stored,
    // from malformed input, which is. Change both together.
    if (raw.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return "mensagem vazia";
    GmimeRuntime::ensure();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so the local one can be released at once.
    g_object_unref(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message)
        return "não é uma mensagem de e-mail (cabeçalhos ilegíveis)";
    std::string reason;
    // The header list and the sender list belong to the message, so they are not released here and
    // must not be used after it is.
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    if (!headers || g_mime_header_list_get_count(headers) == 0) {
        reason = "sem cabeçalhos";
    } else {
        InternetAddressList *from = g_mime_message_get_from(message);
        if (!from || internet_address_list_length(from) == 0)
            reason = "sem remetente (From) válido";
    }
    g_object_unref(message);
    return reason;
}

// Help is recognised as the first argument alone and returns 0 before any parsing.
int runImportCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out << kImportUsage;
        return 0;
    }
    ImportOptions options;
    try {
        options = parseImportArgs(args);
    } catch (const ImportUsageError &e) {
        err << "erro: " << e.what() << "\n" << kImportUsage;
        return 2;
    }
    // A missing file is never created by accident; a PostgreSQL database is the server's to refuse.
    std::error_code ec;
    if (!Database::isPostgres(options.db) && !fs::is_regular_file(options.db, ec)) {
        err << "erro: banco de dados não encontrado: " << options.db << "\n";
        return 2;
    }

    int errors = 0;
    const std::vector<fs::path> files = expandPaths(options.paths, err, errors);

    try {
        Store store(options.db);
        // Looked up before the folder is touched, so an unknown mailbox leaves no new folder
        // behind.
        const std::optional<std::int64_t> mailbox = store.mailboxId(options.mailbox);
        if (!mailbox) {
            err << "erro: a caixa postal " << options.mailbox
                << " não existe neste banco de dados\n";
            return 2;
        }
        MailStore mail(store);
        if (!mail.folder(*mailbox, options.folder)) {
            mail.createFolder(*mailbox, options.folder, "");
            out << "pasta criada: " << options.folder << "\n";
        }

        int imported = 0, malformed = 0;
        std::vector<Source> batch;
        // Catches per message, so one that can't be stored is named and counted while the rest
        // still go in.
        const auto deliverOne = [&](const Source &source) {
            try {
                (void)store.deliverRaw(*mailbox, options.folder, source.raw);
                ++imported;
            } catch (const std::exception &e) {
                err << "erro: " << source.where << ": não foi guardada (" << e.what() << ")\n";
                ++errors;
            }
        };
        // Stores the queue and empties it. With 1200 messages it runs at 500, at 1000 and once
        // more for the last 200.
        const auto flush = [&] {
            if (batch.empty())
                return;
            bool ok = true;
            try {
                // Parsed before the transaction: the writer is held only for the inserts.
                std::vector<PreparedMessage> prepared;
                prepared.reserve(batch.size());
                for (const Source &source : batch)
                    prepared.push_back(MailStore::prepare(source.raw));
                // Declared inside the try block so that an exception destroys it uncommitted
                // before the one-by-one retry begins.
                Store::Transaction tx(store);
                for (std::size_t i = 0; i < batch.size(); ++i)
                    (void)store.deliverRaw(*mailbox, options.folder, batch[i].raw, prepared[i]);
                tx.commit();
            } catch (const std::exception &) {
                ok = false; // the batch was rolled back; find the culprit one by one
            }
            // Successes are counted after the commit, so a rolled-back batch adds nothing and
            // deliverOne counts its messages afresh.
            if (ok)
                imported += static_cast<int>(batch.size());
            else
                for (const Source &source : batch)
                    deliverOne(source);
            batch.clear();
        };
        // Blank input counts as an error and leads to exit code 1; a malformed message is queued
        // and by itself leaves the code at 0.
        const auto add = [&](std::string raw, std::string where) {
            const std::string reason = malformedReason(raw);
            if (reason == "mensagem vazia") {
                err << "aviso: " << where << ": mensagem vazia, nada a guardar\n";
                ++errors;
                return;
            }
            if (!reason.empty()) {
                err << "aviso: " << where << ": " << reason << "; guardada como veio\n";
                ++malformed;
            }
            batch.push_back({ std::move(raw), std::move(where) });
            if (batch.size() >= kBatchSize)
                flush();
        };

        for (const fs::path &file : files) {
            std::string data, error;
            if (!readFile(file, data, error)) {
                err << "erro: " << file.string() << ": " << error << "\n";
                ++errors;
                continue;
            }
            if (MboxSplitter::looksLikeMbox(data)) {
                std::vector<MboxSplitter::Message> messages = MboxSplitter::split(data);
                // Each split message owns its text, so the file's data is no longer needed.
                data.clear();
                for (size_t i = 0; i < messages.size(); ++i) {
                    add(std::move(messages[i].raw),
                        file.string() + ", mensagem " + std::to_string(i + 1) + " (linha "
                            + std::to_string(messages[i].line) + ")");
                }
            } else {
                add(std::move(data), file.string());
            }
        }
        // Stores the last, partly filled batch; without it up to 499 messages would be lost.
        flush();

        out << imported << (imported == 1 ? " mensagem importada" : " mensagens importadas")
            << " em " << options.folder << " de " << options.mailbox;
        if (malformed > 0)
            out << " (" << malformed
                << (malformed == 1 ? " malformada, guardada" : " malformadas, guardadas")
                << " como veio)";
        out << "\n";
        if (errors > 0) {
            err << errors << (errors == 1 ? " problema impediu" : " problemas impediram")
                << " a importação de parte do que foi pedido; veja acima\n";
            return 1;
        }
        return 0;
    } catch (const std::exception &e) {
        // Reached when, for example, the store can't be opened or the folder can't be created.
        err << "erro: " << e.what() << "\n";
        return 1;
    }
}

} // namespace ostrel::engine
