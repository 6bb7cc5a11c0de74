/*
 * Edits the name, colour and icon of a tab, new or existing, and hands back the result through a
 * coroutine. Clicks write the choice to m_color or m_icon and call _render, which sets the checked
 * marks and the save button from those members. submit builds the category, stores it and accepts.
 * showTabDialog waits for the dialog to close and returns that category, or nothing when it was
 * not accepted.
 */
#include "features/mail/presentation/views/tab_dialog.h"

#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/views/color_swatch.h"
#include "features/accounts/presentation/views/space_style.h"
#include "features/mail/presentation/views/tab_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace ostrel {

// The order of this list is also the order of m_swatches: _render pairs the two by index.
const QStringList &TabDialog::colors()
{
    static const QStringList list = {
        QStringLiteral("#DC2626"), QStringLiteral("#EA580C"), QStringLiteral("#CA8A04"),
        QStringLiteral("#16A34A"), QStringLiteral("#0D9488"), QStringLiteral("#2563EB"),
        QStringLiteral("#7C3AED"), QStringLiteral("#DB2777"),
    };
    return list;
}

// Paired by index with m_iconButtons in _render. The chosen key itself is what goes into the
// category, so renaming one leaves tabs that hold the old key with no button marked.
const QStringList &TabDialog::icons()
{
    static const QStringList list = {
        QStringLiteral("label"),    QStringLiteral("store"),    QStringLiteral("work"),
        QStringLiteral("star"),     QStringLiteral("favorite"), QStringLiteral("receipt"),
        QStringLiteral("payments"), QStringLiteral("school"),   QStringLiteral("flight"),
        QStringLiteral("home"),     QStringLiteral("shopping"), QStringLiteral("health"),
        QStringLiteral("newspaper"), QStringLiteral("family"),
    };
    return list;
}

// The title is picked from the parameter before it is moved, because the base class is initialised
// first; the icon and colour then read m_editing, not the emptied parameter. A new tab starts with
// the "label" icon and no colour.
TabDialog::TabDialog(std::optional<MailCategory> editing, QWidget *parent)
    : FormDialog(editing ? QStringLiteral("Editar aba") : QStringLiteral("Nova aba"), parent)
    , m_editing(std::move(editing))
    , m_icon(m_editing ? m_editing->icon : QStringLiteral("label"))
    , m_color(m_editing ? m_editing->color : std::nullopt)
{
    setObjectName(QStringLiteral("tab-dialog"));
    auto *content = new QWidget;
    content->setFixedWidth(400);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_name = new TextField(TextField::Variant::outlined, content);
    m_name->setObjectName(QStringLiteral("tab-name"));
    m_name->setLabel(QStringLiteral("Nome"));
    m_name->setHint(QStringLiteral("Clientes, Contas, Escola..."));
    m_name->setMaxLength(30);
    if (m_editing)
        m_name->setText(m_editing->name);
    column->addWidget(m_name);

    column->addWidget(new Label(QStringLiteral("Cor"), TextStyle::titleSmall, Label::Tone::onSurface, content));
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(0);
    m_spaceSwatch = new ColorSwatch(Theme::of(parent).colors.primary, QStringLiteral("Cor do espaço"), content);
    m_spaceSwatch->setObjectName(QStringLiteral("tab-color-space"));
    m_spaceSwatch->setToolTip(QStringLiteral("Cor do espaço"));
    m_spaceSwatch->setMark(IconKind::autoAwesome);
    connect(m_spaceSwatch, &QAbstractButton::clicked, this, [this] {
        // No colour means the tab follows the space's colour, so this swatch clears the choice
        // instead of storing a hex value.
        m_color.reset();
        _render();
    });
    swatches->addWidget(m_spaceSwatch);
    for (const QString &hex : colors()) {
        auto *swatch = new ColorSwatch(colorFromHex(hex), colorName(hex), content);
        swatch->setObjectName(QStringLiteral("tab-color-") + hex);
        swatch->setToolTip(hex);
        swatch->setAccessibleDescription(hex);
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] {
            m_color = hex;
            _render();
        });
        m_swatches << swatch;
        swatches->addWidget(swatch);
    }
    swatches->addStretch();
    column->addLayout(swatches);

    column->addSpacing(4);
    column->addWidget(new Label(QStringLiteral("Ícone"), TextStyle::titleSmall, Label::Tone::onSurface, content));
    auto *grid = new QGridLayout;
    grid->setSpacing(4);
    for (int i = 0; i < icons().size(); ++i) {
        const QString key = icons().at(i);
        auto *button = new IconButton(tabIcon(key), key, content);
        button->setObjectName(QStringLiteral("tab-icon-") + key);
        button->setCheckable(true);
        button->setVariant(IconButton::Variant::tonal);
        connect(button, &QAbstractButton::clicked, this, [this, key] {
            m_icon = key;
            _render();
        });
        m_iconButtons << button;
        // Seven buttons to a row: index 9 lands in row 1, column 2, and the 14 icons fill two
        // rows.
        grid->addWidget(button, i / 7, i % 7);
    }
    // Column 7 holds no button; it takes up the spare width so that the icons stay together on the
    // left.
    grid->setColumnStretch(7, 1);
    column->addLayout(grid);

    // Scrolls when the window is lower than the content.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // setWidget() turns the fill on; the dialog's own surface shows through instead.
    content->setAutoFillBackground(false);
    scroll->setFixedWidth(400 + 12);
    content->adjustSize();
    int room = 520;
    // Leaves 220 of the window's height for what surrounds the content, but never goes under 200:
    // a window of 700 gives 480, one of 400 gives 200. Content shorter than that keeps its own
    // height.
    if (parent)
        room = qMax(200, parent->window()->height() - 220);
    scroll->setFixedHeight(qMin(content->sizeHint().height(), room));
    setContent(scroll);

    Button *cancel = addAction(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("tab-cancel"));
    m_save = addAction(QStringLiteral("Salvar"), Button::Variant::filled);
    m_save->setObjectName(QStringLiteral("tab-save"));
    setConfirm(m_save);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &TabDialog::submit);
    connect(m_name, &TextField::textChanged, this, &TabDialog::_render);
    // The first call waits until m_save exists, and it enables the button at once when an edited
    // tab brings its name along.
    _render();
    // Focus is set once control returns to the event loop, after construction is over. With the
    // field as context, the call is dropped if the field is destroyed before then.
    QTimer::singleShot(0, m_name, [field = m_name] { field->setFocus(Qt::OtherFocusReason); });
}

void TabDialog::_render()
{
    // The marks come from the members, not from the buttons' own toggling. A click on the icon
    // already chosen would uncheck it, and this pass checks it again.
    m_spaceSwatch->setChecked(!m_color);
    m_spaceSwatch->setColor(Theme::of(this).colors.primary);
    // An empty m_color equals none of the entries. A stored colour outside the list marks no
    // swatch either, yet submit keeps it if the user picks no other.
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches.at(i)->setChecked(m_color == colors().at(i));
    for (int i = 0; i < m_iconButtons.size(); ++i)
        m_iconButtons.at(i)->setChecked(icons().at(i) == m_icon);
    m_save->setEnabled(!m_name->text().trimmed().isEmpty());
}

void TabDialog::submit()
{
    const QString name = m_name->text().trimmed();
    // The same limits as the disabled button and the field's maximum length, tested on the trimmed
    // name so that submit does not depend on them.
    if (name.isEmpty() || name.size() > 30)
        return;
    MailCategory tab;
    // An edited tab keeps its id, so the caller can match the result to the tab it passed in.
    tab.id = m_editing ? m_editing->id : QString();
    tab.name = name;
    tab.icon = m_icon;
    tab.color = m_color;
    tab.hidden = false;
    // Has to be stored before accept, which emits accepted; the handler in showTabDialog reads the
    // result at that moment.
    m_result = tab;
    accept();
}

QCoro::Task<std::optional<MailCategory>> showTabDialog(QPointer<QWidget> parent,
                                                       std::optional<MailCategory> editing)
{
    // The QPointer reads as null if the parent has already been destroyed, and then no dialog is
    // created.
    if (!parent)
        co_return std::nullopt;
    auto *dialog = new TabDialog(std::move(editing), parent);
    // Shared between the handler and this coroutine, so the value can be returned without touching
    // the dialog after it has closed. Cancelling never runs the handler and leaves it empty.
    auto result = std::make_shared<std::optional<MailCategory>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, result] { *result = dialog->result(); });
    co_await FormDialog::runUntilClosed(dialog);
    co_return *result;
}

} // namespace ostrel
