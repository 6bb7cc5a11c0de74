// runAction: the question before deleting for good, and what the snack bar says afterwards.
#include "mailbox_fixture.h"

#include "core/views/button.h"
#include "core/views/dialog.h"
#include "core/views/label.h"
#include "features/mail/presentation/views/mail_actions.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// findChildren searches the whole tree under the window, so a dialog nested deeper is found too.
// Hidden dialogs are skipped, because one already answered may still be a child of the window. The
// null result doubles as "no question is on screen", which lets callers poll this with
// QTRY_VERIFY.
Dialog *openDialog(QWidget *window)
{
    for (Dialog *dialog : window->findChildren<Dialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class MailActionsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row. The null receiver delivers
    // pending deleteLater() calls for all objects, so a dialog or window from one case is gone
    // before the next begins.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A single message gets wording without a number, while three put the count in both the title
    // and the snack bar text.
    void deletingFromTheTrashAsksFirst_data()
    {
        QTest::addColumn<QList<qint64>>("checked");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("doneText");
        QTest::newRow("one") << QList<qint64>{5} << "Excluir para sempre?" << "Mensagem excluída";
        QTest::newRow("three") << QList<qint64>{5, 4, 2} << "Excluir 3 mensagens para sempre?"
                               << "3 mensagens excluídas";
    }
    // Asks three times on one fixture: cancel, Escape, confirm. The two refusals come first, so
    // the single applyAction call counted at the end can come from nothing but the confirmation.
    void deletingFromTheTrashAsksFirst()
    {
        QFETCH(QList<qint64>, checked);
        QFETCH(QString, title);
        QFETCH(QString, doneText);
        MailboxFixture f;
        // Fills the folder with UIDs 5 down to 1, which covers the 5, 4 and 2 checked by the data
        // rows.
        f.fill(QStringLiteral("Trash"), 5, 1);
        f.start();
        f.open(QStringLiteral("Trash"));
        f.show(new QWidget, QSize(800, 600));
        // No UIDs are passed to runAction below, so it works on these checks and they have to be
        // set first.
        f.cubit->setChecked(checked);

        // Cancelling sends nothing and keeps the checks.
        auto cancelled = runAction(f.window.get(), f.scope, MailAction::trash);
        // Looked up with no event loop turn after runAction, so the dialog has to be open by the
        // time runAction hands back its task.
        Dialog *dialog = openDialog(f.window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<Label *>(QStringLiteral("dialog-title"))->text(), title);
        QCOMPARE(dialog->findChild<Label *>(QStringLiteral("confirm-delete-text"))->text(),
                 QStringLiteral("Na Lixeira, excluir apaga de vez. Não dá para desfazer."));
        auto *confirm = dialog->findChild<Button *>(QStringLiteral("confirm-delete"));
        QCOMPARE(confirm->text(), QStringLiteral("Excluir"));
        QCOMPARE(confirm->variant(), Button::Variant::filled);
        QTest::mouseClick(dialog->findChild<Button *>(QStringLiteral("confirm-delete-cancel")), Qt::LeftButton);
        // The task cannot finish until the dialog is answered, so it is kept in a variable and
        // awaited after the click. Awaiting it in the same statement would wait for an answer
        // nobody gives.
        awaitTask(std::move(cancelled));
        QVERIFY(f.repo.callsTo(QStringLiteral("applyAction")).isEmpty());
        QCOMPARE(f.cubit->state().checked, QSet<qint64>(checked.begin(), checked.end()));
        QVERIFY(!f.snackBars->isShowing());

        // Escape is a no as well.
        auto dismissed = runAction(f.window.get(), f.scope, MailAction::trash);
        QTRY_VERIFY(openDialog(f.window.get()));
        QTest::keyClick(openDialog(f.window.get()), Qt::Key_Escape);
        awaitTask(std::move(dismissed));
        QVERIFY(f.repo.callsTo(QStringLiteral("applyAction")).isEmpty());

        // The checks were kept through both refusals, so they are not set again here.
        auto confirmed = runAction(f.window.get(), f.scope, MailAction::trash);
        QTRY_VERIFY(openDialog(f.window.get()));
        QTest::mouseClick(openDialog(f.window.get())->findChild<Button *>(QStringLiteral("confirm-delete")),
                          Qt::LeftButton);
        awaitTask(std::move(confirmed));
        const QList<FakeCall> calls = f.repo.callsTo(QStringLiteral("applyAction"));
        // One call even when three messages are checked: the UIDs travel together, not in a
        // request per message.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(*calls.front().action, MailAction::trash);
        QCOMPARE(calls.front().folder, QStringLiteral("Trash"));
        QCOMPARE(f.snackBars->message(), doneText);
    }

    // The task is awaited directly, with nobody there to answer a dialog. A question asked here
    // would keep the task from finishing, and the check after it confirms that none is left open.
    void trashElsewhereDoesNotAsk()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.start();
        f.show(new QWidget, QSize(800, 600));
        awaitTask(runAction(f.window.get(), f.scope, MailAction::trash, std::nullopt, QList<qint64>{2}));
        QVERIFY(!openDialog(f.window.get()));
        QCOMPARE(f.snackBars->message(), QStringLiteral("Mensagem excluída"));
    }

    // The target is a flag and not a Folder, because the folder is taken from the fixture, which
    // exists only once the test body runs.
    void snackBarTexts_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("toArchive");
        QTest::addColumn<QList<qint64>>("uids");
        QTest::addColumn<QString>("text");
        QTest::newRow("archive one") << int(MailAction::archive) << false << QList<qint64>{3} << "Mensagem arquivada";
        QTest::newRow("read two") << int(MailAction::read) << false << QList<qint64>{3, 2}
                                  << "2 mensagens marcadas como lidas";
        QTest::newRow("spam one") << int(MailAction::spam) << false << QList<qint64>{1}
                                  << "Mensagem movida para o Spam";
        QTest::newRow("move one") << int(MailAction::move) << true << QList<qint64>{1}
                                  << "Mensagem movida para Arquivo";
        QTest::newRow("move two") << int(MailAction::move) << true << QList<qint64>{1, 2}
                                  << "2 mensagens movidas para Arquivo";
    }
    void snackBarTexts()
    {
        QFETCH(int, action);
        QFETCH(bool, toArchive);
        QFETCH(QList<qint64>, uids);
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.start();
        f.show(new QWidget, QSize(800, 600));
        // An older message is already up, so the text compared below must have replaced it.
        f.snackBars->show(QStringLiteral("antes"));
        std::optional<Folder> to;
        // Index 1 has to be the archive folder: the request is expected to name it "Archive",
        // while the snack bar uses its display name "Arquivo".
        if (toArchive)
            to = f.repo.folderList.at(1);
        // Acting on the checked messages when no UIDs are given.
        f.cubit->setChecked(uids);
        awaitTask(runAction(f.window.get(), f.scope, static_cast<MailAction>(action), to));
        QTEST(*f.snackBars->message(), "text");
        const FakeCall call = f.repo.callsTo(QStringLiteral("applyAction")).front();
        // Compared as sets because the UIDs come from the checked set, which has no fixed order:
        // {1, 2} may arrive as 2, 1.
        QCOMPARE(QSet<qint64>(call.uids.begin(), call.uids.end()), QSet<qint64>(uids.begin(), uids.end()));
        QCOMPARE(call.to, toArchive ? std::optional<QString>(QStringLiteral("Archive")) : std::nullopt);
    }

    void aFailureIsShownInsteadOfTheDoneText()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.start();
        f.show(new QWidget, QSize(800, 600));
        // Installed after start(), so loading the mailbox is untouched and just the change request
        // throws. The text of the Failure must reach the snack bar, and all three rows must still
        // be in the list.
        f.repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("Não deu para arquivar.")); };
        awaitTask(runAction(f.window.get(), f.scope, MailAction::archive, std::nullopt, QList<qint64>{2}));
        QCOMPARE(f.snackBars->message(), QStringLiteral("Não deu para arquivar."));
        QCOMPARE(f.cubit->state().messages.size(), 3);
    }

    // Without a snack bar host the action still runs.
    void noSnackBarHost()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.start();
        // The host is read from the scope passed to runAction, so clearing it here is enough. The
        // window is null as well, which archiving has to tolerate since it asks no question.
        f.scope.snackBars = nullptr;
        awaitTask(runAction(nullptr, f.scope, MailAction::archive, std::nullopt, QList<qint64>{2}));
        const QList<FakeCall> calls = f.repo.callsTo(QStringLiteral("applyAction"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.front().uids, QList<qint64>{2});
    }
};

// Supplies main() for this test program. The .moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(MailActionsTest)
#include "test_mail_actions.moc"
