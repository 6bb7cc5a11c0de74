/*
 * Tests the base class for state holders and the helper that runs a task nobody awaits. A small
 * counter holder loads its value over HTTP from a scripted server, and the tests delete or close
 * it while the request is still open. They then let the event loop run, so that the late answer
 * has its chance to do harm. The last test checks the warnings logged for exceptions that escape a
 * detached task.
 */
#include "core/async/cubit.h"
#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/network/engine_http.h"
#include "support/scripted_server.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

struct CountState
{
    int value = 0;
    std::optional<QString> error;
    // Compares both fields, so the same value with a different error is a different state.
    bool operator==(const CountState &) const = default;
};

// A holder whose load awaits the service, the way every feature holder does.
class CountCubit : public Cubit<CountState>
{
public:
    explicit CountCubit(EngineHttp &http) : Cubit(CountState{}), m_http(http) {}

    void set(int value) { publish(CountState{value, std::nullopt}); }

    QCoro::Task<void> load()
    {
        // Taken before the first suspension, while this object surely exists. After the co_await
        // the guard must be tested before any member is touched, since the holder may have been
        // deleted or closed meanwhile.
        auto guard = guardOf(this);
        try {
            const QJsonObject answer = co_await m_http.getJson(QStringLiteral("/v1/count"));
            if (!guard)
                co_return;
            m_loads++;
            publish(CountState{answer.value("n").toInt(), std::nullopt});
        } catch (const Failure &failure) {
            // A failed request resumes just as late as a successful one, so this path needs its
            // own test before state() is read.
            if (!guard)
                co_return;
            // Keeps the last good value and only adds the error text.
            publish(CountState{state().value, failure.message()});
        }
    }

    int m_loads = 0;

private:
    EngineHttp &m_http;
};

} // namespace

class CubitTest : public QObject
{
    Q_OBJECT

private slots:
    void publishSkipsEqualStatesAndStopsAfterClose()
    {
        // No request is made in this test, so nothing has to listen at this address.
        EngineHttp http(QUrl(QStringLiteral("http://127.0.0.1:9")));
        CountCubit cubit(http);
        QSignalSpy changed(&cubit, &CubitBase::changed);
        cubit.set(1);
        cubit.set(1);
        cubit.set(2);
        // Three calls give two signals: the second set(1) equals the current state and is skipped.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(cubit.state().value, 2);
        cubit.close();
        cubit.set(3);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(cubit.state().value, 2);
    }

    void lateAnswerNeverTouchesADeletedHolder_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }
    void lateAnswerNeverTouchesADeletedHolder()
    {
        // Without the guard the late answer writes into freed memory; the sanitizer build
        // turns that into a failure.
        QFETCH(bool, fails);
        ScriptedServer server;
        QVERIFY(server.start());
        // Keeps the exchange unanswered until the holder has been deleted.
        QList<Exchange> held;
        server.setHandler([&held](const Exchange &exchange) { held.append(exchange); });
        EngineHttp http(server.baseUrl());
        auto *cubit = new CountCubit(http);
        detach(cubit->load(), "load");
        QVERIFY(server.waitForRequests(1));
        delete cubit;
        held.first().respond(fails ? ScriptedResponse::json(R"({"error":"x"})", 500)
                                   : ScriptedResponse::json(R"({"n":5})"));
        // Runs the event loop so that the answer arrives and the suspended load resumes within the
        // test.
        QTest::qWait(100);
    }

    void lateAnswerAfterCloseIsDropped()
    {
        ScriptedServer server;
        QVERIFY(server.start());
        server.route("GET", "/v1/count", ScriptedResponse::json(R"({"n":5})"));
        EngineHttp http(server.baseUrl());
        CountCubit cubit(http);
        QSignalSpy changed(&cubit, &CubitBase::changed);
        detach(cubit.load(), "load");
        cubit.close();
        QVERIFY(server.waitForRequests(1));
        QTest::qWait(100);
        // The answer did arrive, but load stopped at the guard before counting it. The holder
        // still exists here, so this shows that closing alone trips the guard.
        QCOMPARE(cubit.m_loads, 0);
        QCOMPARE(changed.count(), 0);
    }

    void detachLogsWhatEscapes()
    {
        // The co_return is never reached, but it makes the lambda a coroutine, so the exception is
        // stored in the task instead of being thrown at the call.
        auto throwsProtocol = []() -> QCoro::Task<void> {
            throw ProtocolError(QStringLiteral("answer is not a JSON object"));
            co_return;
        };
        auto throwsFailure = []() -> QCoro::Task<void> {
            throw Failure(QStringLiteral("Erro 500"));
            co_return;
        };
        // Has to come before detach, which may log at once. Qt also fails the test if the
        // announced message never appears.
        QTest::ignoreMessage(QtWarningMsg, "probe failed unexpectedly: answer is not a JSON object");
        detach(throwsProtocol(), "probe");
        QTest::ignoreMessage(QtWarningMsg, "probe failed: Erro 500");
        detach(throwsFailure(), "probe");
    }
};

QTEST_GUILESS_MAIN(CubitTest)
#include "test_cubit.moc"
