// The command line: what a shell user sees for success, mistakes and failures.
#include "support/engine_process.h"

#include "engine/store/mail_store.h"
#include "engine/store/store.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

using namespace ostrel::engine::test;

// These tests hand argument lists to EngineProcess::run and check the exit status together with
// the text captured in out. Status 0 is success, 2 is a mistake in the command line itself, and 1
// is a well-formed command that was refused or failed. Tests that need a database take its path
// from a fresh EngineProcess that is never started, so the commands work on the file alone. The
// demo test then opens that file in-process through Store and MailStore to see what the command
// wrote.
TEST(EngineCli, UsageMistakesExitWith2AndExplain)
{
    std::string out;
    EXPECT_EQ(EngineProcess::run({}, &out), 2);
    EXPECT_NE(out.find("usage:"), std::string::npos);
    EXPECT_EQ(EngineProcess::run({"fly"}, &out), 2);
    EXPECT_NE(out.find("unknown command: fly"), std::string::npos);
    EXPECT_EQ(EngineProcess::run({"add-account", "--db", "/tmp/x.db", "--email", "a@b.com"}, &out), 2);
    EXPECT_NE(out.find("missing --password"), std::string::npos);
    // A listen address without a colon has no port to split off, so it counts as a usage mistake,
    // as an unknown option does below.
    EXPECT_EQ(EngineProcess::run({"serve", "--db", "/tmp/x.db", "--listen", "nocolon"}, &out), 2);
    EXPECT_EQ(EngineProcess::run({"serve", "--db", "/tmp/x.db", "--bogus", "1"}, &out), 2);
    // Help that was asked for is a success, unlike the empty command line above.
    EXPECT_EQ(EngineProcess::run({"--help"}, &out), 0);
}

TEST(EngineCli, AccountsAndMailboxesAreCreatedOnceWithUsablePasswords)
{
    EngineProcess engine;
    std::string out;
    EXPECT_EQ(EngineProcess::run({"add-account", "--db", engine.db(), "--email", "Nina@Ostrel.test", "--password", "senha-da-nina"}, &out), 0) << out;
    EXPECT_NE(out.find("nina@ostrel.test"), std::string::npos);
    EXPECT_EQ(EngineProcess::run({"add-account", "--db", engine.db(), "--email", "nina@ostrel.test", "--password", "outra-senha"}, &out), 1);
    EXPECT_NE(out.find("nina@ostrel.test"), std::string::npos) << out;
    EXPECT_EQ(EngineProcess::run({"add-mailbox", "--db", engine.db(), "--email", "nina@ostrel.test", "--password", "outra-senha"}, &out), 1);
    // "curta" has five characters, and the refusal has to mention the figure 8.
    EXPECT_EQ(EngineProcess::run({"add-mailbox", "--db", engine.db(), "--email", "vendas@ostrel.test", "--password", "curta"}, &out), 1);
    EXPECT_NE(out.find("8"), std::string::npos) << out;
    EXPECT_EQ(EngineProcess::run({"add-mailbox", "--db", engine.db(), "--email", "sem arroba", "--password", "senha-longa-1"}, &out), 1);
    // The same address failed above because of its password. Success here shows that the refused
    // attempt left no mailbox behind.
    EXPECT_EQ(EngineProcess::run({"add-mailbox", "--db", engine.db(), "--email", "vendas@ostrel.test", "--password", "senha-longa-1"}, &out), 0) << out;
}

TEST(EngineCli, SeedDemoPrintsTheAccountAndRefusesASecondTime)
{
    EngineProcess engine;
    std::string out;
    ASSERT_EQ(EngineProcess::run({"seed-demo", "--db", engine.db()}, &out), 0) << out;
    EXPECT_NE(out.find("demo@ostrel.test"), std::string::npos);
    EXPECT_NE(out.find("password: "), std::string::npos);
    EXPECT_EQ(EngineProcess::run({"seed-demo", "--db", engine.db(), "--password", "senha-nova-1"}, &out), 1);
    EXPECT_NE(out.find("já existe"), std::string::npos) << out;
}

TEST(EngineCli, SeedDemoAddsGeneratedMessagesToTheInboxTheSameEveryTime)
{
    std::string out;
    EXPECT_EQ(EngineProcess::run({"seed-demo", "--db", "/tmp/x.db", "--messages", "-1"}, &out), 2);
    EXPECT_NE(out.find("--messages"), std::string::npos) << out;
    EXPECT_EQ(EngineProcess::run({"seed-demo", "--db", "/tmp/x.db", "--messages", "muitas"}, &out), 2);

    // Two separate databases are seeded with the same arguments, so equal subject lists mean the
    // generated messages do not vary between runs.
    EngineProcess a, b;
    std::vector<std::string> subjects[2];
    const EngineProcess *engines[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(EngineProcess::run({"seed-demo", "--db", engines[i]->db(), "--messages", "300"}, &out), 0) << out;
        ostrel::engine::Store store(engines[i]->db());
        ostrel::engine::MailStore mail(store);
        const auto mailbox = store.mailboxId("demo@ostrel.test");
        ASSERT_TRUE(mailbox);
        const auto inbox = mail.folderByRole(*mailbox, "inbox");
        ASSERT_TRUE(inbox);
        // The demo's own 200 inbox messages plus the 300 generated ones, on the page and per tab.
        const auto page = mail.page(*inbox, {}, 3, 200);
        EXPECT_EQ(page["total"], 500);
        // A message counted under two tabs, or under none, would move this sum away from the
        // folder's total.
        long long perTab = 0;
        for (const auto &[tab, counts] : page["categories"].items())
            perTab += counts["total"].get<long long>();
        EXPECT_EQ(perTab, 500);
        for (const auto &m : page["messages"])
            subjects[i].push_back(m["subject"].get<std::string>());
    }
    // Page 3 at 200 a page skips 400 of the 500 messages and leaves 100. The check also keeps the
    // comparison below from passing on two empty lists.
    EXPECT_EQ(subjects[0].size(), 100u);
    EXPECT_EQ(subjects[0], subjects[1]);
}

TEST(EngineCli, ServeOnABusyPortFailsClearly)
{
    boost::asio::io_context ioc;
    // Port 0 lets the system pick a free port. The acceptor must stay open until the command has
    // run, as it is what keeps the port busy.
    boost::asio::ip::tcp::acceptor busy(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = busy.local_endpoint().port();
    EngineProcess engine;
    std::string out;
    EXPECT_EQ(EngineProcess::run(engine.serveArgs({"--listen", "127.0.0.1:" + std::to_string(port)}), &out), 1);
    EXPECT_NE(out.find("cannot listen"), std::string::npos) << out;
}
