// The contacts page over a fake service: the first answer, the rows, searching and failures.
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "core/service_registry.h"
#include "core/failure.h"
#include "core/views/linear_progress.h"
#include "core/views/navigator.h"
#include "core/views/text_field.h"
#include "features/contacts/presentation/cubit/contacts_cubit.h"
#include "features/contacts/presentation/pages/contacts_page.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QListView>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

// Runs one long scenario, where each step builds on the last: the labels of the fake repository
// grow from one to three, and the same page shows a list, then an error, then a list again.
class ContactsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void listsSearchesAndShowsFailures()
    {
        // The repository and the registry are declared before the window, so they are destroyed
        // after it and the page never outlives the service it was given.
        FakeContactsRepository contacts;
        ServiceRegistry services;
        services.registerInstance<ContactsRepository>(&contacts);
        QWidget window;
        // The navigator starts with a plain widget, so pushing the page makes the depth 2 and the
        // back button must bring it down to 1.
        auto *navigator = new Navigator(new QWidget, &window);
        window.resize(600, 700);
        navigator->resize(window.size());
        MailboxScope scope;
        scope.app.services = &services;
        scope.navigator = navigator;
        auto *page = new ContactsPage(scope);
        navigator->push(page);
        // isVisible is true just when all the parents are shown too, so the window has to be shown
        // before the checks below.
        window.show();

        // Opens with the answer for an empty query, the progress bar shown meanwhile.
        QCOMPARE(contacts.calls.labels, QStringList{"|20"});
        QVERIFY(page->findChild<LinearProgress *>("contacts-loading")->isVisible());
        contacts.calls.answer(QList<Contact>{
            Contact{"1", "ana lima", {"ana@x.com", "ana@casa.com"}, "Estúdio Aurora"},
            Contact{"2", QString(), {"sem@nome.com"}, QString()},
        });
        QVERIFY(!page->findChild<LinearProgress *>("contacts-loading")->isVisible());
        // The pointer is used again after later answers, so the page has to refill this model and
        // not swap it for another.
        QAbstractItemModel *model = page->list()->model();
        QCOMPARE(model->rowCount(), 2);
        // The roles after Qt::UserRole hold, in order, the name, the details and a letter. Details
        // join the emails and then the company with " · ", skipping an empty company. The letter
        // is the capital initial, or "?" without a name.
        const auto row = [model](int i, int role) { return model->index(i, 0).data(role).toString(); };
        QCOMPARE(row(0, Qt::UserRole + 1), QStringLiteral("ana lima"));
        QCOMPARE(row(0, Qt::UserRole + 2), QStringLiteral("ana@x.com · ana@casa.com · Estúdio Aurora"));
        QCOMPARE(row(0, Qt::UserRole + 3), QStringLiteral("A"));
        QCOMPARE(row(1, Qt::UserRole + 1), QString());
        QCOMPARE(row(1, Qt::UserRole + 2), QStringLiteral("sem@nome.com"));
        QCOMPARE(row(1, Qt::UserRole + 3), QStringLiteral("?"));

        // Typing quickly asks once, after the pause; a failure replaces the list with its text.
        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("bia"));
        // The first request came from opening the page, so three quick keys bring the count to 2,
        // not 4.
        QTRY_COMPARE(contacts.calls.labels.size(), 2);
        QCOMPARE(contacts.calls.labels.last(), QStringLiteral("bia|20"));
        contacts.calls.answer(Failure::noConnection());
        auto *error = page->findChild<QLabel *>("contacts-error");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("Sem conexão com o servidor."));
        QVERIFY(!page->list()->isVisible());

        // The next keystroke tries again; the back button leaves the page.
        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("a"));
        QTRY_COMPARE(contacts.calls.labels.size(), 3);
        contacts.calls.answer(QList<Contact>{Contact{"3", "Bia", {"bia@x.com"}, QString()}});
        QVERIFY(!error->isVisible());
        QCOMPARE(model->rowCount(), 1);
        page->findChild<QAbstractButton *>("contacts-back")->click();
        // Polled, because leaving the page may finish later on the event loop.
        QTRY_COMPARE(navigator->depth(), 1);
    }
};

// The page is made of widgets, which need a full QApplication.
QTEST_MAIN(ContactsPageTest)
#include "test_contacts_page.moc"
