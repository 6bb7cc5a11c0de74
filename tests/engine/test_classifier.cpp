/*
 * Checks how a message gets its inbox tab, in two steps. classifyMessage proposes a category from
 * the sender and the headers; resolveCategory then lets the user's rules override that proposal
 * and redirects built-in tabs that are hidden. The functions are called directly with literal
 * data, without an engine process or a database, so no case depends on another.
 */
#include "engine/mail/classifier.h"

#include <gtest/gtest.h>

using namespace ostrel::engine;

TEST(Classifier, SortsMessagesByHeadersAndSender)
{
    struct Row
    {
        const char *from;
        std::vector<std::pair<std::string, std::string>> headers;
        const char *expected;
    };
    // Several rows pin which sign wins when two are present. A no-reply sender stays in updates
    // even with List-Unsubscribe, which alone means promotions, and a Facebook sender with that
    // header stays social. A List-Id with a List-Post address is a discussion and goes to primary;
    // with List-Post "NO" it is promotions. Header names, the Precedence value and the sender are
    // matched without regard to case.
    const std::vector<Row> rows = {
        {"ana@example.com", {{"Subject", "Almoço?"}}, "primary"},
        {"", {}, "primary"},
        {"notification@facebookmail.com", {{"List-Unsubscribe", "<https://fb/u>"}}, "social"},
        {"messages-noreply@linkedin.com", {}, "social"},
        {"info@mail.instagram.com", {}, "social"}, // a subdomain of a social network
        {"someone@example.com", {{"X-Facebook-Notify", "x"}}, "social"},
        {"newsletter@loja.com.br", {}, "promotions"},
        {"contato@loja.com.br", {{"list-unsubscribe", "<mailto:u@loja.com.br>"}}, "promotions"},
        {"contato@loja.com.br", {{"Precedence", "Bulk"}}, "promotions"},
        {"ofertas.semana@loja.com.br", {}, "promotions"},
        {"vendas@loja.com.br", {{"X-Mailchimp-Campaign", "1"}}, "promotions"},
        {"noreply@banco.com.br", {}, "updates"},
        {"no-reply@banco.com.br", {{"List-Unsubscribe", "<https://b/u>"}}, "updates"},
        {"robot@ci.example", {{"Auto-Submitted", "auto-generated"}}, "updates"},
        {"robot@ci.example", {{"Auto-Submitted", "no"}}, "primary"},
        {"notifications@github.com", {{"List-Id", "repo <repo.github.com>"}}, "updates"},
        {"x@id.apple.com", {}, "updates"},
        {"dev@lists.example.org", {{"List-Id", "<dev.example.org>"}, {"List-Post", "<mailto:dev@lists.example.org>"}}, "primary"},
        {"dev@lists.example.org", {{"List-Id", "<dev.example.org>"}, {"List-Post", "NO"}}, "promotions"},
        {"  NoReply@Banco.com.br ", {}, "updates"},
    };
    for (const Row &row : rows) {
        // All rows fail on the same source line, so the trace adds the sender to the message.
        SCOPED_TRACE(row.from);
        EXPECT_EQ(classifyMessage({row.from, row.headers}), row.expected);
    }
}

TEST(Classifier, AddressRuleBeatsDomainRuleBeatsClassification)
{
    const std::map<std::string, std::string> rules = {
        {"chefe@empresa.com", "trabalho"},
        {"@empresa.com", "updates"},
        {"@loja.com", "primary"},
    };
    const std::set<std::string> none;
    // Three answers compete here: the address rule says trabalho, the domain rule updates and the
    // classification promotions. The most specific one wins.
    EXPECT_EQ(resolveCategory("chefe@empresa.com", rules, "promotions", none), "trabalho");
    EXPECT_EQ(resolveCategory("Chefe@Empresa.COM", rules, "promotions", none), "trabalho");
    EXPECT_EQ(resolveCategory("rh@empresa.com", rules, "promotions", none), "updates");
    EXPECT_EQ(resolveCategory("oferta@loja.com", rules, "promotions", none), "primary");
    EXPECT_EQ(resolveCategory("alguem@outra.com", rules, "social", none), "social");
    // A rule for a domain does not cover its subdomains or look-alikes.
    EXPECT_EQ(resolveCategory("x@mail.empresa.com", rules, "promotions", none), "promotions");
    // "notempresa.com" ends in "empresa.com", so a plain comparison of endings would match it
    // wrongly. The "@" in the key is part of the match.
    EXPECT_EQ(resolveCategory("x@notempresa.com", rules, "promotions", none), "promotions");
    // Without an "@" there is no domain to look up, and an empty classification ends as primary.
    EXPECT_EQ(resolveCategory("sem-arroba", rules, "", none), "primary");
    // An empty rule is no rule.
    EXPECT_EQ(resolveCategory("a@b.com", {{"a@b.com", ""}}, "updates", none), "updates");
}

TEST(Classifier, HiddenBuiltinTabSendsItsMailToPrimary)
{
    const std::map<std::string, std::string> rules = {{"amigo@x.com", "social"}, {"@minha.com", "projetos"}};
    // primary and projetos are in the set to show that hiding them changes nothing: primary is
    // itself the fallback, and projetos is not built in.
    const std::set<std::string> hidden = {"promotions", "social", "primary", "projetos"};
    EXPECT_EQ(resolveCategory("loja@y.com", {}, "promotions", hidden), "primary");
    EXPECT_EQ(resolveCategory("amigo@x.com", rules, "updates", hidden), "primary"); // rule to a hidden built-in
    EXPECT_EQ(resolveCategory("a@y.com", {}, "updates", hidden), "updates");
    EXPECT_EQ(resolveCategory("a@y.com", {}, "primary", hidden), "primary");
    // Only built-in tabs fall back; the user's own tabs are the caller's business.
    EXPECT_EQ(resolveCategory("eu@minha.com", rules, "primary", hidden), "projetos");
}
