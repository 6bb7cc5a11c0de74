// ostrel-test: engine host keyring xvfb no-asan
// mailto: links handed to the program the way the desktop does it: the real ostrel-mail started
// with the link finds the running instance (here, this test's window signed in against the
// reference engine) over its single-instance socket and hands the link over; the message opens
// in the compose window with the link's fields, at once or after sign-in.
#include "features/auth/presentation/pages/login_page.h"
#include "features/compose/domain/entities/recipient_kind.h"
#include "features/compose/presentation/views/attachment_chips.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/compose/presentation/views/recipient_field.h"
#include "core/views/chip.h"
#include "single_instance.h"
#include "support/engine_api.h"
#include "support/engine_process.h"
#include "support/signed_in_window.h"

#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace ostrel;

namespace {

const QString kAna = QStringLiteral("ana@ostrel.test");
const QString kAnaPassword = QStringLiteral("senha-da-ana-1");

QStringList emails(ComposeForm *form, RecipientKind kind)
{
    QStringList texts;
    for (Chip *chip : form->recipients(int(kind))->chips())
        texts << chip->toolTip();
    return texts;
}

} // namespace

class TestMailtoEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void linkWaitsForSignIn();
    void linkGoesToTheRunningInstance();

private:
    // Runs the program as the desktop runs it for a link; true when it handed the link over
    // and ended.
    [[nodiscard]] bool openInProgram(const QString &link);
    [[nodiscard]] ComposeForm *composeForm() const;

    test::EngineProcess m_engine;
    QTemporaryDir m_runtime;
    std::unique_ptr<test::SignedInWindow> m_client;
    std::unique_ptr<SingleInstance> m_instance;
};

void TestMailtoEndToEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (test::EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    QVERIFY2(!qEnvironmentVariable("OSTREL_MAIL").isEmpty(), "OSTREL_MAIL is not set");
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_engine.command({"add-account", "--email", kAna, "--password", kAnaPassword}));
    QVERIFY2(m_engine.start(), qPrintable(m_engine.log()));
    // Something in the inbox: the mailbox screen counts as open once its list shows rows.
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(kAna, kAnaPassword));
    QVERIFY(api.sendMail(kAna, QStringLiteral("Para a Ana"), QStringLiteral("Oi.")));
}

void TestMailtoEndToEnd::init()
{
    m_client = std::make_unique<test::SignedInWindow>(m_engine.baseUrl());
    // The instance the program finds in its runtime folder, wired as the host wires it.
    m_instance = std::make_unique<SingleInstance>(m_runtime.filePath(QStringLiteral("app.ostrel.mail.instance")));
    QVERIFY(m_instance->claim());
    connect(m_instance.get(), &SingleInstance::linkReceived, &m_client->app(), &OstrelMailApp::openMailto);
}

void TestMailtoEndToEnd::cleanup()
{
    m_instance.reset();
    m_client.reset();
}

bool TestMailtoEndToEnd::openInProgram(const QString &link)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(qEnvironmentVariable("OSTREL_MAIL"), {link});
    // The answer comes from this process's event loop: wait with it running.
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 20000))
        return false;
    return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

ComposeForm *TestMailtoEndToEnd::composeForm() const
{
    auto *window = m_client->window().findChild<ComposeWindow *>();
    return window && window->isVisible() ? window->form() : nullptr;
}

void TestMailtoEndToEnd::linkWaitsForSignIn()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_client->window().findChild<LoginPage *>(), 15000);
    QSignalSpy shown(m_instance.get(), &SingleInstance::showRequested);
    QVERIFY(openInProgram(QStringLiteral("mailto:bia@exemplo.com.br?subject=Depois%20do%20login")));
    QCOMPARE(shown.size(), 1);
    QTest::qWait(300);
    QVERIFY(!composeForm());

    QVERIFY(m_client->signIn(kAna, kAnaPassword));
    QVERIFY(m_client->waitForMailbox(kAna));
    ComposeForm *form = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(form = composeForm(), 10000);
    QCOMPARE(emails(form, RecipientKind::to), QStringList{QStringLiteral("bia@exemplo.com.br")});
    QCOMPARE(form->subject()->text(), QStringLiteral("Depois do login"));
}

void TestMailtoEndToEnd::linkGoesToTheRunningInstance()
{
    // Signed in already: the session stored by the test before.
    QVERIFY(m_client->waitForMailbox(kAna));
    QVERIFY(!composeForm());
    QSignalSpy shown(m_instance.get(), &SingleInstance::showRequested);
    QVERIFY(openInProgram(QStringLiteral(
        "mailto:bia@exemplo.com.br,caio@exemplo.com.br?to=davi@exemplo.com.br&cc=eva@exemplo.com.br"
        "&bcc=fabio@exemplo.com.br&subject=Reuni%C3%A3o%20de%20sexta&body=Ol%C3%A1!%0D%0ASegunda%20linha"
        "&attach=%2Fetc%2Fpasswd")));
    QCOMPARE(shown.size(), 1);
    ComposeForm *form = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(form = composeForm(), 10000);
    QCOMPARE(emails(form, RecipientKind::to),
             QStringList({"bia@exemplo.com.br", "caio@exemplo.com.br", "davi@exemplo.com.br"}));
    QCOMPARE(emails(form, RecipientKind::cc), QStringList{QStringLiteral("eva@exemplo.com.br")});
    QCOMPARE(emails(form, RecipientKind::bcc), QStringList{QStringLiteral("fabio@exemplo.com.br")});
    QCOMPARE(form->subject()->text(), QStringLiteral("Reunião de sexta"));
    QCOMPARE(form->body()->toPlainText(), QStringLiteral("Olá!\nSegunda linha"));
    QVERIFY(form->attachmentChips()->chips().isEmpty());
}

QTEST_MAIN(TestMailtoEndToEnd)
#include "test_mailto_end_to_end.moc"
