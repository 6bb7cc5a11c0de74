/*
 * Draws one space as a card with a header, a clickable notification row and a row per mailbox. The
 * constructor builds the widgets and menu entries once from the account and space it is given, so
 * a later change to either shows only in a newly built card. Option buttons open their menu
 * through _popup, and the value picked there leaves the card as a signal. Those values are the
 * plain strings set in spaceEntries and mailboxEntries, so a receiver has to match them exactly.
 */
#include "features/accounts/presentation/views/space_card.h"

#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/icon_view.h"
#include "core/views/kit_paint.h"
#include "core/views/label.h"
#include "features/accounts/presentation/notify_summary.h"
#include "features/accounts/presentation/views/space_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The sum is the header's left margin, the badge's width and the header's spacing, 72 in all. A
// change to one of those in Badge or the SpaceCard constructor has to be repeated here.
constexpr int kIndent = 16 + 40 + 16; // lines the rows up with the space's name

// The space's icon in its colour on a circle of that colour at 20 %.
class Badge : public QWidget
{
public:
    Badge(IconKind icon, const QColor &color, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_color(color)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(m_color, 0.20));
        painter.drawEllipse(QRectF(rect()));
        // The 24 px icon is centred in the 40 px circle: (40 - 24) / 2 = 8. Passing the device
        // pixel ratio lets the pixmap suit the screen's scaling.
        painter.drawPixmap(QPointF(8, 8), Icons::tinted(m_icon, 24, m_color, devicePixelRatioF()));
    }

private:
    IconKind m_icon;
    QColor m_color;
};

// The clickable notification row: bell, "Notificações", the summary and a chevron.
class NotifyRow : public QAbstractButton
{
public:
    NotifyRow(const NotifySettings &settings, QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        const QString summary = notifySummary(settings);
        setAccessibleName(QStringLiteral("Notificações: ") + summary);
        auto *row = new QHBoxLayout(this);
        // The left margin is 72 - 40 = 32; with the 24 px bell and the spacing of 16 the texts
        // start at 72, which is kIndent again.
        row->setContentsMargins(kIndent - 40, 8, 12, 8);
        row->setSpacing(16);
        auto *bell = new IconView(settings.mode == NotifyMode::off ? IconKind::notificationsOff : IconKind::notifications,
                                  24, Label::Tone::onSurfaceVariant, this);
        row->addWidget(bell);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new Label(QStringLiteral("Notificações"), TextStyle::bodyLarge, Label::Tone::onSurface, this));
        auto *line = new Label(summary, TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, this);
        line->setObjectName(QStringLiteral("notify-summary"));
        line->setWordWrap(true);
        texts->addWidget(line);
        row->addLayout(texts, 1);
        row->addWidget(new IconView(IconKind::chevronRight, 24, Label::Tone::onSurfaceVariant, this));
        // Mouse events over the labels and icons pass through to the button, so the whole row acts
        // as one target. This has to stay after the last child is created, since findChildren
        // returns only those that exist by then.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The highlight begins at 72 - 52 = 20, which is 12 px to the left of the bell.
        const QRectF shape = QRectF(rect()).adjusted(kIndent - 52, 2, -4, -2);
        const double layer = kit::stateOpacity(this, isDown());
        if (layer > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::withAlpha(theme.colors.onSurface, layer));
            painter.drawRoundedRect(shape, 12, 12);
        }
        // The ring is inset by 2 px, and its radius drops from 12 to 10 to keep its corners
        // parallel to the highlight's.
        if (kit::showsFocus(this))
            kit::paintFocusRing(painter, shape.adjusted(2, 2, -2, -2), 10, theme);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter presses the row like a mouse click: animateClick shows it pressed for a moment and
        // then emits clicked. Returning here keeps the base class from handling the key as well.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(event);
    }
};

} // namespace

QString SpaceCard::countText(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("Nenhuma caixa");
    if (count == 1)
        return QStringLiteral("1 caixa");
    return QString::number(count) + QStringLiteral(" caixas");
}

std::vector<PopupMenu::Entry> SpaceCard::spaceEntries(const OstrelAccount &account, const Space &space)
{
    PopupMenu::Entry edit;
    edit.value = QStringLiteral("edit");
    edit.label = QStringLiteral("Editar nome, cor e ícone");
    edit.icon = IconKind::edit;
    PopupMenu::Entry remove;
    remove.value = QStringLiteral("delete");
    remove.label = QStringLiteral("Apagar espaço");
    remove.icon = IconKind::delete_;
    // The entry stays in the menu but is enabled only for a space without mailboxes that is not
    // the account's last. With two spaces an empty one can be deleted; once it is the only one
    // left, it can't.
    remove.enabled = space.mailboxes.isEmpty() && account.spaces.size() >= 2;
    return {edit, remove};
}

std::vector<PopupMenu::Entry> SpaceCard::mailboxEntries(const OstrelAccount &account, const Space &space,
                                                        const LinkedMailbox &mailbox)
{
    std::vector<PopupMenu::Entry> entries;
    // Each other space gives one entry whose value carries the target's id, so a space with id "b"
    // becomes "move:b". The receiver has to cut off the prefix to get the id back.
    for (const Space &other : account.spaces) {
        if (other.id == space.id)
            continue;
        PopupMenu::Entry move;
        move.value = QStringLiteral("move:") + other.id;
        move.label = QStringLiteral("Mover para ") + other.name;
        move.icon = IconKind::driveFileMove;
        entries.push_back(move);
    }
    // The primary mailbox gets neither a password nor a remove entry. In an account with a single
    // space its list is therefore empty, which the constructor answers by disabling the options
    // button.
    if (!mailbox.primary) {
        PopupMenu::Entry password;
        password.value = QStringLiteral("password");
        password.label = QStringLiteral("Atualizar senha");
        password.icon = IconKind::lockReset;
        entries.push_back(password);
        PopupMenu::Entry remove;
        remove.value = QStringLiteral("remove");
        remove.label = QStringLiteral("Remover da conta");
        remove.icon = IconKind::delete_;
        entries.push_back(remove);
    }
    return entries;
}

SpaceCard::SpaceCard(const OstrelAccount &account, const Space &space, QWidget *parent)
    : QWidget(parent)
    , m_color(spaceColor(space))
{
    // The space's id in the object name, like the email in the names of the mailbox rows, lets a
    // lookup tell several cards apart.
    setObjectName(QStringLiteral("space-card-") + space.id);
    setAccessibleName(space.name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 8, 4);
    header->setSpacing(16);
    header->addWidget(new Badge(spaceIcon(space.icon), m_color, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *name = new Label(space.name, TextStyle::titleMedium, Label::Tone::onSurface, this);
    name->setObjectName(QStringLiteral("space-name-label"));
    name->setWeight(QFont::DemiBold);
    titles->addWidget(name);
    auto *count = new Label(countText(space.mailboxes.size()), TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, this);
    count->setObjectName(QStringLiteral("space-count"));
    titles->addWidget(count);
    header->addLayout(titles, 1);
    auto *options = new IconButton(IconKind::moreVert, QStringLiteral("Opções do espaço"), this);
    options->setObjectName(QStringLiteral("space-options-") + space.id);
    options->setAccessibleDescription(space.name);
    header->addWidget(options);
    column->addLayout(header);

    auto *notify = new NotifyRow(space.notify, this);
    notify->setObjectName(QStringLiteral("notify-") + space.id);
    column->addWidget(notify);
    // Neither this signal nor spaceOptionChosen names the space, so the receiver has to know which
    // card it connected to.
    connect(notify, &QAbstractButton::clicked, this, &SpaceCard::notifyRequested);

    // The entries are built now and captured by value, because account and space are references
    // that need not live until a click.
    const std::vector<PopupMenu::Entry> spaceMenu = spaceEntries(account, space);
    connect(options, &QAbstractButton::clicked, this, [this, options, spaceMenu] {
        _popup(options, spaceMenu, [this](const QString &value) { emit spaceOptionChosen(value); });
    });

    for (const LinkedMailbox &mailbox : space.mailboxes) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("mailbox-") + mailbox.email);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(kIndent, 6, 8, 6);
        line->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *address = new Label(mailbox.email, TextStyle::bodyLarge, Label::Tone::onSurface, row);
        address->setObjectName(QStringLiteral("mailbox-address"));
        texts->addWidget(address);
        // Primary is tested before the provider, so a primary mailbox with provider "gmail" still
        // shows the account text. With any other provider the kind stays empty and the row has
        // just the address.
        QString kind;
        if (mailbox.primary)
            kind = QStringLiteral("Caixa da sua conta Ostrel");
        else if (mailbox.provider == QLatin1String("gmail"))
            kind = QStringLiteral("Gmail");
        if (!kind.isEmpty()) {
            auto *second = new Label(kind, TextStyle::bodySmall, Label::Tone::onSurfaceVariant, row);
            second->setObjectName(QStringLiteral("mailbox-kind"));
            texts->addWidget(second);
        }
        line->addLayout(texts, 1);
        auto *mailboxOptions = new IconButton(IconKind::moreVert, QStringLiteral("Opções da caixa"), row);
        mailboxOptions->setObjectName(QStringLiteral("mailbox-options-") + mailbox.email);
        mailboxOptions->setAccessibleDescription(mailbox.email);
        const std::vector<PopupMenu::Entry> entries = mailboxEntries(account, space, mailbox);
        mailboxOptions->setEnabled(!entries.empty());
        // A copy of the address goes into the click handler and on into the menu's callback, since
        // the loop's mailbox refers to the caller's space and may be gone by then.
        const QString email = mailbox.email;
        connect(mailboxOptions, &QAbstractButton::clicked, this, [this, mailboxOptions, entries, email] {
            _popup(mailboxOptions, entries, [this, email](const QString &value) { emit mailboxOptionChosen(email, value); });
        });
        line->addWidget(mailboxOptions);
        column->addWidget(row);
    }
}

// Makes a new menu for each opening and hands the chosen value to the callback. WA_DeleteOnClose
// destroys the menu when it closes, so menus from earlier clicks don't pile up.
void SpaceCard::_popup(QWidget *anchor, const std::vector<PopupMenu::Entry> &entries,
                       std::function<void(const QString &)> chosen)
{
    auto *menu = new PopupMenu(anchor);
    menu->setObjectName(QStringLiteral("options-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const PopupMenu::Entry &entry : entries)
        menu->add(entry);
    // With the card as context object the connection ends when the card is destroyed, so the
    // callback can't run on a dead card.
    connect(menu, &PopupMenu::chosen, this, [chosen = std::move(chosen)](const QString &value) { chosen(value); });
    // The size is read after the entries are added, since it depends on them. The menu's right
    // edge is lined up with the anchor's: for an anchor 40 wide and a menu 200 wide, x is -160,
    // and y is just below the anchor.
    const QSize size = menu->sizeHint();
    menu->popup(anchor->mapToGlobal(QPoint(anchor->width() - size.width(), anchor->height())));
}

void SpaceCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = Theme::of(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 px outline falls outside the path, so the inset of 1 px below keeps it from
    // being cut off at the widget's edge.
    painter.setPen(QPen(Theme::withAlpha(m_color, 0.60), 1.5));
    painter.setBrush(c.surfaceContainerLow);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

} // namespace ostrel
