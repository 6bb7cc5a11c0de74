/*
 * Drives the view kit's controls with synthetic mouse and key events, then reads back their state,
 * size hints, accessible texts and signal counts. Each slot builds its own control, so the slots
 * do not depend on one another's order. No slot calls show(); where a click needs a known place,
 * the control is given a size first. Spies are attached before the input they count, and the final
 * totals cover the whole run of clicks and keys. Where a widget's deletion is checked, the slot
 * delivers the deferred events itself, since no event loop is running.
 */
#include "core/views/check_box.h"
#include "core/views/chip.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "core/views/popup_menu.h"
#include "core/views/segmented_button.h"
#include "core/views/text_field.h"
#include "core/views/time_picker_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

class TestKitControls : public QObject
{
    Q_OBJECT
private slots:
    void wrappedLabelHeightFollowsTextAndFont()
    {
        // Heights are remembered per width; every change that moves the text must still show.
        Label label(QStringLiteral("Uma linha."), TextStyle::bodyLarge);
        label.setWordWrap(true);
        const int one = label.heightForWidth(200);
        QCOMPARE(label.heightForWidth(200), one);
        label.setText(QString(QStringLiteral("Bem mais texto que cabe numa linha. ")).repeated(6));
        const int many = label.heightForWidth(200);
        // The new text is 216 characters in a 200 pixel column, so it needs several lines. A
        // height still remembered from the one-line text would fail here.
        QVERIFY(many > 2 * one);
        QVERIFY(label.heightForWidth(400) < many);
        label.setTextStyle(TextStyle::headlineMedium);
        const int big = label.heightForWidth(200);
        QVERIFY(big > many);
        label.setContentsMargins(0, 20, 0, 20);
        // The margins add 20 above and 20 below, hence 40. The side margins stay 0, so the lines
        // break as before and the rest of the height is unchanged.
        QCOMPARE(label.heightForWidth(200), big + 40);
        label.setWordWrap(false);
        // Without wrapping the text is one line, so even the larger style plus 40 pixels of margin
        // must come out lower than the wrapped body text.
        QVERIFY(label.heightForWidth(200) < many);
    }

    void filterChipToggles();
    void inputChipRemoveControl();
    void checkBoxCycles_data();
    void checkBoxCycles();
    void textFieldErrorCounterAndHiding();
    void timePickerUsesTheTwentyFourHourClock();
    void segmentedButtonFollowsArrowKeys();
    void popupMenuSkipsHeadersAndDisabledRows();
    void navigatorPushesAndPops();
};

void TestKitControls::filterChipToggles()
{
    Chip chip(Chip::Kind::filter, QStringLiteral("Não lidos"));
    chip.resize(chip.sizeHint());
    QSignalSpy toggled(&chip, &QAbstractButton::toggled);
    QVERIFY(!chip.isChecked());
    QTest::mouseClick(&chip, Qt::LeftButton);
    QVERIFY(chip.isChecked());
    QTest::keyClick(&chip, Qt::Key_Space);
    QVERIFY(!chip.isChecked());
    // One toggle from the mouse and one from the Space key; a control that signalled twice for one
    // input would show up here.
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(chip.accessibleName(), QStringLiteral("Não lidos"));
}

void TestKitControls::inputChipRemoveControl()
{
    Chip chip(Chip::Kind::input, QStringLiteral("relatorio.pdf"));
    chip.setRemovable(true);
    chip.resize(chip.sizeHint());
    QSignalSpy removed(&chip, &Chip::removeRequested);
    QSignalSpy clicked(&chip, &QAbstractButton::clicked);
    // A click in the remove area must be taken whole: it asks for removal and does not also count
    // as a click on the chip.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.removeRect().center());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(clicked.count(), 0);
    // Twelve pixels from the left edge is meant to miss the remove area, so this click belongs to
    // the chip itself and the removal count stays at 1.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(12, chip.height() / 2));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(removed.count(), 1);
    // Delete gives keyboard users the same removal request, which brings the count to 2 without
    // any pointer.
    QTest::keyClick(&chip, Qt::Key_Delete);
    QCOMPARE(removed.count(), 2);
    QVERIFY(!chip.isChecked());
}

// A row holds the starting state and the state expected after each click in turn. The states are
// stored as int, so the test casts checkState() before comparing.
void TestKitControls::checkBoxCycles_data()
{
    QTest::addColumn<bool>("tristate");
    QTest::addColumn<Qt::CheckState>("start");
    QTest::addColumn<QList<int>>("afterClicks");
    QTest::newRow("tristate cycles through mixed")
        << true << Qt::Unchecked << QList<int>{Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked};
    // A two-state box leaves the mixed state at the first click and then alternates between
    // checked and unchecked, never coming back to mixed.
    QTest::newRow("two-state from mixed checks") << false << Qt::PartiallyChecked
                                                 << QList<int>{Qt::Checked, Qt::Unchecked, Qt::Checked};
}

void TestKitControls::checkBoxCycles()
{
    QFETCH(bool, tristate);
    QFETCH(Qt::CheckState, start);
    QFETCH(QList<int>, afterClicks);
    CheckBox box(QStringLiteral("Marcar todas"));
    box.resize(box.sizeHint());
    box.setTristate(tristate);
    box.setCheckState(start);
    // Code may put a two-state box into the mixed state, as the second row does; turning tristate
    // off limits what clicks reach, not what setCheckState accepts.
    QCOMPARE(box.checkState(), start);
    // Attached after the starting state is set, so that change is not counted. The total must then
    // equal the number of clicks: 4 in the first row, 3 in the second.
    QSignalSpy changed(&box, &CheckBox::checkStateChanged);
    for (int expected : afterClicks) {
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(20, box.height() / 2));
        QCOMPARE(static_cast<int>(box.checkState()), expected);
        // The mixed state counts as checked here; isChecked() is false for Qt::Unchecked alone.
        QCOMPARE(box.isChecked(), expected != Qt::Unchecked);
    }
    QCOMPARE(changed.count(), afterClicks.size());
}

void TestKitControls::textFieldErrorCounterAndHiding()
{
    TextField field;
    field.setLabel(QStringLiteral("Nome"));
    // Measured before a limit is set, as the baseline: the counter that comes with setMaxLength
    // needs extra height.
    const int plainHeight = field.sizeHint().height();
    field.setMaxLength(5);
    QCOMPARE(field.counterText(), QStringLiteral("0/5"));
    QVERIFY(field.sizeHint().height() > plainHeight);
    // Seven characters are typed against a limit of five, so "fg" is dropped and the counter stops
    // at 5/5.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("abcdefg"));
    QCOMPARE(field.text(), QStringLiteral("abcde"));
    QCOMPARE(field.counterText(), QStringLiteral("5/5"));

    field.setErrorText(QStringLiteral("Nome muito curto"));
    QCOMPARE(field.errorText(), std::optional<QString>(QStringLiteral("Nome muito curto")));
    // The error is also placed on the inner line edit, the widget that takes the typing, so
    // assistive tools can read it there.
    QCOMPARE(field.lineEdit()->accessibleDescription(), QStringLiteral("Nome muito curto"));
    field.setErrorText(std::nullopt);
    QVERIFY(!field.errorText());
    QCOMPARE(field.lineEdit()->accessibleName(), QStringLiteral("Nome"));

    field.setObscured(true);
    QVERIFY(field.isObscured());
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
    // Hiding changes how the text is drawn, not what text() returns.
    QCOMPARE(field.text(), QStringLiteral("abcde"));
    field.setObscured(false);
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);

    QSignalSpy submitted(&field, &TextField::submitted);
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    QCOMPARE(submitted.count(), 1);
}

void TestKitControls::timePickerUsesTheTwentyFourHourClock()
{
    QWidget window;
    // Declared after its parent, so it is destroyed first; the other way round the window would
    // try to delete an object on the stack.
    TimePickerDialog picker(QStringLiteral("Avisar até"), QTime(22, 0), &window);
    auto *hour = picker.findChild<QLineEdit *>(QStringLiteral("time-hour"));
    auto *minute = picker.findChild<QLineEdit *>(QStringLiteral("time-minute"));
    // The fields are found by object name. A renamed field gives null, and this check leaves the
    // test before it is dereferenced.
    QVERIFY(hour && minute);
    QCOMPARE(hour->text(), QStringLiteral("22"));
    QCOMPARE(minute->text(), QStringLiteral("00"));

    // Hours run to 23 and wrap to 00; minutes wrap from 00 to 59.
    QTest::keyClick(hour, Qt::Key_Up);
    QCOMPARE(picker.time(), QTime(23, 0));
    QTest::keyClick(hour, Qt::Key_Up);
    QCOMPARE(picker.time(), QTime(0, 0));
    // One step down from 0:00 gives 0:59, not 23:59: the minute wraps on its own and does not
    // borrow from the hour.
    QTest::keyClick(minute, Qt::Key_Down);
    QCOMPARE(picker.time(), QTime(0, 59));

    // Typing an hour past 23 is refused.
    hour->selectAll();
    QTest::keyClicks(hour, QStringLiteral("25"));
    // The first digit alone is a valid hour and may remain, so the check is on the upper limit
    // rather than on an exact text.
    QVERIFY(hour->text().toInt() <= 23);
    hour->selectAll();
    QTest::keyClicks(hour, QStringLiteral("17"));
    QCOMPARE(picker.time(), QTime(17, 59));

    picker.setTime(QTime(7, 5));
    QCOMPARE(hour->text(), QStringLiteral("07"));
    QCOMPARE(minute->text(), QStringLiteral("05"));
    QCOMPARE(picker.windowTitle(), QStringLiteral("Avisar até"));
}

void TestKitControls::segmentedButtonFollowsArrowKeys()
{
    // Value and label differ on purpose: selected() and the signal carry the value, while
    // accessibleName() gives the label. The first segment starts selected without being asked for.
    SegmentedButton segments({{QStringLiteral("always"), QStringLiteral("Sempre"), std::nullopt},
                              {QStringLiteral("schedule"), QStringLiteral("No horário"), std::nullopt},
                              {QStringLiteral("off"), QStringLiteral("Nunca"), std::nullopt}});
    segments.resize(360, 40);
    QSignalSpy changed(&segments, &SegmentedButton::selectionChanged);
    QCOMPARE(segments.selected(), QStringLiteral("always"));
    QTest::keyClick(&segments, Qt::Key_Right);
    QCOMPARE(segments.selected(), QStringLiteral("schedule"));
    QCOMPARE(segments.accessibleName(), QStringLiteral("No horário"));
    QTest::keyClick(&segments, Qt::Key_Right);
    // Already on the last segment, so this key neither wraps nor signals. That is why three Right
    // keys and one click give 3 changes, not 4.
    QTest::keyClick(&segments, Qt::Key_Right);
    QCOMPARE(segments.selected(), QStringLiteral("off"));
    QTest::mouseClick(&segments, Qt::LeftButton, {}, segments.segmentRect(0).center());
    QCOMPARE(segments.selected(), QStringLiteral("always"));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("always"));
}

void TestKitControls::popupMenuSkipsHeadersAndDisabledRows()
{
    QWidget window;
    auto *menu = new PopupMenu(&window);
    // Every row takes an index, usable or not: 0 is the disabled line, 1 Archive, 2 the header, 3
    // the divider, 4 Trash.
    menu->addDisabled(QStringLiteral("Mover para:"));
    menu->addEntry(QStringLiteral("Archive"), QStringLiteral("Arquivo"));
    menu->addHeader(QStringLiteral("Trabalho"), IconKind::work);
    menu->addDivider();
    menu->addEntry(QStringLiteral("Trash"), QStringLiteral("Lixeira"));
    menu->setRowHeight(48);
    QCOMPARE(menu->entryRect(1).height(), 48);
    QCOMPARE(menu->entryRect(4).height(), 48);
    QVERIFY(menu->entryRect(2).height() < 48);

    QSignalSpy chosen(menu, &PopupMenu::chosen);
    // The first Down passes row 0 and stops at 1, the next passes 2 and 3 and stops at 4, and the
    // third wraps to 1. Up from 1 wraps back to 4.
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->currentIndex(), 1);
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->currentIndex(), 4);
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->currentIndex(), 1);
    QTest::keyClick(menu, Qt::Key_Up);
    QCOMPARE(menu->currentIndex(), 4);
    QTest::keyClick(menu, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().at(0).toString(), QStringLiteral("Trash"));
}

void TestKitControls::navigatorPushesAndPops()
{
    auto *root = new QWidget;
    Navigator navigator(root);
    QCOMPARE(navigator.depth(), 1);
    QVERIFY(!navigator.canPop());
    // The root page cannot be popped: the call returns false and top() still gives the root.
    QVERIFY(!navigator.pop());
    QCOMPARE(navigator.top(), root);

    // A QPointer turns null when its widget is destroyed, which lets the test see that popped
    // pages are really deleted.
    QPointer<QWidget> first = new QWidget;
    QPointer<QWidget> second = new QWidget;
    navigator.push(first);
    navigator.push(second);
    QCOMPARE(navigator.depth(), 3);
    QCOMPARE(navigator.top(), second.data());
    QCOMPARE(Navigator::of(second), &navigator);

    QVERIFY(navigator.pop());
    QCOMPARE(navigator.top(), first.data());
    // A deleteLater() takes effect when its event is delivered. No event loop runs here, so the
    // event is sent by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!second);

    QTest::keyClick(&navigator, Qt::Key_Escape);
    QCOMPARE(navigator.top(), root);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);

    navigator.push(new QWidget);
    navigator.push(new QWidget);
    navigator.popToRoot();
    QCOMPARE(navigator.depth(), 1);
    QCOMPARE(navigator.top(), root);
}

QTEST_MAIN(TestKitControls)
#include "test_kit_controls.moc"
