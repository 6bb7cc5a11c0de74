// ostrel-test: engine keyring
// The real root view, login screen, state holder, repository and vault against the reference
// engine's demo account.
#include "app/ostrel_mail_app.h"
#include "core/network/engine_http.h"
#include "core/views/button.h"
#include "core/views/label.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/pages/accounts_shell.h"
#include "features/auth/presentation/pages/login_page.h"

#include "support/quiet_platform.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

namespace {

const QString kDemoPassword = QStringLiteral("demo-senha-de-teste");

} // namespace

// Runs a private engine on a database in a temporary directory. Members are destroyed in reverse
// order, so the process object goes before the directory that holds its database.
class TestSignInEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void signsInAndOutWithTheDemoAccount();

private:
    QTemporaryDir m_dir;
    QProcess m_engine;
    QUrl m_base;
    QString m_email;
};

void TestSignInEndToEnd::initTestCase()
{
    // Sends the standard paths to test locations, so the user's own settings and data are left
    // alone.
    QStandardPaths::setTestModeEnabled(true);
    const QString engine = qEnvironmentVariable("OSTREL_ENGINE");
    if (engine.isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    QVERIFY(m_dir.isValid());
    const QString db = m_dir.filePath(QStringLiteral("engine.db"));

    // The account is created by a separate run that must end well before the server opens the same
    // database. The address is not fixed here: it is read from what that run prints, after "demo
    // account: ".
    QProcess seed;
    seed.start(engine, {QStringLiteral("seed-demo"), QStringLiteral("--db"), db, QStringLiteral("--password"), kDemoPassword});
    QVERIFY(seed.waitForFinished(120000));
    QCOMPARE(seed.exitCode(), 0);
    const QString seeded = QString::fromUtf8(seed.readAllStandardOutput());
    const auto account = QRegularExpression(QStringLiteral("demo account: (\\S+)")).match(seeded);
    QVERIFY2(account.hasMatch(), qPrintable(seeded));
    m_email = account.captured(1);

    // Port 0 lets the system pick a free one, so the real port has to be read from the engine's
    // output.
    m_engine.start(engine, {QStringLiteral("serve"), QStringLiteral("--db"), db, QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1:0")});
    QVERIFY(m_engine.waitForStarted());
    QString said;
    const auto listening = QRegularExpression(QStringLiteral("listening on (\\S+):(\\d+)"));
    // Output can arrive in pieces, so the comma expression first adds what is new to the text so
    // far and then searches the whole of it. The host and port found this way make up the base
    // address.
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(m_engine.readAllStandardOutput()), listening.match(said).hasMatch()),
                             20000);
    const auto match = listening.match(said);
    m_base = QUrl(QStringLiteral("http://%1:%2").arg(match.captured(1), match.captured(2)));
}

void TestSignInEndToEnd::cleanupTestCase()
{
    // Asks the engine to end and gives it 5 seconds before killing it. When the setup was skipped
    // no process was started, and there is nothing to do.
    if (m_engine.state() != QProcess::NotRunning) {
        m_engine.terminate();
        if (!m_engine.waitForFinished(5000))
            m_engine.kill();
    }
}

void TestSignInEndToEnd::signsInAndOutWithTheDemoAccount()
{
    auto app = std::make_unique<OstrelMailApp>(std::make_unique<EngineHttp>(m_base), std::make_unique<test::QuietShell>(),
                                               std::make_unique<test::QuietNotifier>());
    QWidget window;
    window.resize(1000, 720);
    QWidget *root = app->buildRoot(&window);
    // No layout ties the root to this plain window, so it is given the window's size by hand.
    root->resize(window.size());
    window.show();

    // Nothing stored: the waiting screen, then the login screen.
    QTRY_VERIFY_WITH_TIMEOUT(root->findChild<LoginPage *>(), 15000);
    auto *email = root->findChild<TextField *>(QStringLiteral("email"));
    auto *password = root->findChild<TextField *>(QStringLiteral("password"));
    auto *submit = root->findChild<Button *>(QStringLiteral("login-submit"));
    auto *message = root->findChild<Label *>(QStringLiteral("login-message"));
    QVERIFY(email && password && submit && message);

    // A wrong password: the engine's refusal shows, the typed text stays.
    QTest::keyClicks(email->lineEdit(), QStringLiteral("  ") + m_email + QStringLiteral(" "));
    QTest::keyClicks(password->lineEdit(), QStringLiteral("senha-errada"));
    QTest::mouseClick(submit, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(message->isVisibleTo(root) && !message->text().isEmpty(), 15000);
    QVERIFY(submit->isEnabled());
    QCOMPARE(password->text(), QStringLiteral("senha-errada"));

    // The right one, with Enter in the password field: the signed-in root for the address.
    password->lineEdit()->clear();
    QTest::keyClicks(password->lineEdit(), kDemoPassword);
    QTest::keyClick(password->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(root->findChild<AccountsShell *>(), 15000);
    QCOMPARE(root->findChild<AccountsShell *>()->email(), m_email);

    // "Sair" in the folder menu of the mailbox screen ends the session.
    QWidget *logout = nullptr;
    // The mailbox screen appears some time after the shell does, so each poll looks for the entry
    // again until it is found and visible.
    QTRY_VERIFY_WITH_TIMEOUT((logout = root->findChild<QWidget *>(QStringLiteral("menu-logout"))) && logout->isVisible(), 20000);
    QTest::mouseClick(logout, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(root->findChild<LoginPage *>(), 15000);

    // Destroys the app while its window still exists. Left to the end of the scope, the window,
    // declared later, would go first.
    app.reset();
}

QTEST_MAIN(TestSignInEndToEnd)
#include "test_sign_in_end_to_end.moc"
