// The notification settings dialog: editing a private copy, validation, the 24-hour picker and
// saving through the accounts holder.
#include "app/features/accounts/presentation/settings_fixture.h"
#include "core/views/button.h"
#include "core/views/label.h"
#include "core/views/segmented_button.h"
#include "core/views/switch_button.h"
#include "core/views/time_picker_dialog.h"
#include "features/accounts/presentation/views/notify_dialog.h"

#include <QLineEdit>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// start and end are minutes since midnight, so 480 is 08:00 and 1320 is 22:00; a start later than
// the end runs across midnight. Days are numbered 0 to 6, with 0 and 6 as the weekend. Fields not
// set here keep their defaults.
NotifySettings scheduled(std::set<int> days, int start, int end)
{
    NotifySettings n;
    n.mode = NotifyMode::schedule;
    n.days = std::move(days);
    n.start = start;
    n.end = end;
    return n;
}

// Changes the first space, s1, because that is the one open() hands to the dialog.
OstrelAccount accountWith(const NotifySettings &notify)
{
    OstrelAccount account = threeSpaces();
    account.spaces[0].notify = notify;
    return account;
}

} // namespace

// Opens a NotifyDialog on the first space of a scripted account, works its controls and compares
// settings(), the dialog's edited copy, with what is shown. open() has to come first in a test,
// since child() and message() read m_dialog. Saving goes through the cubit to the repository,
// where the test answers the call; the dialog stays open on a Failure and is destroyed on success.
class TestNotifyDialog : public QObject
{
    Q_OBJECT
private slots:
    // clear() only forgets the dialog. It is a child of the fixture's window, so resetting the
    // fixture is what destroys it if it is still there.
    void cleanup()
    {
        m_dialog.clear();
        m_fixture.reset();
    }

    void validationAndOvernight_data();
    void validationAndOvernight();
    void modeChangeKeepsTheRestAndDropsTheValidation();
    void offDisablesTheSwitchesButKeepsTheirValues();
    void timePickerSetsTheTime_data();
    void timePickerSetsTheTime();
    void savesTheWholeSettingsAndClosesOnlyOnSuccess();

private:
    // The cubit must already hold an account when the dialog is built, because spaces[0] is read
    // from its state. QDialog::open() does not block, so the test goes on while the dialog is up.
    NotifyDialog *open(const NotifySettings &notify)
    {
        m_fixture = std::make_unique<AccountsFixture>(accountWith(notify));
        m_fixture->show();
        m_dialog = new NotifyDialog(m_fixture->cubit, m_fixture->cubit.state().account->spaces[0], m_fixture->window.get());
        m_dialog->open();
        if (!QTest::qWaitForWindowExposed(m_dialog))
            qWarning("dialog not exposed");
        return m_dialog;
    }
    template<typename T>
    T *child(const QString &name)
    {
        return m_dialog->findChild<T *>(name);
    }
    // Gives an empty string while the label is hidden, whatever text it still holds. isVisibleTo()
    // asks about the label within the dialog, so the answer does not depend on the dialog being on
    // screen.
    QString message() { return child<Label>("notify-message")->isVisibleTo(m_dialog) ? child<Label>("notify-message")->text() : QString(); }

    std::unique_ptr<AccountsFixture> m_fixture;
    // Turns null by itself when the dialog is deleted, which the save test uses to see that it
    // closed.
    QPointer<NotifyDialog> m_dialog;
};

// The last row breaks both rules and expects the text about days, so that check takes precedence.
// 1320 to 360 is 22:00 to 06:00 and counts as overnight; equal times do not.
void TestNotifyDialog::validationAndOvernight_data()
{
    QTest::addColumn<NotifySettings>("settings");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("overnight");
    QTest::newRow("weekdays by day") << scheduled({1, 2, 3, 4, 5}, 480, 1080) << "" << false;
    QTest::newRow("weekend nights") << scheduled({0, 6}, 1320, 360) << "" << true;
    QTest::newRow("no day") << scheduled({}, 480, 1080) << "Escolha pelo menos um dia." << false;
    QTest::newRow("start equals end") << scheduled({1}, 480, 480) << "O início e o fim não podem ser iguais." << false;
    QTest::newRow("no day and start equals end") << scheduled({}, 480, 480) << "Escolha pelo menos um dia." << false;
}

void TestNotifyDialog::validationAndOvernight()
{
    QFETCH(NotifySettings, settings);
    QFETCH(QString, text);
    QFETCH(bool, overnight);
    open(settings);
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Notificações · Pessoal"));
    QCOMPARE(message(), text);
    QCOMPARE(child<Button>("notify-save")->isEnabled(), text.isEmpty());
    QCOMPARE(child<Label>("notify-overnight")->isVisibleTo(m_dialog), overnight);
    for (int day = 0; day < 7; ++day)
        QCOMPARE(child<QAbstractButton>(QStringLiteral("notify-day-%1").arg(day))->isChecked(), settings.days.count(day) > 0);
}

void TestNotifyDialog::modeChangeKeepsTheRestAndDropsTheValidation()
{
    open(scheduled({3}, 600, 700));
    // Unselect the only day: invalid.
    QTest::mouseClick(child<QAbstractButton>("notify-day-3"), Qt::LeftButton);
    QCOMPARE(message(), QStringLiteral("Escolha pelo menos um dia."));
    QVERIFY(!child<Button>("notify-save")->isEnabled());
    // "Sempre" (the first segment) removes the text; the empty day set stays in the copy.
    auto *mode = child<SegmentedButton>("notify-mode");
    // The segments are areas of one widget, not buttons of their own, so the click has to be aimed
    // at the middle of the first.
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center());
    QCOMPARE(m_dialog->settings().mode, NotifyMode::always);
    QCOMPARE(message(), QString());
    QVERIFY(child<Button>("notify-save")->isEnabled());
    QVERIFY(m_dialog->settings().days.empty());
    QCOMPARE(m_dialog->settings().start, 600);
    QCOMPARE(m_dialog->settings().end, 700);
    QVERIFY(!child<QWidget>("notify-day-3")->isVisibleTo(m_dialog));
}

void TestNotifyDialog::offDisablesTheSwitchesButKeepsTheirValues()
{
    NotifySettings n;
    n.mode = NotifyMode::off;
    n.primaryOnly = false;
    n.silent = true;
    open(n);
    QVERIFY(!child<SwitchButton>("notify-primary")->isEnabled());
    QVERIFY(!child<SwitchButton>("notify-silent")->isEnabled());
    QVERIFY(!child<SwitchButton>("notify-primary")->isChecked());
    QVERIFY(child<SwitchButton>("notify-silent")->isChecked());
    // A click on the disabled switch must change nothing, so silent stays true; the same click
    // after the mode change below turns it off.
    QTest::mouseClick(child<SwitchButton>("notify-silent"), Qt::LeftButton);
    QVERIFY(m_dialog->settings().silent);
    // Back to "Sempre": they can be changed again.
    auto *mode = child<SegmentedButton>("notify-mode");
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center());
    QVERIFY(child<SwitchButton>("notify-silent")->isEnabled());
    QTest::mouseClick(child<SwitchButton>("notify-silent"), Qt::LeftButton);
    QVERIFY(!m_dialog->settings().silent);
}

void TestNotifyDialog::timePickerSetsTheTime_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("start, confirmed") << "notify-start" << "Avisar a partir de" << true;
    QTest::newRow("end, confirmed") << "notify-end" << "Avisar até" << true;
    QTest::newRow("end, cancelled") << "notify-end" << "Avisar até" << false;
}

void TestNotifyDialog::timePickerSetsTheTime()
{
    QFETCH(QString, button);
    QFETCH(QString, heading);
    QFETCH(bool, confirm);
    open(scheduled({1, 2, 3, 4, 5}, 480, 1080));
    QCOMPARE(child<Button>(button)->text(), button == QLatin1String("notify-start") ? QStringLiteral("08:00") : QStringLiteral("18:00"));
    QTest::mouseClick(child<Button>(button), Qt::LeftButton);
    TimePickerDialog *picker = nullptr;
    QTRY_VERIFY((picker = m_dialog->findChild<TimePickerDialog *>()) && picker->isVisible());
    QCOMPARE(picker->windowTitle(), heading);
    QCOMPARE(picker->time(), button == QLatin1String("notify-start") ? QTime(8, 0) : QTime(18, 0));
    picker->setTime(QTime(22, 30));
    QTest::mouseClick(picker->findChild<Button *>(confirm ? QStringLiteral("time-ok") : QStringLiteral("time-cancel")),
                      Qt::LeftButton);
    QTRY_VERIFY(!m_dialog->findChild<TimePickerDialog *>());
    // Confirmed, 22:30 is 22 * 60 + 30 = 1350; cancelled, the old value stays. As a start, 1350
    // lies after the end at 1080 and the overnight label must show; as an end, it lies after the
    // start at 480 and the label must not.
    const int expected = confirm ? 22 * 60 + 30 : (button == QLatin1String("notify-start") ? 480 : 1080);
    QTRY_COMPARE(button == QLatin1String("notify-start") ? m_dialog->settings().start : m_dialog->settings().end, expected);
    if (confirm && button == QLatin1String("notify-end"))
        QCOMPARE(child<Button>(button)->text(), QStringLiteral("22:30"));
    // 22:30 as a start runs across midnight.
    QCOMPARE(child<Label>("notify-overnight")->isVisibleTo(m_dialog), confirm && button == QLatin1String("notify-start"));
}

// Saves twice, first with Return and then with the button. The refusal must appear in the label
// also used for validation, allow another save and keep the edited values.
void TestNotifyDialog::savesTheWholeSettingsAndClosesOnlyOnSuccess()
{
    open(scheduled({0, 6}, 1320, 360));
    QTest::mouseClick(child<SwitchButton>("notify-silent"), Qt::LeftButton);
    QTest::keyClick(m_dialog, Qt::Key_Return);
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    QCOMPARE(m_fixture->repository.calls.labels.last(), QStringLiteral("setNotify|s1"));
    QVERIFY(!child<Button>("notify-save")->isEnabled());
    QVERIFY(child<Button>("notify-cancel")->isEnabled());

    m_fixture->repository.calls.answer(Failure(QStringLiteral("Horário inválido.")));
    QTRY_COMPARE(message(), QStringLiteral("Horário inválido."));
    QVERIFY(child<Button>("notify-save")->isEnabled());
    QVERIFY(m_dialog->settings().silent);

    QTest::mouseClick(child<Button>("notify-save"), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    // The service's reply is played with the dialog's own settings, so the last check shows that
    // the cubit took over the account it was sent.
    OstrelAccount saved = accountWith(m_dialog->settings());
    m_fixture->repository.calls.answer(saved);
    QTRY_VERIFY(!m_dialog);
    QCOMPARE(m_fixture->cubit.state().account->spaces[0].notify.silent, true);
}

// As the test class is declared in this .cpp, its moc output is included below, where the class is
// already known.
QTEST_MAIN(TestNotifyDialog)
#include "test_notify_dialog.moc"
