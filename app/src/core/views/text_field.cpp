/*
 * Wraps a frameless, transparent QLineEdit and paints the box, label, icon and supporting row
 * around it. The setters store state and then request what it affects: _layout() for child
 * positions, updateGeometry() for the height, update() for painting. _applyColors() pushes theme
 * font, colours and placeholder into the editor, and runs again when its focus changes or the
 * palette or enabled state of the field does. _layout() and paintEvent() use the same measures, so
 * a change to one, such as the text start at 16 or 52, must be made in both.
 */
#include "core/views/text_field.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

namespace {
// Covers the 4 px gap below the box and the 16 px text row that paintEvent() draws there.
constexpr int kSupportingHeight = 20;
}

int TextField::_top() const
{
    // Room above the outlined box for the floating label.
    return m_variant == Variant::outlined ? 8 : 0;
}

TextField::TextField(Variant variant, QWidget *parent)
    : QWidget(parent)
    , m_variant(variant)
    , m_edit(new QLineEdit(this))
{
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Focus lands on the editor, not on this widget, so its focus events have to be watched from
    // outside.
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    // The label position and the counter both depend on the text, so each edit repaints the whole
    // field.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        update();
        emit textChanged(text);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, &TextField::submitted);
    _applyColors();
}

void TextField::setLabel(const QString &label)
{
    m_label = label;
    m_edit->setAccessibleName(label);
    setAccessibleName(label);
    update();
}

void TextField::setHint(const QString &hint)
{
    m_hint = hint;
    // A label takes precedence as the accessible name; the hint stands in when there is none.
    if (m_label.isEmpty())
        m_edit->setAccessibleName(hint);
    _applyColors();
    update();
}

void TextField::setDense(bool dense)
{
    m_dense = dense;
    updateGeometry();
    _layout();
}

void TextField::setErrorText(std::optional<QString> error)
{
    if (m_error == error)
        return;
    // Swapping one error for another keeps the height. It can only change when an error appears or
    // goes away.
    const bool rowChanged = m_error.has_value() != error.has_value();
    m_error = std::move(error);
    m_edit->setAccessibleDescription(m_error.value_or(m_helper));
    if (rowChanged)
        updateGeometry();
    update();
}

void TextField::setHelperText(const QString &helper)
{
    m_helper = helper;
    m_edit->setAccessibleDescription(m_error.value_or(m_helper));
    updateGeometry();
    update();
}

void TextField::setMaxLength(int maxLength)
{
    m_maxLength = maxLength;
    // QLineEdit cuts text that is already longer than the new limit.
    if (maxLength > 0)
        m_edit->setMaxLength(maxLength);
    updateGeometry();
    update();
}

QString TextField::counterText() const
{
    if (m_maxLength <= 0)
        return {};
    // size() counts UTF-16 units, so a character outside the basic plane, such as many emoji, adds
    // two.
    return QStringLiteral("%1/%2").arg(m_edit->text().size()).arg(m_maxLength);
}

void TextField::setLeadingIcon(std::optional<IconKind> icon)
{
    m_leading = icon;
    _layout();
    update();
}

void TextField::setTrailing(QWidget *widget)
{
    // Deleted later rather than at once, since the old widget may be the sender of the signal that
    // led here.
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = widget;
    if (widget) {
        widget->setParent(this);
        // Changing the parent hides a widget, so it has to be shown again.
        widget->show();
    }
    _layout();
}

void TextField::setObscured(bool obscured)
{
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

bool TextField::isObscured() const
{
    return m_edit->echoMode() == QLineEdit::Password;
}

int TextField::_boxHeight() const
{
    if (m_variant == Variant::search)
        return m_dense ? 44 : 56;
    return m_dense ? 44 : 56;
}

bool TextField::_hasSupportingRow() const
{
    // An error set to an empty string still reserves the row and colours the field, though no
    // message is drawn.
    return m_error.has_value() || !m_helper.isEmpty() || m_maxLength > 0;
}

bool TextField::_labelFloats() const
{
    return m_edit->hasFocus() || !m_edit->text().isEmpty();
}

QSize TextField::sizeHint() const
{
    // An outlined field of normal density with a helper text is 8 + 56 + 20 = 84 high; a dense
    // filled one without a supporting row is 44.
    return {280, _top() + _boxHeight() + (_hasSupportingRow() ? kSupportingHeight : 0)};
}

QSize TextField::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

// Places the trailing widget and gives the editor the space left over. At width 280, outlined,
// with a leading icon and a 40 × 40 trailing widget, that widget goes to x = 236, y = 16, and the
// editor to x = 52, y = 24 with width 280 - 52 - 48 = 180.
void TextField::_layout()
{
    const int box = _boxHeight();
    int left = m_leading ? 52 : 16;
    int right = 16;
    if (m_trailing) {
        const QSize hint = m_trailing->sizeHint();
        m_trailing->setGeometry(width() - hint.width() - 4, _top() + (box - hint.height()) / 2, hint.width(), hint.height());
        right = hint.width() + 8;
    }
    const int editHeight = 24;
    int top = _top() + (box - editHeight) / 2;
    // Moves the text down to make room for the floating label inside the box: at normal density
    // the label takes y 8 to 24 and the editor starts at 24.
    if (m_variant == Variant::filled && !m_label.isEmpty())
        top += m_dense ? 6 : 8;
    m_edit->setGeometry(left, top, qMax(10, width() - left - right), editHeight);
}

void TextField::_applyColors()
{
    const Theme &theme = Theme::of(this);
    m_edit->setFont(theme.font(m_dense ? TextStyle::bodyMedium : TextStyle::bodyLarge));
    QPalette p = m_edit->palette();
    // Lets the box painted by this widget show through the editor.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, theme.colors.onSurface);
    p.setColor(QPalette::PlaceholderText, theme.colors.onSurfaceVariant);
    p.setColor(QPalette::Highlight, Theme::withAlpha(theme.colors.primary, 0.3));
    p.setColor(QPalette::HighlightedText, theme.colors.onSurface);
    m_edit->setPalette(p);
    // The hint shows once the label has moved out of the way (or when there is no label).
    m_edit->setPlaceholderText(m_label.isEmpty() || _labelFloats() ? m_hint : QString());
}

void TextField::resizeEvent(QResizeEvent *event)
{
    _layout();
    QWidget::resizeEvent(event);
}

void TextField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        _applyColors();
    QWidget::changeEvent(event);
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    // Focus decides whether the label floats and whether the placeholder may show. The event is
    // not consumed, so the editor still handles it.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _applyColors();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_edit->hasFocus();
    const bool enabled = isEnabled();
    const bool error = m_error.has_value();
    // The half-pixel offset centres a 1 px line on a pixel row, which keeps it sharp under
    // antialiasing.
    const QRectF box(0.5, _top() + 0.5, width() - 1.0, _boxHeight() - 1.0);
    const bool floats = _labelFloats();

    QColor accent = error ? c.error : (focused ? c.primary : c.onSurfaceVariant);
    if (!enabled)
        accent = theme.disabledContent();

    const QFont labelSmall = theme.font(TextStyle::bodySmall);
    const QFont labelLarge = theme.font(m_dense ? TextStyle::bodyMedium : TextStyle::bodyLarge);
    const int textLeft = m_leading ? 52 : 16;

    if (m_variant == Variant::search) {
        const qreal r = box.height() / 2;
        QColor fill = c.surfaceContainerHigh;
        if (underMouse() && enabled)
            fill = Theme::overlay(fill, c.onSurface, Theme::hoverOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, r, r);
    } else if (m_variant == Variant::filled) {
        // Rounds the top corners by 4 px and leaves the bottom square, where the indicator line
        // runs from edge to edge.
        QPainterPath path;
        path.moveTo(box.bottomLeft());
        path.lineTo(box.left(), box.top() + 4);
        path.quadTo(box.topLeft(), QPointF(box.left() + 4, box.top()));
        path.lineTo(box.right() - 4, box.top());
        path.quadTo(box.topRight(), QPointF(box.right(), box.top() + 4));
        path.lineTo(box.bottomRight());
        path.closeSubpath();
        QColor fill = enabled ? c.surfaceContainerHighest : Theme::withAlpha(c.onSurface, 0.04);
        if (underMouse() && enabled)
            fill = Theme::overlay(fill, c.onSurface, Theme::hoverOpacity);
        painter.fillPath(path, fill);
        const qreal thickness = focused || error ? 2 : 1;
        // With a box 56 high, bottom() is 55.5, so a 2 px line covers y 54 to 56 and a 1 px line y
        // 55 to 56.
        painter.fillRect(QRectF(box.left(), box.bottom() - thickness + 0.5, box.width(), thickness),
                         error ? c.error : (focused ? c.primary : c.onSurfaceVariant));
    } else {
        QColor border = error ? c.error : (focused ? c.primary : c.outline);
        if (underMouse() && !focused && !error && enabled)
            border = c.onSurface;
        if (!enabled)
            border = Theme::withAlpha(c.onSurface, Theme::disabledContainerOpacity);
        const qreal width = focused || error ? 2 : 1;
        QPainterPath outline;
        // A 2 px border moves in by another 0.5 px so that its outer edge stays within the widget;
        // a 1 px border is not moved.
        outline.addRoundedRect(box.adjusted(width / 2 - 0.5, width / 2 - 0.5, -(width / 2 - 0.5), -(width / 2 - 0.5)), 4, 4);
        if (floats && !m_label.isEmpty()) {
            // Cut the border where the floating label sits.
            const QFontMetricsF metrics(labelSmall);
            // The label starts at x = 16 with or without an icon (52 - 36). For a 40 px label the
            // gap runs from 12 to 60, 4 px beyond the text on both sides, and from y 5 to 11
            // across the border at 8.
            const QRectF gap(textLeft - 4 - (m_leading ? 36 : 0), _top() - 3, metrics.horizontalAdvance(m_label) + 8, 6);
            QPainterPath cut;
            cut.addRect(gap);
            painter.save();
            QPainterPath clip;
            clip.addRect(QRectF(rect()));
            // Clipping leaves the gap unpainted, so whatever background lies behind the field
            // shows there. The restore below lifts the clip before the label is drawn in that gap.
            painter.setClipPath(clip.subtracted(cut));
            painter.setPen(QPen(border, width));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(outline);
            painter.restore();
        } else {
            painter.setPen(QPen(border, width));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(outline);
        }
    }

    if (m_leading) {
        const QColor iconColor = enabled ? c.onSurfaceVariant : theme.disabledContent();
        painter.drawPixmap(QPointF(14, box.center().y() - 12), Icons::tinted(*m_leading, 24, iconColor, devicePixelRatioF()));
    }

    if (!m_label.isEmpty()) {
        // An error outranks focus, and focus outranks the enabled state.
        const QColor labelColor = error ? c.error : (focused ? c.primary : (enabled ? c.onSurfaceVariant : theme.disabledContent()));
        painter.setPen(labelColor);
        if (floats) {
            painter.setFont(labelSmall);
            if (m_variant == Variant::outlined) {
                const int left = textLeft - (m_leading ? 36 : 0);
                // This 16 px row starts at y = 0, so its middle falls on the top border at 8.
                painter.drawText(QRectF(left, _top() - 8, width() - left - 16, 16), Qt::AlignVCenter | Qt::AlignLeft, m_label);
            } else {
                painter.drawText(QRectF(textLeft, m_dense ? 4 : 8, width() - textLeft - 16, 16),
                                 Qt::AlignVCenter | Qt::AlignLeft, m_label);
            }
        } else {
            painter.setFont(labelLarge);
            // At rest the label is centred in the full box, in the font size of the text that will
            // replace it.
            painter.drawText(QRectF(textLeft, _top(), m_edit->width(), _boxHeight()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
        }
    }
    Q_UNUSED(accent);

    if (_hasSupportingRow()) {
        painter.setFont(labelSmall);
        // Supporting text and counter share this row, aligned to opposite ends.
        const QRectF row(16, _top() + _boxHeight() + 4, width() - 32, 16);
        const QString supporting = m_error.value_or(m_helper);
        if (!supporting.isEmpty()) {
            painter.setPen(error ? c.error : c.onSurfaceVariant);
            painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, supporting);
        }
        if (m_maxLength > 0) {
            painter.setPen(error ? c.error : c.onSurfaceVariant);
            painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, counterText());
        }
    }
}

} // namespace ostrel
