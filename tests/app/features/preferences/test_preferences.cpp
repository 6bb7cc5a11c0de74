/*
 * Checks that preferences are kept in a settings file, that missing or unusable values fall back
 * to defaults, and that the state holders on top publish and store changes. Most tests give a
 * repository a factory for an INI file in a temporary folder, then read all four values back as
 * one snapshot. A second repository on the same path stands in for a new run of the program. The
 * holders start from a built-in value, take the stored one only on load(), and write in the
 * background, so the tests poll the repository after a change.
 */
#include "features/preferences/data/repositories/preferences_repository_impl.h"
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"
#include "features/preferences/presentation/cubit/menu_cubit.h"
#include "features/preferences/presentation/cubit/reading_pane_cubit.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using ostrel::test::awaitTask;

namespace {

// Captures the path by value, so the factory can outlive the argument. Each call opens a new
// QSettings on the same file, which is how separate repositories share their data.
PreferencesRepositoryImpl::StoreFactory storeAt(const QString &path)
{
    return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
}

// The defaulted operator== compares all members, so one check also shows that setting one
// preference did not disturb another.
struct Snapshot
{
    bool readingPane;
    bool inboxTabs;
    bool menuPinned;
    std::optional<QString> lastMailbox;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(PreferencesRepository &preferences)
{
    return {awaitTask(preferences.readingPane()), awaitTask(preferences.inboxTabs()),
            awaitTask(preferences.menuPinned()), awaitTask(preferences.lastMailbox())};
}

// In member order: reading pane off, inbox tabs on, menu pinned, no last mailbox. Tests that need
// to see a change store the opposite values.
const Snapshot kDefaults{false, true, true, std::nullopt};

} // namespace

class PreferencesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString path;

private slots:
    void initTestCase()
    {
        // Nothing here may reach the real user's settings.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Qt Test calls init() before each test function. Assigning the new directory deletes the
    // previous one with its file, so no test sees values left by another.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        path = dir->filePath("prefs.ini");
    }

    void firstRunDefaults()
    {
        PreferencesRepositoryImpl preferences(storeAt(path));
        QVERIFY(snapshot(preferences) == kDefaults);
    }

    void valuesSurviveANewRepository()
    {
        {
            // The inner scope destroys this repository before the next one opens the file, so the
            // values can only come from the disk.
            PreferencesRepositoryImpl preferences(storeAt(path));
            awaitTask(preferences.setReadingPane(true));
            awaitTask(preferences.setInboxTabs(false));
            awaitTask(preferences.setMenuPinned(false));
            awaitTask(preferences.setLastMailbox(QStringLiteral("ana@gmail.com")));
        }
        PreferencesRepositoryImpl reopened(storeAt(path));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QVERIFY(snapshot(reopened) == (Snapshot{true, false, false, QStringLiteral("ana@gmail.com")}));

        // And back again: a stored false is not mistaken for "absent".
        awaitTask(reopened.setReadingPane(false));
        awaitTask(reopened.setInboxTabs(true));
        awaitTask(reopened.setMenuPinned(true));
        // Here `reopened` is still alive, so its changes must reach a second repository without
        // waiting for its destructor.
        PreferencesRepositoryImpl third(storeAt(path));
        QVERIFY(snapshot(third) == (Snapshot{false, true, true, QStringLiteral("ana@gmail.com")}));
    }

    void unreadableValuesGiveTheDefaults()
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A plain QVariant conversion to bool would give the opposite of each default: "maybe" is
        // true, "0" and the empty text are false. The test therefore proves that such values are
        // rejected, "0" included. An empty mailbox must come back as no mailbox, not as an empty
        // string.
        file.write("[General]\nreading_pane=maybe\ninbox_tabs=0\nmenu_pinned=\nlast_mailbox=\n");
        // Closing flushes the text to disk before the repository reads it.
        file.close();
        PreferencesRepositoryImpl preferences(storeAt(path));
        QVERIFY(snapshot(preferences) == kDefaults);
    }

    void unwritableStoreChangesNothingAndRaisesNothing()
    {
        // The store's folder is a plain file, so nothing can ever be written below it.
        QFile blocker(dir->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferencesRepositoryImpl preferences(storeAt(dir->filePath("blocker/prefs.ini")));
        // The setters must finish without throwing, and the snapshot below must not show values
        // that could not be stored.
        awaitTask(preferences.setReadingPane(true));
        awaitTask(preferences.setInboxTabs(false));
        awaitTask(preferences.setMenuPinned(false));
        awaitTask(preferences.setLastMailbox(QStringLiteral("a@b.c")));
        QVERIFY(snapshot(preferences) == kDefaults);

        // A store that fails to open at all behaves the same.
        PreferencesRepositoryImpl broken([]() -> std::unique_ptr<QSettings> { return nullptr; });
        awaitTask(broken.setReadingPane(true));
        QVERIFY(snapshot(broken) == kDefaults);
    }

    void holdersStartFromTheirInitialValueThenLoad()
    {
        PreferencesRepositoryImpl preferences(storeAt(path));
        // All three stored values differ from the holders' initial ones, so the checks before and
        // after load() cannot both pass by chance.
        awaitTask(preferences.setReadingPane(true));
        awaitTask(preferences.setInboxTabs(false));
        awaitTask(preferences.setMenuPinned(false));

        ReadingPaneCubit readingPane(preferences);
        InboxTabsCubit inboxTabs(preferences);
        MenuCubit menu(preferences);
        QCOMPARE(readingPane.state(), false);
        QCOMPARE(inboxTabs.state(), true);
        QCOMPARE(menu.state(), true);

        awaitTask(readingPane.load());
        awaitTask(inboxTabs.load());
        awaitTask(menu.load());
        QCOMPARE(readingPane.state(), true);
        QCOMPARE(inboxTabs.state(), false);
        QCOMPARE(menu.state(), false);
    }

    void changesShowAtOnceAndAreStored()
    {
        PreferencesRepositoryImpl preferences(storeAt(path));
        ReadingPaneCubit readingPane(preferences);
        InboxTabsCubit inboxTabs(preferences);
        MenuCubit menu(preferences);
        QSignalSpy readingChanged(&readingPane, &CubitBase::changed);
        QSignalSpy tabsChanged(&inboxTabs, &CubitBase::changed);

        // Three toggles from false give true, false, true. The state and the three signals are
        // checked without returning to the event loop, so publishing cannot wait for the store.
        readingPane.toggle();
        readingPane.toggle();
        readingPane.toggle();
        QCOMPARE(readingPane.state(), true);
        QCOMPARE(readingChanged.size(), 3);
        // toggle() returns before the write is known to be done. QTRY_COMPARE evaluates its
        // expression again on each try, so each try reads the repository afresh.
        QTRY_COMPARE(awaitTask(preferences.readingPane()), true);

        inboxTabs.set(true); // equal to the current value: nothing published
        QCOMPARE(tabsChanged.size(), 0);
        inboxTabs.set(false);
        QCOMPARE(inboxTabs.state(), false);
        QCOMPARE(tabsChanged.size(), 1);
        QTRY_COMPARE(awaitTask(preferences.inboxTabs()), false);

        menu.toggle();
        QCOMPARE(menu.state(), false);
        QTRY_COMPARE(awaitTask(preferences.menuPinned()), false);

        // A new run shows what was chosen.
        PreferencesRepositoryImpl again(storeAt(path));
        ReadingPaneCubit nextReadingPane(again);
        awaitTask(nextReadingPane.load());
        // The initial value is false, so true here can only have come from the file.
        QCOMPARE(nextReadingPane.state(), true);
    }

    void closedHolderNeitherPublishesNorStores()
    {
        PreferencesRepositoryImpl preferences(storeAt(path));
        MenuCubit menu(preferences);
        // After close(), toggle() must leave the state at true and load() must still complete.
        menu.close();
        menu.toggle();
        awaitTask(menu.load());
        QCOMPARE(menu.state(), true);
        QCOMPARE(awaitTask(preferences.menuPinned()), true);
        // The file was never created, which shows that the ignored toggle wrote nothing and that
        // reading alone does not create it.
        QVERIFY(!QFile::exists(path));
    }

    void defaultStoreIsTheNativeOne()
    {
        // With test mode on, the native store lives in a test location, not the user's.
        QCoreApplication::setOrganizationName(QStringLiteral("OstrelTest"));
        // A QSettings built without arguments finds its file by these two names, so they are set
        // before the repository and `native` are made. They stay set for the rest of the process.
        QCoreApplication::setApplicationName(QStringLiteral("preferences-test"));
        PreferencesRepositoryImpl preferences;
        QSettings native;
        QCOMPARE(native.format(), QSettings::NativeFormat);
        // This check has to pass before anything is written or cleared: it confirms that the
        // native file is the one of test mode.
        QVERIFY(native.fileName().contains(QStringLiteral("qttest")));
        awaitTask(preferences.setLastMailbox(QStringLiteral("x@y.z")));
        QCOMPARE(awaitTask(preferences.lastMailbox()), std::optional<QString>("x@y.z"));
        native.clear();
        native.sync();
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "test_preferences.moc"
