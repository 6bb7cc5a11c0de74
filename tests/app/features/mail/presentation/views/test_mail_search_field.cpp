/*
 * Drives a MailSearchField against a fixture mailbox and checks how the text in the box and the
 * query in the mailbox state follow each other. Typed text stays local to its field until Return
 * submits it; the mailbox then holds the trimmed query. The other way round, a search that ends,
 * by blanks or by opening another folder, empties the box, while a plain refresh leaves it alone.
 * Filter words go into the box without starting a search, either directly or through the popup
 * menu. Queries settle asynchronously, so the tests poll the state or await the mailbox's task
 * before comparing.
 */
#include "app/features/mail/presentation/views/nav_fixture.h"
#include "core/views/icon_button.h"
#include "core/views/popup_menu.h"
#include "core/views/text_field.h"
#include "features/mail/presentation/views/mail_search_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Two folders are the minimum here: one to search in, and Sent at index 1 to move to when a test
// needs the search to end by leaving the folder.
void startWithMail(NavFixture &f)
{
    f.startMailbox({makeFolder(QStringLiteral("INBOX"), FolderRole::inbox),
                    makeFolder(QStringLiteral("Sent"), FolderRole::sent)});
}

// setText replaces what was in the box, so successive calls do not add up. The key goes to the
// inner QLineEdit, the widget that takes the typing.
void submit(MailSearchField &search, const QString &text)
{
    search.field()->setText(text);
    QTest::keyClick(search.field()->lineEdit(), Qt::Key_Return);
}

} // namespace

class MailSearchFieldTest : public QObject
{
    Q_OBJECT

private slots:
    // Trailing blanks shrink to one space before the filter is added, and an empty or blank box
    // gets no leading space. A filter ending in a colon is left open so its value can follow at
    // once; other filters get a trailing space. So "fatura  " plus "não lidos" gives "fatura não
    // lidos ", and "x" with a tab plus "assunto:" gives "x assunto:".
    void addFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("word and two spaces, plain filter") << "fatura  " << "não lidos" << "fatura não lidos ";
        QTest::newRow("empty, filter with a colon") << "" << "de:" << "de:";
        QTest::newRow("blanks only") << "   " << "com anexo" << "com anexo ";
        QTest::newRow("after a value, colon filter") << "de:ana" << "antes:" << "de:ana antes:";
        QTest::newRow("tab and newline-like blanks") << "x\t" << "assunto:" << "x assunto:";
    }
    void addFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        NavFixture f;
        startWithMail(f);
        MailSearchField search(*f.mailbox);
        search.show();
        // Focus is checked further down, and a window has to be on screen before it can receive
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(&search));
        search.field()->setText(typed);
        // Selects everything first, to show that the filter is appended and does not replace the
        // selection, and that no selection is left afterwards for the next key to overwrite.
        search.field()->lineEdit()->selectAll();
        search._addFilter(filter);
        QLineEdit *edit = search.field()->lineEdit();
        QCOMPARE(edit->text(), expected);
        QCOMPARE(edit->cursorPosition(), int(expected.size()));
        QVERIFY(!edit->hasSelectedText());
        QTRY_VERIFY(edit->hasFocus());
        // Nothing is searched until Enter.
        QCOMPARE(f.mailbox->state().query, std::nullopt);
    }

    void theFiltersMenuInsertsTheChosenWords()
    {
        NavFixture f;
        startWithMail(f);
        MailSearchField search(*f.mailbox);
        search.show();
        QCOMPARE(search.filtersButton()->objectName(), QStringLiteral("search-filters"));
        QCOMPARE(search.filtersButton()->toolTip(), QStringLiteral("Filtros da busca"));
        search.filtersButton()->click();
        PopupMenu *menu = nullptr;
        // The menu is a window of its own, so it is searched for among the top-level widgets by
        // object name and not among the children of the field.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"search-filters-menu" && widget->isVisible())
                menu = qobject_cast<PopupMenu *>(widget);
        }
        QVERIFY(menu);
        QStringList titles;
        for (const PopupMenu::Entry &entry : menu->entries())
            titles << entry.label;
        QCOMPARE(titles, QStringList({"De (remetente)", "Para (destinatário)", "Assunto", "Não lidos", "Com anexo",
                                      "Depois de (dd/mm/aaaa)", "Antes de (dd/mm/aaaa)"}));
        QCOMPARE(menu->rowHeight(), 48);
        // The first Down lands on the first entry, so six presses reach index 5, "Depois de". The
        // box was empty, so its text becomes exactly "depois:".
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(search.field()->text(), QStringLiteral("depois:"));
    }

    void searchingAndEndingTheSearch()
    {
        NavFixture f;
        startWithMail(f);
        MailSearchField search(*f.mailbox);
        search.show();
        QCOMPARE(search.field()->objectName(), QStringLiteral("search"));

        submit(search, QStringLiteral("  boleto "));
        QTRY_COMPARE(f.mailbox->state().query, std::optional<QString>(QStringLiteral("boleto")));
        // A running search leaves the typed text as it is.
        QCOMPARE(search.field()->text(), QStringLiteral("  boleto "));

        // Blanks end the search and empty the box.
        submit(search, QStringLiteral("   "));
        QTRY_COMPARE(f.mailbox->state().query, std::nullopt);
        QCOMPARE(search.field()->text(), QString());

        // Ending it elsewhere (another folder) empties the box too.
        submit(search, QStringLiteral("ana"));
        QTRY_VERIFY(f.mailbox->state().query.has_value());
        // Opens Sent, the second folder from startWithMail, which ends the running search.
        awaitTask(f.mailbox->openFolder(f.mailbox->state().folders.at(1)));
        QCOMPARE(search.field()->text(), QString());

        // Text typed while no search runs stays through unrelated changes.
        search.field()->setText(QStringLiteral("rascunho"));
        awaitTask(f.mailbox->refresh());
        QCOMPARE(search.field()->text(), QStringLiteral("rascunho"));
    }

    // Two fields on one mailbox, both created after the search began: each must read the query
    // when it is built. Typing in one must not leak into the other, as only a submitted query is
    // shared.
    void eachFieldStartsWithTheCurrentSearch()
    {
        NavFixture f;
        startWithMail(f);
        awaitTask(f.mailbox->search(QStringLiteral("fatura")));
        MailSearchField wide(*f.mailbox);
        MailSearchField narrow(*f.mailbox);
        QCOMPARE(wide.field()->text(), QStringLiteral("fatura"));
        QCOMPARE(narrow.field()->text(), QStringLiteral("fatura"));
        narrow.field()->setText(QStringLiteral("outra"));
        QCOMPARE(wide.field()->text(), QStringLiteral("fatura"));
    }

    void focusSearchSelectsWhatIsTyped()
    {
        NavFixture f;
        startWithMail(f);
        MailSearchField search(*f.mailbox);
        search.show();
        QVERIFY(QTest::qWaitForWindowExposed(&search));
        search.field()->setText(QStringLiteral("ana"));
        // The old text is selected as well as focused, so the next typed character replaces it.
        search.focusSearch();
        QTRY_VERIFY(search.field()->lineEdit()->hasFocus());
        QCOMPARE(search.field()->lineEdit()->selectedText(), QStringLiteral("ana"));
    }
};

// The class lives in a .cpp file, so its generated moc code has to be included here for the slots
// to be found.
QTEST_MAIN(MailSearchFieldTest)
#include "test_mail_search_field.moc"
