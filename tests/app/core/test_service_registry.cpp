/*
 * Checks a registry that builds services on demand, by logging each construction and destruction.
 * The store needs the clock while it is being built and again while it is destroyed, so the log
 * shows whether both orders are right.
 */
#include "core/service_registry.h"

#include <QTest>

using namespace ostrel;

namespace {

// Shared by all the services here, so a test that reads it has to clear it first.
std::vector<std::string> g_log;

struct Clock
{
    // The registry holds the clock as a Clock, so deleting a FixedClock through it needs a virtual
    // destructor.
    virtual ~Clock() = default;
    virtual int now() const = 0;
};
struct FixedClock : Clock
{
    FixedClock() { g_log.push_back("clock built"); }
    ~FixedClock() override { g_log.push_back("clock gone"); }
    int now() const override { return 42; }
};
struct Store
{
    explicit Store(Clock &clock) : clock(clock) { g_log.push_back("store built"); }
    ~Store()
    {
        // Still alive: the clock was built first, so it goes last.
        g_log.push_back("store gone at " + std::to_string(clock.now()));
    }
    // Not owned: the destructor still reads it, so the clock must outlive the store.
    Clock &clock;
};
struct Outside
{
    int id = 7;
};

} // namespace

class ServiceRegistryTest : public QObject
{
    Q_OBJECT
private slots:
    void builtOnFirstLookupOnceAndTornDownInReverse()
    {
        g_log.clear();
        Outside outside;
        {
            ServiceRegistry registry;
            registry.registerInstance<Outside>(&outside);
            // Registered before the clock it needs. That works because the inner lookup runs only
            // when the store is first asked for.
            registry.registerFactory<Store>([&registry] { return std::make_unique<Store>(registry.get<Clock>()); });
            registry.registerFactory<Clock>([] { return std::make_unique<FixedClock>(); });
            // Registering alone must build nothing.
            QVERIFY(g_log.empty());
            Store &first = registry.get<Store>();
            QCOMPARE(&registry.get<Store>(), &first);
            QCOMPARE(registry.get<Clock>().now(), 42);
            QCOMPARE(registry.get<Outside>().id, 7);
            // The store was asked for first, but its factory had to fetch the clock before it
            // could finish. The later lookups add no entries.
            QCOMPARE(g_log, (std::vector<std::string>{"clock built", "store built"}));
        }
        QCOMPARE(g_log, (std::vector<std::string>{"clock built", "store built", "store gone at 42", "clock gone"}));
        // A registered instance stays with its owner; this one lives on the stack, so the registry
        // must not delete it.
        QCOMPARE(outside.id, 7);
    }

    void unknownOrCyclicLookupsAreErrors()
    {
        ServiceRegistry registry;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, (void)registry.get<Clock>());
        // The factory asks for the very type it is building. The registry must notice and throw,
        // or the calls would nest until the stack ran out.
        registry.registerFactory<Clock>([&registry]() -> std::unique_ptr<Clock> {
            (void)registry.get<Clock>();
            return std::make_unique<FixedClock>();
        });
        QVERIFY_THROWS_EXCEPTION(std::logic_error, (void)registry.get<Clock>());
    }
};

QTEST_GUILESS_MAIN(ServiceRegistryTest)
#include "test_service_registry.moc"
