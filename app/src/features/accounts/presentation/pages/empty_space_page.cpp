/*
 * Builds the page seen when the open space holds no mailbox, then keeps it in step with the
 * accounts cubit. The constructor lays out the fixed parts once and keeps pointers to the three
 * that vary: icon, title and chip row. Each change signal from the cubit runs _render, which reads
 * the cubit's state afresh and rebuilds the chips. Clicks leave by two routes: the two buttons
 * emit signals for the owner to act on, while a chip calls selectSpace on the cubit directly.
 */
#include "features/accounts/presentation/pages/empty_space_page.h"

#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/chip.h"
#include "core/views/divider.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "core/views/flow_layout.h"
#include "features/accounts/presentation/views/space_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ostrel {

EmptySpacePage::EmptySpacePage(AccountsCubit &accounts, QWidget *parent)
    : QWidget(parent)
    , m_accounts(&accounts)
{
    setObjectName(QStringLiteral("empty-space"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(64);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 16, 0);
    barRow->setSpacing(10);
    barRow->addWidget(new IconView(IconKind::mail, 24, Label::Tone::primary, bar));
    auto *brand = new Label(QStringLiteral("Ostrel Mail"), TextStyle::titleLarge, Label::Tone::onSurface, bar);
    brand->setObjectName(QStringLiteral("empty-space-brand"));
    // An ignored horizontal policy keeps the brand text from setting a minimum width for the page;
    // with stretch 1 it takes whatever the icon leaves.
    brand->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(brand, 1);
    outer->addWidget(bar);
    outer->addWidget(new Divider(Qt::Horizontal, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the viewport's width, which the wrapped labels and the centred column
    // depend on.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    auto *canvas = new QWidget(scroll);
    canvas->setAutoFillBackground(false);
    scroll->setWidget(canvas);
    auto *rows = new QVBoxLayout(canvas);
    rows->setContentsMargins(24, 24, 24, 24);
    auto *centre = new QHBoxLayout;
    auto *body = new QWidget(canvas);
    body->setMaximumWidth(420);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    // The large stretch gives the body nearly all the width until its 420 maximum; what is left is
    // split between the two side stretches. With 752 px inside the margins, the body gets 420 and
    // each side 166.
    centre->addWidget(body, 1000);
    centre->addStretch(1);
    rows->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);

    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_icon = new IconView(IconKind::folder, 64, Label::Tone::primary, body);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_title = new Label(QString(), TextStyle::headlineSmall, Label::Tone::onSurface, body);
    m_title->setObjectName(QStringLiteral("empty-space-title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(8);
    auto *text = new Label(QStringLiteral("Adicione uma caixa a este espaço para ver os e-mails dela aqui, "
                                          "separados dos outros espaços."),
                           TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, body);
    text->setObjectName(QStringLiteral("empty-space-text"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(24);
    auto *add = new Button(Button::Variant::filled, QStringLiteral("Adicionar caixa"), body);
    add->setObjectName(QStringLiteral("add-mailbox"));
    add->setLeadingIcon(IconKind::add);
    column->addWidget(add, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    m_chips = new QWidget(body);
    m_chips->setObjectName(QStringLiteral("other-spaces"));
    auto *flow = new FlowLayout(m_chips, 8, 8);
    flow->setCentered(true);
    column->addWidget(m_chips);
    column->addSpacing(16);
    auto *manage = new Button(Button::Variant::text, QStringLiteral("Contas e espaços"), body);
    manage->setObjectName(QStringLiteral("manage-accounts"));
    column->addWidget(manage, 0, Qt::AlignHCenter);

    connect(add, &QAbstractButton::clicked, this, [this] {
        std::optional<QString> spaceId;
        // State is read at click time, so the signal carries the space open now, not the one open
        // when the page was built. An empty optional goes out when there is no open space.
        if (m_accounts && m_accounts->state().space())
            spaceId = m_accounts->state().spaceId;
        emit addMailboxRequested(spaceId);
    });
    connect(manage, &QAbstractButton::clicked, this, &EmptySpacePage::accountsRequested);
    connect(&accounts, &CubitBase::changed, this, &EmptySpacePage::_render);
    // The signal reports later changes only, so the first fill is done by hand.
    _render();
}

void EmptySpacePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

void EmptySpacePage::_render()
{
    // The pointer clears itself if the cubit is destroyed first; the page then keeps what it last
    // showed.
    if (!m_accounts)
        return;
    const AccountsState &state = m_accounts->state();
    const std::optional<Space> open = state.space();
    if (open) {
        m_icon->setIcon(spaceIcon(open->icon));
        m_icon->setColor(spaceColor(*open));
    } else {
        // Icon and colour are both set again here, because an earlier render may have left those
        // of a space that is no longer open.
        m_icon->setIcon(IconKind::folder);
        m_icon->setColor(std::nullopt);
    }
    m_title->setText(QStringLiteral("Nenhuma caixa em ") + (open ? open->name : QStringLiteral("este espaço")));

    // The chip that was just clicked may be the one emitting: it goes after its signal ends.
    for (Chip *chip : m_chips->findChildren<Chip *>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so the old chip leaves the layout and is hidden now;
        // otherwise it would take up room beside its replacements. Clearing the name keeps a
        // lookup by object name from finding the outgoing chip.
        m_chips->layout()->removeWidget(chip);
        chip->hide();
        chip->setObjectName(QString());
        chip->deleteLater();
    }
    int shown = 0;
    const QList<Space> spaces = state.account ? state.account->spaces : QList<Space>();
    for (const Space &space : spaces) {
        // With spaces A, B and C and B open, chips appear for A and C; with no open space, each
        // space gets one.
        if (open && space.id == open->id)
            continue;
        auto *chip = new Chip(Chip::Kind::assist, QStringLiteral("Ir para ") + space.name, m_chips);
        chip->setObjectName(QStringLiteral("goto-space-") + space.name);
        chip->setLeadingIcon(spaceIcon(space.icon), spaceColor(space));
        m_chips->layout()->addWidget(chip);
        ++shown;
        // The click comes after the loop has ended, so the lambda holds its own copy of the id
        // instead of the loop's reference.
        const QString id = space.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] {
            if (m_accounts)
                m_accounts->selectSpace(id);
        });
    }
    // An empty row is hidden, as when the open space is the account's only one or there is no
    // account.
    m_chips->setVisible(shown > 0);
    m_chips->updateGeometry();
}

} // namespace ostrel
