/*
 * Drives the sign-in page with simulated keys and clicks and checks what it shows and what reaches
 * the repository. The page and its AuthCubit are real and only the repository is scripted, so a
 * login stays pending until a test answers it and the busy state can be examined. Input travels
 * from the fields through the cubit to the recorded addresses and passwords; the answer returns as
 * a cubit state that the page displays. Waiting checks use the QTRY macros because focus changes
 * and the scripted repository's polling need a running event loop.
 */
#include "scripted_auth_repository.h"

#include "core/async/detach.h"
#include "core/theme/theme_host.h"
#include "core/views/button.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/text_field.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/auth/presentation/pages/login_page.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using ostrel::test::ScriptedAuthRepository;

class TestLoginPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void validatesOnSubmitOnly_data();
    void validatesOnSubmitOnly();
    void sendsAddressTrimmed();
    void enterInEmailField_data();
    void enterInEmailField();
    void enterInPasswordFieldSubmits();
    void togglingPasswordKeepsFocus();
    void busyWhileSubmittingThenShowsFailure();

private:
    // Widgets are looked up by object name, so these strings must match the names set in the page;
    // findChild gives null for a name no child carries.
    TextField *field(const char *name) { return m_page->findChild<TextField *>(QLatin1String(name)); }
    Button *submitButton() { return m_page->findChild<Button *>(QStringLiteral("login-submit")); }
    Label *message() { return m_page->findChild<Label *>(QStringLiteral("login-message")); }

    // Declared in order of dependence: the cubit is built on the repository and the page on the
    // cubit.
    std::unique_ptr<ScriptedAuthRepository> m_repository;
    std::unique_ptr<AuthCubit> m_cubit;
    std::unique_ptr<QWidget> m_window;
    // Not owned here: the page is a child of m_window and dies with it, so the pointer is valid
    // only between init() and cleanup().
    LoginPage *m_page = nullptr;
};

void TestLoginPage::init()
{
    m_repository = std::make_unique<ScriptedAuthRepository>();
    m_cubit = std::make_unique<AuthCubit>(*m_repository);
    m_window = std::make_unique<QWidget>();
    // Attached to the window before the page is created inside it.
    new ThemeHost(m_window.get(), ostrelTheme(Appearance::light));
    m_window->resize(800, 700);
    m_page = new LoginPage(*m_cubit, m_window.get());
    // No layout is set on the window here, so the page is given the same size by hand.
    m_page->resize(800, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // A widget has focus only in the active window. The next check waits until the email field has
    // it, so each test starts from there.
    QApplication::setActiveWindow(m_window.get());
    QTRY_VERIFY(field("email")->lineEdit()->hasFocus());
}

void TestLoginPage::cleanup()
{
    // The window goes first and takes the page, which was built on the cubit. Deleting the
    // repository last also ends a login that is still waiting, because its destructor marks the
    // shared answers as gone.
    m_window.reset();
    m_cubit.reset();
    m_repository.reset();
}

void TestLoginPage::validatesOnSubmitOnly_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("emailError");
    QTest::addColumn<QString>("passwordError");
    // An empty expected text means that the field shows no error.
    QTest::newRow("no at sign") << "ana.example.com" << "segredo" << "Informe seu e-mail" << "";
    QTest::newRow("empty password") << "ana@example.com" << "" << "" << "Informe sua senha";
    QTest::newRow("both empty") << "" << "" << "Informe seu e-mail" << "Informe sua senha";
}

void TestLoginPage::validatesOnSubmitOnly()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, emailError);
    QFETCH(QString, passwordError);

    QTest::keyClicks(field("email")->lineEdit(), email);
    QTest::keyClicks(field("password")->lineEdit(), password);
    // Typing alone never shows an error.
    QVERIFY(!field("email")->errorText());
    QVERIFY(!field("password")->errorText());

    QTest::mouseClick(submitButton(), Qt::LeftButton);
    // value_or() makes an absent error equal to the table's empty string.
    QCOMPARE(field("email")->errorText().value_or(QString()), emailError);
    QCOMPARE(field("password")->errorText().value_or(QString()), passwordError);
    // Invalid input stops before the repository is asked, and the cubit does not leave signedOut.
    QCOMPARE(m_repository->loginEmails.size(), 0);
    QCOMPARE(m_cubit->state().status, AuthStatus::signedOut);
}

void TestLoginPage::sendsAddressTrimmed()
{
    // A lone at sign passes the page's check, so "  @  " shows the trimming by itself; the
    // password below keeps its spaces.
    QTest::keyClicks(field("email")->lineEdit(), QStringLiteral("  @  "));
    QTest::keyClicks(field("password")->lineEdit(), QStringLiteral(" s3nha "));
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    QTRY_COMPARE(m_repository->loginEmails, QStringList{QStringLiteral("@")});
    QCOMPARE(m_repository->loginPasswords, QStringList{QStringLiteral(" s3nha ")});
    QVERIFY(!field("email")->errorText());
}

void TestLoginPage::enterInEmailField_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("submits");
    QTest::newRow("password empty: moves on") << "" << false;
    QTest::newRow("password typed: submits") << "segredo" << true;
}

void TestLoginPage::enterInEmailField()
{
    QFETCH(QString, password);
    QFETCH(bool, submits);
    // Set directly, so the only Return key in this test comes from the email field.
    field("password")->setText(password);
    QTest::keyClicks(field("email")->lineEdit(), QStringLiteral("ana@example.com"));
    QTest::keyClick(field("email")->lineEdit(), Qt::Key_Return);
    if (submits) {
        QTRY_COMPARE(m_repository->loginEmails.size(), 1);
        // The scripted login has no answer yet, so the state stays here for the check.
        QCOMPARE(m_cubit->state().status, AuthStatus::submitting);
    } else {
        QTRY_VERIFY(field("password")->lineEdit()->hasFocus());
        QCOMPARE(m_repository->loginEmails.size(), 0);
        // Moving on is not a submit, so the empty password must not be reported yet.
        QVERIFY(!field("password")->errorText());
    }
}

void TestLoginPage::enterInPasswordFieldSubmits()
{
    QTest::keyClicks(field("email")->lineEdit(), QStringLiteral("ana@example.com"));
    QTest::keyClick(field("email")->lineEdit(), Qt::Key_Tab);
    QTRY_VERIFY(field("password")->lineEdit()->hasFocus());
    QTest::keyClicks(field("password")->lineEdit(), QStringLiteral("segredo"));
    // Key_Enter is the keypad key; the email field test uses Key_Return, so both keys are
    // exercised.
    QTest::keyClick(field("password")->lineEdit(), Qt::Key_Enter);
    QTRY_COMPARE(m_repository->loginEmails, QStringList{QStringLiteral("ana@example.com")});

    // Enter again while the request runs does not send a second one.
    QTest::keyClick(field("password")->lineEdit(), Qt::Key_Enter);
    // The absence of a second call means something only after events have had time to run; an
    // immediate check could miss a queued one.
    QTest::qWait(20);
    QCOMPARE(m_repository->loginEmails.size(), 1);
}

void TestLoginPage::togglingPasswordKeepsFocus()
{
    auto *toggle = m_page->findChild<IconButton *>(QStringLiteral("password-visibility"));
    QVERIFY(toggle);
    // Without a focus policy the toggle neither takes focus on a click nor joins the Tab order;
    // both effects are checked below.
    QCOMPARE(toggle->focusPolicy(), Qt::NoFocus);
    QVERIFY(field("password")->isObscured());
    QCOMPARE(toggle->toolTip(), QStringLiteral("Mostrar senha"));

    field("password")->setFocus();
    QTRY_VERIFY(field("password")->lineEdit()->hasFocus());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!field("password")->isObscured());
    // The tooltip names what the next click does, so it reads "Esconder senha" while the password
    // is visible.
    QCOMPARE(toggle->toolTip(), QStringLiteral("Esconder senha"));
    QCOMPARE(toggle->iconKind(), IconKind::visibilityOff);
    QVERIFY(field("password")->lineEdit()->hasFocus());

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(field("password")->isObscured());
    QCOMPARE(toggle->toolTip(), QStringLiteral("Mostrar senha"));

    // Tab from the password goes to the button, never to the toggle.
    QTest::keyClick(field("password")->lineEdit(), Qt::Key_Tab);
    QTRY_VERIFY(submitButton()->hasFocus());
}

void TestLoginPage::busyWhileSubmittingThenShowsFailure()
{
    QTest::keyClicks(field("email")->lineEdit(), QStringLiteral("ana@example.com"));
    QTest::keyClicks(field("password")->lineEdit(), QStringLiteral("errada"));
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    QTRY_COMPARE(m_cubit->state().status, AuthStatus::submitting);
    QVERIFY(!submitButton()->isEnabled());
    QVERIFY(submitButton()->isBusy());
    // isVisibleTo() looks at the message relative to the page, so the result does not depend on
    // whether the window is on screen.
    QVERIFY(!message()->isVisibleTo(m_page));

    // An answer must come after the call has begun: login() discards any stored answer on entry,
    // so an earlier one would be lost and the call would wait on.
    m_repository->answerLogin(Failure(QStringLiteral("E-mail ou senha incorretos.")));
    QTRY_COMPARE(m_cubit->state().status, AuthStatus::signedOut);
    QVERIFY(submitButton()->isEnabled());
    QVERIFY(!submitButton()->isBusy());
    QVERIFY(message()->isVisibleTo(m_page));
    QCOMPARE(message()->text(), QStringLiteral("E-mail ou senha incorretos."));
    // A refusal keeps both fields filled, which lets the next click submit them again without
    // typing.
    QCOMPARE(field("email")->text(), QStringLiteral("ana@example.com"));
    QCOMPARE(field("password")->text(), QStringLiteral("errada"));

    // The next submit clears the message while it runs.
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    QTRY_COMPARE(m_cubit->state().status, AuthStatus::submitting);
    QVERIFY(!message()->isVisibleTo(m_page));
    // The first answer was consumed by the first call, so the second needs its own.
    m_repository->answerLogin(QStringLiteral("ana@example.com"));
    QTRY_COMPARE(m_cubit->state().status, AuthStatus::signedIn);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestLoginPage)
#include "test_login_page.moc"
