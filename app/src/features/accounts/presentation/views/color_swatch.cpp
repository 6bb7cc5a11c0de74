/*
 * Paints and drives a round, checkable colour button, and maps known palette values to Portuguese
 * names. The checked state comes from QAbstractButton; painting reads it together with the colour,
 * the optional mark and the hover, press and focus states. Whatever changes one of these has to
 * trigger a repaint, which the setters, the toggled connection and the hover handling do.
 */
#include "features/accounts/presentation/views/color_swatch.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/tooltip.h"

#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>

namespace ostrel {

// The lookup is an exact, case-sensitive match: "#2563EB" gives "Azul", but "#2563eb" comes back
// unchanged.
QString colorName(const QString &hex)
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("#E0A526"), QStringLiteral("Âmbar") },
        { QStringLiteral("#2563EB"), QStringLiteral("Azul") },
        { QStringLiteral("#16A34A"), QStringLiteral("Verde") },
        { QStringLiteral("#9333EA"), QStringLiteral("Roxo") },
        { QStringLiteral("#DC2626"), QStringLiteral("Vermelho") },
        { QStringLiteral("#0891B2"), QStringLiteral("Ciano") },
        { QStringLiteral("#DB2777"), QStringLiteral("Rosa") },
        { QStringLiteral("#64748B"), QStringLiteral("Cinza") },
        { QStringLiteral("#EA580C"), QStringLiteral("Laranja") },
        { QStringLiteral("#CA8A04"), QStringLiteral("Mostarda") },
        { QStringLiteral("#0D9488"), QStringLiteral("Verde-azulado") },
        { QStringLiteral("#7C3AED"), QStringLiteral("Violeta") },
    };
    return names.value(hex, hex);
}

ColorSwatch::ColorSwatch(const QColor &color, const QString &name, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setCheckable(true);
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

void ColorSwatch::setMark(std::optional<IconKind> mark)
{
    m_mark = mark;
    update();
}

void ColorSwatch::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the 40 px size hint the circle is 28 px across and the state layer below 38 px. The layer
    // is painted first, so with an opaque colour only a 5 px ring of it shows.
    const QRectF circle = QRectF(rect()).adjusted(6, 6, -6, -6);
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(theme.colors.onSurface, layer));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    painter.setPen(isChecked() ? QPen(theme.colors.onSurface, 2) : Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(circle);
    const int glyph = 18;
    const QPointF at(circle.center().x() - glyph / 2.0, circle.center().y() - glyph / 2.0);
    // The check takes the place of the mark while the swatch is chosen; the mark returns when it
    // is unchecked.
    if (isChecked())
        painter.drawPixmap(
            at, Icons::tinted(IconKind::check, glyph, Qt::white, devicePixelRatioF()));
    else if (m_mark)
        painter.drawPixmap(at, Icons::tinted(*m_mark, glyph, Qt::white, devicePixelRatioF()));
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, circle, circle.width() / 2, theme);
}

void ColorSwatch::keyPressEvent(QKeyEvent *event)
{
    // Space clicks on key press and does not reach the base class, which would otherwise wait for
    // the key's release.
    if (event->key() == Qt::Key_Space) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool ColorSwatch::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        if (!toolTip().isEmpty())
            Tooltip::showFor(this, toolTip());
        // Reported as handled even when there is no text, so Qt's own tooltip does not appear.
        return true;
    }
    // The state layer depends on the pointer, so entering and leaving both need a repaint. The
    // event still goes on to the base class below.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    if (event->type() == QEvent::HoverLeave || event->type() == QEvent::MouseButtonPress)
        Tooltip::hideFor(this);
    return QAbstractButton::event(event);
}

} // namespace ostrel
