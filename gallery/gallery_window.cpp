/*
 * Builds one tall panel that shows the kit's components in a single appearance, with fixed sample
 * texts and states. The constructor attaches the theme first, then adds section after section to
 * one column, mostly as a heading followed by a row of widgets. Menus and dialogs, normally
 * windows of their own, are embedded as plain children so they appear in the panel and in pictures
 * of it. The drawer and the snack bar are opened by a queued call, so the event loop must run
 * before they show.
 */
#include "gallery_window.h"

#include "core/theme/theme_host.h"
#include "core/views/avatar.h"
#include "core/views/button.h"
#include "core/views/card.h"
#include "core/views/check_box.h"
#include "core/views/chip.h"
#include "core/views/circular_progress.h"
#include "core/views/dialog.h"
#include "core/views/divider.h"
#include "core/views/drawer.h"
#include "core/views/icon_button.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"
#include "core/views/linear_progress.h"
#include "core/views/ostrel_logo.h"
#include "core/views/ostrel_symbol.h"
#include "core/views/popup_menu.h"
#include "core/views/segmented_button.h"
#include "core/views/snack_bar_host.h"
#include "core/views/switch_button.h"
#include "core/views/text_field.h"
#include "core/views/time_picker_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel::gallery {

namespace {

// Lays the widgets side by side, centred vertically, in a new box that becomes their parent. The
// stretch at the end takes the spare width, so they keep their own size and stay on the left.
QWidget *row(QWidget *parent, std::initializer_list<QWidget *> widgets, int spacing = 12)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch();
    return box;
}

// Only creates the label; the caller has to add it to a layout.
Label *heading(const QString &text, QWidget *parent)
{
    return new Label(text, TextStyle::titleSmall, Label::Tone::primary, parent);
}

} // namespace

GalleryPanel::GalleryPanel(Appearance appearance, QWidget *parent)
    : QWidget(parent)
{
    // Attached before any child is created, so the theme is already in place while the components
    // are built. The host is a child of the panel, which deletes it.
    new ThemeHost(this, ostrelTheme(appearance));
    // The two panels differ only in appearance, and the object name tells them apart in the widget
    // tree.
    setObjectName(appearance == Appearance::dark ? QStringLiteral("gallery-dark") : QStringLiteral("gallery-light"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);

    column->addWidget(row(this, {new OstrelSymbol(40, this),
                                 new Label(appearance == Appearance::dark ? QStringLiteral("Escuro") : QStringLiteral("Claro"),
                                           TextStyle::headlineSmall, Label::Tone::onSurface, this)}));

    column->addWidget(heading(QStringLiteral("Botões"), this));
    auto *filled = new Button(Button::Variant::filled, QStringLiteral("Entrar"), this);
    auto *tonal = new Button(Button::Variant::tonal, QStringLiteral("Escrever"), this);
    tonal->setLeadingIcon(IconKind::edit);
    auto *outlined = new Button(Button::Variant::outlined, QStringLiteral("Tentar de novo"), this);
    auto *text = new Button(Button::Variant::text, QStringLiteral("Desmarcar tudo"), this);
    column->addWidget(row(this, {filled, tonal, outlined, text}, 8));
    auto *busy = new Button(Button::Variant::filled, QStringLiteral("Entrar"), this);
    // Disabled as well as busy, the way a form looks while its request is under way.
    busy->setEnabled(false);
    busy->setBusy(true);
    // Holds the button at 120 pixels or more, however little room its busy content asks for.
    busy->setMinimumWidth(120);
    auto *sending = new Button(Button::Variant::filled, QStringLiteral("Enviando"), this);
    sending->setEnabled(false);
    // The other way to show progress: here it takes the icon's place, whereas the button before it
    // uses the default of setBusy().
    sending->setBusy(true, Button::BusyShows::insteadOfIcon);
    auto *add = new Button(Button::Variant::filled, QStringLiteral("Adicionar caixa"), this);
    add->setLeadingIcon(IconKind::add);
    auto *disabled = new Button(Button::Variant::outlined, QStringLiteral("Desativado"), this);
    disabled->setEnabled(false);
    column->addWidget(row(this, {busy, sending, add, disabled}, 8));

    column->addWidget(heading(QStringLiteral("Botões de ícone"), this));
    auto *star = new IconButton(IconKind::star, QStringLiteral("Marcar com estrela"), this);
    // Made checkable first, because a Qt button that isn't checkable ignores setChecked().
    star->setCheckable(true);
    star->setChecked(true);
    auto *filledIcon = new IconButton(IconKind::edit, QStringLiteral("Escrever"), this);
    filledIcon->setVariant(IconButton::Variant::filled);
    auto *tonalIcon = new IconButton(IconKind::tune, QStringLiteral("Filtros da busca"), this);
    tonalIcon->setVariant(IconButton::Variant::tonal);
    auto *outlinedIcon = new IconButton(IconKind::refresh, QStringLiteral("Atualizar"), this);
    outlinedIcon->setVariant(IconButton::Variant::outlined);
    auto *compact = new IconButton(IconKind::archive, QStringLiteral("Arquivar"), this);
    compact->setCompact(true);
    // Seven icon buttons stand in this row, so the gap drops from the default 12 to 4.
    column->addWidget(row(this, {new IconButton(IconKind::menu, QStringLiteral("Menu"), this), star, filledIcon,
                                 tonalIcon, outlinedIcon, compact,
                                 new IconButton(IconKind::moreVert, QStringLiteral("Opções"), this)}, 4));

    column->addWidget(heading(QStringLiteral("Chips e segmentos"), this));
    auto *filter = new Chip(Chip::Kind::filter, QStringLiteral("Não lidos"), this);
    filter->setChecked(true);
    // Left unchecked beside the checked one, so both looks of a filter chip can be compared.
    auto *filterOff = new Chip(Chip::Kind::filter, QStringLiteral("Com anexo"), this);
    auto *input = new Chip(Chip::Kind::input, QStringLiteral("relatorio.pdf (2,1 MB)"), this);
    input->setLeadingIcon(IconKind::attachFile);
    input->setRemovable(true);
    auto *assist = new Chip(Chip::Kind::assist, QStringLiteral("Ir para Trabalho"), this);
    // The same icon and colour come back in the header of the sample menu further down, so the two
    // can be compared.
    assist->setLeadingIcon(IconKind::work, QColor(0x25, 0x63, 0xEB));
    column->addWidget(row(this, {filter, filterOff, input, assist}, 8));
    // Each segment is an id, a visible text and an icon. The selection below is made by id, so
    // "schedule" picks the segment that reads "No horário".
    auto *segments = new SegmentedButton({{QStringLiteral("always"), QStringLiteral("Sempre"), IconKind::notificationsActive},
                                          {QStringLiteral("schedule"), QStringLiteral("No horário"), IconKind::schedule},
                                          {QStringLiteral("off"), QStringLiteral("Nunca"), IconKind::notificationsOff}},
                                         this);
    segments->setSelected(QStringLiteral("schedule"));
    segments->setFixedWidth(420);
    column->addWidget(segments);

    column->addWidget(heading(QStringLiteral("Seleção"), this));
    auto *on = new SwitchButton(QStringLiteral("Painel de leitura"), this);
    on->setChecked(true);
    auto *off = new SwitchButton(QStringLiteral("Abas"), this);
    auto *checked = new CheckBox(QStringLiteral("Marcada"), this);
    checked->setCheckState(Qt::Checked);
    auto *mixed = new CheckBox(QStringLiteral("Algumas"), this);
    mixed->setTristate(true);
    // Partly checked is the third state, which is why the box is made tristate first.
    mixed->setCheckState(Qt::PartiallyChecked);
    auto *none = new CheckBox(QStringLiteral("Nenhuma"), this);
    column->addWidget(row(this, {on, off, checked, mixed, none}, 12));

    column->addWidget(heading(QStringLiteral("Campos"), this));
    auto *email = new TextField(TextField::Variant::outlined, this);
    email->setLabel(QStringLiteral("E-mail"));
    email->setText(QStringLiteral("ana@ostrel.app"));
    auto *password = new TextField(TextField::Variant::outlined, this);
    password->setLabel(QStringLiteral("Senha"));
    password->setObscured(true);
    // The field has no text, so this shows the error look together with an empty, obscured field.
    password->setErrorText(QStringLiteral("Informe sua senha"));
    password->setTrailing(new IconButton(IconKind::visibility, QStringLiteral("Mostrar senha")));
    // The fields sit in a grid of two columns and two rows, which keeps both columns aligned
    // although the variants differ.
    auto *fields = new QWidget(this);
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->addWidget(email, 0, 0);
    grid->addWidget(password, 0, 1);
    auto *name = new TextField(TextField::Variant::filled, this);
    name->setLabel(QStringLiteral("Nome do espaço"));
    name->setText(QStringLiteral("Trabalho"));
    // The sample text uses 8 of the 40 characters allowed, so the field is shown well within its
    // limit.
    name->setMaxLength(40);
    auto *search = new TextField(TextField::Variant::search, this);
    search->setDense(true);
    search->setHint(QStringLiteral("Pesquisar e-mail"));
    search->setLeadingIcon(IconKind::search);
    search->setTrailing(new IconButton(IconKind::tune, QStringLiteral("Filtros da busca")));
    grid->addWidget(name, 1, 0);
    // The dense search field may be lower than its neighbour; aligning it to the top keeps it from
    // being stretched or centred in the cell.
    grid->addWidget(search, 1, 1, Qt::AlignTop);
    column->addWidget(fields);

    column->addWidget(heading(QStringLiteral("Cartões, avatares e progresso"), this));
    auto *card = new Card(Card::Variant::outlined, this);
    auto *cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    auto *avatar = new Avatar(QStringLiteral("Ana Souza"), 40, card);
    cardLayout->addWidget(avatar);
    auto *cardText = new QVBoxLayout;
    cardText->addWidget(new Label(QStringLiteral("Ana Souza"), TextStyle::titleMedium, Label::Tone::onSurface, card));
    cardText->addWidget(new Label(QStringLiteral("ana@ostrel.app"), TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, card));
    // The text column takes all the spare width, which pushes the second avatar to the card's
    // right edge.
    cardLayout->addLayout(cardText, 1);
    auto *spaceAvatar = new Avatar(QStringLiteral("Trabalho"), 40, card);
    // Sets the colour explicitly, while the first avatar keeps the one it has by default.
    spaceAvatar->setColor(QColor(0x16, 0xA3, 0x4A));
    cardLayout->addWidget(spaceAvatar);
    auto *elevated = new Card(Card::Variant::elevated, this);
    auto *elevatedLayout = new QVBoxLayout(elevated);
    elevatedLayout->setContentsMargins(16, 12, 16, 12);
    elevatedLayout->addWidget(new Label(QStringLiteral("Carregando mensagens"), TextStyle::titleSmall, Label::Tone::onSurface, elevated));
    // No value is set on this bar, so it shows the starting state next to the one below, filled to
    // 0.62.
    auto *bar = new LinearProgress(elevated);
    elevatedLayout->addWidget(bar);
    auto *determinate = new LinearProgress(elevated);
    determinate->setValue(0.62);
    elevatedLayout->addWidget(determinate);
    auto *cards = new QWidget(this);
    auto *cardsRow = new QHBoxLayout(cards);
    cardsRow->setContentsMargins(0, 0, 0, 0);
    cardsRow->setSpacing(12);
    // Both cards have a stretch of 1 and share the spare width equally; the two round indicators
    // added after them have none and stay at their own size.
    cardsRow->addWidget(card, 1);
    cardsRow->addWidget(elevated, 1);
    auto *spinner = new CircularProgress(40, 4, this);
    auto *arc = new CircularProgress(40, 4, this);
    // The same pair as the bars: one indicator without a value and one at 0.7.
    arc->setValue(0.7);
    cardsRow->addWidget(spinner);
    cardsRow->addWidget(arc);
    column->addWidget(cards);
    column->addWidget(new Divider(Qt::Horizontal, this));

    column->addWidget(heading(QStringLiteral("Menu, diálogo e horário"), this));
    auto *overlays = new QWidget(this);
    auto *overlayRow = new QHBoxLayout(overlays);
    overlayRow->setContentsMargins(0, 0, 0, 0);
    overlayRow->setSpacing(16);
    auto *menu = new PopupMenu(overlays);
    // Qt::Widget turns the popup into an ordinary child that the row can lay out. As a separate
    // window it would be missing from a picture grabbed from the panel.
    menu->setWindowFlags(Qt::Widget);
    // The menu is part of the panel for good, so closing it must not delete it while the layout
    // still holds it.
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    menu->addHeader(QStringLiteral("Trabalho"), IconKind::work, QColor(0x25, 0x63, 0xEB));
    // The values are matched to the entry's fields by position, so a change in the order of those
    // fields has to be followed here.
    menu->add({QStringLiteral("a"), QStringLiteral("ana@ostrel.app"), IconKind::check, std::nullopt, true, false, false, false});
    menu->addEntry(QStringLiteral("b"), QStringLiteral("vendas@ostrel.app"), IconKind::mail);
    menu->addDivider();
    menu->addEntry(QStringLiteral("_manage"), QStringLiteral("Contas e espaços"), IconKind::manageAccounts);
    // The size is fixed only after the last entry is in, because the hint has to account for all
    // of them.
    menu->setFixedSize(menu->sizeHint());
    overlayRow->addWidget(menu, 0, Qt::AlignTop);
    auto *dialog = new Dialog(QStringLiteral("Excluir espaço?"), overlays);
    // Embedded in the same way as the menu, as is the time picker after it.
    dialog->setWindowFlags(Qt::Widget);
    auto *dialogText = new Label(QStringLiteral("As caixas deste espaço continuam ligadas à conta."),
                                 TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, dialog);
    // With the dialog held at 300 pixels below, a sentence this long needs to wrap onto further
    // lines.
    dialogText->setWordWrap(true);
    dialog->setContent(dialogText);
    dialog->addAction(QStringLiteral("Cancelar"));
    dialog->addAction(QStringLiteral("Excluir"));
    dialog->setFixedWidth(300);
    overlayRow->addWidget(dialog, 0, Qt::AlignTop);
    auto *picker = new TimePickerDialog(QStringLiteral("Avisar a partir de"), QTime(8, 30), overlays);
    picker->setWindowFlags(Qt::Widget);
    overlayRow->addWidget(picker, 0, Qt::AlignTop);
    overlayRow->addStretch();
    column->addWidget(overlays);

    column->addWidget(heading(QStringLiteral("Gaveta e aviso"), this));
    auto *stage = new QWidget(this);
    stage->setFixedHeight(150);
    auto *stageLabel = new Label(QStringLiteral("Conteúdo da janela"), TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, stage);
    // Placed by hand, since the stage has no layout. The x of 300 is 80 more than the drawer's
    // width of 220.
    stageLabel->setGeometry(300, 20, 200, 20);
    auto *drawer = new Drawer(stage, 220);
    // Created without a parent and filled first; setContent() below then hands it to the drawer.
    auto *drawerContent = new QWidget;
    auto *drawerColumn = new QVBoxLayout(drawerContent);
    drawerColumn->setContentsMargins(12, 0, 12, 0);
    auto *compose = new Button(Button::Variant::tonal, QStringLiteral("Escrever"), drawerContent);
    compose->setLeadingIcon(IconKind::edit);
    drawerColumn->addWidget(compose, 0, Qt::AlignLeft);
    drawerColumn->addWidget(row(drawerContent, {new IconView(IconKind::inbox, 24, Label::Tone::onSurfaceVariant, drawerContent),
                                                new Label(QStringLiteral("Entrada"), TextStyle::labelLarge, Label::Tone::onSurface, drawerContent)}, 12));
    drawerColumn->addStretch();
    drawer->setContent(drawerContent);
    auto *snack = new SnackBarHost(stage);
    column->addWidget(stage);
    // Takes the height left over in the window, so the sections keep to the top instead of
    // spreading apart.
    column->addStretch();
    // Open the overlays once the stage has its size.
    QMetaObject::invokeMethod(this, [drawer, snack] {
        // Runs from the event loop, after the constructor has returned. The panel is the context
        // object, so Qt drops the call if the panel is destroyed first and the captured pointers
        // aren't used after that.
        drawer->open();
        // The action has a label but an empty callback, as there is nothing to undo here.
        snack->show(QStringLiteral("Mensagem arquivada."), SnackBarHost::Action{QStringLiteral("Desfazer"), {}});
    }, Qt::QueuedConnection);
}

void GalleryPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The theme is looked up at each paint, so the background follows the colours in force at that
    // moment. Without this fill a plain QWidget would show the application's palette behind the
    // components.
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

} // namespace ostrel::gallery
