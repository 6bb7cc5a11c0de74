// What a start is asked to do by its command line and OSTREL_SERVER.
#include "app/ostrel_mail_app.h"
#include "launch_options.h"

#include <QTest>

using namespace ostrel;

class LaunchOptionsTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("server"); // the origin, or "!" + a piece of the refusal
        QTest::addColumn<QString>("link");
        // Asked from the program itself, so the rows stay right whichever service is built in.
        const QString builtIn = apiBaseUrl().toString();
        QTest::newRow("nothing: the built-in service") << QStringList{} << "" << false << builtIn << "";
        QTest::newRow("hidden") << QStringList{"--hidden"} << "" << true << builtIn << "";
        QTest::newRow("option") << QStringList{"--server", "https://mail.x.com"} << "" << false << "https://mail.x.com" << "";
        QTest::newRow("option with equals") << QStringList{"--server=https://mail.x.com"} << "" << false
                                            << "https://mail.x.com" << "";
        QTest::newRow("variable") << QStringList{} << "https://env.x.com" << false << "https://env.x.com" << "";
        // Plain http passes here because the host is the loopback address; the rows below refuse
        // it for mail.x.com.
        QTest::newRow("option wins over the variable")
            << QStringList{"--server", "http://127.0.0.1:9000"} << "https://env.x.com" << false << "http://127.0.0.1:9000" << "";
        // A variable holding only spaces counts as not set and is not refused as a bad address.
        QTest::newRow("blank variable: the built-in service") << QStringList{} << "  " << false << builtIn << "";
        QTest::newRow("plain http option refused")
            << QStringList{"--server", "http://mail.x.com"} << "" << false << "!https://" << "";
        // The refusal has to name the variable, so that the user knows the bad address did not
        // come from the command line.
        QTest::newRow("plain http variable refused, named")
            << QStringList{} << "http://mail.x.com" << false << "!OSTREL_SERVER: " << "";
        // The valid variable does not rescue a broken option: the start is refused, while --hidden
        // from the same line still takes effect.
        QTest::newRow("option without its value")
            << QStringList{"--hidden", "--server"} << "https://env.x.com" << true << "!--server" << "";
        QTest::newRow("a mailto link")
            << QStringList{"mailto:ana@x.com?subject=Oi"} << "" << false << builtIn << "mailto:ana@x.com?subject=Oi";
        // Order does not matter, and the scheme matches in any case while the link keeps the
        // spelling it was given.
        QTest::newRow("link beside the options, scheme in capitals")
            << QStringList{"--server", "https://mail.x.com", "MAILTO:ana@x.com", "--hidden"} << "" << true
            << "https://mail.x.com" << "MAILTO:ana@x.com";
        // The word after --server is its value, so it is judged as an address, refused, and not
        // taken as a link too.
        QTest::newRow("a server that looks like a link is no link")
            << QStringList{"--server", "mailto:ana@x.com"} << "" << false << "!inválido" << "";
        // Only mailto words become links; a web address or a bare mail address is passed over
        // without an error.
        QTest::newRow("other words ignored") << QStringList{"https://x.com", "ana@x.com"} << "" << false << builtIn << "";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, variable);
        QFETCH(bool, hidden);
        QFETCH(QString, server);
        QFETCH(QString, link);
        // The program's path goes first, as in a real argument list, which is why the rows leave
        // it out.
        const LaunchOptions options =
            LaunchOptions::parse(QStringList{QStringLiteral("/usr/bin/ostrel-mail")} + arguments, variable);
        QCOMPARE(options.hidden, hidden);
        // With "!--server" the server must be refused and the error must contain "--server";
        // without the mark the row holds the exact address expected.
        if (server.startsWith(u'!')) {
            QVERIFY(!options.server.accepted());
            QVERIFY2(options.server.error.contains(server.mid(1)), qPrintable(options.server.error));
        } else {
            QVERIFY2(options.server.accepted(), qPrintable(options.server.error));
            QCOMPARE(options.server.url, QUrl(server));
        }
        // A missing link reads as empty text, which is what the rows without a link carry.
        QCOMPARE(options.link.value_or(QString()), link);
    }
};

QTEST_GUILESS_MAIN(LaunchOptionsTest)
#include "test_launch_options.moc"
