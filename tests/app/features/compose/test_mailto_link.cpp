// mailto: links as the desktop and message bodies hand them over: what a link fills in, what
// it can never carry, and that no input breaks the parser.
#include "features/compose/domain/usecases/mailto_link.h"

#include <QTest>

using namespace ostrel;

namespace {

// Builds an expected value from its leading fields; those left out are null strings, which compare
// equal to empty ones.
MailtoLink link(QStringList to, QStringList cc = {}, QStringList bcc = {}, QString subject = {}, QString body = {})
{
    return MailtoLink{std::move(to), std::move(cc), std::move(bcc), std::move(subject), std::move(body)};
}

} // namespace

// Needed for MailtoLink to be a test data column. It has to stand at global scope, ahead of the
// first use as a column.
Q_DECLARE_METATYPE(MailtoLink)

class MailtoLinkTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<MailtoLink>("expected");
        QTest::newRow("one address") << "mailto:ana@x.com" << true << link({"ana@x.com"});
        QTest::newRow("scheme in any case, white space around")
            << "  MailTo:ana@x.com \n" << true << link({"ana@x.com"});
        QTest::newRow("several addresses, empty ones dropped")
            << "mailto:ana@x.com,%20bia@y.com,,caio@z.com" << true << link({"ana@x.com", "bia@y.com", "caio@z.com"});
        // Addresses add up: those in the path first, then those of each to= in the order they
        // appear.
        QTest::newRow("to= after the path, several times")
            << "mailto:ana@x.com?to=bia@y.com,caio@z.com&to=davi@w.com" << true
            << link({"ana@x.com", "bia@y.com", "caio@z.com", "davi@w.com"});
        QTest::newRow("to= alone") << "mailto:?to=ana@x.com" << true << link({"ana@x.com"});
        // Both %0D%0A and a lone %0A end up as a single \n in the body.
        QTest::newRow("all fields, names in any case")
            << "mailto:ana@x.com?CC=bia@y.com&Bcc=caio@z.com,davi@w.com&Subject=Reuni%C3%A3o%20de%20sexta"
               "&BODY=Ol%C3%A1%21%0D%0ALinha%202%0ALinha%203"
            << true
            << link({"ana@x.com"}, {"bia@y.com"}, {"caio@z.com", "davi@w.com"}, QStringLiteral("Reunião de sexta"),
                    QStringLiteral("Olá!\nLinha 2\nLinha 3"));
        // Form decoding would read the plus as a space and give "1 1=2"; only percent escapes are
        // decoded here.
        QTest::newRow("plus is a plus, not a space")
            << "mailto:a+b@x.com?subject=1+1%3D2" << true << link({"a+b@x.com"}, {}, {}, "1+1=2");
        // The list is split at literal commas before decoding. Decoding first would cut this one
        // address into two pieces at the comma in the name.
        QTest::newRow("encoded comma stays inside a name")
            << "mailto:%22Souza%2C%20Ana%22%20%3Cana@x.com%3E" << true << link({"\"Souza, Ana\" <ana@x.com>"});
        // The same order holds for the query: it is cut at & and = first, so a decoded %26 or %3D
        // can't start a new field.
        QTest::newRow("encoded ampersand and equals stay in the value")
            << "mailto:ana@x.com?subject=a%26b%3Dc&body=x" << true << link({"ana@x.com"}, {}, {}, "a&b=c", "x");
        QTest::newRow("attach and other headers ignored")
            << "mailto:ana@x.com?attach=/etc/passwd&attachment=file:///home&from=eu@x.com&In-Reply-To=%3Cx%3E"
               "&X-Mailer=y&subject=Oi"
            << true << link({"ana@x.com"}, {}, {}, "Oi");
        // Unlike the address fields, which collect, a repeated subject or body is dropped.
        QTest::newRow("first subject and body win")
            << "mailto:?subject=um&body=A&subject=dois&body=B" << true << link({}, {}, {}, "um", "A");
        // CR and LF each become a space, hence the two spaces in the expected text. "Bcc:" stays
        // plain text inside the address and the subject, and the bcc list stays empty.
        QTest::newRow("line breaks cannot add a header")
            << "mailto:ana@x.com%0D%0ABcc:eve@x.com?subject=Oi%0D%0ABcc:%20eve@x.com" << true
            << link({"ana@x.com  Bcc:eve@x.com"}, {}, {}, "Oi  Bcc: eve@x.com");
        // The body keeps its tab while the zero byte is removed; in the subject 00 and 07
        // disappear without leaving a space.
        QTest::newRow("control characters dropped") << "mailto:?subject=a%00b%07c&body=x%00y%09z" << true
                                                    << link({}, {}, {}, "abc", "xy\tz");
        QTest::newRow("fragment ignored") << "mailto:ana@x.com?subject=Oi#topo" << true << link({"ana@x.com"}, {}, {}, "Oi");
        // %25 and %20 decode to a percent and a space; "%zz" has no hex digits and "%4" only one,
        // so both stay as text.
        QTest::newRow("bad percent escapes kept as they are")
            << "mailto:ana@x.com?subject=100%25%20%zz%4" << true << link({"ana@x.com"}, {}, {}, "100% %zz%4");
        QTest::newRow("bytes that are not UTF-8") << "mailto:?subject=%FF%FEa" << true
                                                  << link({}, {}, {}, QStringLiteral("\uFFFD\uFFFDa"));
        // Covers a name without =, a value without a name, an empty piece between two &, and an
        // empty value. None of them fails the link or fills a field.
        QTest::newRow("fields without a value or a name")
            << "mailto:ana@x.com?subject&=x&&body=" << true << link({"ana@x.com"});
        // A link with nothing after the scheme is valid and empty, unlike an empty text, which has
        // no scheme.
        QTest::newRow("empty link") << "mailto:" << true << link({});
        QTest::newRow("another scheme") << "https://x.com/?to=ana@x.com" << false << MailtoLink{};
        QTest::newRow("scheme missing") << "ana@x.com" << false << MailtoLink{};
        QTest::newRow("scheme inside") << "x mailto:ana@x.com" << false << MailtoLink{};
        QTest::newRow("empty") << "" << false << MailtoLink{};
        // The 13 characters of "mailto:?body=" come on top of maxLength, so the whole text exceeds
        // the limit although the body alone equals it.
        QTest::newRow("too long") << "mailto:?body=" + QString(MailtoLink::maxLength, u'a') << false << MailtoLink{};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(MailtoLink, expected);
        const std::optional<MailtoLink> parsed = MailtoLink::parse(text);
        QCOMPARE(parsed.has_value(), valid);
        // For invalid rows there is nothing to compare, and reading through the empty optional
        // would be undefined.
        if (!valid)
            return;
        QCOMPARE(parsed->to, expected.to);
        QCOMPARE(parsed->cc, expected.cc);
        QCOMPARE(parsed->bcc, expected.bcc);
        QCOMPARE(parsed->subject, expected.subject);
        QCOMPARE(parsed->body, expected.body);
        // What the link carries survives the way back to a link, and nothing else comes along.
        const QUrl again = parsed->url();
        QVERIFY2(again.isValid(), qPrintable(again.errorString()));
        QVERIFY(!again.toString().contains(QLatin1String("attach")));
        // Holds only if url() escapes again what parse() decoded: the subject "a&b=c" has to go
        // out with its & encoded, or it would come back cut at "a".
        QCOMPARE(MailtoLink::parse(QString::fromUtf8(again.toEncoded())), parsed);
    }

    void rebuiltLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rebuilt");
        // The rebuilt form is fixed: known fields only, cc ahead of subject whatever their order
        // in the input, and a line break written as %0D%0A even when it came in as %0A.
        QTest::newRow("address only") << "mailto:ana@exemplo.com.br" << "mailto:ana@exemplo.com.br";
        QTest::newRow("other fields left out")
            << "mailto:ana@x.com?attach=%2Fetc%2Fpasswd&subject=Oi%20a&x-y=z&cc=bia@y.com"
            << "mailto:ana@x.com?cc=bia@y.com&subject=Oi%20a";
        QTest::newRow("body with a line break")
            << "mailto:?body=a%0Ab" << "mailto:?body=a%0D%0Ab";
    }

    void rebuiltLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, rebuilt);
        // The optional is used without a check, so each row has to be a link that parses.
        // StrictMode keeps QUrl from repairing a mistake in the expected text.
        QCOMPARE(MailtoLink::parse(text)->url(), QUrl(rebuilt, QUrl::StrictMode));
    }

    void draftTakesTheAddressesThatParse()
    {
        // parse() keeps address texts as they are; draft() is where they are tested. "nada" has no
        // @ and %40 decodes to a bare "@", so both are dropped without failing the draft.
        const Draft draft = MailtoLink::parse(
            u"mailto:Ana%20Souza%20%3Cana@x.com%3E,nada?cc=bia@y.com&bcc=%40&subject=Oi&body=Ol%C3%A1")->draft();
        QCOMPARE(draft.mode, ComposeMode::newMessage);
        QCOMPARE(draft.to, (QList<Address>{{QStringLiteral("Ana Souza"), QStringLiteral("ana@x.com")}}));
        QCOMPARE(draft.cc, (QList<Address>{{QString(), QStringLiteral("bia@y.com")}}));
        QVERIFY(draft.bcc.isEmpty());
        QCOMPARE(draft.subject, QStringLiteral("Oi"));
        QCOMPARE(draft.text, QStringLiteral("Olá"));
        QVERIFY(!draft.from);
        QVERIFY(draft.attachments.isEmpty());
    }
};

QTEST_GUILESS_MAIN(MailtoLinkTest)
#include "test_mailto_link.moc"
