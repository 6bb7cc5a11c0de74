/*
 * Paints a pill-shaped button for the open mailbox and its space, and turns a choice in its menu
 * into a mailbox switch or a request to manage accounts. Text, width and colour are derived afresh
 * from the accounts state, so nothing about the space is cached here. A change of that state
 * refreshes the accessible name, the geometry and the painting together. The menu is built anew at
 * each opening.
 */
#include "features/accounts/presentation/views/mailbox_switcher_button.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/tooltip.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/views/space_style.h"
#include "features/accounts/presentation/views/switch_menu.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

namespace {
// Menu value of the manage entry; the other entries carry a mailbox address as their value, and
// the handler tells them apart by this string.
const QString kManage = QStringLiteral("_manage");
constexpr int kMaxWidth = 360;
} // namespace

MailboxSwitcherButton::MailboxSwitcherButton(AccountsCubit &accounts, QString mailbox, QWidget *parent)
    : QAbstractButton(parent)
    , m_accounts(&accounts)
    , m_mailbox(std::move(mailbox))
{
    setObjectName(QStringLiteral("current-space"));
    setToolTip(QStringLiteral("Trocar de caixa"));
    setAccessibleDescription(QStringLiteral("Trocar de caixa"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &MailboxSwitcherButton::openMenu);
    // The size hint depends on the label, so a renamed space needs a new layout as well as a
    // repaint.
    connect(&accounts, &CubitBase::changed, this, [this] {
        setAccessibleName(label());
        updateGeometry();
        update();
    });
    setAccessibleName(label());
}

void MailboxSwitcherButton::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    setAccessibleName(label());
    updateGeometry();
    update();
}

QString MailboxSwitcherButton::label() const
{
    std::optional<Space> space;
    if (m_accounts && m_accounts->state().account)
        space = m_accounts->state().account->spaceOf(m_mailbox);
    if (!space)
        return m_mailbox;
    if (m_compact)
        return space->name;
    return space->name + QStringLiteral(" · ") + m_mailbox;
}

QSize MailboxSwitcherButton::sizeHint() const
{
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::labelLarge));
    // Left margin, icon, gap, text, gap, arrow, right margin: 68 px besides the text. A 100 px
    // label asks for 168 px; from 292 px of text on, the cap of 360 applies and painting elides
    // the rest.
    const int width = 12 + 18 + 8 + metrics.horizontalAdvance(label()) + 4 + 18 + 8;
    return {qMin(width, kMaxWidth), 36};
}

QSize MailboxSwitcherButton::minimumSizeHint() const
{
    // The same 68 px with 48 px kept for text, 116 px in all.
    return {12 + 18 + 8 + 48 + 4 + 18 + 8, 36};
}

void MailboxSwitcherButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    std::optional<Space> space;
    if (m_accounts && m_accounts->state().account)
        space = m_accounts->state().account->spaceOf(m_mailbox);
    const QColor color = space ? spaceColor(*space) : theme.colors.primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline inside the widget: a 36 px high button gets a 35
    // px pill with radius 17.5.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = pill.height() / 2;
    QPainterPath path;
    path.addRoundedRect(pill, radius, radius);
    painter.fillPath(path, Theme::withAlpha(color, 0.12));
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0)
        painter.fillPath(path, Theme::withAlpha(theme.colors.onSurface, layer));
    painter.setPen(QPen(color, 1));
    painter.drawPath(path);
    const qreal iconTop = (height() - 18) / 2.0;
    painter.drawPixmap(QPointF(12, iconTop),
                       Icons::tinted(space ? spaceIcon(space->icon) : IconKind::mail, 18, color, devicePixelRatioF()));
    QFont font = theme.font(TextStyle::labelLarge);
    painter.setFont(font);
    painter.setPen(theme.colors.onSurface);
    // These offsets must match the sums in the size hints, or the text is cut too early or runs
    // under the arrow.
    const QRectF textBox(12 + 18 + 8, 0, width() - (12 + 18 + 8) - (4 + 18 + 8), height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(label(), Qt::ElideRight, int(textBox.width())));
    painter.drawPixmap(QPointF(width() - 8 - 18, iconTop),
                       Icons::tinted(IconKind::arrowDropDown, 18, theme.colors.onSurfaceVariant, devicePixelRatioF()));
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, pill, radius, theme);
}

void MailboxSwitcherButton::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Down open the menu; other keys, Space among them, keep the button's usual
    // handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Down) {
        openMenu();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool MailboxSwitcherButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        Tooltip::showFor(this, toolTip());
        // Returning here keeps Qt from also showing its own tooltip.
        return true;
    }
    if (event->type() == QEvent::HoverLeave)
        Tooltip::hideFor(this);
    return QAbstractButton::event(event);
}

void MailboxSwitcherButton::openMenu()
{
    // The guarded pointer becomes null when the menu is destroyed, so a further call is ignored
    // while one still exists.
    if (!m_accounts || m_menu)
        return;
    auto *menu = new SwitchMenu(this);
    menu->setObjectName(QStringLiteral("switch-menu"));
    const AccountsState &state = m_accounts->state();
    // Without an account the list is empty and the menu holds just the divider and the manage
    // entry.
    const QList<Space> spaces = state.account ? state.account->spaces : QList<Space>();
    for (const Space &space : spaces) {
        const QColor color = spaceColor(space);
        menu->addHeader(space.name, spaceIcon(space.icon), color);
        if (space.mailboxes.isEmpty())
            menu->addNote(QStringLiteral("Nenhuma caixa"));
        for (const LinkedMailbox &mailbox : space.mailboxes) {
            const bool open = mailbox.email == m_mailbox;
            menu->addEntry(mailbox.email, QStringLiteral("switch-") + mailbox.email, mailbox.email,
                           open ? IconKind::check : IconKind::mail,
                           mailbox.provider == u"gmail" ? QStringLiteral("  Gmail") : QString(), open);
        }
    }
    menu->addDivider();
    menu->addEntry(kManage, kManage, QStringLiteral("Contas e espaços"), IconKind::manageAccounts);
    connect(menu, &SwitchMenu::chosen, this, &MailboxSwitcherButton::_chosen);
    m_menu = menu;
    // The menu's corner is placed 4 px below the pill's lower left corner, in screen coordinates.
    menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}

void MailboxSwitcherButton::_chosen(const QString &value)
{
    // This check has to come first, because any other value is passed on as a mailbox address.
    if (value == kManage) {
        emit manageRequested();
        return;
    }
    if (m_accounts)
        m_accounts->selectMailbox(value);
}

} // namespace ostrel
