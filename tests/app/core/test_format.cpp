/*
 * Pins the Brazilian formats for counts and dates, row by row, with a fixed current time so that
 * the results don't depend on the day of the run.
 */
#include "core/format.h"

#include <QTest>

using namespace ostrel;

class FormatTest : public QObject
{
    Q_OBJECT
private slots:
    void count_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("three digits") << qint64(999) << "999";
        // The first value that needs a dot: 999 has none.
        QTest::newRow("thousand") << qint64(1000) << "1.000";
        QTest::newRow("millions") << qint64(1234567) << "1.234.567";
        // The sign is no digit for grouping: -1234 gives "-1.234", and -12 gets no dot after the
        // minus.
        QTest::newRow("negative") << qint64(-1234) << "-1.234";
        QTest::newRow("negative small") << qint64(-12) << "-12";
        // Its positive value is one more than a qint64 can hold, so simply negating the number
        // would overflow.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-9.223.372.036.854.775.808";
    }
    void count()
    {
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        QCOMPARE(formatCount(n), expected);
    }

    void shortDate_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("today") << QDateTime(QDate(2024, 7, 4), QTime(9, 5)) << "09:05";
        QTest::newRow("today midnight") << QDateTime(QDate(2024, 7, 4), QTime(0, 0)) << "00:00";
        // Only 15 hours and 31 minutes before the fixed time, yet shown as a date: the calendar
        // day decides, not the time passed.
        QTest::newRow("yesterday") << QDateTime(QDate(2024, 7, 3), QTime(23, 59)) << "03/07";
        QTest::newRow("tomorrow same year") << QDateTime(QDate(2024, 7, 5), QTime(1, 0)) << "05/07";
        // Another year adds the year, even though this date is barely six months back.
        QTest::newRow("earlier year") << QDateTime(QDate(2023, 12, 31), QTime(10, 0)) << "31/12/2023";
    }
    void shortDate()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2024, 7, 4), QTime(15, 30));
        QCOMPARE(formatShortDate(date, now), expected);
    }

    void emptyDates()
    {
        QCOMPARE(formatShortDate(std::nullopt), QString());
        QCOMPARE(formatLongDate(std::nullopt), QString());
    }

    void longDate()
    {
        // Seconds are cut, not rounded: 08:07:59 stays 08:07.
        QCOMPARE(formatLongDate(QDateTime(QDate(2024, 3, 5), QTime(8, 7, 59))), QStringLiteral("05/03/2024 08:07"));
        // A year below 1000 is written without a leading zero.
        QCOMPARE(formatLongDate(QDateTime(QDate(987, 11, 25), QTime(23, 0))), QStringLiteral("25/11/987 23:00"));
    }
};

QTEST_GUILESS_MAIN(FormatTest)
#include "test_format.moc"
