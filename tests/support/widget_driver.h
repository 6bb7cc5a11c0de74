#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

class QAbstractButton;

namespace ostrel::test {

// A window of type T under `root` once it is shown, or none after `timeoutMs`.
template<typename T>
T *waitForShown(const QWidget *root, int timeoutMs = 10000)
{
    T *found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = root->findChild<T *>()) && found->isVisible(); }, timeoutMs))
        return nullptr;
    return found;
}

// Replaces the text of the kit text field `field` inside `container`, typed key by key.
void retype(const QWidget *container, const QString &field, const QString &text);

// Opens the pop-up menu of `button` with a click and clicks its entry of `value`; false when
// there is no such menu or entry.
bool chooseFromMenu(QAbstractButton *button, const QString &value);

} // namespace ostrel::test
