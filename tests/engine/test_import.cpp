/*
 * Checks the mail import from the inside out: splitting mbox text into messages, reading the
 * command line, judging a single message, and then the whole command against a scratch database.
 * The first three parts are plain function calls without any files. The command tests share a
 * fixture that prepares one mailbox with an INBOX, writes the input files, runs the command with
 * captured output and reads the stored messages back. They compare the exit code, the messages
 * printed and the rows in the database, since a run can report a problem and still have imported
 * something.
 */
#include "engine/import/import_command.h"
#include "engine/import/mbox_splitter.h"
#include "engine/store/database.h"
#include "engine/store/schema.h"
#include "support/scratch_database.h"

#include <gtest/gtest.h>

#include <memory>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ostrel::engine;
namespace fs = std::filesystem;

TEST(MboxSplitter, SplitsAtFromLinesAndUnquotes)
{
    // One input for three rules: a "From " line with a date after an empty line separates
    // messages, one without an empty line before it is body text, and a quoted one loses a single
    // ">", so ">>From" becomes ">From".
    const std::string mbox = "From ana@example.com Tue Mar  4 10:20:30 2025\n"
                             "From: Ana <ana@example.com>\n"
                             "Subject: um\n"
                             "\n"
                             "Linha 1\n"
                             ">From the start, quoted\n"
                             ">>From twice quoted\n"
                             "From here on, not a separator (no empty line before)\n"
                             "\n"
                             "From MAILER-DAEMON Wed Mar  5 08:00:00 2025\n"
                             "From: b@example.com\n"
                             "Subject: dois\n"
                             "\n"
                             "corpo\n";
    const auto messages = MboxSplitter::split(mbox);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].line, 1u);
    EXPECT_EQ(messages[0].raw, "From: Ana <ana@example.com>\nSubject: um\n\nLinha 1\nFrom the start, quoted\n"
                               ">From twice quoted\nFrom here on, not a separator (no empty line before)\n");
    // Line numbers start at 1 and point at the separator, not at the first header: nine lines come
    // before this one. The empty line ahead of the separator belongs to neither message.
    EXPECT_EQ(messages[1].line, 10u);
    EXPECT_EQ(messages[1].raw, "From: b@example.com\nSubject: dois\n\ncorpo\n");
}

TEST(MboxSplitter, HandlesCrLfLooseFromLinesAndTextBeforeTheFirstMessage)
{
    // The first separator has a date in another form and the text uses CRLF throughout. The line
    // endings must come out unchanged, and the last message must not gain a line break it did not
    // have.
    const std::string mbox = "From a@x 2025-03-04 10:20\r\nSubject: um\r\n\r\ncorpo\r\n\r\n"
                             "From b@x Thu Jan  1 00:00:00 1970\r\nSubject: dois\r\n\r\nfim";
    const auto messages = MboxSplitter::split(mbox);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].raw, "Subject: um\r\n\r\ncorpo\r\n");
    EXPECT_EQ(messages[1].raw, "Subject: dois\r\n\r\nfim");

    // An exact From_ line splits even without an empty line before it; a body line that merely
    // starts with "From " after an empty line does not, unless it carries a time.
    const auto tight = MboxSplitter::split("From a@x Tue Mar  4 10:20:30 2025\nS: 1\n\nx\n"
                                           "From b@x Tue Mar  4 10:21:30 2025\nS: 2\n\nFrom now on we meet\n");
    ASSERT_EQ(tight.size(), 2u);
    EXPECT_EQ(tight[1].raw, "S: 2\n\nFrom now on we meet\n");

    EXPECT_TRUE(MboxSplitter::looksLikeMbox("From x Tue Mar  4 10:20:30 2025\n"));
    // The colon makes the difference: "From:" is an ordinary header of a single message, while
    // "From " with a space starts an mbox.
    EXPECT_FALSE(MboxSplitter::looksLikeMbox("From: x@y\nSubject: eml\n\n"));
    EXPECT_TRUE(MboxSplitter::split("").empty());
}

TEST(ImportArgs, ParsesOptionsAndRejectsMistakes)
{
    // Options and paths are mixed on purpose, and a value may follow its option or be joined with
    // "=". The mailbox address is trimmed and lower-cased, while the folder name keeps its capital
    // letter.
    const ImportOptions o = parseImportArgs({"--db", "x.db", "--mailbox", " Eu@Example.com ", "a.mbox", "--folder=Arquivo", "b.eml"});
    EXPECT_EQ(o.db, "x.db");
    EXPECT_EQ(o.mailbox, "eu@example.com");
    EXPECT_EQ(o.folder, "Arquivo");
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a.mbox", "b.eml"}));
    // After a bare "--" everything is a path, even a name that begins with dashes.
    EXPECT_EQ(parseImportArgs({"--db", "x", "--mailbox", "e@x", "--", "--strange-name.eml"}).paths,
              (std::vector<std::string>{"--strange-name.eml"}));
    EXPECT_EQ(parseImportArgs({"--db", "x", "--mailbox", "e@x", "p"}).folder, "INBOX");
    // The mistakes in order: no database, no mailbox, no path, an option without its value, and an
    // unknown option.
    EXPECT_THROW((void)parseImportArgs({"--mailbox", "e@x", "p"}), ImportUsageError);
    EXPECT_THROW((void)parseImportArgs({"--db", "x", "p"}), ImportUsageError);
    EXPECT_THROW((void)parseImportArgs({"--db", "x", "--mailbox", "e@x"}), ImportUsageError);
    EXPECT_THROW((void)parseImportArgs({"--db", "x", "--mailbox"}), ImportUsageError);
    EXPECT_THROW((void)parseImportArgs({"--db", "x", "--mailbox", "e@x", "--pasta", "y", "p"}), ImportUsageError);
}

TEST(ImportCheck, NamesWhatIsWrongWithAMessage)
{
    // An empty reason means that the message is well formed; any other text says what is wrong.
    EXPECT_EQ(malformedReason("From: a@example.com\nSubject: ok\n\ncorpo\n"), "");
    EXPECT_NE(malformedReason("Subject: sem remetente\n\ncorpo\n"), "");
    EXPECT_NE(malformedReason("isto não é um e-mail, só texto\nem duas linhas\n"), "");
    EXPECT_EQ(malformedReason("  \n\n"), "mensagem vazia");
    // The length is given because the literal starts with NUL. Without it the string would be
    // empty and the binary input would not be tested.
    EXPECT_NE(malformedReason(std::string("\0\0\0\xff", 4)), "");
}

namespace {

class ImportCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and the tests of one run out of each
        // other's directories. Anything left there under the same name is removed first.
        m_dir = fs::temp_directory_path() / ("ostrel-import-" + std::to_string(::getpid()) + "-"
                                             + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_database = std::make_unique<test::ScratchDatabase>(m_dir.string(), "mail.db");
        m_dbPath = m_database->location();
        auto db = Database::open(m_dbPath);
        Schema::migrate(*db);
        db->exec("INSERT INTO mailboxes (id, email, password_hash, created_at) VALUES (1, 'eu@example.com', 'x', 0)");
        db->exec("INSERT INTO folders (mailbox_id, name, role) VALUES (1, 'INBOX', 'inbox')");
    }
    void TearDown() override
    {
        // The database goes first, because its directory is deleted on the next line.
        m_database.reset();
        fs::remove_all(m_dir);
    }

    std::string write(const std::string &name, const std::string &content)
    {
        const fs::path path = m_dir / name;
        fs::create_directories(path.parent_path());
        // Binary mode keeps CRLF as written. The temporary stream is closed at the end of this
        // statement, so the content is on disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    int run(std::vector<std::string> args)
    {
        // Both streams are emptied first, so a check after a second run in the same test sees only
        // that run's output.
        m_out.str("");
        m_err.str("");
        return runImportCommand(args, m_out, m_err);
    }

    std::vector<std::string> subjects(const std::string &folder)
    {
        auto db = Database::open(m_dbPath);
        // Gives one entry per message in uid order, the subject and then 1 if the raw source is
        // not empty. A message without a subject reads "|1", which shows that it was stored with
        // its content.
        Statement &st = db->prepare("SELECT m.subject, length(m.raw) FROM messages m JOIN folders f ON f.id = m.folder_id "
                                    "WHERE f.name = ? ORDER BY m.uid");
        st.bindAll(folder);
        std::vector<std::string> out;
        while (st.step())
            out.push_back(st.text(0) + "|" + std::to_string(st.integer(1) > 0));
        st.reset();
        return out;
    }

    fs::path m_dir;
    std::unique_ptr<test::ScratchDatabase> m_database;
    std::string m_dbPath;
    std::ostringstream m_out, m_err;
};

} // namespace

TEST_F(ImportCommandTest, ImportsMboxAndEmlKeepingMalformedMessages)
{
    const std::string mbox = write("arquivo.mbox",
                                   "From a@x Tue Mar  4 10:20:30 2025\nFrom: a@example.com\nSubject: primeira\n\nolá\n\n"
                                   "From b@x Tue Mar  4 10:21:30 2025\nsó texto, sem cabeçalho\n\n"
                                   "From c@x Tue Mar  4 10:22:30 2025\nFrom: c@example.com\nSubject: terceira\n\nfim\n");
    const std::string eml = write("pasta/uma.eml", "From: d@example.com\r\nSubject: quarta\r\n\r\ncorpo\r\n");
    // The mailbox is given in capitals and the second path is a directory, whose .eml file must be
    // found. A malformed message is reported but does not make the run fail, hence 0.
    EXPECT_EQ(run({"--db", m_dbPath, "--mailbox", "EU@example.com", mbox, (m_dir / "pasta").string()}), 0) << m_err.str();
    EXPECT_EQ(subjects("INBOX"), (std::vector<std::string>{"primeira|1", "|1", "terceira|1", "quarta|1"}));
    EXPECT_NE(m_err.str().find("mensagem 2 (linha 7)"), std::string::npos) << m_err.str();
    EXPECT_NE(m_out.str().find("4 mensagens importadas"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("1 malformada"), std::string::npos) << m_out.str();
    (void)eml;
}

TEST_F(ImportCommandTest, CreatesTheFolderAndReportsMissingFiles)
{
    const std::string eml = write("a.eml", "From: d@example.com\nSubject: arquivada\n\nx\n");
    // One path exists and one does not: the good file is still imported, into a folder that SetUp
    // did not create, and the exit code 1 reports the missing one.
    EXPECT_EQ(run({"--db", m_dbPath, "--mailbox", "eu@example.com", "--folder", "Antigas", eml,
                   (m_dir / "nao-existe.mbox").string()}),
              1);
    EXPECT_EQ(subjects("Antigas"), (std::vector<std::string>{"arquivada|1"}));
    EXPECT_NE(m_err.str().find("nao-existe.mbox"), std::string::npos);
}

TEST_F(ImportCommandTest, RefusesUnknownMailboxOrDatabaseAndBadArguments)
{
    const std::string eml = write("a.eml", "From: d@example.com\nSubject: x\n\nx\n");
    // Exit code 2 stands for runs refused as a whole: an unknown mailbox, a database that does not
    // exist, or bad arguments. The check on INBOX at the end confirms that none of them stored
    // anything.
    EXPECT_EQ(run({"--db", m_dbPath, "--mailbox", "outro@example.com", eml}), 2);
    EXPECT_NE(m_err.str().find("outro@example.com"), std::string::npos);
    EXPECT_EQ(run({"--db", (m_dir / "nenhum.db").string(), "--mailbox", "eu@example.com", eml}), 2);
    EXPECT_FALSE(fs::exists(m_dir / "nenhum.db")); // never created by accident
    EXPECT_EQ(run({"--mailbox", "eu@example.com", eml}), 2);
    EXPECT_NE(m_err.str().find("uso:"), std::string::npos);
    EXPECT_TRUE(subjects("INBOX").empty());
}
