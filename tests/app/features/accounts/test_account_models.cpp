/*
 * Checks how account JSON becomes value types, how notification settings are written back to JSON,
 * and how a schedule decides whether a given moment may notify. Small helpers turn JSON text into
 * Qt values and build settings and dates. Most checks are table-driven: Qt Test runs a slot once
 * per row filled in by the slot of the same name ending in _data, and the slot fetches its columns
 * by name. The slots share no state, so they can run alone or in any order. Throughout, times are
 * minutes after midnight, and days run from 1 for Monday to 6 for Saturday, with 0 for Sunday.
 */
#include "core/failure.h"
#include "features/accounts/data/models/account_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel;

namespace {

// Text that is not valid JSON, or whose top level is not an object, gives an empty object here
// rather than an error.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// If the text does not parse, the result is an undefined value and nothing fails here, so a typo
// in a row has to be caught by its expected result.
QJsonValue value(const QByteArray &json)
{
    // Wrapped so that scalars and null can be written as JSON too.
    return QJsonDocument::fromJson("{\"v\":" + json + "}").object().value("v");
}

// Days go into a std::set, so their order in a call does not matter and repeats collapse. The last
// two defaults match those of NotifySettings, so rows name them only when they differ.
NotifySettings settings(NotifyMode mode, std::set<int> days, int start, int end,
                        bool primaryOnly = true, bool silent = false)
{
    // Filled by position: swapping the two ints or the two bools in the struct would still compile
    // and silently exchange their meaning.
    return NotifySettings{mode, std::move(days), start, end, primaryOnly, silent};
}

// 2024-01-01 is a Monday.
QDateTime at(int dayOfJanuary, int hour, int minute)
{
    // Without a time zone argument QDateTime means local time, which allowsUsesLocalTime relies
    // on.
    return QDateTime(QDate(2024, 1, dayOfJanuary), QTime(hour, minute));
}

} // namespace

// Lets NotifySettings travel through the QVariant that holds test data. It has to stand at global
// scope, ahead of the first addColumn or QFETCH using the type.
Q_DECLARE_METATYPE(NotifySettings)

class AccountModelsTest : public QObject
{
    Q_OBJECT

private slots:
    // Decodes one space with its fields filled in beside one that has only an id, so both the
    // reading and the defaults are pinned.
    void accountWithDefaults()
    {
        // (\u0023 is "#": moc loses its way on a "#" inside a raw string.)
        const OstrelAccount account = AccountModels::account(object(R"({
            "email": "ana@ostrel.app",
            "spaces": [
              {"id": "s1", "name": "Trabalho", "color": "\u0023112233", "icon": "work",
               "mailboxes": [{"email": "ana@firma.com", "primary": true, "provider": "gmail"},
                             {"email": "vendas@firma.com"}],
               "notify": {"mode": "schedule", "days": [1, 3], "start": "09:30", "end": "17:00",
                          "tabs": "all", "silent": true}},
              {"id": "s2"}
            ]})"));
        QCOMPARE(account.email, QStringLiteral("ana@ostrel.app"));
        QCOMPARE(account.spaces.size(), 2);

        const Space &work = account.spaces[0];
        QCOMPARE(work.id, QStringLiteral("s1"));
        QCOMPARE(work.name, QStringLiteral("Trabalho"));
        QCOMPARE(work.color, QStringLiteral("#112233"));
        QCOMPARE(work.icon, QStringLiteral("work"));
        // The second mailbox gives neither primary nor provider, which read as false and an empty
        // text.
        QCOMPARE(work.mailboxes, (QList<LinkedMailbox>{{"ana@firma.com", true, "gmail"},
                                                       {"vendas@firma.com", false, ""}}));
        // "09:30" is 9 * 60 + 30 = 570 and "17:00" is 1020. The first flag is false because tabs
        // is "all", which turns primaryOnly off.
        QCOMPARE(work.notify, settings(NotifyMode::schedule, {1, 3}, 570, 1020, false, true));

        const Space &bare = account.spaces[1];
        QCOMPARE(bare, (Space{"s2", "", "#E0A526", "folder", {}, NotifySettings{}}));
        // Spells the default out as Monday to Friday, 08:00 to 18:00. Comparing with
        // NotifySettings{} alone would not notice if the defaults themselves changed.
        QCOMPARE(bare.notify, settings(NotifyMode::always, {1, 2, 3, 4, 5}, 480, 1080, true, false));

        QCOMPARE(AccountModels::account(QJsonObject{}), OstrelAccount{});
        // Null stands for absent.
        QCOMPARE(AccountModels::account(object(R"({"email": null, "spaces": null})")), OstrelAccount{});
        QCOMPARE(AccountModels::space(object(R"({"id": "x", "name": null, "color": null, "icon": null,
                                                  "mailboxes": null, "notify": null})")),
                 (Space{"x", "", "#E0A526", "folder", {}, NotifySettings{}}));
    }

    void lookups()
    {
        OstrelAccount account;
        account.spaces = {Space{"a", "A", "#000000", "folder", {{"x@m.com", true, ""}}, {}},
                          Space{"b", "B", "#000000", "folder", {{"y@m.com", false, ""}, {"x@m.com", false, ""}}, {}},
                          Space{"a", "A2", "#000000", "folder", {}, {}}};
        // Two spaces have the id "a"; the earlier one in the list is returned, not "A2".
        QCOMPARE(account.space("a")->name, QStringLiteral("A"));
        QCOMPARE(account.space("b")->name, QStringLiteral("B"));
        QVERIFY(!account.space("c"));
        QCOMPARE(account.spaceOf("y@m.com")->id, QStringLiteral("b"));
        QCOMPARE(account.spaceOf("x@m.com")->id, QStringLiteral("a"));
        QVERIFY(!account.spaceOf("X@m.com")); // exact comparison
        QVERIFY(!account.spaceOf(""));
    }

    // Each row is valid JSON with a single fault. A space id and a mailbox email are required, so
    // leaving them out is an error, while other fields may be absent but must not have the wrong
    // type.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("space without id") << QByteArray(R"({"spaces": [{"name": "x"}]})");
        QTest::newRow("numeric space id") << QByteArray(R"({"spaces": [{"id": 5}]})");
        // Null counts as absent, and that does not help a required field: this fails where a null
        // name is accepted.
        QTest::newRow("null space id") << QByteArray(R"({"spaces": [{"id": null}]})");
        QTest::newRow("mailbox without email") << QByteArray(R"({"spaces": [{"id": "s", "mailboxes": [{"primary": true}]}]})");
        QTest::newRow("email not text") << QByteArray(R"({"email": 3})");
        QTest::newRow("spaces not a list") << QByteArray(R"({"spaces": {"id": "s"}})");
        QTest::newRow("space not an object") << QByteArray(R"({"spaces": ["s"]})");
        QTest::newRow("mailboxes not a list") << QByteArray(R"({"spaces": [{"id": "s", "mailboxes": "a@b"}]})");
        QTest::newRow("mailbox not an object") << QByteArray(R"({"spaces": [{"id": "s", "mailboxes": ["a@b"]}]})");
        QTest::newRow("primary not a flag") << QByteArray(R"({"spaces": [{"id": "s", "mailboxes": [{"email": "a@b", "primary": "yes"}]}]})");
        QTest::newRow("provider not text") << QByteArray(R"({"spaces": [{"id": "s", "mailboxes": [{"email": "a@b", "provider": 1}]}]})");
        QTest::newRow("name not text") << QByteArray(R"({"spaces": [{"id": "s", "name": ["x"]}]})");
        QTest::newRow("color not text") << QByteArray(R"({"spaces": [{"id": "s", "color": 16711680}]})");
        QTest::newRow("days not a list") << QByteArray(R"({"spaces": [{"id": "s", "notify": {"days": 1}}]})");
        QTest::newRow("day not a number") << QByteArray(R"({"spaces": [{"id": "s", "notify": {"days": ["1"]}}]})");
        // A valid JSON number that no int can hold must be refused before conversion, because
        // converting such a double to int is undefined in C++.
        QTest::newRow("day beyond int") << QByteArray(R"({"spaces": [{"id": "s", "notify": {"days": [1e300]}}]})");
        QTest::newRow("silent not a flag") << QByteArray(R"({"spaces": [{"id": "s", "notify": {"silent": "no"}}]})");
    }
    // Passes only when decoding throws ProtocolError. Handlers are tried in order, so that one has
    // to stay ahead of the Failure one, which marks the row as failed.
    void malformed()
    {
        QFETCH(QByteArray, json);
        const QJsonObject parsed = object(json);
        // Mistyped JSON would arrive as an empty object, which decodes to a default account, so
        // this tells a broken row from a decoder that is too lenient.
        QVERIFY(!parsed.isEmpty());
        bool threwFailure = false;
        try {
            (void)AccountModels::account(parsed);
            QFAIL("decoded a malformed account");
        } catch (const ProtocolError &) {
        } catch (const Failure &) {
            threwFailure = true;
        }
        QVERIFY(!threwFailure);
    }

    // Settings are read more leniently than the rest of the account: an unusable mode, time or
    // tabs value, or a whole value that is not an object, falls back to the default. Days and
    // silent are stricter, and their wrong types are among the malformed rows.
    void notifyDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<NotifySettings>("expected");
        const NotifySettings defaults;
        QTest::newRow("absent") << QByteArray("null") << defaults;
        QTest::newRow("not an object") << QByteArray(R"("schedule")") << defaults;
        QTest::newRow("a list") << QByteArray(R"([1, 2])") << defaults;
        QTest::newRow("empty object") << QByteArray("{}") << defaults;
        QTest::newRow("only mode off") << QByteArray(R"({"mode": "off"})")
                                       << settings(NotifyMode::off, {1, 2, 3, 4, 5}, 480, 1080);
        QTest::newRow("unknown mode") << QByteArray(R"({"mode": "sometimes"})") << defaults;
        QTest::newRow("mode in capitals") << QByteArray(R"({"mode": "OFF"})") << defaults;
        QTest::newRow("mode not text") << QByteArray(R"({"mode": 2})") << defaults;
        // Fractions are cut toward zero: 6.9 gives 6, 0.2 gives 0 and -1.7 gives -1. The plain 6
        // then merges with the first one in the set.
        QTest::newRow("days truncated, duplicates collapse")
            << QByteArray(R"({"mode": "schedule", "days": [6.9, 0.2, 6, -1.7]})")
            << settings(NotifyMode::schedule, {-1, 0, 6}, 480, 1080);
        QTest::newRow("days out of range kept") << QByteArray(R"({"days": [7, 9]})")
                                                << settings(NotifyMode::always, {7, 9}, 480, 1080);
        // An empty list is read as the default days, not as "no day at all".
        QTest::newRow("empty days") << QByteArray(R"({"days": []})") << defaults;
        QTest::newRow("null days") << QByteArray(R"({"days": null})") << defaults;
        // Single digits are accepted: "8:5" is 8 * 60 + 5 = 485, not 08:50.
        QTest::newRow("short times") << QByteArray(R"({"start": "8:5", "end": "9:0"})")
                                     << settings(NotifyMode::always, {1, 2, 3, 4, 5}, 485, 540);
        QTest::newRow("bad times fall back") << QByteArray(R"({"start": "08h00", "end": "25:99:00"})") << defaults;
        QTest::newRow("times not text") << QByteArray(R"({"start": 480, "end": null})") << defaults;
        // Hours and minutes are not limited: "25:00" is 1500, and "10:75" is 600 + 75 = 675.
        QTest::newRow("no range check") << QByteArray(R"({"start": "25:00", "end": "10:75"})")
                                        << settings(NotifyMode::always, {1, 2, 3, 4, 5}, 1500, 675);
        QTest::newRow("tabs all") << QByteArray(R"({"tabs": "all"})")
                                  << settings(NotifyMode::always, {1, 2, 3, 4, 5}, 480, 1080, false);
        QTest::newRow("tabs primary") << QByteArray(R"({"tabs": "primary"})") << defaults;
        QTest::newRow("tabs other") << QByteArray(R"({"tabs": "ALL"})") << defaults;
        QTest::newRow("tabs not text") << QByteArray(R"({"tabs": true})") << defaults;
        QTest::newRow("silent") << QByteArray(R"({"silent": true})")
                                << settings(NotifyMode::always, {1, 2, 3, 4, 5}, 480, 1080, true, true);
    }
    void notifyDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(NotifySettings, expected);
        QCOMPARE(AccountModels::notify(value(json)), expected);
    }

    // Exactly two whole numbers around one colon are accepted; the refused rows break that shape
    // or do not fit an int.
    void minutes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: nothing
        QTest::newRow("08:00") << "08:00" << 480;
        QTest::newRow("8:5") << "8:5" << 485;
        QTest::newRow("18:00") << "18:00" << 1080;
        QTest::newRow("00:00") << "00:00" << 0;
        QTest::newRow("25:00 unchecked") << "25:00" << 1500;
        // Each part is read as a signed integer, giving 60 - 30 = 30.
        QTest::newRow("signed") << "+1:-30" << 30;
        QTest::newRow("08h00") << "08h00" << -1;
        QTest::newRow("three parts") << "25:99:00" << -1;
        QTest::newRow("empty part") << "08:" << -1;
        QTest::newRow("spaces") << " 8:00" << -1;
        QTest::newRow("fraction") << "8.5:00" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("overflow") << "99999999999:00" << -1;
    }
    void minutes()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // A negative expectation stands for nullopt, so a row cannot ask for a result that is
        // really below zero.
        QCOMPARE(AccountModels::_minutes(text), expected < 0 ? std::nullopt : std::optional<int>(expected));
    }

    void hhmm_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << "00:00";
        QTest::newRow("480") << 480 << "08:00";
        QTest::newRow("485") << 485 << "08:05";
        QTest::newRow("1080") << 1080 << "18:00";
        QTest::newRow("1439") << 1439 << "23:59";
        // Hours do not wrap at 24, and past 99 they take a third digit, as 6000 / 60 = 100 shows.
        // Only so can the round trip hold for these values.
        QTest::newRow("1500") << 1500 << "25:00";
        QTest::newRow("6000") << 6000 << "100:00";
    }
    void hhmm()
    {
        QFETCH(int, minutes);
        QFETCH(QString, expected);
        QCOMPARE(AccountModels::hhmm(minutes), expected);
        // What is written reads back the same.
        QCOMPARE(AccountModels::_minutes(AccountModels::hhmm(minutes)), minutes);
    }

    // Days, start and end are written only for the schedule mode. The "off" row sets them and
    // expects them to be left out.
    void notifyJson_data()
    {
        QTest::addColumn<NotifySettings>("settings");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("always") << NotifySettings{}
                                << QByteArray(R"({"mode":"always","silent":false,"tabs":"primary"})");
        QTest::newRow("off, all tabs, silent")
            << settings(NotifyMode::off, {0, 6}, 60, 120, false, true)
            << QByteArray(R"({"mode":"off","silent":true,"tabs":"all"})");
        // The days come out sorted because the set orders them. 1320 minutes is "22:00", and 365
        // is 6 hours and 5 minutes, "06:05".
        QTest::newRow("schedule")
            << settings(NotifyMode::schedule, {5, 1, 3}, 1320, 365)
            << QByteArray(R"({"days":[1,3,5],"end":"06:05","mode":"schedule","silent":false,"start":"22:00","tabs":"primary"})");
    }
    void notifyJson()
    {
        QFETCH(NotifySettings, settings);
        QFETCH(QByteArray, expected);
        const QJsonObject json = AccountModels::notifyJson(settings);
        // Comparing bytes works because QJsonObject keeps its keys sorted, so the expected text
        // must list them alphabetically.
        QCOMPARE(QJsonDocument(json).toJson(QJsonDocument::Compact), expected);
        // A schedule survives the round trip; other modes come back with the default window.
        const NotifySettings back = AccountModels::notify(json);
        // Without days and times in the JSON, the "off" row's {0, 6} and 60 to 120 cannot come
        // back, so only the fields that were written are compared.
        if (settings.mode == NotifyMode::schedule) {
            QCOMPARE(back, settings);
        } else {
            QCOMPARE(back.mode, settings.mode);
            QCOMPARE(back.primaryOnly, settings.primaryOnly);
            QCOMPARE(back.silent, settings.silent);
        }
    }

    // The start minute is inside the window and the end minute outside. When the end is not after
    // the start, the window runs into the next day and belongs to the day on which it began.
    void allows_data()
    {
        QTest::addColumn<NotifySettings>("settings");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<bool>("expected");
        const NotifySettings weekdays = settings(NotifyMode::schedule, {1, 2, 3, 4, 5}, 480, 1080);
        QTest::newRow("always") << NotifySettings{} << at(6, 3, 0) << true;
        // Monday noon lies inside this window, so it is the mode alone that refuses.
        QTest::newRow("off") << settings(NotifyMode::off, {1}, 0, 1440) << at(1, 12, 0) << false;
        QTest::newRow("monday 07:59") << weekdays << at(1, 7, 59) << false;
        QTest::newRow("monday 08:00") << weekdays << at(1, 8, 0) << true;
        QTest::newRow("monday 17:59") << weekdays << at(1, 17, 59) << true;
        QTest::newRow("monday 18:00") << weekdays << at(1, 18, 0) << false;
        QTest::newRow("friday 12:00") << weekdays << at(5, 12, 0) << true;
        QTest::newRow("saturday 10:00") << weekdays << at(6, 10, 0) << false;
        QTest::newRow("sunday 10:00") << weekdays << at(7, 10, 0) << false;

        // From 22:00 to 06:00. Saturday 05:59 is still Friday's window, while Friday 05:00 would
        // be the tail of Thursday's, which needs day 4 in the set.
        const NotifySettings fridayNight = settings(NotifyMode::schedule, {5}, 1320, 360);
        QTest::newRow("friday 21:59") << fridayNight << at(5, 21, 59) << false;
        QTest::newRow("friday 22:00") << fridayNight << at(5, 22, 0) << true;
        QTest::newRow("friday 23:00") << fridayNight << at(5, 23, 0) << true;
        QTest::newRow("saturday 05:59") << fridayNight << at(6, 5, 59) << true;
        QTest::newRow("saturday 06:00") << fridayNight << at(6, 6, 0) << false;
        QTest::newRow("saturday 23:00") << fridayNight << at(6, 23, 0) << false;
        QTest::newRow("friday 05:00") << fridayNight << at(5, 5, 0) << false;
        QTest::newRow("friday 05:00, thursday too")
            << settings(NotifyMode::schedule, {4, 5}, 1320, 360) << at(5, 5, 0) << true;

        // Equal start and end mean a full 24 hours, here from Monday 08:00 up to Tuesday 08:00,
        // not an empty window.
        const NotifySettings fullDay = settings(NotifyMode::schedule, {1}, 480, 480);
        QTest::newRow("full day: monday 07:59") << fullDay << at(1, 7, 59) << false;
        QTest::newRow("full day: monday 08:00") << fullDay << at(1, 8, 0) << true;
        QTest::newRow("full day: monday 23:59") << fullDay << at(1, 23, 59) << true;
        QTest::newRow("full day: tuesday 07:59") << fullDay << at(2, 7, 59) << true;
        QTest::newRow("full day: tuesday 08:00") << fullDay << at(2, 8, 0) << false;

        // Day 6 is Saturday, despite the variable's name. For Sunday, day 0, the day before must
        // come out as 6 and not -1.
        const NotifySettings sundayNight = settings(NotifyMode::schedule, {6}, 1380, 60);
        QTest::newRow("week wraps: sunday 00:30") << sundayNight << at(7, 0, 30) << true;
        QTest::newRow("week wraps: sunday 01:00") << sundayNight << at(7, 1, 0) << false;
        QTest::newRow("no days") << settings(NotifyMode::schedule, {}, 0, 1440) << at(1, 12, 0) << false;
    }
    void allows()
    {
        QFETCH(NotifySettings, settings);
        QFETCH(QDateTime, time);
        QFETCH(bool, expected);
        QCOMPARE(settings.allows(time), expected);
    }

    // The same instants are passed in UTC and must be judged by local clock time. One hour east of
    // UTC, 08:30 arrives as 07:30 and would be wrongly refused; three hours west, 07:30 arrives as
    // 10:30 and would be wrongly allowed. On a machine set to UTC the two readings coincide.
    void allowsUsesLocalTime()
    {
        const NotifySettings weekdays = settings(NotifyMode::schedule, {1, 2, 3, 4, 5}, 480, 1080);
        const QDateTime local = at(1, 8, 30);
        QVERIFY(weekdays.allows(local.toUTC()));
        QVERIFY(!weekdays.allows(at(1, 7, 30).toUTC()));
    }
};

// Nothing here needs a widget or a display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(AccountModelsTest)
#include "test_account_models.moc"
