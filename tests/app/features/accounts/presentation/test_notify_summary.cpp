/*
 * Checks the one-line Portuguese text that notifySummary() builds from a NotifySettings value. Qt
 * Test calls summary() once for each row of summary_data(), and each row pairs the settings with
 * the exact text expected. The rows fix the order of the parts: the mode or the days with their
 * hours, then the tabs covered, then the silent mark.
 */
#include "features/accounts/presentation/notify_summary.h"

#include <QTest>

using namespace ostrel;

class NotifySummaryTest : public QObject
{
    Q_OBJECT

private slots:
    void summary_data()
    {
        QTest::addColumn<NotifySettings>("settings");
        QTest::addColumn<QString>("text");
        // Start and end are minutes since midnight, so 480 and 1080 read 08:00 and 18:00. Day 0 is
        // Sunday and day 6 is Saturday.
        auto schedule = [](std::set<int> days, int start, int end, bool primaryOnly = true,
                           bool silent = false) {
            return NotifySettings{NotifyMode::schedule, std::move(days), start, end, primaryOnly, silent};
        };
        QTest::newRow("defaults") << NotifySettings{} << QStringLiteral("Sempre · só Principal");
        QTest::newRow("weekdays, all tabs, silent")
            << schedule({1, 2, 3, 4, 5}, 480, 1080, false, true)
            << QStringLiteral("Seg a sex, 08:00–18:00 · todas as abas · sem som");
        // An end before the start crosses midnight: 1320 / 60 gives 22:00 and 360 / 60 gives
        // 06:00, printed in that order.
        QTest::newRow("weekend overnight")
            << schedule({0, 6}, 1320, 360) << QStringLiteral("Fins de semana, 22:00–06:00 · só Principal");
        // The range wording is kept for the full set 1 to 5; four of those days are listed by
        // name.
        QTest::newRow("four days") << schedule({1, 2, 3, 4}, 480, 1080)
                                   << QStringLiteral("seg, ter, qua, qui, 08:00–18:00 · só Principal");
        QTest::newRow("every day") << schedule({0, 1, 2, 3, 4, 5, 6}, 0, 1439)
                                   << QStringLiteral("Todos os dias, 00:00–23:59 · só Principal");
        QTest::newRow("monday and friday") << schedule({1, 5}, 480, 1080)
                                           << QStringLiteral("seg, sex, 08:00–18:00 · só Principal");
        QTest::newRow("saturday") << schedule({6}, 480, 1080)
                                  << QStringLiteral("sáb, 08:00–18:00 · só Principal");
        QTest::newRow("no days") << schedule({}, 480, 1080)
                                 << QStringLiteral(", 08:00–18:00 · só Principal");
        // Seven entries are not every day when one of them is not a day at all.
        QTest::newRow("a day number without a name")
            << schedule({0, 1, 2, 3, 4, 5, 9}, 480, 1080)
            << QStringLiteral("dom, seg, ter, qua, qui, sex, 9, 08:00–18:00 · só Principal");
        // The day, the hours, the tab flag and the silent flag are all set here, and none of them
        // reaches the text.
        QTest::newRow("off, whatever the flags")
            << NotifySettings{NotifyMode::off, {1}, 0, 60, false, true} << QStringLiteral("Desligadas");
        QTest::newRow("always, silent") << NotifySettings{NotifyMode::always, {}, 0, 0, true, true}
                                        << QStringLiteral("Sempre · só Principal · sem som");
    }
    void summary()
    {
        QFETCH(NotifySettings, settings);
        QFETCH(QString, text);
        QCOMPARE(notifySummary(settings), text);
    }
};

QTEST_GUILESS_MAIN(NotifySummaryTest)
#include "test_notify_summary.moc"
