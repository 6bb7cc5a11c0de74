// Reading a stored message back: its source from either place the store keeps it, and the
// parses the open and the attachment download make of it.
#include "engine/mail/message_parser.h"
#include "engine/store/account_store.h"
#include "engine/store/database.h"
#include "engine/store/mail_store.h"
#include "engine/store/store.h"
#include "engine/store/store_error.h"

#include "support/mime_samples.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

using namespace ostrel::engine;
using namespace std::string_literals;

namespace {

// Bytes of every value, NULs and CRs among them, that no parse or text handling may change.
std::string binary(std::size_t size, unsigned seed)
{
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 131 + seed + (i >> 9)) % 256);
    return out;
}

using MessageReadingTest = test::StoreFixture;

// A source comes back byte for byte whether its row holds it or the shared table does, at any
// size: empty, within a page, over the size that goes to the shared table by itself.
TEST_F(MessageReadingTest, ASourceReadsBackTheSameFromEitherPlace)
{
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    const std::string head = "From: a@exemplo.com\r\nSubject: bytes\r\n\r\n";
    const std::int64_t large = MailStore::kSharedSourceFrom;
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"empty", ""},
        {"a header block", head},
        {"a few pages", head + binary(20000, 1)},
        {"just under the shared size", head + binary(static_cast<std::size_t>(large) - head.size() - 1, 2)},
        {"the shared size", head + binary(static_cast<std::size_t>(large) - head.size(), 3)},
        {"three megabytes", head + binary(3 * 1024 * 1024, 4)},
    };
    auto reader = Database::open(m_database->location(), Database::Mode::ReadOnly);
    for (const auto &[name, source] : cases) {
        SCOPED_TRACE(name);
        const bool own = static_cast<std::int64_t>(source.size()) >= large;
        const std::int64_t alone = mail.insert(inbox, source, false);
        const std::int64_t shared = mail.insert(inbox, source, false, false, mail.storeSource(source));
        for (const std::int64_t uid : {alone, shared}) {
            const auto stored = mail.message(inbox, uid);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->raw.size(), source.size());
            EXPECT_TRUE(stored->raw == source);
            // Where it is: a large source is not in its message's row, whose every change would
            // otherwise write it again.
            Statement &st = reader->prepare("SELECT source_id, length(raw) FROM messages WHERE id = ?");
            st.bindAll(stored->id);
            ASSERT_TRUE(st.step());
            const std::int64_t sourceId = st.isNull(0) ? 0 : st.integer(0);
            EXPECT_EQ(sourceId != 0, uid == shared || own);
            EXPECT_EQ(st.integer(1), sourceId != 0 ? 0 : static_cast<std::int64_t>(source.size()));
            st.reset();
            const std::string direct = sourceId != 0 ? reader->readBlob("sources", "raw", sourceId)
                                                     : reader->readBlob("messages", "raw", stored->id);
            EXPECT_TRUE(direct == source);
        }
    }
    EXPECT_THROW((void)reader->readBlob("sources", "raw", 999999), StoreError);
    EXPECT_THROW((void)reader->readBlob("messages", "raw", 999999), StoreError);
    // A source filed on its own counts its one message: deleting it forever leaves no source.
    const std::int64_t before = count("SELECT COUNT(*) FROM sources");
    const std::int64_t uid = mail.insert(inbox, cases.back().second, false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), before + 1);
    const auto trash = *mail.folderByRole(m_mailbox, "trash");
    mail.applyAction(inbox, "trash", {uid}, false, {}, "");
    mail.applyAction(trash, "trash", {1}, false, {}, "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), before);
}

// A large source that arrives after its header block goes to the shared table too; completing
// a row that is already whole stores nothing.
TEST_F(MessageReadingTest, ALargeBodyCompletedLaterLeavesNoStraySource)
{
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    const std::string head = "From: a@exemplo.com\r\nSubject: depois\r\n";
    const std::string whole = head + "\r\n" + binary(2 * 1024 * 1024, 5);
    RemoteCopy remote;
    remote.remoteUid = 7;
    remote.bodyPending = true;
    remote.size = static_cast<std::int64_t>(whole.size());
    const std::int64_t uid = mail.insert(inbox, head + "\r\n", false, false, 0, &remote);
    const auto pending = mail.message(inbox, uid);
    ASSERT_TRUE(pending && pending->bodyPending);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
    mail.completeBody(pending->id, whole);
    mail.completeBody(pending->id, whole);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(count("SELECT refs FROM sources"), 1);
    const auto stored = mail.message(inbox, uid);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->bodyPending);
    EXPECT_TRUE(stored->raw == whole);
}

// A database from before large sources left their rows: opened again, its large sources move
// to the shared table (the small ones stay), every message reads back the same, and a large
// one's deletion takes its source with it.
TEST_F(MessageReadingTest, LargeSourcesLeftInTheirRowsMoveOutWhenTheDatabaseOpens)
{
    OSTREL_SQLITE_ONLY();
    const std::string head = "From: a@exemplo.com\r\nSubject: antiga\r\n\r\n";
    const std::vector<std::string> sources = {head + binary(2 * 1024 * 1024, 7), head + "pequena",
                                              head + binary(3 * 1024 * 1024, 8)};
    std::vector<std::int64_t> uids;
    for (const std::string &source : sources)
        uids.push_back(m_store->deliverRaw(m_mailbox, "INBOX", source));
    {
        // As an older engine filed the first: its source in its row. The other large one stays
        // in the shared table, so that the moved one must take an id after it.
        std::lock_guard lock(m_store->mutex());
        m_store->db().exec("UPDATE messages SET raw = (SELECT raw FROM sources WHERE id = messages.source_id), "
                           "source_id = NULL WHERE source_id = (SELECT min(id) FROM sources); "
                           "DELETE FROM sources WHERE id NOT IN (SELECT source_id FROM messages WHERE source_id IS NOT NULL); "
                           "PRAGMA user_version = 11");
    }
    ASSERT_EQ(count("SELECT COUNT(*) FROM messages WHERE length(raw) >= 1048576"), 1);
    ASSERT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    m_store.reset();
    m_store = std::make_unique<Store>(m_database->location());

    EXPECT_EQ(count("PRAGMA user_version"), 12);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE refs = 1"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE length(raw) >= 1048576"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages m JOIN sources s ON s.id = m.source_id WHERE length(m.raw) = 0"), 2);
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        const auto stored = mail.message(inbox, uids[i]);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->raw == sources[i]);
    }
    const auto first = mail.message(inbox, uids[0]);
    ASSERT_TRUE(first);
    {
        std::lock_guard lock(m_store->mutex());
        m_store->db().exec("DELETE FROM messages WHERE id = " + std::to_string(first->id));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    const auto last = mail.message(inbox, uids[2]);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->raw == sources[2]);
}

// Rows read one after another inside readConsistently agree, whatever is committed beside them.
TEST_F(MessageReadingTest, ReadsInOneSnapshotDoNotSeeACommitMadeBetweenThem)
{
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    (void)mail.insert(inbox, "Subject: um\r\n\r\nx\r\n", false);
    auto reader = Database::open(m_database->location(), Database::Mode::ReadOnly);
    const auto total = [&] {
        Statement &st = reader->prepare("SELECT COUNT(*) FROM messages");
        const std::int64_t n = st.step() ? st.integer(0) : -1;
        st.reset();
        return n;
    };
    std::int64_t first = 0, second = 0;
    reader->readConsistently([&] {
        first = total();
        (void)mail.insert(inbox, "Subject: dois\r\n\r\ny\r\n", false);
        second = total();
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(total(), 2);
    // A failure inside ends the snapshot too: the connection reads what is there afterwards.
    EXPECT_THROW(reader->readConsistently([&] {
        (void)total();
        throw StoreError("falhou");
    }),
                 StoreError);
    (void)mail.insert(inbox, "Subject: tres\r\n\r\nz\r\n", false);
    EXPECT_EQ(total(), 3);
}

struct PartCase
{
    const char *name;
    std::string part; // the entity, headers and body, as it stands in the multipart
    std::string decoded; // the bytes its download must give
};

// Each kind of attachment: the open's size is the decoded byte count, the download gives those
// bytes (decoded inside the source's buffer where the part allows it), and the names, types and
// order are those of the whole parse.
TEST(MessageParserTest, AttachmentSizesAndDownloadsAgreeWithTheirDecodedBytes)
{
    const std::string bytes = binary(300000, 7); // many of the decoder's reads
    const std::string text = "Olá, ação!\nlinha longa " + std::string(200, 'x') + " =fim\n";
    const std::string qp = "Ol=C3=A1, a=C3=A7=C3=A3o!\r\nlinha longa " + std::string(60, 'x') + "=\r\n"
                           + std::string(140, 'x') + " =3Dfim\r\n";
    const std::string inner = "From: b@exemplo.com\r\nSubject: dentro\r\nContent-Type: application/octet-stream\r\n"
                              "Content-Transfer-Encoding: binary\r\n\r\nantes\0depois do nulo\r\n"s;
    const std::string withNuls = "ab\0\0cd\r\nef"s;
    const std::vector<PartCase> cases = {
        {"base64, CRLF lines", "Content-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n" + test::base64(bytes, 76, "\r\n"), bytes},
        {"base64, LF lines of 64", "Content-Type: image/png\r\nContent-Disposition: inline; filename=\"b.png\"\r\nContent-ID: <b@x>\r\n"
                                   "Content-Transfer-Encoding: base64\r\n\r\n" + test::base64(bytes.substr(0, 1001), 64, "\n"), bytes.substr(0, 1001)},
        {"base64 with junk between", "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"c.pdf\"\r\n"
                                     "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n!!\r\nAwQF\r\n", "\x00\x01\x02\x03\x04\x05"s},
        {"quoted-printable", "Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: attachment; filename=\"d.txt\"\r\n"
                             "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp,
         "Ol\xC3\xA1, a\xC3\xA7\xC3\xA3o!\r\nlinha longa " + std::string(200, 'x') + " =fim\r\n"},
        {"8bit", "Content-Type: text/csv; charset=utf-8\r\nContent-Disposition: attachment; filename=\"e.csv\"\r\n"
                 "Content-Transfer-Encoding: 8bit\r\n\r\n" + text, text},
        {"binary with NULs", "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"f.bin\"\r\n"
                             "Content-Transfer-Encoding: binary\r\n\r\n" + withNuls, withNuls},
        {"empty", "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"g.bin\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\n", ""},
        // Its bytes are what writing it out gives; its NUL and what follows are kept.
        {"an embedded message holding a NUL", "Content-Type: message/rfc822\r\n\r\n" + inner, ""},
    };
    std::string source = "From: a@exemplo.com\r\nTo: c@exemplo.com\r\nSubject: anexos\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"fronteira\"\r\n\r\n"
                         "--fronteira\r\nContent-Type: text/plain; charset=utf-8\r\n\r\ncorpo da mensagem\r\n";
    for (const auto &c : cases)
        source += "--fronteira\r\n" + c.part + "\r\n";
    source += "--fronteira--\r\n";

    const ParsedMessage whole = MessageParser::parse(source);
    const ParsedMessage reading = MessageParser::parseForReading(source);
    EXPECT_EQ(reading.text, "corpo da mensagem");
    ASSERT_EQ(whole.attachments.size(), cases.size());
    ASSERT_EQ(reading.attachments.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PartCase &c = cases[i];
        SCOPED_TRACE(c.name);
        const MailAttachment &w = whole.attachments[i];
        const MailAttachment &r = reading.attachments[i];
        if (std::string(c.name).starts_with("an embedded")) {
            EXPECT_EQ(w.filename, "dentro.eml");
            EXPECT_NE(w.data.find("depois do nulo"), std::string::npos);
        } else {
            EXPECT_TRUE(w.data == c.decoded) << w.data.size() << " bytes against " << c.decoded.size();
        }
        EXPECT_EQ(w.size, w.data.size());
        EXPECT_EQ(r.size, w.data.size());
        EXPECT_TRUE(r.data.empty());
        EXPECT_EQ(r.filename, w.filename);
        EXPECT_EQ(r.contentType, w.contentType);
        EXPECT_EQ(r.isInline, w.isInline);
        EXPECT_EQ(r.contentId, w.contentId);

        std::string own = source;
        const auto taken = MessageParser::takeAttachment(own, i);
        ASSERT_TRUE(taken);
        EXPECT_TRUE(taken->data == w.data) << taken->data.size() << " bytes against " << w.data.size();
        EXPECT_EQ(taken->size, w.data.size());
        EXPECT_EQ(taken->filename, w.filename);
        EXPECT_EQ(taken->contentType, w.contentType);
        EXPECT_TRUE(own.empty());
    }
    std::string own = source;
    EXPECT_FALSE(MessageParser::takeAttachment(own, cases.size()));
    // Filing counts nothing.
    for (const auto &a : MessageParser::parseForFiling(source).attachments)
        EXPECT_EQ(a.size, 0u);
}

// A nest too deep to walk is one attachment of the whole entity in every parse, its size what
// its download gives.
TEST(MessageParserTest, AnOverDeepNestIsOneAttachmentInEveryParse)
{
    const std::string source = test::nestedMultiparts(MessageParser::kMaxPartDepth + 1);
    const ParsedMessage reading = MessageParser::parseForReading(source);
    ASSERT_EQ(reading.attachments.size(), 1u);
    EXPECT_EQ(reading.attachments[0].filename, "partes.eml");
    std::string own = source;
    const auto taken = MessageParser::takeAttachment(own, 0);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->data.find("fundo do poço"), std::string::npos);
    EXPECT_EQ(reading.attachments[0].size, taken->data.size());
    EXPECT_TRUE(taken->data == MessageParser::attachments(source).at(0).data);
}

} // namespace
