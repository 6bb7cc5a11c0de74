/*
 * Compares generated colour schemes with a shared JSON file of reference values, then checks that
 * a theme passes its scheme on to the Qt palette. Each entry of the file becomes one test row,
 * which holds a seed, an appearance and the expected colour of each role.
 */
#include "core/theme/color_scheme.h"
#include "core/theme/theme.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ostrel;

class TestColorScheme : public QObject
{
    Q_OBJECT
private slots:
    void matchesReference_data();
    void matchesReference();
    void themeCarriesSchemeAndPalette();
};

void TestColorScheme::matchesReference_data()
{
    QTest::addColumn<QJsonObject>("row");
    QFile file(QStringLiteral(OSTREL_SHARED_DATA_DIR "/m3-tonal-spot-schemes.json"));
    // A failed check here leaves the function before any row is added, and the test is reported as
    // failed.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
    // Fixes the number of entries, so a file that is cut short or can't be parsed (which gives 0
    // rows) does not pass unnoticed.
    QCOMPARE(rows.size(), 16);
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QByteArray name = (row[QStringLiteral("seed")].toString() + QLatin1Char(' ')
                                 + row[QStringLiteral("appearance")].toString()).toUtf8();
        QTest::newRow(name.constData()) << row;
    }
}

void TestColorScheme::matchesReference()
{
    QFETCH(QJsonObject, row);
    const QRgb seed = QColor(row[QStringLiteral("seed")].toString()).rgb();
    // Any value other than "dark" is read as light.
    const Appearance appearance =
        row[QStringLiteral("appearance")].toString() == QLatin1String("dark") ? Appearance::dark : Appearance::light;
    const ColorScheme scheme = ColorScheme::tonalSpot(seed, appearance);

    const auto roles = scheme.roles();
    int compared = 0;
    for (auto it = row.begin(); it != row.end(); ++it) {
        // These two keys are the input of the row, not colours to compare.
        if (it.key() == QLatin1String("seed") || it.key() == QLatin1String("appearance"))
            continue;
        const auto found = std::find_if(roles.begin(), roles.end(), [&](const auto &r) { return r.first == it.key(); });
        QVERIFY2(found != roles.end(), qPrintable(QStringLiteral("role missing: ") + it.key()));
        // Both sides are put in capitals, because QColor writes its hex digits in lower case.
        const QString expected = it.value().toString().toUpper();
        const QString actual = found->second.name(QColor::HexRgb).toUpper();
        QVERIFY2(actual == expected, qPrintable(it.key() + QStringLiteral(": ") + actual + QStringLiteral(" != ") + expected));
        ++compared;
    }
    // The loop finds roles that the scheme lacks; this count finds roles that the file lacks.
    // Together they require both lists to match.
    QCOMPARE(compared, static_cast<int>(roles.size()));
}

void TestColorScheme::themeCarriesSchemeAndPalette()
{
    const Theme dark = ostrelTheme(Appearance::dark);
    // The theme is made without a seed, so this also pins the default one.
    QCOMPARE(dark.colors, ColorScheme::tonalSpot(0xFFE0A526, Appearance::dark));
    QCOMPARE(dark.palette().color(QPalette::Window), dark.colors.surface);
    QCOMPARE(dark.palette().color(QPalette::Highlight), dark.colors.primary);
    // Guards against mixing up the appearances: a light surface must be close to white.
    QVERIFY(ostrelTheme(Appearance::light).colors.surface.lightnessF() > 0.9);
}

QTEST_GUILESS_MAIN(TestColorScheme)
#include "test_color_scheme.moc"
