// The tabs settings state holder: adopting the service's configuration, building each change
// from the one before it, failures.
#include "features/mail/presentation/cubit/tabs_settings_cubit.h"
#include "fake_mail_repository.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Lets a test check which tabs are there and in what order with a single comparison.
QStringList idsOf(const QList<MailCategory> &tabs)
{
    QStringList ids;
    for (const MailCategory &tab : tabs)
        ids.append(tab.id);
    return ids;
}

// The order is primary, promotions, social, updates, so `builtin(2)` is social. Only 0 to 3 are
// valid.
MailCategory builtin(int i)
{
    return MailCategory::builtins().at(i);
}

} // namespace

// Each test drives a cubit over a fake repository that records its calls. `onTabs` and `onChange`
// decide the answers, and `hold` keeps requests pending until they are released, which makes the
// states in between visible. The cubit's tasks return nothing on success and the error text on
// failure, hence the many negated awaits.
class TabsSettingsCubitTest : public QObject
{
    Q_OBJECT

private slots:
    void loadAdoptsTheConfigurationOrShowsTheFailure()
    {
        FakeMailRepository repo;
        // The two social rules stand around a promotions rule, so `rulesOf` has to filter and
        // still keep the order.
        repo.config.rules = {SenderRule{QStringLiteral("a@x.com"), QStringLiteral("social")},
                             SenderRule{QStringLiteral("loja.com"), QStringLiteral("promotions")},
                             SenderRule{QStringLiteral("b@x.com"), QStringLiteral("social")}};
        TabsSettingsCubit cubit(repo);
        // Before any load the state already counts as loading, with no configuration and no error.
        QCOMPARE(cubit.state(), (TabsSettingsState{std::nullopt, true, std::nullopt}));
        repo.onTabs = [](const FakeCall &) -> TabsConfig { throw Failure(QStringLiteral("Fora do ar.")); };
        QCOMPARE(awaitTask(cubit.load()), QStringLiteral("Fora do ar."));
        QCOMPARE(cubit.state(), (TabsSettingsState{std::nullopt, false, QStringLiteral("Fora do ar.")}));

        repo.onTabs = [&](const FakeCall &) { return repo.config; };
        // Holding the answer shows the state during the second load: the earlier error is gone as
        // soon as the load begins, not when it succeeds.
        repo.hold = true;
        auto load = cubit.load();
        QCOMPARE(cubit.state(), (TabsSettingsState{std::nullopt, true, std::nullopt}));
        repo.releaseAll();
        QVERIFY(!awaitTask(std::move(load)));
        QCOMPARE(cubit.state(), (TabsSettingsState{repo.config, false, std::nullopt}));
        QCOMPARE(cubit.state().rulesOf(QStringLiteral("social")),
                 (QList<SenderRule>{repo.config.rules.at(0), repo.config.rules.at(2)}));
        QVERIFY(cubit.state().rulesOf(QStringLiteral("updates")).isEmpty());
        // Without a configuration the answer is an empty list, so callers need not check for one
        // first.
        QVERIFY(TabsSettingsState{}.rulesOf(QStringLiteral("social")).isEmpty());
    }

    void beforeTheFirstLoadAChangeSendsTheFourBuiltins()
    {
        FakeMailRepository repo;
        TabsSettingsCubit cubit(repo);
        // There was no load, so the cubit has no configuration to change and starts from the
        // built-in tabs. The comparison uses the first recorded call, which shows that no read was
        // made before it.
        QVERIFY(!awaitTask(cubit.setHidden(builtin(3), true)));
        QList<MailCategory> expected = MailCategory::builtins();
        expected[3].hidden = true;
        QCOMPARE(repo.calls.first().tabs, expected);
    }

    void newTabsGetLocalIdsInOrder()
    {
        FakeMailRepository repo;
        TabsSettingsCubit cubit(repo);
        awaitTask(cubit.load());
        // An empty id marks a tab as new. The cubit must give it a local id and keep its name,
        // icon and color.
        MailCategory trips{QString(), QStringLiteral("Viagens"), QStringLiteral("flight"), QStringLiteral("#ff8800"), true};
        QVERIFY(!awaitTask(cubit.saveTab(trips)));
        QVERIFY(!awaitTask(cubit.saveTab(MailCategory{QString(), QStringLiteral("Contas")})));
        // The load is recorded as well, so the calls are narrowed to the saves. The last save
        // holds both new tabs: the first keeps "new:0" and the second takes the next number.
        const QList<MailCategory> sent = repo.callsTo(QStringLiteral("saveTabs")).last().tabs;
        QCOMPARE(idsOf(sent), (QStringList{"primary", "promotions", "social", "updates", "new:0", "new:1"}));
        QCOMPARE(sent.at(4).name, QStringLiteral("Viagens"));
        QCOMPARE(sent.at(4).icon, QStringLiteral("flight"));
        QCOMPARE(sent.at(4).color, QStringLiteral("#ff8800"));
        // The new tab goes out visible, although the category passed in ends in true.
        QVERIFY(!sent.at(4).hidden);
    }

    void editingKeepsThePositionDeletingKeepsTheOrder()
    {
        FakeMailRepository repo;
        TabsSettingsCubit cubit(repo);
        awaitTask(cubit.load());
        // The id stays the same, so saving replaces the tab at index 1 and the count stays at
        // four.
        MailCategory renamed = builtin(1);
        renamed.name = QStringLiteral("Ofertas");
        QVERIFY(!awaitTask(cubit.saveTab(renamed)));
        QCOMPARE(repo.calls.last().tabs.at(1), renamed);
        QCOMPARE(repo.calls.last().tabs.size(), 4);
        QVERIFY(!awaitTask(cubit.deleteTab(builtin(2))));
        QCOMPARE(idsOf(repo.calls.last().tabs), (QStringList{"primary", "promotions", "updates"}));
        // The state has to agree with what was sent, so that the next change starts from the
        // shorter list.
        QCOMPARE(idsOf(cubit.state().config->tabs), (QStringList{"primary", "promotions", "updates"}));
    }

    void anEarlierChangeIsNeverLostToALaterOne()
    {
        FakeMailRepository repo;
        TabsSettingsCubit cubit(repo);
        awaitTask(cubit.load());
        // With requests held, the three changes are asked for before any has been answered, so the
        // later ones have to queue.
        repo.hold = true;
        auto hide = cubit.setHidden(builtin(1), true);
        auto remove = cubit.deleteTab(builtin(2));
        auto create = cubit.saveTab(MailCategory{QString(), QStringLiteral("Contas")});
        QCOMPARE(repo.heldCount(), 1); // one request at a time
        repo.nextHeld()->release();
        QCOMPARE(repo.heldCount(), 1);
        // The second change starts from what the first one left.
        const QList<MailCategory> second = repo.calls.last().tabs;
        QCOMPARE(idsOf(second), (QStringList{"primary", "promotions", "updates"}));
        QVERIFY(second.at(1).hidden);
        // The third request goes out only after the second has ended, so the next held one is
        // looked up anew for each release.
        repo.nextHeld()->release();
        repo.nextHeld()->release();
        QVERIFY(!awaitTask(std::move(hide)));
        QVERIFY(!awaitTask(std::move(remove)));
        QVERIFY(!awaitTask(std::move(create)));
        const QList<MailCategory> tabs = cubit.state().config->tabs;
        // The result holds all three changes: promotions hidden, social removed and one tab added
        // at the end.
        QCOMPARE(idsOf(tabs), (QStringList{"primary", "promotions", "updates", "new:0"}));
        QVERIFY(tabs.at(1).hidden);
    }

    void aFailedChangeKeepsTheConfigurationAndTheNextClearsTheError()
    {
        FakeMailRepository repo;
        TabsSettingsCubit cubit(repo);
        awaitTask(cubit.load());
        // A copy, since the state is about to change and the configuration must be compared with
        // what it was.
        const TabsConfig loaded = *cubit.state().config;
        // `onTabs` answers saves of tabs as well as reads, so this makes the next save fail.
        repo.onTabs = [](const FakeCall &) -> TabsConfig { throw Failure(QStringLiteral("Nome repetido.")); };
        QCOMPARE(awaitTask(cubit.saveTab(MailCategory{QString(), QStringLiteral("Social")})),
                 QStringLiteral("Nome repetido."));
        QCOMPARE(cubit.state(), (TabsSettingsState{loaded, false, QStringLiteral("Nome repetido.")}));

        repo.hold = true;
        auto next = cubit.setHidden(builtin(3), true);
        // The error goes away when the next change starts, while its request is still held and the
        // old configuration is still in place.
        QCOMPARE(cubit.state(), (TabsSettingsState{loaded, false, std::nullopt}));
        repo.releaseAll();
        // `onTabs` still throws, so the result is left unchecked; the state while waiting was the
        // point.
        awaitTask(std::move(next));
    }

    void senderRulesAreSingleRequestsFollowedByARead_data()
    {
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("readFails");
        QTest::newRow("add") << true << false;
        QTest::newRow("remove") << false << false;
        QTest::newRow("add, read fails") << true << true;
        QTest::newRow("remove, read fails") << false << true;
    }
    void senderRulesAreSingleRequestsFollowedByARead()
    {
        QFETCH(bool, add);
        QFETCH(bool, readFails);
        FakeMailRepository repo;
        TabsSettingsCubit cubit(repo);
        awaitTask(cubit.load());
        const TabsConfig loaded = *cubit.state().config;
        TabsConfig after = loaded;
        // Only the rules differ from the loaded configuration, so comparing the state shows
        // whether the answer of the read was taken over.
        after.rules = {SenderRule{QStringLiteral("ana@x.com"), QStringLiteral("social")}};
        repo.onTabs = [&](const FakeCall &) {
            if (readFails)
                throw Failure(QStringLiteral("Leitura falhou."));
            return after;
        };
        // The address is given in mixed case, while the rule in the answer is in lower case; the
        // state must hold the rule as the service returned it.
        const std::optional<QString> result = add ? awaitTask(cubit.addSender(QStringLiteral("Ana@X.com"), builtin(2)))
                                                  : awaitTask(cubit.removeSender(QStringLiteral("ana@x.com")));
        // Call 0 is the load, call 1 the change and call 2 the read that follows it.
        const FakeCall change = repo.calls.at(1);
        QCOMPARE(change.op, add ? QStringLiteral("moveSenderToCategory") : QStringLiteral("forgetSender"));
        if (add)
            QCOMPARE(change.category, builtin(2));
        QCOMPARE(repo.calls.at(2).op, QStringLiteral("tabs"));
        // The change itself went through, but a failed read is still reported, and the
        // configuration from before the change stays.
        if (readFails) {
            QCOMPARE(result, QStringLiteral("Leitura falhou."));
            QCOMPARE(cubit.state(), (TabsSettingsState{loaded, false, QStringLiteral("Leitura falhou.")}));
        } else {
            QVERIFY(!result);
            QCOMPARE(cubit.state().config, after);
        }
    }

    void aFailedRuleChangeDoesNotReadAgain()
    {
        FakeMailRepository repo;
        TabsSettingsCubit cubit(repo);
        awaitTask(cubit.load());
        repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("Recusado.")); };
        QCOMPARE(awaitTask(cubit.removeSender(QStringLiteral("x@y.com"))), QStringLiteral("Recusado."));
        // The load and the refused change; a third call would be a read with nothing new to fetch.
        QCOMPARE(repo.calls.size(), 2);
    }

    void closingEndsQueuedChangesWithoutSendingThem_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("rule");
        // Two ways to end the cubit, two outcomes and two kinds of first change make eight rows,
        // such as "deleted failing rule".
        for (bool deleteIt : {false, true})
            for (bool fails : {false, true})
                for (bool rule : {false, true})
                    QTest::addRow("%s %s %s", deleteIt ? "deleted" : "closed", fails ? "failing" : "ok",
                                  rule ? "rule" : "tabs")
                        << deleteIt << fails << rule;
    }
    void closingEndsQueuedChangesWithoutSendingThem()
    {
        QFETCH(bool, deleteIt);
        QFETCH(bool, fails);
        QFETCH(bool, rule);
        FakeMailRepository repo;
        auto cubit = std::make_unique<TabsSettingsCubit>(repo);
        awaitTask(cubit->load());
        // Set after the load, which has to succeed. Both handlers are replaced because a rule
        // change fails through `onChange` and a tab change through `onTabs`.
        if (fails) {
            repo.onTabs = [](const FakeCall &) -> TabsConfig { throw Failure(QStringLiteral("x")); };
            repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("x")); };
        }
        repo.hold = true;
        auto first = rule ? cubit->addSender(QStringLiteral("a@x.com"), builtin(1)) : cubit->setHidden(builtin(1), true);
        // The first change is already with the repository, so this one waits inside the cubit; the
        // held count of 1 confirms it.
        auto queued = cubit->deleteTab(builtin(2));
        QCOMPARE(repo.heldCount(), 1);
        // Created after both changes have started, so it counts only signals sent from the closing
        // on.
        QSignalSpy changed(cubit.get(), &CubitBase::changed);
        if (deleteIt)
            cubit.reset();
        else
            cubit->close();
        // The queued change ends without an error at once, while the first request is still held.
        QVERIFY(!awaitTask(std::move(queued)));
        const int requests = repo.calls.size();
        repo.releaseAll();
        // A request already sent still delivers its own result to whoever awaits it, even after
        // the cubit is deleted: an error text in the failing rows, nothing in the others.
        const std::optional<QString> result = awaitTask(std::move(first));
        QCOMPARE(result.has_value(), fails);
        QCOMPARE(repo.calls.size(), requests); // neither the queued change nor the read after a rule
        // A closed cubit must stay silent when the held request ends. A deleted one can no longer
        // signal, so that case is not checked.
        if (!deleteIt)
            QCOMPARE(changed.count(), 0);
    }
};

// No widgets are used here, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TabsSettingsCubitTest)
#include "test_tabs_settings_cubit.moc"
