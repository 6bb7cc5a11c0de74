/*
 * Builds the buttons for choosing a space or mailbox and keeps them in step with the accounts
 * state. A click emits aboutToAct and asks the cubit to select; the buttons change only when the
 * cubit's changed signal brings control back to _render. That method compares the new state with
 * the snapshot in m_shown, then does nothing, animates the existing mailbox tiles, or replaces the
 * whole content widget. Chips and dots are therefore painted from values fixed at construction,
 * while tiles can change their selection in place.
 */
#include "features/accounts/presentation/views/space_switcher.h"

#include "core/theme/theme.h"
#include "core/views/divider.h"
#include "core/views/kit_paint.h"
#include "core/views/tooltip.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "core/views/flow_layout.h"
#include "features/accounts/presentation/views/space_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ostrel {

namespace {

// Enter clicks like Space does; arrows move along the row of switch targets.
bool handleKeys(QAbstractButton *button, QKeyEvent *event)
{
    // Returns true when the key is used up, so the caller must not pass it to the base class as
    // well. animateClick shows the button pressed and releases it a moment later, so clicked
    // arrives after this handler has returned.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->animateClick();
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        button->nextInFocusChain()->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        button->previousInFocusChain()->setFocus(Qt::BacktabFocusReason);
        return true;
    default:
        return false;
    }
}

// Buttons of the switcher share their keys and hover repaint. They are checkable so that
// assistive technology hears which one is open, but a click never changes that by itself:
// the accounts state does.
class SwitchTarget : public QAbstractButton
{
public:
    explicit SwitchTarget(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Besides repainting on enter and leave, this attribute makes Qt send the HoverLeave
        // events that event() needs to hide the tooltip.
        setAttribute(Qt::WA_Hover);
        setCheckable(true);
    }

protected:
    // QAbstractButton calls this on each click to toggle a checkable button. Left empty, only
    // setChecked changes the state, so a click that selects nothing new cannot uncheck the open
    // one.
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!handleKeys(this, event))
            QAbstractButton::keyPressEvent(event);
    }
    bool event(QEvent *event) override
    {
        // Returning true keeps Qt from showing its own tooltip as well. HoverLeave is passed on,
        // because the base class still has to handle it.
        if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
            Tooltip::showFor(this, toolTip());
            return true;
        }
        if (event->type() == QEvent::HoverLeave)
            Tooltip::hideFor(this);
        return QAbstractButton::event(event);
    }
};

// A space as a chip: its icon in its colour and its name; the open one is tinted and ringed
// in the space's colour.
class _SpaceChip : public SwitchTarget
{
public:
    _SpaceChip(const Space &space, bool selected, QWidget *parent)
        : SwitchTarget(parent)
        , m_color(spaceColor(space))
        , m_icon(spaceIcon(space.icon))
        , m_selected(selected)
    {
        setText(space.name);
        // _render looks this name up after a rebuild to give the focus back. Dots use the same
        // prefix, so it also works when the menu switches between its two forms.
        setObjectName(QStringLiteral("space-") + space.name);
        setAccessibleName(space.name);
        setChecked(selected);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(Theme::of(this).font(TextStyle::labelLarge));
        // Left padding, icon, gap, text and right padding, capped at 224. A 100 px name gives 150;
        // a 200 px name would need 250, so it gets 224 and is elided to the remaining 174.
        return {qMin(8 + 18 + 8 + metrics.horizontalAdvance(text()) + 16, 224), 32};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel inset puts the 1 px outline on pixel centres and inside the widget, so it
        // is neither blurred nor cut off.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(shape, 8, 8);
        if (m_selected)
            painter.fillPath(path, Theme::withAlpha(m_color, 0.22));
        // The hover or press layer goes over the tint but under the outline, icon and name, which
        // keep their full colour.
        const double layer = kit::stateOpacity(this, isDown());
        if (layer > 0)
            painter.fillPath(path, Theme::withAlpha(theme.colors.onSurface, layer));
        painter.setPen(QPen(m_selected ? m_color : theme.colors.outlineVariant, 1));
        painter.drawPath(path);
        painter.drawPixmap(QPointF(8, (height() - 18) / 2.0),
                           Icons::tinted(m_icon, 18, m_color, devicePixelRatioF()));
        QFont font = theme.font(TextStyle::labelLarge);
        painter.setFont(font);
        painter.setPen(m_selected ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
        // Uses the same paddings as sizeHint; change both together or names get elided too early
        // or run into the right padding.
        const QRectF textBox(8 + 18 + 8, 0, width() - 8 - 18 - 8 - 16, height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width())));
        if (kit::showsFocus(this))
            kit::paintFocusRing(painter, shape, 8, theme);
    }

private:
    QColor m_color;
    IconKind m_icon;
    bool m_selected;
};

// A space in the collapsed menu: a 40 px circle with its icon, tinted and ringed when open.
class _SpaceDot : public SwitchTarget
{
public:
    _SpaceDot(const Space &space, bool selected, QWidget *parent)
        : SwitchTarget(parent)
        , m_color(spaceColor(space))
        , m_icon(spaceIcon(space.icon))
        , m_selected(selected)
    {
        setObjectName(QStringLiteral("space-") + space.name);
        // A dot draws no text, so the name reaches the user only through the accessible name and
        // the tooltip.
        setAccessibleName(space.name);
        setToolTip(space.name);
        setChecked(selected);
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 2 px ring lies outside the path, so an inset of 1 makes the ring end exactly
        // at the 40 px edge.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_selected) {
            painter.setBrush(Theme::withAlpha(m_color, 0.22));
            painter.setPen(QPen(m_color, 2));
            painter.drawEllipse(circle);
        }
        const double layer = kit::stateOpacity(this, isDown());
        if (layer > 0) {
            // Without this the layer would be outlined too, with the ring's pen on an open dot or
            // the painter's default pen on the others.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::withAlpha(theme.colors.onSurface, layer));
            painter.drawEllipse(circle);
        }
        painter.drawPixmap(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0),
                           Icons::tinted(m_icon, 24, m_color, devicePixelRatioF()));
        if (kit::showsFocus(this))
            kit::paintFocusRing(painter, circle, circle.width() / 2, theme);
    }

private:
    QColor m_color;
    IconKind m_icon;
    bool m_selected;
};

// A mailbox of the open space: a pill row with a lettered badge and the address.
class _MailboxTile : public SwitchTarget
{
public:
    // m_selected is the state the tile is heading for, m_progress the opacity of the fill painted
    // now; they differ in meaning while m_fill runs.
    _MailboxTile(const QString &email, const QColor &color, bool selected, QWidget *parent)
        : SwitchTarget(parent)
        , m_color(color)
        , m_selected(selected)
        , m_fill(new QVariantAnimation(this))
    {
        setText(email);
        setObjectName(QStringLiteral("mailbox-") + email);
        setAccessibleName(email);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_fill->setDuration(200);
        m_fill->setStartValue(0.0);
        m_fill->setEndValue(1.0);
        connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toDouble();
            update();
        });
        // Set directly rather than animated, so a freshly built tile shows its final look at once.
        m_progress = selected ? 1.0 : 0.0;
        setChecked(selected);
    }

    void setSelected(bool selected)
    {
        // _render calls this for each tile; the ones that keep their state must not restart their
        // animation.
        if (selected == m_selected)
            return;
        m_selected = selected;
        setChecked(selected);
        m_fill->stop();
        // Starts from the opacity on screen, so a quick change of mind does not jump: a tile
        // deselected at 0.4 fades from 0.4 to 0.
        m_fill->setStartValue(m_progress);
        m_fill->setEndValue(selected ? 1.0 : 0.0);
        m_fill->start();
    }
    QSize sizeHint() const override { return {200, 40}; }
    // 60 of the 72 px are paddings and badge, which leaves 12 for the elided address.
    QSize minimumSizeHint() const override { return {72, 40}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = pill.height() / 2;
        // Stays in force for the fill, the state layer and the badge; the letter below is the
        // first thing that needs a pen.
        painter.setPen(Qt::NoPen);
        if (m_progress > 0) {
            painter.setBrush(Theme::withAlpha(theme.colors.secondaryContainer, m_progress));
            painter.drawRoundedRect(pill, radius, radius);
        }
        const double layer = kit::stateOpacity(this, isDown());
        if (layer > 0) {
            painter.setBrush(Theme::withAlpha(theme.colors.onSurface, layer));
            painter.drawRoundedRect(pill, radius, radius);
        }
        const QRectF badge(12, (height() - 24) / 2.0, 24, 24);
        painter.setBrush(Theme::withAlpha(m_color, 0.20));
        painter.drawEllipse(badge);
        QFont letterFont = theme.font(TextStyle::labelMedium);
        letterFont.setWeight(QFont::DemiBold);
        painter.setFont(letterFont);
        painter.setPen(m_color);
        painter.drawText(badge, Qt::AlignCenter, text().left(1).toUpper());
        QFont font = theme.font(TextStyle::bodyMedium);
        // Weight and text colour follow m_selected and switch at once; only the fill fades.
        font.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(m_selected ? theme.colors.onSecondaryContainer : theme.colors.onSurfaceVariant);
        const QRectF textBox(12 + 24 + 12, 0, width() - 12 - 24 - 12 - 12, height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width())));
        if (kit::showsFocus(this))
            kit::paintFocusRing(painter, pill.adjusted(3, 3, -3, -3), radius - 3, theme);
    }

private:
    QColor m_color;
    bool m_selected;
    QVariantAnimation *m_fill;
    double m_progress = 0.0;
};

} // namespace

SpaceSwitcher::SpaceSwitcher(AccountsCubit &accounts, bool labelled, QWidget *parent)
    : QWidget(parent)
    , m_accounts(&accounts)
    , m_labelled(labelled)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("space-switcher"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&accounts, &CubitBase::changed, this, &SpaceSwitcher::_render);
    // Draws the current state now, since changed only reports later ones.
    _render();
}

void SpaceSwitcher::setLabelled(bool labelled)
{
    if (labelled == m_labelled)
        return;
    m_labelled = labelled;
    // The form is part of the Shown snapshot, so this always leads to a rebuild while the cubit
    // exists.
    _render();
}

void SpaceSwitcher::_selectSpace(const QString &id)
{
    emit aboutToAct();
    // Checked after the signal, because a slot may have run arbitrary code. m_accounts is a
    // QPointer and turns null when the cubit is destroyed.
    if (m_accounts)
        m_accounts->selectSpace(id);
}

void SpaceSwitcher::_selectMailbox(const QString &email)
{
    emit aboutToAct();
    if (m_accounts)
        m_accounts->selectMailbox(email);
}

void SpaceSwitcher::_render()
{
    if (!m_accounts)
        return;
    const AccountsState &state = m_accounts->state();
    const Shown shown{state.account, state.spaceId, state.mailbox, m_labelled};
    // m_shown is empty on the first call and then equals nothing, so the first render always
    // builds. Later state changes that touch none of these four values stop here.
    if (m_shown == shown)
        return;
    // Must be read before the old content is hidden, because hiding it takes the focus away.
    const bool hadFocus = m_content && m_content->isAncestorOf(QApplication::focusWidget());
    const QString focusedName = hadFocus ? QApplication::focusWidget()->objectName() : QString();
    // The tiles of a mailbox change are kept so that the fill can move over 200 ms.
    const bool onlyMailbox = m_shown && m_shown->account == shown.account
        && m_shown->spaceId == shown.spaceId && m_shown->labelled == shown.labelled;
    // Stored only after onlyMailbox has compared the old snapshot with the new one.
    m_shown = shown;
    if (onlyMailbox && m_content) {
        for (QAbstractButton *button : m_content->findChildren<QAbstractButton *>()) {
            // The tile class has no Q_OBJECT, so findChildren cannot pick it out; the cast skips
            // the chips. With no mailbox in the state, every tile is deselected.
            if (auto *tile = dynamic_cast<_MailboxTile *>(button))
                tile->setSelected(state.mailbox && tile->accessibleName() == *state.mailbox);
        }
        return;
    }
    if (m_content) {
        // A chip of the old content may be the one whose click got us here.
        m_layout->removeWidget(m_content);
        // deleteLater waits for the event loop, so without hiding, the old content could still
        // show beside the new.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setSpacing(0);
    m_layout->addWidget(m_content);
    // Without an account the list is empty and only the divider is built.
    const QList<Space> spaces = state.account ? state.account->spaces : QList<Space>();
    const std::optional<Space> open = state.space();

    if (m_labelled) {
        column->setContentsMargins(12, 8, 12, 0);
        auto *chips = new QWidget(m_content);
        auto *flow = new FlowLayout(chips, 8, 8);
        for (const Space &space : spaces) {
            auto *chip = new _SpaceChip(space, state.spaceId == space.id, chips);
            flow->addWidget(chip);
            // The lambda keeps its own copy, as the loop's list is gone by the time of a click.
            const QString id = space.id;
            connect(chip, &QAbstractButton::clicked, this, [this, id] { _selectSpace(id); });
        }
        column->addWidget(chips);
        // With a single mailbox there is nothing to choose between, so tiles start at two.
        if (open && open->mailboxes.size() >= 2) {
            column->addSpacing(8);
            const QColor color = spaceColor(*open);
            for (const LinkedMailbox &mailbox : open->mailboxes) {
                auto *tile = new _MailboxTile(mailbox.email, color, state.mailbox == mailbox.email, m_content);
                column->addWidget(tile);
                // The column's own spacing is 0, so each gap is added by hand; the last tile ends
                // up 2 + 8 = 10 px above the divider.
                column->addSpacing(2);
                const QString email = mailbox.email;
                connect(tile, &QAbstractButton::clicked, this, [this, email] { _selectMailbox(email); });
            }
        }
        column->addSpacing(8);
        column->addWidget(new Divider(Qt::Horizontal, m_content));
    } else {
        column->setContentsMargins(0, 8, 0, 0);
        for (const Space &space : spaces) {
            auto *dot = new _SpaceDot(space, state.spaceId == space.id, m_content);
            column->addWidget(dot, 0, Qt::AlignHCenter);
            column->addSpacing(4);
            const QString id = space.id;
            connect(dot, &QAbstractButton::clicked, this, [this, id] { _selectSpace(id); });
        }
        column->addSpacing(4);
        column->addWidget(new Divider(Qt::Horizontal, m_content));
    }
    if (hadFocus) {
        // A button whose space or mailbox is no longer shown has no match, and the focus is then
        // left alone. A focused tile has none in the icon form.
        if (auto *again = m_content->findChild<QWidget *>(focusedName))
            again->setFocus(Qt::OtherFocusReason);
    }
    // Tells the parent's layout that the wanted size may have changed. The tile-only path above
    // skips this because selection does not alter a tile's size.
    updateGeometry();
}

} // namespace ostrel
