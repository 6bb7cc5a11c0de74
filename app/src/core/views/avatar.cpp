/*
 * Paints a fixed-size disc with one letter on it. The setters store their value and schedule a
 * repaint; the letter, font and colours are worked out at paint time.
 */
#include "core/views/avatar.h"

#include "core/theme/theme.h"

#include <QPainter>

namespace ostrel {

Avatar::Avatar(const QString &name, int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
    setName(name);
}

void Avatar::setName(const QString &name)
{
    m_name = name;
    setAccessibleName(name);
    update();
}

void Avatar::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

QString Avatar::initial() const
{
    // Leading punctuation and spaces are skipped, so "(ana)" gives "A"; a name with no letter or
    // digit gives "?".
    for (const QChar ch : m_name) {
        if (ch.isLetterOrNumber())
            return QString(ch).toUpper();
    }
    return QStringLiteral("?");
}

void Avatar::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One given colour serves twice: at 22% opacity for the disc and at full strength for the
    // letter.
    painter.setBrush(m_color ? Theme::withAlpha(*m_color, 0.22) : theme.colors.primaryContainer);
    painter.drawEllipse(QRectF(rect()));
    QFont font = theme.font(TextStyle::titleMedium);
    // Two fifths of the size, 16 px for a 40 px avatar, but not below 10 px.
    font.setPixelSize(qMax(10, m_size * 2 / 5));
    painter.setFont(font);
    painter.setPen(m_color.value_or(theme.colors.onPrimaryContainer));
    painter.drawText(rect(), Qt::AlignCenter, initial());
}

} // namespace ostrel
