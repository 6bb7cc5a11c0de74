/*
 * Follows a snack bar message from show() until it expires, is used, dismissed or replaced, and
 * checks where the bar sits. SnackBarHost receives its timer from outside, so ManualTimer can note
 * each start and stop in a Record that the test object owns. The test reads the delay there and
 * calls the stored callback itself, so no test waits four seconds. init() builds a new window and
 * host for each slot and cleanup() destroys the window.
 */
#include "core/views/snack_bar_host.h"

#include <QTest>

using namespace ostrel;

namespace {

// A timer the test fires by hand.
class ManualTimer : public SnackBarHost::Timer
{
public:
    // Kept outside the timer because the host takes the timer over as a unique_ptr; the test keeps
    // its view of it through this record.
    struct Record
    {
        int starts = 0;
        int stops = 0;
        int milliseconds = 0;
        bool running = false;
        std::function<void()> fire;
    };

    explicit ManualTimer(Record &record) : m_record(record) {}
    void start(int milliseconds, std::function<void()> fire) override
    {
        ++m_record.starts;
        m_record.milliseconds = milliseconds;
        m_record.running = true;
        m_record.fire = std::move(fire);
    }
    void stop() override
    {
        ++m_record.stops;
        // `fire` is left in place: the host may stop the timer from inside that very callback, and
        // clearing it would destroy a function that is still running.
        m_record.running = false;
    }

private:
    Record &m_record;
};

} // namespace

class TestSnackBarHost : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_record = {};
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_host = new SnackBarHost(m_window.get(), std::make_unique<ManualTimer>(m_record));
    }
    void cleanup() { m_window.reset(); }

    void plainMessageGoesAfterFourSeconds()
    {
        m_host->show(QStringLiteral("Mensagem arquivada."));
        QVERIFY(m_host->isShowing());
        QVERIFY(m_record.running);
        QCOMPARE(m_record.milliseconds, 4000);
        m_record.fire();
        QVERIFY(!m_host->isShowing());
        // The window is never shown in this test, so isVisible() would be false in any case.
        // isVisibleTo() tells whether the host itself has been hidden.
        QVERIFY(!m_host->isVisibleTo(m_window.get()));
    }

    void messageWithActionStaysUntilUsed()
    {
        int runs = 0;
        m_host->show(QStringLiteral("Mensagem excluída."), SnackBarHost::Action{QStringLiteral("Desfazer"), [&] { ++runs; }});
        QVERIFY(m_host->isShowing());
        QVERIFY(!m_record.running);
        m_host->triggerAction();
        QCOMPARE(runs, 1);
        QVERIFY(!m_host->isShowing());
        // Used once: a second trigger does nothing.
        m_host->triggerAction();
        QCOMPARE(runs, 1);

        m_host->show(QStringLiteral("Outra."), SnackBarHost::Action{QStringLiteral("Ver"), [&] { ++runs; }});
        m_host->dismiss();
        QVERIFY(!m_host->isShowing());
        // Dismissing closes the message without running its action, so the count stays at 1.
        QCOMPARE(runs, 1);
    }

    void newMessageReplacesTheOld()
    {
        m_host->show(QStringLiteral("Primeira."), SnackBarHost::Action{QStringLiteral("Desfazer"), {}});
        m_host->show(QStringLiteral("Segunda."));
        QCOMPARE(m_host->message(), std::optional<QString>(QStringLiteral("Segunda.")));
        QVERIFY(m_record.running);
        const int starts = m_record.starts;

        // Replacing restarts the four seconds for the new message.
        m_host->show(QStringLiteral("Terceira."));
        QCOMPARE(m_record.starts, starts + 1);
        QCOMPARE(m_host->message(), std::optional<QString>(QStringLiteral("Terceira.")));

        // A message with an action replacing a timed one is not cut short by the old timer.
        m_host->show(QStringLiteral("Com ação."), SnackBarHost::Action{QStringLiteral("Ver"), {}});
        QVERIFY(!m_record.running);
        QVERIFY(m_host->isShowing());
    }

    void sitsAtTheBottomOfTheWindow()
    {
        m_window->show();
        m_host->show(QStringLiteral("Mensagem arquivada."));
        const QRect bar = m_host->geometry();
        // QRect::bottom() is top + height - 1, hence the extra 1: with a 16 pixel gap in a window
        // 600 high, it is 583.
        QCOMPARE(bar.bottom(), m_window->height() - 16 - 1);
        QVERIFY(qAbs(bar.center().x() - m_window->width() / 2) <= 1);
        m_window->resize(500, 400);
        // The host may follow the resize only once events are handled, so the check is retried
        // until it gives 383.
        QTRY_COMPARE(m_host->geometry().bottom(), 400 - 16 - 1);
    }

private:
    // Declared before the window so that it is destroyed after it: the timer holds a reference to
    // this record.
    ManualTimer::Record m_record;
    std::unique_ptr<QWidget> m_window;
    SnackBarHost *m_host = nullptr;
};

QTEST_MAIN(TestSnackBarHost)
#include "test_snack_bar_host.moc"
