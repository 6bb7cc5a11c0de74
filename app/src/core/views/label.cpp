/*
 * Shows plain text whose font and colour are derived from the theme. The setters store a choice
 * and call _apply, which rebuilds palette and font from scratch; parent, enabled and palette
 * changes lead there too, and so do resizes while shrinking is on. Layout queries go through a
 * height cache that checks its own inputs, so nothing has to invalidate it by hand.
 */
#include "core/views/label.h"

#include <QEvent>

namespace ostrel {

Label::Label(const QString &text, TextStyle style, Tone tone, QWidget *parent)
    : QLabel(text, parent)
    , m_style(style)
    , m_tone(tone)
{
    // Markup in the text is shown literally instead of being detected and rendered as rich text.
    setTextFormat(Qt::PlainText);
    _apply();
}

void Label::setTone(Tone tone)
{
    m_tone = tone;
    _apply();
}

void Label::setTextStyle(TextStyle style)
{
    m_style = style;
    _apply();
}

void Label::setWeight(QFont::Weight weight)
{
    m_weight = weight;
    _apply();
}

void Label::setShrinkToFit(bool shrink)
{
    m_shrink = shrink;
    _apply();
}

// A shrinking label reports a minimum width of 10, so a layout may make it narrower than its text.
// With QLabel's own minimum the width would not drop far enough for the font to shrink.
QSize Label::minimumSizeHint() const
{
    if (m_shrink)
        return {10, QLabel::minimumSizeHint().height()};
    return QLabel::minimumSizeHint();
}

int Label::heightForWidth(int width) const
{
    HeightCache &cache = m_heights;
    // The cache holds a reference to the string, so sharing is a cheap pointer test that avoids
    // comparing characters. Equal text in another buffer merely clears the heights and measures
    // again.
    const QString shown = text();
    // Same shared text, font and margins: the heights known so far still hold.
    if (!shown.isSharedWith(cache.text) || cache.font != font() || cache.margins != contentsMargins()
        || cache.indent != indent() || cache.wordWrap != wordWrap() || cache.format != textFormat()) {
        cache.text = shown;
        cache.font = font();
        cache.margins = contentsMargins();
        cache.indent = indent();
        cache.wordWrap = wordWrap();
        cache.format = textFormat();
        cache.heights.clear();
    }
    const auto known = cache.heights.constFind(width);
    if (known != cache.heights.cend())
        return known.value();
    const int height = QLabel::heightForWidth(width);
    // Bounds the cache while a window is dragged through many widths: it holds at most 33 heights
    // before starting over.
    if (cache.heights.size() > 32)
        cache.heights.clear();
    cache.heights.insert(width, height);
    return height;
}

void Label::_apply()
{
    // setPalette below sends a PaletteChange back to this widget; the flag stops that from
    // applying the style again without end.
    if (m_applying)
        return;
    m_applying = true;
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QColor color;
    switch (m_tone) {
    case Tone::onSurface: color = c.onSurface; break;
    case Tone::onSurfaceVariant: color = c.onSurfaceVariant; break;
    case Tone::primary: color = c.primary; break;
    case Tone::error: color = c.error; break;
    case Tone::outline: color = c.outline; break;
    case Tone::inverseOnSurface: color = c.inverseOnSurface; break;
    case Tone::onPrimaryContainer: color = c.onPrimaryContainer; break;
    }
    QPalette p = palette();
    p.setColor(QPalette::WindowText, isEnabled() ? color : theme.disabledContent());
    p.setColor(QPalette::Text, color);
    setPalette(p);
    // Starting from the theme's size, not the current one, lets a shrunken label grow back when it
    // gets wider.
    QFont f = theme.font(m_style);
    if (m_weight)
        f.setWeight(*m_weight);
    if (m_shrink && width() > 0) {
        const QString line = text();
        // Steps down one pixel at a time until the line fits, and stops at 10 px even if it still
        // does not. A 14 px style can thus end at 13, 12, 11 or 10.
        while (f.pixelSize() > 10 && QFontMetrics(f).horizontalAdvance(line) > width())
            f.setPixelSize(f.pixelSize() - 1);
    }
    setFont(f);
    m_applying = false;
}

// A new parent can mean another theme, and the enabled state selects the text colour, so both
// restyle the label.
void Label::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::EnabledChange
        || (event->type() == QEvent::PaletteChange && !m_applying))
        _apply();
    QLabel::changeEvent(event);
}

void Label::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (m_shrink)
        _apply();
}

} // namespace ostrel
