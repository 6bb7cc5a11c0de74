/*
 * Checks which screen HomeView shows for each state of the AuthCubit: waiting, failed restore,
 * login, or signed in. A scripted repository holds restore and login open until the test answers
 * them, so a state can be examined before it passes. Before each test, init() starts the restore
 * but builds no view; the test creates the HomeView, answers the restore and polls for the next
 * screen. The view refers to the cubit and the cubit to the repository, which fixes the order in
 * which they are built and destroyed.
 */
#include "app/features/auth/presentation/scripted_auth_repository.h"

#include "app/home_view.h"
#include "core/async/detach.h"
#include "core/views/brand_loading.h"
#include "core/views/button.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/auth/presentation/pages/login_page.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace ostrel;
using ostrel::test::ScriptedAuthRepository;

class TestHomeView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void waitingScreenThenLogin();
    void failedRestoreShowsMessageAndRetries();
    void submittingKeepsTheLoginScreen();
    void everySignInGetsAFreshShell();
    void placeholderSignsOut();

private:
    // Null when the shown screen is of another type or there is none, so it can be polled until
    // the expected screen arrives.
    template<typename W>
    W *current() { return qobject_cast<W *>(m_home->currentWidget()); }
    void signIn(const QString &email);

    std::unique_ptr<ScriptedAuthRepository> m_repository;
    std::unique_ptr<AuthCubit> m_cubit;
    std::unique_ptr<HomeView> m_home;
    QStringList m_shellsBuilt;
};

void TestHomeView::init()
{
    m_repository = std::make_unique<ScriptedAuthRepository>();
    m_cubit = std::make_unique<AuthCubit>(*m_repository);
    m_shellsBuilt.clear();
    // As the composition root does: restore() starts before the first frame.
    detach(m_cubit->restore(), "restore");
    // The restore stays unanswered until the test calls answerRestore(), so the state is certain
    // here.
    QCOMPARE(m_cubit->state().status, AuthStatus::restoring);
}

void TestHomeView::cleanup()
{
    // In the reverse order of creation: the view uses the cubit and the cubit the repository, so
    // neither may outlive what it refers to.
    m_home.reset();
    m_cubit.reset();
    m_repository.reset();
}

// The login has to be under way before it is answered. It also works while somebody else is signed
// in, which the test of fresh shells uses to change users without a logout.
void TestHomeView::signIn(const QString &email)
{
    detach(m_cubit->login(email, QStringLiteral("x")), "login");
    m_repository->answerLogin(email);
    QTRY_COMPARE(m_cubit->state().status, AuthStatus::signedIn);
}

void TestHomeView::waitingScreenThenLogin()
{
    m_home = std::make_unique<HomeView>(*m_cubit);
    m_home->resize(900, 700);
    m_home->show();
    auto *loading = current<BrandLoading>();
    QVERIFY(loading);
    QVERIFY(!loading->message());
    QVERIFY(loading->findChild<QWidget *>(QStringLiteral("brand-progress")));

    // An empty optional is a successful answer that found no stored session, unlike a Failure,
    // which keeps the waiting screen and puts a message on it.
    m_repository->answerRestore(std::optional<QString>());
    QTRY_VERIFY(current<LoginPage>());
}

void TestHomeView::failedRestoreShowsMessageAndRetries()
{
    m_home = std::make_unique<HomeView>(*m_cubit);
    m_home->resize(900, 700);
    m_home->show();
    m_repository->answerRestore(Failure(QStringLiteral("Sem conexão com o servidor.")));
    QTRY_VERIFY(current<BrandLoading>() && current<BrandLoading>()->message());
    auto *loading = current<BrandLoading>();
    QCOMPARE(*loading->message(), QStringLiteral("Sem conexão com o servidor."));
    // The bar and the message exclude each other: once the restore has failed, nothing is in
    // progress.
    QVERIFY(!loading->findChild<QWidget *>(QStringLiteral("brand-progress")));
    auto *retry = loading->findChild<Button *>(QStringLiteral("brand-retry"));
    QVERIFY(retry);
    QCOMPARE(retry->text(), QStringLiteral("Tentar de novo"));

    QTest::mouseClick(retry, Qt::LeftButton);
    // The first call came from init(), the second from the button.
    QTRY_COMPARE(m_repository->restoreCalls, 2);
    // Back to restoring without message: a new waiting screen with the bar.
    QTRY_VERIFY(current<BrandLoading>() && !current<BrandLoading>()->message());
    m_repository->answerRestore(std::optional<QString>(QStringLiteral("ana@example.com")));
    QTRY_VERIFY(m_home->findChild<QWidget *>(QStringLiteral("signed-in")));
    QCOMPARE(m_home->screen(), HomeView::Screen::mailbox);
}

void TestHomeView::submittingKeepsTheLoginScreen()
{
    m_home = std::make_unique<HomeView>(*m_cubit);
    m_home->resize(900, 700);
    m_home->show();
    m_repository->answerRestore(std::optional<QString>());
    QTRY_VERIFY(current<LoginPage>());
    QPointer<LoginPage> page = current<LoginPage>();

    detach(m_cubit->login(QStringLiteral("ana@example.com"), QStringLiteral("errada")), "login");
    QCOMPARE(m_cubit->state().status, AuthStatus::submitting);
    m_repository->answerLogin(Failure(QStringLiteral("Senha incorreta.")));
    QTRY_COMPARE(m_cubit->state().status, AuthStatus::signedOut);
    // Deletes what was left to deleteLater(). Without this, a login page that had been replaced
    // could still be alive, and the guarded pointer below would not notice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page);
    QCOMPARE(current<LoginPage>(), page.data());
}

void TestHomeView::everySignInGetsAFreshShell()
{
    // Stands in for the real shell and records each address it is built for. The label gets the
    // given parent, so the view owns it.
    m_home = std::make_unique<HomeView>(*m_cubit, [this](const QString &email, QWidget *parent) {
        m_shellsBuilt << email;
        auto *shell = new QLabel(email, parent);
        shell->setObjectName(QStringLiteral("shell"));
        return shell;
    });
    m_home->resize(900, 700);
    m_home->show();
    m_repository->answerRestore(std::optional<QString>());
    QTRY_VERIFY(current<LoginPage>());

    signIn(QStringLiteral("ana@example.com"));
    QCOMPARE(m_shellsBuilt, QStringList{QStringLiteral("ana@example.com")});
    QPointer<QWidget> first = m_home->currentWidget();

    detach(m_cubit->logout(), "logout");
    QTRY_VERIFY(current<LoginPage>());
    signIn(QStringLiteral("ana@example.com"));
    // No logout in between: a change of user alone has to build a new shell. With the same address
    // twice before, that makes three shells, none of them reused.
    signIn(QStringLiteral("bia@example.com"));
    QCOMPARE(m_shellsBuilt, (QStringList{QStringLiteral("ana@example.com"), QStringLiteral("ana@example.com"),
                                         QStringLiteral("bia@example.com")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first shell is really destroyed, and the count of 1 shows that old screens do not pile
    // up in the view.
    QVERIFY(!first);
    QCOMPARE(m_home->count(), 1);
}

void TestHomeView::placeholderSignsOut()
{
    // Without a shell factory the view shows its own placeholder for the signed-in state, with the
    // address and a logout button.
    m_home = std::make_unique<HomeView>(*m_cubit);
    m_home->resize(900, 700);
    m_home->show();
    m_repository->answerRestore(std::optional<QString>(QStringLiteral("ana@example.com")));
    QTRY_VERIFY(m_home->findChild<QWidget *>(QStringLiteral("signed-in")));
    auto *email = m_home->findChild<QLabel *>(QStringLiteral("signed-in-email"));
    QCOMPARE(email->text(), QStringLiteral("ana@example.com"));
    auto *logout = m_home->findChild<Button *>(QStringLiteral("logout"));
    QCOMPARE(logout->text(), QStringLiteral("Sair"));
    QTest::mouseClick(logout, Qt::LeftButton);
    QTRY_COMPARE(m_repository->logoutCalls, 1);
    QTRY_VERIFY(current<LoginPage>());
}

QTEST_MAIN(TestHomeView)
#include "test_home_view.moc"
