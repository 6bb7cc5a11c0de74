/*
 * Builds reply, reply-to-all and forward drafts from a message and compares them with the exact
 * text and recipients wanted. The underscore helpers from ostrel::detail are called directly, and
 * prepareDraft is run as a whole to check that it puts the same pieces together. Table-driven
 * slots take their rows from the slot of the same name ending in _data, and a column name there
 * must match the QFETCH variable that reads it. Most cases start from the message built by
 * sample() and change just the fields under test.
 */
#include "features/compose/domain/usecases/prepare_draft.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::detail;

namespace {

// Takes the email first and the name second, the reverse of the field order in Address, because
// many test addresses have no name.
Address a(const QString &email, const QString &name = {})
{
    return Address{name, email};
}

// Returns a new message on each call, so a test can overwrite fields without affecting the others.
// The expected strings of the quote, header and whole-draft tests depend on these values.
Message sample()
{
    Message message;
    message.uid = 77;
    message.folder = "INBOX";
    message.subject = "Reunião";
    message.from = {a("ana@x.com", "Ana")};
    message.to = {a("eu@x.com", "Eu"), a("bia@x.com")};
    message.cc = {a("caio@x.com", "Caio")};
    // Day, month, hour and minute are all single digits, so the expected "05/03/2024 08:07" also
    // proves the zero padding and the day-first order.
    message.date = QDateTime(QDate(2024, 3, 5), QTime(8, 7));
    // Mixes CRLF and LF and ends with a newline, so the draft texts show both how line ends are
    // unified and whether the last newline survives.
    message.text = "Olá\r\n\r\nAté amanhã.\n";
    message.attachments = {Attachment{0, "pauta.pdf"}, Attachment{1, "logo.png", "image/png", 10, true}};
    return message;
}

} // namespace

class PrepareDraftTest : public QObject
{
    Q_OBJECT
private slots:
    // The subject is trimmed and an existing marker is recognised whatever its case; in that case
    // nothing is added and its spelling stays. For example "  re:x  " becomes "re:x", without a
    // space being put after the colon.
    void prefixed_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reply") << true << "Reunião" << "Re: Reunião";
        QTest::newRow("reply keeps RE:") << true << "RE: Reunião" << "RE: Reunião";
        QTest::newRow("reply trims") << true << "  re:x  " << "re:x";
        // A forward marker does not count as a reply marker, so the new prefix goes in front:
        // "Fwd: x" becomes "Re: Fwd: x".
        QTest::newRow("reply to a forward") << true << "Fwd: x" << "Re: Fwd: x";
        // With nothing left after trimming, the result is the bare prefix with no space after it.
        QTest::newRow("reply to empty") << true << "" << "Re:";
        QTest::newRow("reply to spaces") << true << "   " << "Re:";
        // The colon is part of the marker, so a subject that merely begins with the word "Re"
        // still gets the prefix.
        QTest::newRow("reply, prefix without colon") << true << "Re x" << "Re: Re x";
        QTest::newRow("forward") << false << "Reunião" << "Enc: Reunião";
        QTest::newRow("forward keeps Fwd:") << false << "Fwd: x" << "Fwd: x";
        QTest::newRow("forward keeps FW:") << false << "FW: x" << "FW: x";
        QTest::newRow("forward keeps enc:") << false << "enc: x" << "enc: x";
        QTest::newRow("forward of a reply") << false << "Re: x" << "Enc: Re: x";
        QTest::newRow("forward of empty") << false << " " << "Enc:";
    }
    void prefixed()
    {
        QFETCH(bool, reply);
        QFETCH(QString, subject);
        QFETCH(QString, expected);
        // The first argument is the prefix to write and the list holds the lower-case markers that
        // make it unnecessary. A forward writes "Enc:" but also accepts "fwd:" and "fw:".
        const QString result = reply ? _prefixed("Re:", subject, {"re:"})
                                     : _prefixed("Enc:", subject, {"enc:", "fwd:", "fw:"});
        QCOMPARE(result, expected);
        // Whatever the subject, the whole draft carries the same text.
        Message message = sample();
        message.subject = subject;
        QCOMPARE(prepareDraft(reply ? ComposeMode::reply : ComposeMode::forward, message, "eu@x.com").subject,
                 expected);
    }

    void quote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withDate");
        QTest::addColumn<bool>("withSender");
        QTest::addColumn<QString>("expected");
        // The newline and spaces at the end of the body are dropped, so no empty quoted line
        // follows the last one. The blank line in the middle becomes ">" alone, without a trailing
        // space.
        QTest::newRow("crlf lines and blank line")
            << "Olá\r\n\r\nAté amanhã.\n  " << true << true
            << "Em 05/03/2024 08:07, Ana <ana@x.com> escreveu:\n> Olá\n>\n> Até amanhã.";
        QTest::newRow("no date") << "x" << false << true << "Ana <ana@x.com> escreveu:\n> x";
        QTest::newRow("no sender") << "x" << true << false << "Em 05/03/2024 08:07, alguém escreveu:\n> x";
        // An empty body still gives one quoted line, the bare ">".
        QTest::newRow("empty body") << "" << false << false << "alguém escreveu:\n>";
        // Indentation belongs to the quoted text: the marker and one space are put before it, so "
        // a" turns into ">   a" with three spaces.
        QTest::newRow("indented line kept") << "  a\n\tb" << false << false << "alguém escreveu:\n>   a\n> \tb";
    }
    void quote()
    {
        QFETCH(QString, text);
        QFETCH(bool, withDate);
        QFETCH(bool, withSender);
        QFETCH(QString, expected);
        Message message = sample();
        message.text = text;
        if (!withDate)
            message.date.reset();
        // With no sender the introduction falls back to "alguém", while the date part depends on
        // the date alone; the rows vary the two separately.
        if (!withSender)
            message.from.clear();
        QCOMPARE(_quote(message), expected);
    }

    // Without a name the address stands bare; the angle brackets appear just when there is a name
    // in front of them.
    void senderWithoutName()
    {
        QCOMPARE(_who(a("ana@x.com")), QStringLiteral("ana@x.com"));
        QCOMPARE(_who(a("ana@x.com", "Ana")), QStringLiteral("Ana <ana@x.com>"));
    }

    void forwardHeader_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("expected");
        // The subject is copied untrimmed. The test sets " Reunião ", which after "Assunto: "
        // gives two spaces before the word and one after it.
        QTest::newRow("everything")
            << true
            << "---------- Mensagem encaminhada ----------\nDe: Ana <ana@x.com>\nData: 05/03/2024 08:07\n"
               "Assunto:  Reunião \nPara: Eu <eu@x.com>, bia@x.com\nCc: Caio <caio@x.com>";
        // Lines for sender, date and recipients are left out when their value is missing, but the
        // subject line stays, ending in its space.
        QTest::newRow("nothing known")
            << false << "---------- Mensagem encaminhada ----------\nAssunto: ";
    }
    void forwardHeader()
    {
        QFETCH(bool, full);
        QFETCH(QString, expected);
        Message message = sample();
        message.subject = " Reunião ";
        // Replaces the whole message, including the subject set just above, so this row sees a
        // default-constructed Message.
        if (!full)
            message = Message{};
        QCOMPARE(_forwardHeader(message), expected);
    }

    void htmlToText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("paragraphs and nbsp") << "<p>Olá&nbsp;mundo</p><p>Tchau</p>" << "Olá mundo\nTchau";
        // However many breaks follow one another, at most one blank line remains. The row also
        // mixes the spellings of the tag: with and without a slash, and in upper case.
        QTest::newRow("five breaks collapse") << "a<br><br/><BR /><br><br>b" << "a\n\nb";
        // For these two elements the content goes as well as the tags, even when the opening and
        // closing tags differ in case or the content spans lines.
        QTest::newRow("style and script gone")
            << "<STYLE type=x>p{color:red}</style><script>\nalert(1)\n</SCRIPT>texto" << "texto";
        QTest::newRow("entities") << "&lt;b&gt; &quot;x&quot; &#39;y&apos;" << "<b> \"x\" 'y'";
        // Entities are decoded once. Decoding the ampersand before the others would turn this
        // first into "&lt;" and then into "<", changing what the sender wrote.
        QTest::newRow("escaped entity stays") << "&amp;lt;" << "&lt;";
        QTest::newRow("unknown entity kept") << "&eacute; &amp;" << "&eacute; &";
        QTest::newRow("blocks") << "<div>a</div><ul><li>b</li><li>c</li></ul><h2>d</h2><blockquote>e</blockquote>"
                                << "a\nb\nc\nd\ne";
        QTest::newRow("table rows") << "<table><tr><td>1</td></tr><tr><td>2</td></tr></table>" << "1\n2";
        // Spaces at the end of a line are dropped and the run of newlines shrinks to one blank
        // line, but the space before "b" starts a line inside the text and is kept.
        QTest::newRow("trailing spaces and trim") << "  <p>a   </p>\n\n\n\n<p> b</p>  " << "a\n\n b";
        QTest::newRow("tag with newline inside") << "<a\nhref=x>link</a>" << "link";
        QTest::newRow("empty") << "" << "";
    }
    void htmlToText()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        // The namespace is spelled out because the slot has the same name and would be found first
        // inside the class.
        QCOMPARE(ostrel::htmlToText(html), expected);
    }

    // The plain text wins over the HTML as long as it holds something other than white space. Its
    // line ends are unified, but its trailing spaces stay, as in "a\nb  ".
    void bodyPrefersText()
    {
        Message message;
        message.text = "a\r\nb  ";
        message.html = "<p>html</p>";
        QCOMPARE(bodyAsText(message), QStringLiteral("a\nb  "));
        message.text = " \n ";
        QCOMPARE(bodyAsText(message), QStringLiteral("html"));
    }

    // The first five columns are the input and the last three the result. The trailing underscore
    // in replyTo_ tells the recipients expected in a plain reply apart from the Reply-To input.
    void replyRecipients_data()
    {
        QTest::addColumn<QList<Address>>("from");
        QTest::addColumn<QList<Address>>("replyTo");
        QTest::addColumn<QList<Address>>("to");
        QTest::addColumn<QList<Address>>("cc");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QList<Address>>("replyTo_");
        QTest::addColumn<QList<Address>>("replyAllTo");
        QTest::addColumn<QList<Address>>("replyAllCc");
        const Address ana = a("ana@x.com", "Ana"), bia = a("bia@x.com"), eu = a("Eu@X.com", "Eu"),
                      caio = a("caio@x.com"), list = a("lista@x.com", "Lista");
        // The user's own address is recognised despite its capitals and left out. A reply to all
        // keeps the sender in To and moves the other original recipients, To before Cc, into Cc.
        QTest::newRow("to the sender")
            << QList<Address>{ana} << QList<Address>{} << QList<Address>{eu, bia} << QList<Address>{caio}
            << "eu@x.com" << QList<Address>{ana} << QList<Address>{ana} << QList<Address>{bia, caio};
        QTest::newRow("reply-to wins over sender")
            << QList<Address>{ana} << QList<Address>{list} << QList<Address>{eu} << QList<Address>{}
            << "eu@x.com" << QList<Address>{list} << QList<Address>{list} << QList<Address>{};
        // When the sender is the user, a reply continues the conversation with the original To,
        // and the original Cc stays in Cc. The own address is matched after trimming and ignoring
        // case.
        QTest::newRow("own message goes back to its recipients")
            << QList<Address>{eu} << QList<Address>{} << QList<Address>{bia, caio} << QList<Address>{ana}
            << "  EU@x.com " << QList<Address>{bia, caio} << QList<Address>{bia, caio} << QList<Address>{ana};
        QTest::newRow("own address in to and cc is dropped")
            << QList<Address>{ana} << QList<Address>{} << QList<Address>{eu, bia} << QList<Address>{a("eu@x.com")}
            << "eu@x.com" << QList<Address>{ana} << QList<Address>{ana} << QList<Address>{bia};
        // Ana is already in To as the sender, so she is not repeated in Cc. Bia occurs in both
        // lists with different capitals, and the first spelling is the one kept.
        QTest::newRow("address in to and cc once")
            << QList<Address>{ana} << QList<Address>{} << QList<Address>{bia, ana} << QList<Address>{a("BIA@x.com"), caio}
            << "eu@x.com" << QList<Address>{ana} << QList<Address>{ana} << QList<Address>{bia, caio};
        // An entry with an empty email is dropped even when it has a name.
        QTest::newRow("empty addresses never recipients")
            << QList<Address>{a("", "Sem endereço"), ana} << QList<Address>{} << QList<Address>{a(""), bia}
            << QList<Address>{} << "eu@x.com" << QList<Address>{ana} << QList<Address>{ana} << QList<Address>{bia};
        // Without sender or Reply-To, the reply goes to the original recipients, just as for the
        // user's own message.
        QTest::newRow("no sender at all")
            << QList<Address>{} << QList<Address>{} << QList<Address>{bia} << QList<Address>{caio} << ""
            << QList<Address>{bia} << QList<Address>{bia} << QList<Address>{caio};
        QTest::newRow("repeated sender once")
            << QList<Address>{ana, a("ANA@x.com", "Outra")} << QList<Address>{} << QList<Address>{}
            << QList<Address>{} << "eu@x.com" << QList<Address>{ana} << QList<Address>{ana} << QList<Address>{};
    }
    void replyRecipients()
    {
        QFETCH(QList<Address>, from);
        QFETCH(QList<Address>, replyTo);
        QFETCH(QList<Address>, to);
        QFETCH(QList<Address>, cc);
        QFETCH(QString, own);
        QFETCH(QList<Address>, replyTo_);
        QFETCH(QList<Address>, replyAllTo);
        QFETCH(QList<Address>, replyAllCc);
        Message message = sample();
        message.from = from;
        message.replyTo = replyTo;
        message.to = to;
        message.cc = cc;
        const Draft reply = prepareDraft(ComposeMode::reply, message, own);
        QCOMPARE(reply.to, replyTo_);
        QVERIFY(reply.cc.isEmpty());
        const Draft all = prepareDraft(ComposeMode::replyAll, message, own);
        QCOMPARE(all.to, replyAllTo);
        QCOMPARE(all.cc, replyAllCc);
        QVERIFY(all.bcc.isEmpty());
    }

    void wholeDrafts()
    {
        const Message message = sample();
        const Draft reply = prepareDraft(ComposeMode::reply, message, "eu@x.com");
        QCOMPARE(reply.mode, ComposeMode::reply);
        QCOMPARE(reply.source, std::optional<MessageRef>(MessageRef{"INBOX", 77}));
        // Two newlines come before the quotation, leaving room to write above it.
        QCOMPARE(reply.text, "\n\n" + _quote(message));
        QVERIFY(reply.attachments.isEmpty());
        QVERIFY(reply.forwardedAttachments.isEmpty());
        QVERIFY(!reply.from);

        const Draft forward = prepareDraft(ComposeMode::forward, message, "eu@x.com");
        QCOMPARE(forward.mode, ComposeMode::forward);
        QVERIFY(forward.recipients().isEmpty());
        QCOMPARE(forward.subject, QStringLiteral("Enc: Reunião"));
        // A forwarded body follows the header unquoted. Its CRLF pairs become LF, but its final
        // newline stays, unlike in a quoted reply.
        QCOMPARE(forward.text, "\n\n" + _forwardHeader(message) + "\n\nOlá\n\nAté amanhã.\n");
        // Forwarded attachments are listed by file name in their own field, apart from the
        // attachments field, which stays empty.
        QCOMPARE(forward.forwardedAttachments, (QStringList{"pauta.pdf", "logo.png"}));
        QVERIFY(forward.attachments.isEmpty());
        QCOMPARE(forward.source, std::optional<MessageRef>(MessageRef{"INBOX", 77}));
        QVERIFY(!forward.from);

        // A new message takes nothing from the message passed in: the result equals an empty new
        // draft.
        QCOMPARE(prepareDraft(ComposeMode::newMessage, message, "eu@x.com"), Draft::newMessage());
    }

    void helpers()
    {
        QVERIFY(_same(" Ana@X.com ", "ana@x.com"));
        QVERIFY(!_same("ana@x.com", "ana@x.co"));
        QCOMPARE(_unique({a("A@x.com"), a("a@x.com"), a(""), a("b@x.com")}, {"B@X.COM"}),
                 (QList<Address>{a("A@x.com")}));
    }
};

// Nothing here needs a window, so the GUI-less main is enough. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(PrepareDraftTest)
#include "test_prepare_draft.moc"
