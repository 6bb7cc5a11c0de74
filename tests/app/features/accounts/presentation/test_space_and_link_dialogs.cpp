// The space dialog and the link-mailbox dialog: validation, what they send, and the guesses the
// link dialog makes while an address is typed.
#include "app/features/accounts/presentation/settings_fixture.h"
#include "core/views/button.h"
#include "core/views/label.h"
#include "core/views/segmented_button.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/views/color_swatch.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/accounts/presentation/views/space_dialog.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

// Each test calls show() to build the fixture, then openSpace() or openLink() to set m_dialog;
// child(), error() and type() all work on that current dialog. The fake repository records each
// request as a label with its fields joined by "|" and keeps it open until the test calls
// answer(). The first label, "me", comes from loading the account.
class TestSpaceAndLinkDialogs : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Runs after each data row as well as each plain test. The dialog goes first because it
        // works with the fixture's cubit and is a child of its window. If it has already been
        // deleted, m_dialog is null and the delete does nothing.
        delete m_dialog;
        m_fixture.reset();
    }

    void spaceNameIsRequired_data();
    void spaceNameIsRequired();
    void editingMarksTheStoredColour_data();
    void editingMarksTheStoredColour();
    void refusedSpaceKeepsTheDialogOpen();
    void guessesProviderAndSpace_data();
    void guessesProviderAndSpace();
    void spacePickedByHandStaysButProviderStillFollows();
    void providerPickedByHandStays();
    void singleSpaceIsNeverGuessed();
    void linkValidation_data();
    void linkValidation();
    void passwordSpacesRemovedForGmailOnly_data();
    void passwordSpacesRemovedForGmailOnly();
    void refusedLinkShowsTheServiceText();
    void busyDialogClosesAndIgnoresTheLateAnswer_data();
    void busyDialogClosesAndIgnoresTheLateAnswer();

private:
    // Must come before either dialog is opened, since both take the cubit and the window from the
    // fixture.
    void show(std::optional<OstrelAccount> account = threeSpaces())
    {
        m_fixture = std::make_unique<AccountsFixture>(std::move(account));
        m_fixture->show();
    }
    // Without a value the dialog creates a space; with one it edits that space.
    void openSpace(std::optional<Space> editing)
    {
        m_dialog = new SpaceDialog(m_fixture->cubit, std::move(editing), m_fixture->window.get());
        m_dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
    }
    // Returns the concrete type because m_dialog only knows QDialog, and the tests need
    // provider(), chosenSpace() and chooseSpace().
    LinkMailboxDialog *openLink(std::optional<QString> spaceId = std::nullopt)
    {
        auto *dialog = new LinkMailboxDialog(m_fixture->cubit, std::move(spaceId), m_fixture->window.get());
        m_dialog = dialog;
        dialog->open();
        // QVERIFY returns without a value on failure, so it does not compile in a function that
        // returns a pointer. A warning is logged instead.
        if (!QTest::qWaitForWindowExposed(dialog))
            qWarning("dialog not exposed");
        return dialog;
    }
    // Searches the current dialog by object name and gives null if there is no match of that type.
    // The callers use the result directly, so renaming a widget means changing the names here too.
    template<typename T>
    T *child(const QString &name)
    {
        return m_dialog->findChild<T *>(name);
    }
    QString error(const QString &name)
    {
        // A hidden label counts as no error, whatever text it still holds. isVisibleTo() asks
        // about the label relative to the dialog, so the answer does not depend on the dialog
        // itself being on screen.
        auto *label = child<Label>(name);
        return label->isVisibleTo(m_dialog) ? label->text() : QString();
    }
    void type(const QString &field, const QString &text)
    {
        // Sends real key events, one character at a time, so the dialog reacts to each partial
        // address just as it does for a user. Clearing first lets a test type a second address
        // into the same field.
        auto *edit = child<TextField>(field)->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    std::unique_ptr<AccountsFixture> m_fixture;
    // Becomes null by itself when the dialog is deleted. cleanup() relies on this, and so does the
    // wait for deletion in refusedLinkShowsTheServiceText().
    QPointer<QDialog> m_dialog;
};

void TestSpaceAndLinkDialogs::spaceNameIsRequired_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sent");
    // An empty "sent" means that the dialog must refuse the name and send nothing.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only spaces") << "   " << "";
    // Spaces are ignored when deciding whether there is a name, but the name itself is sent
    // untrimmed. The fields after it are the default colour and icon.
    QTest::newRow("surrounding spaces go as typed") << "  Trabalho " << "createSpace|  Trabalho |#16A34A|store";
}

void TestSpaceAndLinkDialogs::spaceNameIsRequired()
{
    QFETCH(QString, name);
    QFETCH(QString, sent);
    show();
    openSpace(std::nullopt);
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Novo espaço"));
    QCOMPARE(child<Button>("space-submit")->text(), QStringLiteral("Criar"));
    // Focus arrives only once the window is active, so the check polls rather than looking once.
    QTRY_VERIFY(child<TextField>("space-name")->lineEdit()->hasFocus());
    // The defaults of a new space are chosen.
    QVERIFY(child<ColorSwatch>("space-color-#16A34A")->isChecked());
    QVERIFY(child<QAbstractButton>("space-icon-store")->isChecked());
    QCOMPARE(child<ColorSwatch>("space-color-#16A34A")->accessibleName(), QStringLiteral("Verde"));
    type("space-name", name);
    // The key goes to the dialog and not to the name field, so this checks that Enter submits the
    // form as a whole.
    QTest::keyClick(m_dialog, Qt::Key_Return);
    if (sent.isEmpty()) {
        QCOMPARE(error("space-error"), QStringLiteral("Dê um nome ao espaço."));
        // Only the account load has been recorded, which shows that the refused name never reached
        // the repository.
        QCOMPARE(m_fixture->repository.calls.labels, QStringList{QStringLiteral("me")});
    } else {
        QTRY_COMPARE(m_fixture->repository.calls.labels.last(), sent);
        QCOMPARE(error("space-error"), QString());
        // The request has no answer yet, and the button stays disabled meanwhile so that a second
        // click cannot send it again.
        QVERIFY(!child<Button>("space-submit")->isEnabled());
    }
}

// "marked" is the object name of the one swatch that must be checked; empty means that none may
// be.
void TestSpaceAndLinkDialogs::editingMarksTheStoredColour_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("sent");
    // The stored colour matches its swatch whatever the letter case, and it is sent in upper case.
    QTest::newRow("lower case") << "#2563eb" << "space-color-#2563EB" << "#2563EB";
    // A colour without a swatch is kept rather than replaced by a default: no swatch is marked,
    // and saving sends the same value in upper case.
    QTest::newRow("outside the choices") << "#abcdef" << "" << "#ABCDEF";
}

void TestSpaceAndLinkDialogs::editingMarksTheStoredColour()
{
    QFETCH(QString, stored);
    QFETCH(QString, marked);
    QFETCH(QString, sent);
    show();
    Space space = threeSpaces().spaces[1];
    space.color = stored;
    openSpace(space);
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Editar espaço"));
    QCOMPARE(child<TextField>("space-name")->text(), QStringLiteral("Trabalho"));
    QVERIFY(child<QAbstractButton>("space-icon-work")->isChecked());
    // Checks each swatch both ways, so a second marked swatch fails the test just as a missing
    // mark does.
    for (ColorSwatch *swatch : m_dialog->findChildren<ColorSwatch *>())
        QCOMPARE(swatch->isChecked(), swatch->objectName() == marked);
    // Only the icon is changed, so the label sent below also shows that the name and the stored
    // colour survive an edit.
    QTest::mouseClick(child<QAbstractButton>("space-icon-star"), Qt::LeftButton);
    QTest::mouseClick(child<Button>("space-submit"), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->repository.calls.labels.last(),
                 QStringLiteral("updateSpace|s2|Trabalho|") + sent + QStringLiteral("|star"));
}

void TestSpaceAndLinkDialogs::refusedSpaceKeepsTheDialogOpen()
{
    show();
    openSpace(std::nullopt);
    type("space-name", QStringLiteral("Clube"));
    QTest::mouseClick(child<ColorSwatch>("space-color-#DB2777"), Qt::LeftButton);
    QTest::mouseClick(child<Button>("space-submit"), Qt::LeftButton);
    // open() counts requests still waiting for an answer. The account load is already answered, so
    // only the new request is left.
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    QCOMPARE(m_fixture->repository.calls.labels.last(), QStringLiteral("createSpace|Clube|#DB2777|store"));
    // Cancel stays available during the wait, unlike the submit button.
    QVERIFY(child<Button>("space-cancel")->isEnabled());
    // The failure's text must appear in the dialog unchanged, with the typed name kept and both
    // buttons usable, so the user can correct the input and try again.
    m_fixture->repository.calls.answer(Failure(QStringLiteral("Cor inválida.")));
    QTRY_COMPARE(error("space-error"), QStringLiteral("Cor inválida."));
    QVERIFY(child<Button>("space-submit")->isEnabled());
    QVERIFY(child<Button>("space-cancel")->isEnabled());
    QCOMPARE(child<TextField>("space-name")->text(), QStringLiteral("Clube"));
    QVERIFY(m_dialog->isVisible());
}

// An empty provider stands for anything that is not Gmail. Space s1 is the first one, s2 the
// second, and s3 is the preset the dialog opens with.
void TestSpaceAndLinkDialogs::guessesProviderAndSpace_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("space");
    // Surrounding spaces and capital letters do not affect the guess.
    QTest::newRow("gmail: personal, Gmail") << "  Ana.Lima@Gmail.com " << "gmail" << "s1";
    QTest::newRow("googlemail") << "ana@googlemail.com" << "gmail" << "s1";
    QTest::newRow("personal, not Google") << "ana@yahoo.com.br" << "" << "s1";
    QTest::newRow("service's own domain") << "ana@ostrel.com" << "" << "s1";
    QTest::newRow("company domain: second space") << "ana@acme.com.br" << "" << "s2";
    // Without a domain there is nothing to go by, so the preset s3 stays.
    QTest::newRow("no domain yet: no guess") << "ana@" << "" << "s3";
}

void TestSpaceAndLinkDialogs::guessesProviderAndSpace()
{
    QFETCH(QString, email);
    QFETCH(QString, provider);
    QFETCH(QString, space);
    show();
    // A preset space is only a start: typing may replace it.
    LinkMailboxDialog *dialog = openLink(QStringLiteral("s3"));
    QTRY_VERIFY(child<TextField>("link-email")->lineEdit()->hasFocus());
    type("link-email", email);
    QCOMPARE(dialog->provider(), provider);
    QCOMPARE(dialog->chosenSpace().value_or(QString()), space);
    // The Gmail help and the other hint exclude each other, and the password label changes with
    // them. All of them must agree with the guessed provider.
    const bool gmail = provider == QLatin1String("gmail");
    QCOMPARE(child<QWidget>("gmail-help")->isVisibleTo(dialog), gmail);
    QCOMPARE(child<Label>("ostrel-hint")->isVisibleTo(dialog), !gmail);
    QCOMPARE(child<TextField>("link-password")->label(),
             gmail ? QStringLiteral("Senha de app do Google") : QStringLiteral("Senha da caixa"));
    QCOMPARE(child<SegmentedButton>("link-provider")->selected(), provider);
}

void TestSpaceAndLinkDialogs::spacePickedByHandStaysButProviderStillFollows()
{
    show();
    LinkMailboxDialog *dialog = openLink();
    QCOMPARE(dialog->chosenSpace().value_or(QString()), QStringLiteral("s1")); // the open space
    // Stands for a choice by the user. From here on the guesses for the two addresses below, s1
    // for Gmail and s2 for a company domain, must not replace s3.
    dialog->chooseSpace(QStringLiteral("s3"));
    type("link-email", QStringLiteral("ana@gmail.com"));
    QCOMPARE(dialog->chosenSpace().value_or(QString()), QStringLiteral("s3"));
    QCOMPARE(dialog->provider(), QStringLiteral("gmail"));
    type("link-email", QStringLiteral("ana@acme.com"));
    QCOMPARE(dialog->chosenSpace().value_or(QString()), QStringLiteral("s3"));
    // The provider was never picked by hand, so it goes back from Gmail to empty when the domain
    // changes.
    QCOMPARE(dialog->provider(), QString());
}

void TestSpaceAndLinkDialogs::providerPickedByHandStays()
{
    show();
    LinkMailboxDialog *dialog = openLink();
    auto *provider = child<SegmentedButton>("link-provider");
    // One widget draws all the segments, so there is no separate button to find. The click goes to
    // the middle of the second segment, index 1.
    QTest::mouseClick(provider, Qt::LeftButton, {}, provider->segmentRect(1).center());
    QCOMPARE(dialog->provider(), QStringLiteral("gmail"));
    // This domain would give an empty provider if the provider were still being guessed.
    type("link-email", QStringLiteral("ana@acme.com"));
    QCOMPARE(dialog->provider(), QStringLiteral("gmail"));
    // The space is still guessed.
    QCOMPARE(dialog->chosenSpace().value_or(QString()), QStringLiteral("s2"));
}

void TestSpaceAndLinkDialogs::singleSpaceIsNeverGuessed()
{
    OstrelAccount one = threeSpaces();
    // Keeps only the space with id s2. It is chosen from the start, and a Gmail address does not
    // move the choice.
    one.spaces = {one.spaces[1]};
    show(one);
    LinkMailboxDialog *dialog = openLink();
    QCOMPARE(dialog->chosenSpace().value_or(QString()), QStringLiteral("s2"));
    type("link-email", QStringLiteral("ana@gmail.com"));
    QCOMPARE(dialog->chosenSpace().value_or(QString()), QStringLiteral("s2"));
}

void TestSpaceAndLinkDialogs::linkValidation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("space");
    QTest::addColumn<bool>("sent");
    QTest::newRow("no @") << "ana.acme.com" << "segredo-1" << true << false;
    QTest::newRow("no password") << "ana@acme.com" << "" << true << false;
    QTest::newRow("no space") << "ana@acme.com" << "segredo-1" << false << false;
    // The dialog asks only for an "@", a password and a space. "ana@" has no domain to guess from,
    // so the preset s2 is what gets sent.
    QTest::newRow("@ without domain is left to the service") << "ana@" << "segredo-1" << true << true;
}

void TestSpaceAndLinkDialogs::linkValidation()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, space);
    QFETCH(bool, sent);
    OstrelAccount account = threeSpaces();
    // With one space nothing is guessed, so an unknown preset leaves no space chosen.
    if (!space)
        account.spaces = {account.spaces[1]};
    show(account);
    LinkMailboxDialog *dialog = openLink(space ? std::optional<QString>(QStringLiteral("s2")) : std::optional<QString>(QStringLiteral("gone")));
    type("link-email", email);
    type("link-password", password);
    // Enter in the e-mail field moves on; Enter in the password field submits.
    QTest::keyClick(child<TextField>("link-email")->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(child<TextField>("link-password")->lineEdit()->hasFocus());
    // Still only the account load: Enter in the e-mail field moved the focus and submitted
    // nothing.
    QCOMPARE(m_fixture->repository.calls.labels.size(), 1);
    QTest::keyClick(child<TextField>("link-password")->lineEdit(), Qt::Key_Return);
    if (sent) {
        QTRY_COMPARE(m_fixture->repository.calls.labels.size(), 2);
        // The fields are address, password, provider and space. The empty one between the two bars
        // is the provider.
        QCOMPARE(m_fixture->repository.calls.labels.last(),
                 QStringLiteral("linkMailbox|ana@|segredo-1||s2"));
        QVERIFY(!child<Button>("link-submit")->isEnabled());
    } else {
        QCOMPARE(error("link-error"), QStringLiteral("Informe o e-mail, a senha e o espaço."));
        QCOMPARE(m_fixture->repository.calls.labels.size(), 1);
    }
    QVERIFY(dialog->isVisible());
}

void TestSpaceAndLinkDialogs::passwordSpacesRemovedForGmailOnly_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("sent");
    const QString grouped = QStringLiteral("abcd efgh ijkl mnop");
    // Three spaces are removed, which turns the 19 typed characters into a password of 16.
    QTest::newRow("gmail") << "ana@gmail.com" << grouped << "linkMailbox|ana@gmail.com|abcdefghijklmnop|gmail|s1";
    // Only ASCII spaces: a pasted non-breaking space or tab is part of the password.
    QTest::newRow("gmail, other blanks") << "ana@gmail.com" << QStringLiteral("abcd\u00A0efgh\tijkl mnop")
                                         << QStringLiteral("linkMailbox|ana@gmail.com|abcd\u00A0efgh\tijklmnop|gmail|s1");
    // For other providers a space may be a real part of the password, so it is sent as typed.
    QTest::newRow("ostrel") << "ana@acme.com" << grouped << "linkMailbox|ana@acme.com|abcd efgh ijkl mnop||s2";
}

void TestSpaceAndLinkDialogs::busyDialogClosesAndIgnoresTheLateAnswer_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("escape"); // else "Cancelar"
    QTest::newRow("space, Cancelar") << "space" << false;
    QTest::newRow("space, Escape") << "space" << true;
    QTest::newRow("link, Cancelar") << "link" << false;
    QTest::newRow("link, Escape") << "link" << true;
}

// A dialog waiting for an answer can still be closed, by button or by key, and an answer that
// arrives afterwards must not bring it back or crash.
void TestSpaceAndLinkDialogs::busyDialogClosesAndIgnoresTheLateAnswer()
{
    QFETCH(QString, dialog);
    QFETCH(bool, escape);
    show();
    if (dialog == QLatin1String("space")) {
        openSpace(std::nullopt);
        type("space-name", QStringLiteral("Clube"));
        QTest::mouseClick(child<Button>("space-submit"), Qt::LeftButton);
    } else {
        openLink();
        type("link-email", QStringLiteral("maria@acme.com"));
        type("link-password", QStringLiteral("senha-123"));
        QTest::mouseClick(child<Button>("link-submit"), Qt::LeftButton);
    }
    // The dialog may be closed only once the request is really waiting; otherwise the late answer
    // below would have nothing to answer.
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    // The service does not answer: the user is not held in the dialog.
    QPointer<QDialog> open = m_dialog.data();
    if (escape)
        QTest::keyClick(open, Qt::Key_Escape);
    else
        QTest::mouseClick(child<Button>(dialog + QStringLiteral("-cancel")), Qt::LeftButton);
    // The dialog may already be deleted or just hidden, and both count as closed. The guarded
    // pointer makes the check valid in either case.
    QTRY_VERIFY(!open || !open->isVisible());
    // The late failure goes nowhere.
    m_fixture->repository.calls.answer(Failure(QStringLiteral("Tarde demais.")));
    // Gives the late failure time to be delivered before the final check that nothing reopened.
    QTest::qWait(50);
    QVERIFY(!open || !open->isVisible());
}

void TestSpaceAndLinkDialogs::passwordSpacesRemovedForGmailOnly()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, sent);
    show();
    openLink();
    type("link-email", email);
    // Set, not typed: a tab key would move the focus; a paste puts it in the field.
    child<TextField>("link-password")->lineEdit()->setText(password);
    QTest::mouseClick(child<Button>("link-submit"), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->repository.calls.labels.last(), sent);
}

void TestSpaceAndLinkDialogs::refusedLinkShowsTheServiceText()
{
    show();
    LinkMailboxDialog *dialog = openLink();
    type("link-email", QStringLiteral("maria@acme.com"));
    type("link-password", QStringLiteral("errada-123"));
    QTest::mouseClick(child<Button>("link-submit"), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    // The refusal must leave both fields filled, the password included, so that one mistyped
    // character does not cost the user the whole form.
    m_fixture->repository.calls.answer(Failure(QStringLiteral("E-mail ou senha da caixa incorretos.")));
    QTRY_COMPARE(error("link-error"), QStringLiteral("E-mail ou senha da caixa incorretos."));
    QVERIFY(child<Button>("link-submit")->isEnabled());
    QCOMPARE(child<TextField>("link-email")->text(), QStringLiteral("maria@acme.com"));
    QCOMPARE(child<TextField>("link-password")->text(), QStringLiteral("errada-123"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape must delete the dialog, not merely hide it: the guarded pointer becomes null only on
    // deletion.
    QTRY_VERIFY(!m_dialog);
}

QTEST_MAIN(TestSpaceAndLinkDialogs)
#include "test_space_and_link_dialogs.moc"
