/*
 * Helpers that operate widgets through simulated input, finding the field or menu among a given
 * widget's descendants.
 */
#include "support/widget_driver.h"

#include "core/views/popup_menu.h"
#include "core/views/text_field.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace ostrel::test {

void retype(const QWidget *container, const QString &field, const QString &text)
{
    auto *edit = container->findChild<TextField *>(field);
    // On failure QVERIFY2 returns from this function only, so the caller carries on.
    QVERIFY2(edit, qPrintable(field));
    edit->lineEdit()->clear();
    QTest::keyClicks(edit->lineEdit(), text);
}

bool chooseFromMenu(QAbstractButton *button, const QString &value)
{
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    // The search comes after the click without waiting, so the menu must already be a descendant
    // of the button.
    auto *menu = button->findChild<PopupMenu *>();
    if (!menu)
        return false;
    for (int i = 0; i < int(menu->entries().size()); ++i) {
        if (menu->entries()[std::size_t(i)].value == value) {
            // The click position is relative to the menu, and the first entry with an equal value
            // wins.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(i).center());
            return true;
        }
    }
    return false;
}

} // namespace ostrel::test
