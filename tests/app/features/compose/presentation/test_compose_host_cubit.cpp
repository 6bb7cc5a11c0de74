/*
 * Checks the state behind the single compose window: the open draft, its id, the size and the two
 * display flags. The tests drive a host through open, the toggles, resize and dismiss, and read
 * the result back from state(). No widgets are involved. A draft must be open for the toggles to
 * have an effect, while the size and the id count outlast a closed window.
 */
#include "features/compose/presentation/cubit/compose_host_cubit.h"

#include <QTest>

using namespace ostrel;

namespace {

Draft withSubject(const QString &subject)
{
    Draft draft;
    draft.subject = subject;
    return draft;
}

} // namespace

class ComposeHostCubitTest : public QObject
{
    Q_OBJECT

private slots:
    void openRefusesASecondDraft()
    {
        ComposeHostCubit host;
        QVERIFY(host.open(withSubject("a")));
        QCOMPARE(host.state().id, 1);
        host.toggleMaximized();
        host.toggleMinimized(); // ends maximized too
        QVERIFY(host.state().minimized);
        QVERIFY(!host.state().maximized);
        // A second draft brings the open window back and is dropped.
        QVERIFY(!host.open(withSubject("b")));
        QCOMPARE(host.state().draft, std::optional<Draft>(withSubject("a")));
        QCOMPARE(host.state().id, 1);
        QVERIFY(!host.state().minimized);

        host.toggleMaximized();
        QVERIFY(!host.open(withSubject("b"))); // keeps the maximized state
        QVERIFY(host.state().maximized);
    }

    void togglesNeedAnOpenWindow()
    {
        ComposeHostCubit host;
        host.toggleMinimized();
        host.toggleMaximized();
        // Compares the whole state with a fresh one, so a toggle may not leave any trace.
        QCOMPARE(host.state(), ComposeHostState{});
        QVERIFY(host.open(withSubject("a")));
        host.toggleMaximized();
        QVERIFY(host.state().maximized);
        host.toggleMaximized();
        QVERIFY(!host.state().maximized);
        host.toggleMinimized();
        host.toggleMinimized();
        QVERIFY(!host.state().minimized);
    }

    void sizeSurvivesClosingAndReopening()
    {
        ComposeHostCubit host;
        QCOMPARE(host.state().width, 560.0);
        QCOMPARE(host.state().height, 640.0);
        QVERIFY(host.open(withSubject("a")));
        host.toggleMaximized();
        host.resize(700, 500);
        host.dismiss();
        // Everything not set here keeps its default: after dismiss the draft and the maximised
        // flag are gone, while id and size remain.
        ComposeHostState expected;
        expected.id = 1;
        expected.width = 700;
        expected.height = 500;
        QCOMPARE(host.state(), expected);
        QVERIFY(host.open(withSubject("b")));
        // Ids go on counting after a close, so a reopened window can be told from the earlier one.
        QCOMPARE(host.state().id, 2);
        QCOMPARE(host.state().width, 700.0);
        QVERIFY(!host.state().maximized);
    }
};

QTEST_GUILESS_MAIN(ComposeHostCubitTest)
#include "test_compose_host_cubit.moc"
