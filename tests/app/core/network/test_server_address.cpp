// The service address a user can give: https anywhere, plain http only to this computer.
#include "core/network/server_address.h"

#include <QTest>

using namespace ostrel;

// Qt Test pairs check() with check_data() by name and runs it once for each row, so a new rule
// needs only a new row.
class ServerAddressTest : public QObject
{
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("origin"); // empty: refused
        QTest::addColumn<QString>("reason"); // a word the refusal must contain
        // Accepted rows leave the reason empty, since check() reads it only after a refusal.
        QTest::newRow("https with a name") << "https://mail.exemplo.com.br" << "https://mail.exemplo.com.br" << "";
        // The spaces at both ends and the closing slash go, while port 8443 stays in the origin.
        QTest::newRow("https with a port and a slash")
            << " https://mail.exemplo.com.br:8443/ " << "https://mail.exemplo.com.br:8443" << "";
        QTest::newRow("https to an address") << "https://203.0.113.7" << "https://203.0.113.7" << "";
        QTest::newRow("scheme and host in capitals") << "HTTPS://Mail.Exemplo.com" << "https://mail.exemplo.com" << "";
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8787" << "http://127.0.0.1:8787" << "";
        QTest::newRow("http to the rest of 127/8") << "http://127.1.2.3:9000" << "http://127.1.2.3:9000" << "";
        QTest::newRow("http to localhost") << "http://localhost:8787" << "http://localhost:8787" << "";
        QTest::newRow("http to ::1") << "http://[::1]:8787" << "http://[::1]:8787" << "";
        QTest::newRow("http to a name") << "http://mail.exemplo.com.br" << "" << "https://";
        QTest::newRow("http to a private address") << "http://192.168.0.10:8787" << "" << "https://";
        QTest::newRow("http to every interface") << "http://0.0.0.0:8787" << "" << "https://";
        QTest::newRow("http to a name that starts like loopback") << "http://127.0.0.1.exemplo.com" << "" << "https://";
        QTest::newRow("http to a name that starts like localhost") << "http://localhost.exemplo.com" << "" << "https://";
        // A user name, a path or a query goes beyond an origin, so each is refused even over
        // https.
        QTest::newRow("user name in it") << "https://ana@mail.exemplo.com" << "" << "protocolo";
        QTest::newRow("a path") << "https://mail.exemplo.com/v1" << "" << "protocolo";
        QTest::newRow("a query") << "https://mail.exemplo.com?x=1" << "" << "protocolo";
        QTest::newRow("another scheme") << "ftp://mail.exemplo.com" << "" << "inválido";
        QTest::newRow("no scheme") << "mail.exemplo.com" << "" << "inválido";
        QTest::newRow("no host") << "https://" << "" << "inválido";
        // Ports have 16 bits, so 65535 is the highest and 99999 makes the whole URL invalid.
        QTest::newRow("bad port") << "https://mail.exemplo.com:99999" << "" << "inválido";
        QTest::newRow("spaces inside") << "https://mail exemplo.com" << "" << "inválido";
        // Blank text counts as missing, not as invalid, and gets its own word.
        QTest::newRow("empty") << "  " << "" << "Falta";
    }

    void check()
    {
        QFETCH(QString, text);
        QFETCH(QString, origin);
        QFETCH(QString, reason);
        const ServerAddress address = ServerAddress::check(text);
        // An empty origin marks a refusal, so this one comparison covers both outcomes.
        QCOMPARE(address.accepted(), !origin.isEmpty());
        if (address.accepted()) {
            QCOMPARE(address.url, QUrl(origin));
        } else {
            // A refusal must leave no URL behind that a caller could connect to by mistake.
            QVERIFY(address.url.isEmpty());
            QVERIFY2(address.error.contains(reason), qPrintable(address.error));
        }
    }
};

QTEST_GUILESS_MAIN(ServerAddressTest)
#include "test_server_address.moc"
