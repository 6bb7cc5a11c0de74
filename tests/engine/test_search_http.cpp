// Search over HTTP on mail filed by `ostrel-engine import`: filter words, a whole-list action
// on a search, and a clear 400 for a bad date.
#include "support/engine_process.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace ostrel::engine::test;

namespace {

std::set<std::string> subjects(const nlohmann::json &page)
{
    std::set<std::string> out;
    for (const auto &m : page["messages"])
        out.insert(m["subject"].get<std::string>());
    return out;
}

} // namespace

TEST(SearchHttp, ImportedMailIsFoundByWordsAndFilterWords)
{
    EngineProcess engine;
    engine.addAccount("eu@ostrel.test", "senha-segura-1");
    const std::string mbox = engine.dir() + "/caixa.mbox";
    std::ofstream(mbox, std::ios::binary)
        << "From maria@exemplo.com Mon Mar 10 12:00:00 2025\n"
           "From: Maria =?utf-8?q?Concei=C3=A7=C3=A3o?= <maria@exemplo.com>\nTo: eu@ostrel.test\n"
           "Subject: =?utf-8?q?Reuni=C3=A3o_de_mar=C3=A7o?=\nDate: Mon, 10 Mar 2025 12:00:00 +0000\n\n"
           "Vamos falar do orçamento.\n\n"
           "From joao@exemplo.com Tue Mar 11 02:30:00 2025\n"
           "From: =?utf-8?q?Jo=C3=A3o?= Silva <joao@exemplo.com>\nTo: Maria <maria@exemplo.com>, eu@ostrel.test\n"
           "Subject: Re: =?utf-8?q?Reuni=C3=A3o_de_mar=C3=A7o?=\nDate: Tue, 11 Mar 2025 02:30:00 +0000\n\n"
           "Combinado.\n\n"
           "From ofertas@loja.com.br Sat Feb  1 12:00:00 2025\n"
           "From: Loja <ofertas@loja.com.br>\nTo: eu@ostrel.test\nSubject: Ofertas de fevereiro\n"
           "Date: Sat, 01 Feb 2025 12:00:00 +0000\nList-Unsubscribe: <https://loja.com.br/sair>\n\n"
           ">From now on, prices drop.\n";
    std::string output;
    ASSERT_EQ(EngineProcess::run({"import", "--db", engine.db(), "--mailbox", "eu@ostrel.test", mbox}, &output), 0)
        << output;
    engine.start();
    HttpClient http(engine.port());
    http.login("eu@ostrel.test", "senha-segura-1");

    const auto search = [&](const std::string &q) {
        const HttpResult r = http.get("/v1/folders/INBOX/messages?page_size=200&q=" + HttpClient::encode(q));
        EXPECT_EQ(r.status, 200) << q << ": " << r.body;
        return subjects(r.json());
    };
    using Subjects = std::set<std::string>;
    EXPECT_EQ(search("REUNIAO"), (Subjects{"Reunião de março", "Re: Reunião de março"}));
    EXPECT_EQ(search("de:maria"), (Subjects{"Reunião de março"}));
    EXPECT_EQ(search("de:joão reunião"), (Subjects{"Re: Reunião de março"}));
    EXPECT_EQ(search("para:maria"), (Subjects{"Re: Reunião de março"}));
    EXPECT_EQ(search("assunto:ofertas"), (Subjects{"Ofertas de fevereiro"}));
    EXPECT_EQ(search("antes:11/03/2025 depois:10/03/2025"), (Subjects{"Reunião de março", "Re: Reunião de março"}));
    EXPECT_EQ(search("nada-disso"), (Subjects{}));
    EXPECT_EQ(search("não lidos").size(), 3u);

    // A whole-list action on a search touches only what the search finds.
    const HttpResult read = http.post("/v1/folders/INBOX/messages/actions", {{"action", "read"}, {"all", true}, {"q", "de:maria"}});
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json()["count"], 1);
    EXPECT_EQ(search("não lidos"), (Subjects{"Re: Reunião de março", "Ofertas de fevereiro"}));

    const HttpResult bad = http.get("/v1/folders/INBOX/messages?q=" + HttpClient::encode("depois:31/02/2025"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.error().find("dd/mm/aaaa"), std::string::npos) << bad.body;
}
