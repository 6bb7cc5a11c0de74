#include "features/auth/data/repositories/session_vault_impl.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using ostrel::test::awaitTask;

namespace {

// Set before anything can open a connection: no session bus, hence no Secret Service, and
// every per-user file goes to a directory of this test.
QTemporaryDir *home = nullptr;

} // namespace

class SessionVaultUnavailableTest : public QObject
{
    Q_OBJECT

private slots:
    void readsSayUnavailableWritesAndClearsPassQuietly()
    {
        // No keyring is not "no token stored": a caller must not take it for a signed-out user.
        SecureSessionVault vault;
        awaitTask(vault.write(QStringLiteral("secret-refresh-token")));
        QVERIFY_THROWS_EXCEPTION(VaultUnavailable, awaitTask(vault.read()));
        awaitTask(vault.clear());
        QVERIFY_THROWS_EXCEPTION(VaultUnavailable, awaitTask(vault.read()));
    }

    void neverFallsBackToPlainText()
    {
        SecureSessionVault vault;
        awaitTask(vault.write(QStringLiteral("secret-refresh-token")));
        QDirIterator files(home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("secret-refresh-token"), qPrintable(file.fileName()));
        }
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    home = &dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("no-bus")));
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    qunsetenv("XDG_CURRENT_DESKTOP");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel Mail Test"));
    SessionVaultUnavailableTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_session_vault_unavailable.moc"
