/*
 * Checks how JSON answers turn into mail domain objects and how a tab is written back to JSON.
 * Literal texts go through parse() into one MailModels function, and the result is compared with
 * an object built by hand. The rules that recur are that missing or null optional fields take
 * defaults, a value of the wrong type raises ProtocolError, and fractional numbers are cut toward
 * zero. The date checks rely on a fixed time zone that is set while static objects are
 * initialised, before main() and so before any test runs.
 */
#include "core/failure.h"
#include "features/mail/data/models/mail_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace ostrel;

namespace {

// Dates are checked in a zone three hours behind UTC, all year round, so that a value with a
// zone visibly moves when converted to local time.
const bool zoneSet = [] {
    // In this POSIX notation the sign is reversed: "<-03>" is the zone's name and 3 means three
    // hours behind UTC. With no daylight rule given, 12:00 UTC becomes 09:00 on every day of the
    // year.
    qputenv("TZ", "<-03>3");
    // Makes the C library read the changed variable at once instead of keeping a zone it may
    // already have loaded.
    tzset();
    // The value itself has no use; it lets the lambda initialise a constant, which is what makes
    // it run before main().
    return true;
}();

// A JSON document is read here as an array or object, so the text is wrapped in a list and its
// first element taken. That allows bare values such as "INBOX". Text that is not valid JSON gives
// an empty list and so an Undefined value.
QJsonValue parse(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]");
    return document.array().at(0);
}

// Prints the clock fields as the date holds them and converts nothing, so a date left in UTC by
// the decoder would show the wrong hour. An empty optional becomes "none", which lets one text
// column cover both outcomes.
QString localText(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("none");
    return date->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

class MailModelsTest : public QObject
{
    Q_OBJECT
private slots:
    // The role travels as an int and is cast back in folder(). The last column checks the label of
    // the decoded folder, which comes from the role if it is known and from the shortened name
    // otherwise.
    void folder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("unseen");
        QTest::addColumn<QString>("label");
        QTest::newRow("inbox") << QByteArray(R"({"name":"INBOX","role":"inbox","total":12,"unseen":3})")
                               << "INBOX" << int(FolderRole::inbox) << qint64(12) << qint64(3) << "Entrada";
        QTest::newRow("defaults") << QByteArray(R"({"name":"Clientes"})") << "Clientes"
                                  << int(FolderRole::other) << qint64(0) << qint64(0) << "Clientes";
        QTest::newRow("nulls take defaults")
            << QByteArray(R"({"name":"X","role":null,"total":null,"unseen":null})") << "X"
            << int(FolderRole::other) << qint64(0) << qint64(0) << "X";
        // The negative value tells cutting from rounding down: -2.7 must give -2, where a floor
        // would give -3.
        QTest::newRow("numbers truncated toward zero")
            << QByteArray(R"({"name":"X","total":7.9,"unseen":-2.7})") << "X" << int(FolderRole::other)
            << qint64(7) << qint64(-2) << "X";
        // 1e30 is far above the largest qint64, about 9.2e18, and converting such a double
        // directly is undefined in C++. The decoder must hold it at the limit instead.
        QTest::newRow("huge number held in range") << QByteArray(R"({"name":"X","total":1e30})") << "X"
                                                    << int(FolderRole::other)
                                                    << std::numeric_limits<qint64>::max() << qint64(0) << "X";
        // Role texts are compared with their case, so "Inbox" is no known role and the label falls
        // back to the name.
        QTest::newRow("role in another case") << QByteArray(R"({"name":"Inbox","role":"Inbox"})")
                                              << "Inbox" << int(FolderRole::other) << qint64(0)
                                              << qint64(0) << "Inbox";
        QTest::newRow("unknown role") << QByteArray(R"({"name":"Z","role":"starred"})") << "Z"
                                      << int(FolderRole::other) << qint64(0) << qint64(0) << "Z";
        QTest::newRow("gmail all mail without role")
            << QByteArray(R"({"name":"[Gmail]/Todos os e-mails"})") << "[Gmail]/Todos os e-mails"
            << int(FolderRole::other) << qint64(0) << qint64(0) << "Todos os e-mails";
        // The role decides the label here, although the folder's own name has nothing in common
        // with it.
        QTest::newRow("role all labels by role")
            << QByteArray(R"({"name":"Arquivo Geral","role":"all"})") << "Arquivo Geral"
            << int(FolderRole::all) << qint64(0) << qint64(0) << "Todos os e-mails";
        QTest::newRow("sub-folder of INBOX") << QByteArray(R"({"name":"INBOX.Clientes"})")
                                             << "INBOX.Clientes" << int(FolderRole::other)
                                             << qint64(0) << qint64(0) << "Clientes";
        QTest::newRow("trash") << QByteArray(R"({"name":"[Gmail]/Lixeira","role":"trash"})")
                               << "[Gmail]/Lixeira" << int(FolderRole::trash) << qint64(0)
                               << qint64(0) << "Lixeira";
    }
    void folder()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(qint64, total);
        QFETCH(qint64, unseen);
        QFETCH(QString, label);
        const Folder folder = MailModels::folder(parse(json));
        QCOMPARE(folder, (Folder{name, FolderRole(role), total, unseen}));
        QCOMPARE(folder.label(), label);
    }

    // A text that is unknown, empty or in another case maps to other and raises no error, so a new
    // role from the service does not break the folder list. A role that is not a text is an error,
    // as the malformed rows show.
    void roles()
    {
        const QList<std::pair<QString, FolderRole>> rows = {
            {"inbox", FolderRole::inbox},     {"sent", FolderRole::sent},   {"drafts", FolderRole::drafts},
            {"junk", FolderRole::junk},       {"trash", FolderRole::trash}, {"archive", FolderRole::archive},
            {"flagged", FolderRole::flagged}, {"all", FolderRole::all},     {"important", FolderRole::important},
            {"other", FolderRole::other},     {"", FolderRole::other},      {"SENT", FolderRole::other},
        };
        for (const auto &[text, role] : rows)
            QCOMPARE(MailModels::role(text), role);
    }

    // The kind column picks the decoder in malformed(). The rows cover two faults: a required
    // field that is missing or null, and a field that is present with the wrong type. Nothing is
    // converted between types, so a total of "3" or a seen of 1 is refused.
    void malformed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("folder not an object") << "folder" << QByteArray(R"("INBOX")");
        QTest::newRow("folder without name") << "folder" << QByteArray(R"({"role":"inbox"})");
        QTest::newRow("folder name null") << "folder" << QByteArray(R"({"name":null})");
        QTest::newRow("folder name a number") << "folder" << QByteArray(R"({"name":3})");
        QTest::newRow("folder total a text") << "folder" << QByteArray(R"({"name":"a","total":"3"})");
        QTest::newRow("folder role a number") << "folder" << QByteArray(R"({"name":"a","role":1})");
        QTest::newRow("summary without uid") << "summary" << QByteArray(R"({"subject":"x"})");
        QTest::newRow("summary uid a text") << "summary" << QByteArray(R"({"uid":"5"})");
        QTest::newRow("summary from not a list") << "summary" << QByteArray(R"({"uid":1,"from":{}})");
        // List elements are checked too: a plain address text is not accepted in place of an
        // object.
        QTest::newRow("summary from holds a text") << "summary" << QByteArray(R"({"uid":1,"from":["a@b.c"]})");
        QTest::newRow("summary seen a number") << "summary" << QByteArray(R"({"uid":1,"seen":1})");
        QTest::newRow("summary date a number") << "summary" << QByteArray(R"({"uid":1,"date":17})");
        QTest::newRow("message without uid") << "message" << QByteArray(R"({"folder":"INBOX"})");
        QTest::newRow("message attachments hold a number")
            << "message" << QByteArray(R"({"uid":1,"attachments":[1]})");
        // One bad attachment makes the whole message fail; it is not dropped from the list.
        QTest::newRow("message attachment without index")
            << "message" << QByteArray(R"({"uid":1,"attachments":[{"filename":"a.pdf"}]})");
        QTest::newRow("message reply_to not a list") << "message" << QByteArray(R"({"uid":1,"reply_to":"x"})");
        QTest::newRow("page messages not a list") << "page" << QByteArray(R"({"messages":{}})");
        QTest::newRow("page tabs not a list") << "page" << QByteArray(R"({"tabs":{}})");
        QTest::newRow("page categories a list") << "page" << QByteArray(R"({"categories":[]})");
        // An object without its id is an error, whereas an entry that is no object at all is
        // skipped, as page() and tabs() show.
        QTest::newRow("tab without id") << "tabsConfig" << QByteArray(R"({"tabs":[{"name":"x"}]})");
        QTest::newRow("rule without category")
            << "tabsConfig" << QByteArray(R"({"rules":[{"sender":"a@b.c"}]})");
        QTest::newRow("rule sender a number")
            << "tabsConfig" << QByteArray(R"({"rules":[{"sender":1,"category":"social"}]})");
    }
    // The outcome must be a ProtocolError. A Failure is reported with its own text, any other
    // exception escapes to QtTest and fails the row, and a decoder that accepts the value leaves
    // the flag false for the last check.
    void malformed()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        // Parsed outside the try block, so that only the decoder can be the source of the
        // exception.
        const QJsonValue value = parse(json);
        bool protocolError = false;
        try {
            if (kind == "folder")
                (void)MailModels::folder(value);
            else if (kind == "summary")
                (void)MailModels::summary(value);
            else if (kind == "message")
                (void)MailModels::message(value);
            else if (kind == "page")
                (void)MailModels::page(value);
            else
                (void)MailModels::tabsConfig(value);
        } catch (const ProtocolError &) {
            protocolError = true;
        } catch (const Failure &) {
            QFAIL("a malformed answer must not be a Failure");
        }
        QVERIFY(protocolError);
    }

    // The fractional uid 42.7 is cut to 42, and the empty sender object stays in the list as an
    // address with two empty texts. The date in UTC moves from 12:00 to 09:00 local time.
    void summary()
    {
        const MessageSummary full = MailModels::summary(parse(R"({
            "uid": 42.7, "subject": "Olá", "from": [{"name": "Ana", "email": "ana@x.com"}, {}],
            "date": "2024-03-05T12:00:00Z", "seen": true, "flagged": true, "folder": "[Gmail]/Enviados"})"));
        QCOMPARE(full.uid, qint64(42));
        QCOMPARE(full.subject, QStringLiteral("Olá"));
        QCOMPARE(full.from, (QList<Address>{{"Ana", "ana@x.com"}, {"", ""}}));
        QCOMPARE(localText(full.date), QStringLiteral("2024-03-05 09:00:00.000"));
        QVERIFY(full.seen);
        QVERIFY(full.flagged);
        // The folder of a summary is optional, so an answer that does not name one stays distinct
        // from one that gives a text.
        QCOMPARE(full.folder, std::optional<QString>("[Gmail]/Enviados"));

        const MessageSummary bare = MailModels::summary(parse(R"({"uid": 7})"));
        // The expected object sets the uid alone, so this one comparison checks the defaults of
        // the other compared fields.
        QCOMPARE(bare, (MessageSummary{7}));
        QVERIFY(!bare.folder);
        QVERIFY(!bare.date);
    }

    // Covers the fields whose JSON names differ from the members, such as reply_to and
    // remote_images. The date carries no zone and is therefore already local, so 08:07 stays
    // 08:07. The count 3.5 is cut to 3.
    void message()
    {
        const Message full = MailModels::message(parse(R"({
            "uid": 9, "folder": "INBOX", "subject": "S",
            "from": [{"name": "Ana", "email": "ana@x.com"}], "to": [{"email": "bia@x.com"}],
            "cc": [{"name": "Caio"}], "reply_to": [{"email": "r@x.com"}],
            "date": "2024-03-05 08:07", "text": "t", "html": "<p>h</p>", "remote_images": 3.5,
            "images_shown": true,
            "attachments": [{"index": 0, "filename": "a.pdf", "content_type": "application/pdf",
                             "size": 2048, "inline": false},
                            {"index": 1.9, "inline": true}]})"));
        QCOMPARE(full.uid, qint64(9));
        QCOMPARE(full.folder, QStringLiteral("INBOX"));
        // An address may lack either half; the missing one becomes an empty text.
        QCOMPARE(full.to, (QList<Address>{{"", "bia@x.com"}}));
        QCOMPARE(full.cc, (QList<Address>{{"Caio", ""}}));
        QCOMPARE(full.replyTo, (QList<Address>{{"", "r@x.com"}}));
        QCOMPARE(localText(full.date), QStringLiteral("2024-03-05 08:07:00.000"));
        QCOMPARE(full.remoteImages, qint64(3));
        QVERIFY(full.imagesShown);
        QCOMPARE(full.attachments.size(), 2);
        QCOMPARE(full.attachments.at(0),
                 (Attachment{0, "a.pdf", "application/pdf", 2048, false}));
        // The index 1.9 is cut to 1. A missing file name becomes "anexo", while the type stays
        // empty and the size 0.
        QCOMPARE(full.attachments.at(1), (Attachment{1, "anexo", "", 0, true}));

        const Message bare = MailModels::message(parse(R"({"uid": 1})"));
        QCOMPARE(bare, (Message{1}));
    }

    // A time with a zone is converted to local time, three hours behind UTC; a time without one is
    // taken as local and does not move. Text that cannot be read as a date gives none rather than
    // an error.
    void date_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utc") << "2024-03-05T12:00:00Z" << "2024-03-05 09:00:00.000";
        QTest::newRow("utc lower-case z") << "2024-03-05T12:00:00z" << "2024-03-05 09:00:00.000";
        // 12:00 at +02:00 is 10:00 UTC, hence 07:00 local.
        QTest::newRow("positive offset") << "2024-03-05T12:00:00+02:00" << "2024-03-05 07:00:00.000";
        // 12:00 at -05:30 is 17:30 UTC, hence 14:30 local. The offset is read with or without its
        // colon.
        QTest::newRow("negative offset without colon") << "2024-03-05T12:00:00-0530" << "2024-03-05 14:30:00.000";
        QTest::newRow("no zone is local") << "2024-03-05T12:00:00" << "2024-03-05 12:00:00.000";
        QTest::newRow("space separator") << "2024-03-05 08:07:09" << "2024-03-05 08:07:09.000";
        // Digits beyond milliseconds are cut off: .123456 becomes .123.
        QTest::newRow("fraction") << "2024-03-05T08:07:09.123456Z" << "2024-03-05 05:07:09.123";
        // The fraction is a decimal part, so .5 means 500 milliseconds and not 5.
        QTest::newRow("short fraction") << "2024-03-05T08:07:09.5" << "2024-03-05 08:07:09.500";
        QTest::newRow("without seconds") << "2024-03-05T08:07" << "2024-03-05 08:07:00.000";
        QTest::newRow("date only") << "2024-03-05" << "2024-03-05 00:00:00.000";
        // The conversion must carry into the date: 01:00 UTC on 1 January is 22:00 on 31 December
        // of the year before.
        QTest::newRow("crosses midnight") << "2024-01-01T01:00:00Z" << "2023-12-31 22:00:00.000";
        QTest::newRow("not a date") << "ontem" << "none";
        QTest::newRow("empty") << "" << "none";
        // The day must exist in the calendar; it is not rolled over into March.
        QTest::newRow("impossible day") << "2024-02-30T10:00:00Z" << "none";
        QTest::newRow("impossible hour") << "2024-02-10T25:00:00" << "none";
        QTest::newRow("mail header form") << "Tue, 5 Mar 2024 08:07:00 +0000" << "none";
    }
    // Besides the clock text, the kind of time is checked: even a value that came with an offset
    // must end up marked as local.
    void date()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QDateTime> parsed = MailModels::date(QJsonValue(text));
        QCOMPARE(localText(parsed), expected);
        if (parsed)
            QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
    }

    // Undefined is what a missing key yields, and like null it means that there is no date. A
    // value of another type is a ProtocolError, unlike a text that merely cannot be read.
    void absentDate()
    {
        QVERIFY(!MailModels::date(QJsonValue(QJsonValue::Undefined)));
        QVERIFY(!MailModels::date(QJsonValue(QJsonValue::Null)));
        QVERIFY_THROWS_EXCEPTION(ProtocolError, (void)MailModels::date(QJsonValue(true)));
    }

    void page()
    {
        const PagedMessages bare = MailModels::page(parse("{}"));
        // An empty object is a valid answer: no messages in total, page 1 and 50 per page.
        QCOMPARE(bare, (PagedMessages{0, 1, 50}));

        // Mixes good and bad entries. In categories, "broken" and "odd" are no objects and are
        // left out, while the empty "social" counts as zero and zero. In tabs, the text and the
        // number are skipped.
        const PagedMessages full = MailModels::page(parse(R"({
            "total": 120, "page": 2, "page_size": 25.0,
            "messages": [{"uid": 1}, {"uid": 2, "seen": true}],
            "categories": {"primary": {"total": 10, "unseen": 2.9}, "social": {}, "broken": 3,
                           "odd": null},
            "tabs": [{"id": "primary", "name": "Principal", "icon": "inbox"}, "junk", 7,
                     {"id": "x1", "color": ""}]})"));
        QCOMPARE(full.total, qint64(120));
        QCOMPARE(full.page, qint64(2));
        QCOMPARE(full.pageSize, qint64(25));
        QCOMPARE(full.messages.size(), 2);
        QVERIFY(full.messages.at(1).seen);
        QCOMPARE(full.categories,
                 (QMap<QString, CategoryCount>{{"primary", {10, 2}}, {"social", {0, 0}}}));
        QCOMPARE(full.tabs.size(), 2);
        // The skipped entries leave no gap, so "x1" is at index 1. A missing icon becomes "label",
        // and an empty colour counts as no colour.
        QCOMPARE(full.tabs.at(1), (MailCategory{"x1", "", "label", std::nullopt, false}));
    }

    // Entries that are no objects are skipped in both lists, and the order of the rest is kept.
    // The colour is carried as the text that came in, not turned into a number. An empty object
    // equals a default configuration.
    void tabs()
    {
        const TabsConfig config = MailModels::tabsConfig(parse(R"({
            "tabs": [{"id": "social", "name": "Social", "icon": "people", "color": "0xFFFF0000",
                      "hidden": true},
                     {"id": "c1", "name": "Clientes"}, null],
            "rules": [{"sender": "a@b.c", "category": "social"}, "x", 3]})"));
        QCOMPARE(config.tabs,
                 (QList<MailCategory>{{"social", "Social", "people", QString("0xFFFF0000"), true},
                                      {"c1", "Clientes", "label", std::nullopt, false}}));
        QCOMPARE(config.rules, (QList<SenderRule>{{"a@b.c", "social"}}));
        QCOMPARE(MailModels::tabsConfig(parse("{}")), TabsConfig{});
    }

    // The expected bytes list the keys in alphabetical order because QJsonObject keeps them
    // sorted, whatever order they were inserted in.
    void tabJson_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("known tab with colour")
            << "c1" << "0xFF00FF00"
            << QByteArray(R"({"color":"0xFF00FF00","hidden":false,"icon":"work","id":"c1","name":"Trabalho"})");
        // An id that starts with "new:" is left out of the JSON, and so is the colour when none is
        // set.
        QTest::newRow("new tab without id or colour")
            << "new:17" << QString()
            << QByteArray(R"({"hidden":false,"icon":"work","name":"Trabalho"})");
        // "new:" counts only at the start of the id, so "renew:1" is sent like any known id.
        QTest::newRow("new only as a prefix") << "renew:1" << QString()
            << QByteArray(R"({"hidden":false,"icon":"work","id":"renew:1","name":"Trabalho"})");
    }
    // Writes a tab and, where the id is sent along, reads it back. A "new:" tab cannot make the
    // round trip, because its id is missing from the JSON and a tab needs one.
    void tabJson()
    {
        QFETCH(QString, id);
        QFETCH(QString, color);
        QFETCH(QByteArray, expected);
        MailCategory category{id, "Trabalho", "work"};
        // An empty colour in the row means that the optional stays unset, which differs from a
        // colour set to an empty text.
        if (!color.isEmpty())
            category.color = color;
        QCOMPARE(QJsonDocument(MailModels::tabJson(category)).toJson(QJsonDocument::Compact), expected);
        // What goes out comes back as the same tab (for tabs the service knows).
        if (!id.startsWith("new:"))
            QCOMPARE(MailModels::category(MailModels::tabJson(category)), category);
    }
};

QTEST_GUILESS_MAIN(MailModelsTest)
#include "test_mail_models.moc"
