/*
 * Draws one tab as a centred group of icon, name and count pill, and turns keys, focus and hover
 * into button behaviour. setData is the single place where the tab's data changes; it stores the
 * values and asks for a repaint, and paintEvent derives weight, colours and elision from them each
 * time. The contrast helpers at the top choose black or white for the pill's text from the tab's
 * colour.
 */
#include "features/mail/presentation/views/category_tab.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/tooltip.h"
#include "features/mail/presentation/views/tab_style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ostrel {

namespace {

// Turns a gamma-encoded sRGB channel from 0 to 1 into linear light, as the luminance weights below
// need.
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Dark when black text would not stand out enough on it (Material's brightness estimate).
bool isDarkColor(const QColor &color)
{
    const double luminance = 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF())
        + 0.0722 * linear(color.blueF());
    // The limit lies at a luminance of about 0.337. Pure red has 0.2126, giving 0.069, and counts
    // as dark; pure green has 0.7152, giving 0.585, and does not.
    return (luminance + 0.05) * (luminance + 0.05) <= 0.15;
}

} // namespace

CategoryTab::CategoryTab(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the tab as the pointer enters or leaves and send the HoverLeave that
    // event() uses to hide the tooltip.
    setAttribute(Qt::WA_Hover);
}

void CategoryTab::setData(const MailCategory &category, qint64 count, bool selected, const QColor &color)
{
    m_category = category;
    m_count = count;
    m_selected = selected;
    m_color = color;
    setObjectName(QStringLiteral("tab-") + category.id);
    setText(category.name);
    setToolTip(category.name);
    // Needs m_count to be set already, since countText() reads it. The two-argument arg() fills
    // both places in one pass, so a "%2" inside a tab name stays as it is.
    setAccessibleName(count > 0 ? QStringLiteral("%1 (%2)").arg(category.name, countText()) : category.name);
    update();
}

QString CategoryTab::countText() const
{
    if (m_count <= 0)
        return {};
    // 999 is still shown as a number; 1000 is the first to become "999+".
    return m_count >= 1000 ? QStringLiteral("999+") : QString::number(m_count);
}

bool CategoryTab::pillTextIsWhite() const
{
    return isDarkColor(m_color);
}

void CategoryTab::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0)
        painter.fillRect(rect(), Theme::withAlpha(m_selected ? m_color : c.onSurface, layer));
    if (m_selected)
        painter.fillRect(QRectF(8, height() - 3, width() - 16, 3), m_color);

    QFont font = theme.font(TextStyle::bodyMedium);
    font.setWeight(isBold() ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics metrics(font);
    QFont pillFont = theme.font(TextStyle::labelSmall);
    pillFont.setPixelSize(11);
    const QFontMetrics pillMetrics(pillFont);
    const QString pill = countText();
    const int pillWidth = pill.isEmpty() ? 0 : qMax(20, pillMetrics.horizontalAdvance(pill) + 12);
    const int inner = width() - 16;
    // Icon, gap and pill keep their size and the name gets the rest. At a width of 200 with a 20
    // px pill, inner is 184, fixed is 50 and the name may take 134; a 60 px name makes a total of
    // 110, so drawing starts at x = 8 + 37 = 45.
    const int fixed = 18 + 6 + (pill.isEmpty() ? 0 : 6 + pillWidth);
    const int nameRoom = qMax(0, inner - fixed);
    const QString name = metrics.elidedText(text(), Qt::ElideRight, nameRoom);
    const int nameWidth = metrics.horizontalAdvance(name);
    const int total = fixed + nameWidth;
    // If even the fixed parts do not fit, the group starts at the 8 px margin instead of sliding
    // out to the left.
    qreal x = 8 + qMax(0, (inner - total) / 2);
    const qreal middle = (height() - 3) / 2.0 + 1.5;

    painter.drawPixmap(QPointF(x, middle - 9),
                       Icons::tinted(categoryIcon(m_category), 18, m_selected ? m_color : c.onSurfaceVariant,
                                     devicePixelRatioF()));
    x += 18 + 6;
    painter.setFont(font);
    painter.setPen(m_selected ? m_color : c.onSurface);
    painter.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    x += nameWidth;
    if (!pill.isEmpty()) {
        x += 6;
        const QRectF box(x, middle - (pillMetrics.height() + 2) / 2.0, pillWidth, pillMetrics.height() + 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(box, 10, 10);
        painter.setFont(pillFont);
        painter.setPen(pillTextIsWhite() ? QColor(Qt::white) : QColor(Qt::black));
        painter.drawText(box, Qt::AlignCenter, pill);
    }
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, QRectF(rect()).adjusted(4, 6, -4, -6), 8, theme);
}

void CategoryTab::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        animateClick();
        return;
    case Qt::Key_Right:
        // Follows the focus order that CategoryTabs sets, so Right on the last tab goes on to the
        // menu button.
        focusNextChild();
        return;
    case Qt::Key_Left:
        focusPreviousChild();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void CategoryTab::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    // Lets CategoryTabs scroll a tab reached by keyboard into view.
    emit focused();
}

bool CategoryTab::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        Tooltip::showFor(this, toolTip());
        // Taking the event here keeps Qt's own tooltip from appearing beside the kit's one.
        return true;
    }
    if (event->type() == QEvent::HoverLeave)
        Tooltip::hideFor(this);
    return QAbstractButton::event(event);
}

} // namespace ostrel
