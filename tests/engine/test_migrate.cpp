// Moving up from SQLite to PostgreSQL: `migrate` copies the demo account plus 10,000 imported
// messages, and the engine on the copy answers every folder's pages, the inbox tabs, a set of
// searches and the messages themselves exactly as it did on the file.
#include "support/engine_process.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

using namespace ostrel::engine::test;

namespace {

// The same address receives the generated mail, is the import's target mailbox and logs in to both
// engines, so the three have to stay equal.
const std::string kDemo = "demo@ostrel.test";
const std::string kPassword = "senha-do-demo-1";

// 10,000 varied messages: people and shops (some with List-Unsubscribe, for the tabs), accents,
// Cc, HTML, attachments, dates that repeat (so the order within a date counts).
std::string mbox(int count)
{
    static const char *const names[] = {"Ana Lima", "Bruno Souza", "Cláudia Reis", "Débora Nunes", "Érico Alves",
                                        "Loja Azul", "Banco Central do Bairro", "Fábio Dias"};
    static const char *const subjects[] = {"Fatura de", "Reunião sobre", "Promoção de", "Relatório do", "Convite para",
                                           "Ação necessária:", "Atualização do pedido", "Lembrete:"};
    static const char *const topics[] = {"março", "orçamento", "viagem", "projeto Ípsilon", "férias", "contrato",
                                         "entrega", "avaliação"};
    std::ostringstream out;
    // The fixed seed makes each run build the same mailbox. Adding, removing or reordering a call
    // to next() changes every message after it.
    unsigned seed = 7;
    const auto next = [&seed](unsigned n) {
        // Unsigned arithmetic wraps without undefined behaviour, and the upper 16 bits are used
        // because the low bits of such a generator repeat quickly. From seed 7 the first step
        // gives 3429651764, shifted to 52332, and 52332 % 8 is 4: message 0 comes from Érico
        // Alves.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < count; ++i) {
        const unsigned who = next(8);
        const std::string name = names[who];
        std::string local;
        for (const char c : name)
            local += c == ' ' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Built from the index and not the name, so the address stays ASCII and a person keeps one
        // address across messages.
        const std::string from = "pessoa" + std::to_string(who) + "@exemplo.com.br";
        // Integer division: messages 0, 1 and 2 share 14 Nov 2023 22:13:20 UTC, and message 9999
        // falls 3333 hours later, on 1 Apr 2024. The date searches in answers() cut inside this
        // range, so moving the start means moving them too.
        const long long date = 1700000000LL + (i / 3) * 3600LL; // three messages an hour
        char when[64];
        const std::time_t t = static_cast<std::time_t>(date);
        // gmtime, not localtime, because the text ends in a literal +0000.
        std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&t));
        // This line separates messages in an mbox. Its date is the same for all; the varied one is
        // in the Date header.
        out << "From " << from << " Mon Jan  1 00:00:00 2024\n";
        out << "From: " << name << " <" << from << ">\nTo: Demo <" << kDemo << ">\n";
        if (next(4) == 0)
            out << "Cc: Carla Mendes <carla" << next(5) << "@exemplo.org>\n";
        out << "Subject: " << subjects[next(8)] << " " << topics[next(8)] << " " << i << "\n";
        out << "Date: " << when << "\nMessage-ID: <gerada-" << i << "@teste.ostrel>\nMIME-Version: 1.0\n";
        // Indexes 5 to 7, the last three names.
        if (who >= 5)
            out << "List-Unsubscribe: <mailto:sair@exemplo.com.br>\n";
        const std::string text = "Olá, segue o assunto " + std::string(topics[next(8)]) + " número " + std::to_string(i)
            + ".\nAtenciosamente, " + name + "\n";
        switch (next(3)) {
        case 0:
            out << "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" << text << "\n";
            break;
        case 1:
            out << "Content-Type: text/html; charset=utf-8\n\n<html><body><p>" << text
                << "</p><img src=\"https://imagens.exemplo.invalid/a.png\"></body></html>\n\n";
            break;
        default:
            // The index keeps the boundary distinct per message: message 12 opens its two parts
            // with --b12 and closes with --b12--. As in the other cases, a blank line ends the
            // message before the next "From " line.
            out << "Content-Type: multipart/mixed; boundary=\"b" << i << "\"\n\n--b" << i
                << "\nContent-Type: text/plain; charset=utf-8\n\n" << text << "\n--b" << i
                << "\nContent-Type: application/pdf; name=\"doc" << i << ".pdf\"\nContent-Disposition: attachment; "
                << "filename=\"doc" << i << ".pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQKJcOkw7zDtsOfCg==\n--b" << i
                << "--\n\n";
            break;
        }
    }
    return out.str();
}

// Every answer a user of the demo account can get that depends on what the store holds.
std::map<std::string, nlohmann::json> answers(unsigned short port)
{
    HttpClient http(port);
    http.login(kDemo, kPassword);
    std::map<std::string, nlohmann::json> out;
    // Files each answer under its full target, query included, which is the key the two runs are
    // compared by. A failed status is only an EXPECT, since ASSERT cannot be used in a lambda that
    // returns a value. The caller gets a copy of the JSON.
    const auto get = [&](const std::string &target) {
        const auto r = http.get(target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        out[target] = r.json();
        return out[target];
    };
    const auto me = get("/v1/me");
    for (const auto &space : me["spaces"]) {
        for (const auto &mailbox : space["mailboxes"]) {
            const std::string m = HttpClient::encode(mailbox["email"].get<std::string>());
            // Copied into a variable because get() returns a temporary, which a loop directly over
            // its member could outlive.
            const auto folders = get("/v1/folders?mailbox=" + m)["folders"];
            for (const auto &folder : folders) {
                const std::string base = "/v1/folders/" + HttpClient::encode(folder["name"].get<std::string>()) + "/messages";
                const int total = folder["total"].get<int>();
                // Page 1 is asked even for an empty folder. With a total of 400 the loop stops
                // after page 2, as 2 * 200 is not below 400; with 401 it asks page 3.
                for (int page = 1; page == 1 || (page - 1) * 200 < total; ++page) {
                    const auto list = get(base + "?mailbox=" + m + "&page_size=200&page=" + std::to_string(page));
                    if (page == 1)
                        for (int i = 0; i < 3 && i < static_cast<int>(list["messages"].size()); ++i)
                            get(base + "/" + std::to_string(list["messages"][i]["uid"].get<int>()) + "?mailbox=" + m);
                    if (page == 1 && list.contains("categories"))
                        for (const auto &[tab, counts] : list["categories"].items())
                            get(base + "?mailbox=" + m + "&page_size=50&category=" + HttpClient::encode(tab));
                }
            }
        }
    }
    // These come after the messages opened above, so "não lidos" also depends on those having been
    // marked read. Page 3 starts at result 101 and may be empty; that is still an answer to
    // compare. Of the generated messages only 0 to 5 are dated before 15/11/2023 in UTC.
    for (const std::string q : {"fatura", "reuniao", "Reunião orçamento", "\"projeto ípsilon\"", "de:ana", "de:\"bruno souza\"",
                                "para:carla", "assunto:promoção", "depois:01/01/2024", "antes:15/11/2023 fatura",
                                "não lidos", "com anexo", "com anexo de:fabio", "exemplo", "entreg", "9999",
                                "depois:20/11/2023 antes:25/11/2023"})
        for (const int page : {1, 3})
            get("/v1/folders/INBOX/messages?page_size=50&page=" + std::to_string(page) + "&q=" + HttpClient::encode(q));
    get("/v1/folders/INBOX/messages?page_size=50&category=promotions&q=" + HttpClient::encode("promoção"));
    get("/v1/contacts");
    return out;
}

} // namespace

TEST(Migrate, APostgreSQLCopyOfTheDemoAndTenThousandMessagesAnswersAsTheFileDid)
{
    if (!ScratchDatabase::usingPostgres())
        GTEST_SKIP() << "needs the test PostgreSQL";
    EngineProcess file(ScratchDatabase::Kind::SqliteFile);
    file.seedDemo(kPassword);
    const std::string path = file.dir() + "/geradas.mbox";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the import reads it.
    std::ofstream(path, std::ios::binary) << mbox(10000);
    std::string output;
    ASSERT_EQ(EngineProcess::run({"import", "--db", file.db(), "--mailbox", kDemo, path}, &output), 0) << output;

    // Neither seeded nor started before the copy, as migrate refuses a target that holds rows.
    EngineProcess copy(ScratchDatabase::Kind::Postgres);
    ASSERT_EQ(EngineProcess::run({"migrate", "--from", file.db(), "--to", copy.db()}, &output), 0) << output;
    EXPECT_NE(output.find("the counts match"), std::string::npos) << output;
    // Moving up once is enough: a second copy into the same database is refused, and it keeps its rows.
    EXPECT_EQ(EngineProcess::run({"migrate", "--from", file.db(), "--to", copy.db()}, &output), 1);
    EXPECT_NE(output.find("not empty"), std::string::npos) << output;

    // Both asked the same things in the same order from the same start (opening a message marks it read).
    file.start();
    // Asked only after the migration: opening messages changes the source, and the copy must start
    // from the unread state.
    const auto before = answers(file.port());
    file.stop();
    // Guards against two nearly empty maps comparing equal. The searches and single requests give
    // about 38 targets, so passing 100 takes folder pages and opened messages as well.
    ASSERT_GT(before.size(), 100u);
    // The copied rows come from a database used with this key file, so the copy runs with the same
    // one.
    copy.start({"--secret-key-file", file.keyFile()});
    const auto after = answers(copy.port());
    // Equal sizes, with every earlier target found below, mean both runs asked exactly the same
    // targets.
    ASSERT_EQ(after.size(), before.size());
    for (const auto &[target, answer] : before) {
        const auto it = after.find(target);
        ASSERT_NE(it, after.end()) << target;
        EXPECT_EQ(it->second, answer) << target;
    }
}

TEST(Migrate, RefusesAMissingSourceAndASameTarget)
{
    std::string output;
    // Exit code 2 here, against 1 for the target that was not empty. The message is about the
    // source, although the target is only a made-up name.
    EXPECT_EQ(EngineProcess::run({"migrate", "--from", "/tmp/ostrel-nao-existe.db", "--to", "postgresql:///x"}, &output), 2);
    EXPECT_NE(output.find("no database at"), std::string::npos) << output;
    EXPECT_EQ(EngineProcess::run({"migrate", "--from", "a.db", "--to", "a.db"}, &output), 2);
    EXPECT_EQ(EngineProcess::run({"migrate", "--from", "a.db"}, &output), 2);
}
