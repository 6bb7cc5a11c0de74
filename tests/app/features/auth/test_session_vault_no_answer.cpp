// A keyring that never answers (a prompt nobody answers, a hung backend): every vault job ends
// after its time limit, a read as "unavailable", so sign-in, restore and sign-out go on.
#include "features/auth/data/repositories/session_vault_impl.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace ostrel;
using ostrel::test::awaitTask;
using namespace std::chrono_literals;

namespace {

// A session bus that takes connections and never says a word.
QLocalServer *silentBus = nullptr;

} // namespace

class SessionVaultNoAnswerTest : public QObject
{
    Q_OBJECT

private slots:
    void everyJobEndsAtItsTimeLimit()
    {
        SecureSessionVault vault(SecureSessionVault::defaultService, 500ms);
        awaitTask(vault.write(QStringLiteral("secret-refresh-token")));
        QVERIFY_THROWS_EXCEPTION(VaultUnavailable, awaitTask(vault.read()));
        awaitTask(vault.clear());
        // The jobs did reach the silent backend: they ended by the limit, not by an error.
        QVERIFY(silentBus->hasPendingConnections());
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    qunsetenv("XDG_CURRENT_DESKTOP");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel Mail Test"));
    QLocalServer bus;
    const QString path = dir.filePath(QStringLiteral("bus"));
    if (!bus.listen(path))
        return 1;
    silentBus = &bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(path));
    SessionVaultNoAnswerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_session_vault_no_answer.moc"
