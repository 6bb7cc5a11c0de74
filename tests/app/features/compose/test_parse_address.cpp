/*
 * Covers the text-to-address step for a single recipient and the value rules of the types that
 * carry a message: when a Draft counts as empty, the order of its recipients, and what makes two
 * attachments equal. parseAddress() gives an empty optional for text it rejects, so there is no
 * partly filled Address to handle.
 */
#include "features/compose/domain/entities/draft.h"
#include "features/compose/domain/usecases/parse_address.h"

#include <QTest>

using namespace ostrel;

class ParseAddressTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::newRow("name and address") << "Ana Souza <ana@x.com>" << true << "Ana Souza" << "ana@x.com";
        // A comma is fine inside the quoted name, and the quotes are removed; in the address
        // itself a comma is refused, as a row below shows.
        QTest::newRow("quoted name") << "\"Souza, Ana\" <ana@x.com>" << true << "Souza, Ana" << "ana@x.com";
        QTest::newRow("white space around") << "  Ana   <  ana@x.com  >  " << true << "Ana" << "ana@x.com";
        QTest::newRow("angle brackets only") << "<ana@x.com>" << true << "" << "ana@x.com";
        QTest::newRow("bare address") << " ana@x.com " << true << "" << "ana@x.com";
        // The case is kept in the domain as well as before the @.
        QTest::newRow("letters kept") << "Ana@X.Com.BR" << true << "" << "Ana@X.Com.BR";
        QTest::newRow("plus and sub-domain") << "a+b@mail.x.co" << true << "" << "a+b@mail.x.co";
        // The bytes C2 A0 are U+00A0 in UTF-8. The literal is split because the a of "ana" would
        // otherwise count as another hex digit of \xa0.
        QTest::newRow("non-breaking space trimmed") << QString::fromUtf8("\xc2\xa0" "ana@x.com") << true << ""
                                                    << "ana@x.com";
        // The domain needs a dot with something after it, so both "localhost" and "x." fail.
        QTest::newRow("domain without dot") << "ana@localhost" << false << "" << "";
        QTest::newRow("dot last") << "ana@x." << false << "" << "";
        QTest::newRow("two at signs") << "ana@b@x.com" << false << "" << "";
        QTest::newRow("space inside") << "ana souza@x.com" << false << "" << "";
        QTest::newRow("nothing before at") << "@x.com" << false << "" << "";
        QTest::newRow("comma inside") << "ana,bia@x.com" << false << "" << "";
        QTest::newRow("brackets around no address") << "Ana <ana>" << false << "" << "";
        QTest::newRow("empty brackets") << "Ana <>" << false << "" << "";
        QTest::newRow("empty") << "" << false << "" << "";
        QTest::newRow("spaces only") << "   " << false << "" << "";
        QTest::newRow("name only") << "Ana Souza" << false << "" << "";
        QTest::newRow("unclosed bracket") << "Ana <ana@x.com" << false << "" << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        QFETCH(QString, email);
        const std::optional<Address> address = parseAddress(text);
        QCOMPARE(address.has_value(), valid);
        // Name and email are placeholders in the invalid rows and are not compared.
        if (valid)
            QCOMPARE(*address, (Address{name, email}));
    }

    void draftValues()
    {
        QVERIFY(Draft::newMessage().isEmpty());
        QCOMPARE(Draft::newMessage(), Draft{});

        // Mode, source, forwarded file names and sender don't count as content, and a subject or
        // text of white space alone counts as blank, so this forward is still empty.
        Draft forward;
        forward.mode = ComposeMode::forward;
        forward.source = MessageRef{"INBOX", 4};
        forward.forwardedAttachments = {"a.pdf"};
        forward.from = "ana@x.com";
        forward.subject = "   ";
        forward.text = "\n\t";
        QVERIFY(forward.isEmpty());

        // Each copy starts from the empty forward and changes one field, so that field alone must
        // make the draft count as not empty.
        Draft withBcc = forward;
        withBcc.bcc = {Address{"", "c@x.com"}};
        QVERIFY(!withBcc.isEmpty());
        Draft withFile = forward;
        // An attachment of zero bytes is content too: the list is what counts, not the size.
        withFile.attachments = {OutgoingAttachment{"a.txt", "text/plain", ""}};
        QVERIFY(!withFile.isEmpty());
        Draft withText = forward;
        withText.text = " ok ";
        QVERIFY(!withText.isEmpty());

        Draft all;
        all.to = {Address{"", "a@x.com"}};
        all.cc = {Address{"", "b@x.com"}};
        all.bcc = {Address{"", "c@x.com"}};
        // The order is to, then cc, then bcc.
        QCOMPARE(all.recipients(), (QList<Address>{{"", "a@x.com"}, {"", "b@x.com"}, {"", "c@x.com"}}));
    }

    // Equality takes file name, content type and byte count, so "abc" equals "xyz" but not "abcd".
    // Code that needs to know whether the content is the same must compare bytes itself.
    void attachmentsCompareByLength()
    {
        const OutgoingAttachment a{"a.bin", "application/octet-stream", "abc"};
        QCOMPARE(a, (OutgoingAttachment{"a.bin", "application/octet-stream", "xyz"}));
        QVERIFY(!(a == OutgoingAttachment{"a.bin", "application/octet-stream", "abcd"}));
        QVERIFY(!(a == OutgoingAttachment{"b.bin", "application/octet-stream", "abc"}));
        QVERIFY(!(a == OutgoingAttachment{"a.bin", "text/plain", "abc"}));
    }
};

QTEST_GUILESS_MAIN(ParseAddressTest)
#include "test_parse_address.moc"
