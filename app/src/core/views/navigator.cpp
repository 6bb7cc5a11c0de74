/*
 * Keeps a stack of pages in which the last index is the one shown and index 0 is the root. Pushing
 * appends a page and focuses it; going back, by call, key or mouse button, removes from the end
 * and then shows the new last page. Removed pages are hidden at once and deleted later from the
 * event loop.
 */
#include "core/views/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ostrel {

Navigator::Navigator(QWidget *root, QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    addWidget(root);
}

void Navigator::push(QWidget *page)
{
    addWidget(page);
    setCurrentWidget(page);
    if (QWidget *focus = page->focusProxy() ? page->focusProxy() : page)
        focus->setFocus(Qt::OtherFocusReason);
    emit pushed(page);
}

bool Navigator::pop()
{
    if (!canPop())
        return false;
    QWidget *page = widget(count() - 1);
    removeWidget(page);
    page->hide();
    // Later: the page may be the sender of whatever asked to go back.
    page->deleteLater();
    // With three pages, index 2 has just gone and index 1 becomes current.
    setCurrentIndex(count() - 1);
    emit popped();
    return true;
}

// Each removed page emits its own popped signal, unlike popToRootKeeping, which emits one for the
// whole batch.
void Navigator::popToRoot()
{
    while (pop()) {
    }
}

void Navigator::popToRootKeeping(const std::function<bool(QWidget *)> &keep)
{
    bool removed = false;
    // Going downwards keeps the indexes still to be visited valid after a removal. An empty `keep`
    // drops everything above the root.
    for (int index = count() - 1; index > 0; --index) {
        QWidget *page = widget(index);
        if (keep && keep(page))
            continue;
        removeWidget(page);
        page->hide();
        page->deleteLater();
        removed = true;
    }
    if (!removed)
        return;
    setCurrentIndex(count() - 1);
    emit popped();
}

Navigator *Navigator::of(const QWidget *widget)
{
    // The search starts at the parent, so a navigator passed in finds the one around it, not
    // itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    // The event is consumed only if a page was popped; at the root it goes on to the base class.
    if ((event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier))
        && pop())
        return;
    QStackedWidget::keyPressEvent(event);
}

void Navigator::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton && pop())
        return;
    QStackedWidget::mousePressEvent(event);
}

} // namespace ostrel
