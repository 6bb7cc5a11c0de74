// ostrel-test: keyring
#include "features/auth/data/repositories/session_vault_impl.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QTest>

#include <qt6keychain/keychain.h>

using namespace ostrel;
using ostrel::test::awaitTask;

// Against a real Secret Service: a private D-Bus session with its own unlocked keyring.
class SessionVaultTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the test functions if it fails, so none of them can
    // overwrite or clear a token in the user's own keyring.
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("OSTREL_IN_KEYRING_SESSION"),
                 "must run inside the private keyring session, never against the user's own");
    }

    void roundTrip()
    {
        SecureSessionVault vault;
        // Needs an empty keyring entry at the start, which is why the tests here clear what they
        // write.
        QCOMPARE(awaitTask(vault.read()), std::nullopt);

        awaitTask(vault.write(QStringLiteral("ref-1")));
        QCOMPARE(awaitTask(vault.read()), std::optional<QString>("ref-1"));

        // A new vault (a restart) finds the same item.
        SecureSessionVault again;
        QCOMPARE(awaitTask(again.read()), std::optional<QString>("ref-1"));

        // Written through one vault and read through the other, so neither may answer from a copy
        // of its own. The accents check that the text encoding survives.
        awaitTask(vault.write(QStringLiteral("ref-2 çãø")));
        QCOMPARE(awaitTask(again.read()), std::optional<QString>("ref-2 çãø"));

        awaitTask(vault.clear());
        QCOMPARE(awaitTask(vault.read()), std::nullopt);
        awaitTask(vault.clear()); // clearing nothing is fine
        QCOMPARE(awaitTask(again.read()), std::nullopt);
    }

    // Reads the item with QtKeychain directly, which pins the service and key. Changing either
    // would leave tokens already stored unfound.
    void itemIsFiledUnderTheApplicationWithItsKey()
    {
        SecureSessionVault vault;
        awaitTask(vault.write(QStringLiteral("ref-3")));

        QKeychain::ReadPasswordJob job(SecureSessionVault::defaultService);
        // The job lives on the stack, so it must not delete itself when it finishes.
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(QStringLiteral("ostrel_mail_refresh_token"));
        QEventLoop loop;
        // Connected before start(), so the end of the job cannot be missed.
        connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        QCOMPARE(job.error(), QKeychain::NoError);
        QCOMPARE(job.textData(), QStringLiteral("ref-3"));

        awaitTask(vault.clear());
    }

    // Clearing one service's item must leave the other's in place.
    void servicesDoNotMix()
    {
        SecureSessionVault mine(QStringLiteral("app.ostrel.mail.test-a"));
        SecureSessionVault other(QStringLiteral("app.ostrel.mail.test-b"));
        awaitTask(mine.write(QStringLiteral("a")));
        QCOMPARE(awaitTask(other.read()), std::nullopt);
        awaitTask(other.write(QStringLiteral("b")));
        awaitTask(mine.clear());
        QCOMPARE(awaitTask(other.read()), std::optional<QString>("b"));
        awaitTask(other.clear());
    }
};

QTEST_GUILESS_MAIN(SessionVaultTest)
#include "test_session_vault.moc"
