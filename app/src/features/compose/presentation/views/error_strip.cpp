/*
 * Shows a wrapped message on a coloured band whose height follows its width. setError stores the
 * text and asks for a new layout, and _textRect serves both measuring and painting, so the
 * reserved height matches what is drawn.
 */
#include "features/compose/presentation/views/error_strip.h"

#include "core/theme/theme.h"

#include <QPainter>

#include <algorithm>

namespace ostrel {

namespace {
constexpr int kPadX = 16;
constexpr int kPadY = 10;
} // namespace

ErrorStrip::ErrorStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("compose-error"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
}

void ErrorStrip::setError(const std::optional<QString> &text)
{
    m_text = text.value_or(QString());
    setAccessibleName(m_text);
    setVisible(text.has_value());
    // The wrapped height depends on the text, so the layout must ask for it again.
    updateGeometry();
    update();
}

QRect ErrorStrip::_textRect(int width) const
{
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::bodyMedium));
    // Only the width limits the wrapping; 10000 just leaves room below. A strip 20 wide would give
    // 20 - 32 = -12, hence the minimum of 1.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width - 2 * kPadX), 10000),
                                              Qt::TextWordWrap, m_text);
    // An empty text still takes one line.
    return QRect(kPadX, kPadY, width - 2 * kPadX, std::max(bounds.height(), metrics.height()));
}

int ErrorStrip::heightForWidth(int width) const
{
    return _textRect(width).height() + 2 * kPadY;
}

QSize ErrorStrip::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

void ErrorStrip::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.colors.errorContainer);
    painter.setFont(theme.font(TextStyle::bodyMedium));
    painter.setPen(theme.colors.onErrorContainer);
    painter.drawText(_textRect(width()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace ostrel
