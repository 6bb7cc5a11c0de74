/*
 * Shows the sending address and, when the cubit allows it, lets the user pick another from a menu.
 * Data goes round in one direction: a choice is passed to the cubit, its change signal runs
 * _render, and that refills the value button. Nothing here stores the chosen address apart from
 * the text on the button.
 */
#include "features/compose/presentation/views/from_field.h"

#include "core/theme/theme.h"
#include "core/views/divider.h"
#include "core/views/icons.h"
#include "core/views/kit_paint.h"
#include "core/views/label.h"
#include "core/views/popup_menu.h"
#include "features/compose/presentation/cubit/compose_cubit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {

// The sender, cut with an ellipsis; with a drop arrow and a menu when it can be changed.
class SenderValue : public QAbstractButton
{
public:
    explicit SenderValue(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("from"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::ArrowCursor);
    }

    // Switches focus, cursor and painting together, so a fixed sender is skipped by Tab and looks
    // like plain text. The button stays enabled either way and still emits clicks, which is why
    // _choose checks again.
    void setChangeable(bool changeable)
    {
        m_changeable = changeable;
        setFocusPolicy(changeable ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(changeable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    [[nodiscard]] bool changeable() const { return m_changeable; }

    [[nodiscard]] QSize sizeHint() const override { return {200, 40}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {60, 40}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRect textRect = rect();
        if (m_changeable) {
            const double layer = kit::stateOpacity(this, isDown());
            if (layer > 0)
                painter.fillRect(rect(), Theme::withAlpha(theme.colors.onSurface, layer));
            const QPixmap arrow = Icons::tinted(IconKind::arrowDropDown, 24, theme.colors.onSurfaceVariant,
                                                devicePixelRatioF());
            const QFontMetrics metrics(theme.font(TextStyle::bodyLarge));
            // The arrow follows the text but stops at the right edge: 28 is its 24 pixels plus 2
            // on each side. At width 200 the text gets at most 172, so the arrow starts at 174 and
            // ends at 198.
            const int textWidth = std::min(metrics.horizontalAdvance(text()), width() - 28);
            painter.drawPixmap(QPoint(textWidth + 2, (height() - 24) / 2), arrow);
            textRect.setWidth(width() - 28);
        }
        painter.setFont(theme.font(TextStyle::bodyLarge));
        painter.setPen(theme.colors.onSurface);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    bool m_changeable = false;
};

} // namespace

FromField::FromField(ComposeCubit &cubit, QWidget *parent)
    : QWidget(parent)
    , m_cubit(&cubit)
{
    setObjectName(QStringLiteral("from-field"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    column->addLayout(row);
    column->addWidget(new Divider(Qt::Horizontal, this));
    auto *caption = new Label(QStringLiteral("De"), TextStyle::bodyLarge, Label::Tone::onSurfaceVariant, this);
    caption->setFixedSize(48, 40);
    row->addWidget(caption);
    m_value = new SenderValue(this);
    row->addWidget(m_value, 1);
    connect(m_value, &QAbstractButton::clicked, this, &FromField::_choose);
    connect(&cubit, &CubitBase::changed, this, &FromField::_render);
    // The signal reports later changes; the first values have to be read here.
    _render();
}

void FromField::_render()
{
    if (!m_cubit)
        return;
    const QString from = m_cubit->state().draft.from.value_or(QString());
    // Valid because the constructor puts nothing but a SenderValue in m_value.
    auto *value = static_cast<SenderValue *>(m_value);
    value->setText(from);
    value->setAccessibleName(QStringLiteral("De: ") + from);
    value->setChangeable(m_cubit->canChangeFrom());
}

void FromField::_choose()
{
    if (!m_cubit || !m_cubit->canChangeFrom())
        return;
    auto *menu = new PopupMenu(this);
    menu->setObjectName(QStringLiteral("from-menu"));
    // Each click builds a new menu, so a closed one must delete itself or they would pile up under
    // this field.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setRowHeight(40);
    for (const QString &option : m_cubit->fromOptions())
        menu->addEntry(option, option);
    // A weak pointer of its own, so a choice made after the cubit is gone is dropped.
    const QPointer<ComposeCubit> cubit = m_cubit;
    connect(menu, &PopupMenu::chosen, this, [cubit](const QString &address) {
        if (cubit)
            cubit->fromChanged(address);
    });
    // Opens at the value's lower left corner, in screen coordinates.
    menu->popup(m_value->mapToGlobal(QPoint(0, m_value->height())));
}

} // namespace ostrel
