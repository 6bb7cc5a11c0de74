/*
 * Paints a white background behind one child widget and adapts its theme, palette and margins to
 * the theme around it. _follow() does this from the constructor and again on each parent change or
 * show; it also sets m_card, which paintEvent() reads to pick rounded or square corners.
 */
#include "features/mail/presentation/views/email_paper.h"

#include "core/theme/theme_host.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ostrel {

EmailPaper::EmailPaper(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    setObjectName(QStringLiteral("email-paper"));
    setAccessibleName(QStringLiteral("email-paper"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    _follow();
}

void EmailPaper::_follow()
{
    // The parent is asked, not this widget, because m_host below gives this widget the light
    // variant.
    const QWidget *outside = parentWidget();
    const Theme &around = outside ? Theme::of(outside) : ThemeHost::fallback();
    m_card = around.isDark();
    // Inside the sheet the light variant of the surrounding theme applies, so kit widgets and
    // links read as on paper.
    Theme light = ostrelTheme(Appearance::light, around.seed);
    // The host is made once; later calls set its theme only if it differs, so showing the sheet
    // again does not reapply the same one.
    if (!m_host)
        m_host = new ThemeHost(this, light);
    else if (m_host->theme() != light)
        m_host->setTheme(light);
    QPalette palette = light.palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText})
        palette.setColor(role, ink);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    m_child->setPalette(palette);
    // In a card the 16 px margin exceeds the 12 px corner radius, so the child's square corners
    // stay inside the rounded shape.
    const int margin = m_card ? 16 : 0;
    layout()->setContentsMargins(margin, margin, margin, margin);
    update();
}

bool EmailPaper::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        _follow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void EmailPaper::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_card) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(path, Qt::white);
    } else {
        painter.fillRect(rect(), Qt::white);
    }
}

} // namespace ostrel
