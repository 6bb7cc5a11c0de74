/*
 * Sample accounts and a ready-made window for tests of the accounts screens. AccountsFixture joins
 * a cubit to the fake repository and finishes the first load in its constructor, so a test starts
 * from a settled state, loaded or failed. The free functions then open a popup menu, choose from
 * it and list its entries through real clicks and public getters.
 */
#pragma once

#include "app/features/accounts/presentation/fakes_accounts.h"
#include "core/theme/theme_host.h"
#include "core/views/popup_menu.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "support/await_task.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace ostrel::test {

inline LinkedMailbox mailboxOf(const QString &email, bool primary = false, const QString &provider = {})
{
    return LinkedMailbox{email, primary, provider};
}

inline Space spaceOf(const QString &id, const QString &name, QList<LinkedMailbox> mailboxes,
                     const QString &color = QStringLiteral("#E0A526"), const QString &icon = QStringLiteral("person"))
{
    Space s;
    s.id = id;
    s.name = name;
    s.color = color;
    s.icon = icon;
    s.mailboxes = std::move(mailboxes);
    return s;
}

// Pessoal (primary + a Gmail box), Trabalho (one box) and Família (empty).
inline OstrelAccount threeSpaces()
{
    // The account's address is also the primary mailbox of s1, and the fixture signs in with the
    // same address, so the signed-in mailbox is one a space really holds.
    return OstrelAccount{QStringLiteral("ana@ostrel.com"),
                         {spaceOf(QStringLiteral("s1"), QStringLiteral("Pessoal"),
                                  {mailboxOf(QStringLiteral("ana@ostrel.com"), true),
                                   mailboxOf(QStringLiteral("ana.lima@gmail.com"), false, QStringLiteral("gmail"))},
                                  QStringLiteral("#E0A526"), QStringLiteral("person")),
                          spaceOf(QStringLiteral("s2"), QStringLiteral("Trabalho"),
                                  {mailboxOf(QStringLiteral("ana@acme.com.br"))}, QStringLiteral("#2563EB"),
                                  QStringLiteral("work")),
                          spaceOf(QStringLiteral("s3"), QStringLiteral("Família"), {}, QStringLiteral("#16A34A"),
                                  QStringLiteral("home"))}};
}

// A themed window with a snack bar host, an accounts holder over the scripted repository, loaded
// with `account` (or failed to load when none).
struct AccountsFixture
{
    explicit AccountsFixture(std::optional<OstrelAccount> account, Appearance appearance = Appearance::light)
    {
        window = std::make_unique<QWidget>();
        new ThemeHost(window.get(), ostrelTheme(appearance));
        window->resize(900, 800);
        snackBars = new SnackBarHost(window.get());
        // The answer must be queued before load() runs. Without it the call would stay open and
        // awaitTask would have nothing to end its wait.
        if (account)
            repository.calls.preset(*account);
        else
            repository.calls.preset(Failure(QStringLiteral("Sem conexão com o servidor.")));
        awaitTask(cubit.load());
    }

    void show()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        // A failing QVERIFY returns from this helper alone. The failure is recorded, but the
        // calling test goes on to its next line.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Member order matters. The cubit is built from references to both fakes, so they come first.
    // On destruction the window goes before the cubit and the repository goes last, ending any
    // call still open with a Failure.
    FakeAccountsRepository repository;
    FakePreferences preferences;
    AccountsCubit cubit{repository, preferences, QStringLiteral("ana@ostrel.com")};
    std::unique_ptr<QWidget> window;
    SnackBarHost *snackBars = nullptr;
};

// The popup menu an options button opened.
inline PopupMenu *openMenu(QAbstractButton *options)
{
    QTest::mouseClick(options, Qt::LeftButton);
    // Searches the button's children, so it finds a menu parented to the button and gives null
    // when the click opened none.
    return options->findChild<PopupMenu *>();
}

// Chooses the entry with `value` as a click on it would.
inline bool chooseEntry(PopupMenu *menu, const QString &value)
{
    // The same index serves entries() and entryRect(). The first match is clicked, and the
    // function returns at once so that it does not read a menu the click may have closed. True
    // means the value was found, not that the entry was enabled; false means nothing was clicked.
    for (int i = 0; i < int(menu->entries().size()); ++i) {
        if (menu->entries()[std::size_t(i)].value == value) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(i).center());
            return true;
        }
    }
    return false;
}

// A disabled entry is marked, as in "Trash (off)", so one list comparison checks order and enabled
// state together.
inline QStringList valuesOf(const std::vector<PopupMenu::Entry> &entries)
{
    QStringList values;
    for (const PopupMenu::Entry &entry : entries)
        values << entry.value + (entry.enabled ? QString() : QStringLiteral(" (off)"));
    return values;
}

} // namespace ostrel::test
