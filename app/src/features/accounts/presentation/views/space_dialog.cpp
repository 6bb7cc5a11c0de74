/*
 * Lets the user enter a name and pick a colour and an icon, then asks the cubit to update the
 * space given for editing or, without one, to create a space. Clicks on the choices change only
 * m_color and m_icon, and _render carries the state into the widgets, so it has to follow each
 * change to those, to m_busy or to m_error. submit checks the name and marks the dialog busy;
 * _send waits for the answer and then either closes the dialog or shows the error for another try.
 */
#include "features/accounts/presentation/views/space_dialog.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/label.h"
#include "core/views/text_field.h"
#include "core/views/tooltip.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/views/color_swatch.h"
#include "features/accounts/presentation/views/space_style.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Names a screen reader gives the icons (the picture alone says nothing).
QString iconName(const QString &key)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("person"), QStringLiteral("Pessoa")},
        {QStringLiteral("work"), QStringLiteral("Trabalho")},
        {QStringLiteral("home"), QStringLiteral("Casa")},
        {QStringLiteral("store"), QStringLiteral("Loja")},
        {QStringLiteral("school"), QStringLiteral("Escola")},
        {QStringLiteral("groups"), QStringLiteral("Grupo")},
        {QStringLiteral("favorite"), QStringLiteral("Coração")},
        {QStringLiteral("star"), QStringLiteral("Estrela")},
    };
    // A key without an entry is read out as it stands, so a key added to SpaceDialog::icons() also
    // needs a name here.
    return names.value(key, key);
}

// An icon choice drawn in the chosen colour; the chosen one sits on that colour at 20 %.
class IconChoice : public QAbstractButton
{
public:
    IconChoice(const QString &key, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(spaceIcon(key))
    {
        setCheckable(true);
        setToolTip(key);
        setAccessibleName(iconName(key));
        setAccessibleDescription(key);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    [[nodiscard]] QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(Qt::NoPen);
        if (isChecked()) {
            painter.setBrush(Theme::withAlpha(m_color, 0.20));
            painter.drawEllipse(circle);
        }
        // The hover and press layer lies over the 20 % circle, so a chosen icon gets visibly
        // stronger under the pointer instead of losing its mark.
        const double layer = kit::stateOpacity(this, isDown());
        if (layer > 0) {
            painter.setBrush(Theme::withAlpha(m_color, layer));
            painter.drawEllipse(circle);
        }
        const int size = 24;
        // In the 44 px widget the circle's centre is at 22, so the icon starts at 22 - 12 = 10 on
        // both axes.
        painter.drawPixmap(QPointF(circle.center().x() - size / 2.0, circle.center().y() - size / 2.0),
                           Icons::tinted(m_icon, size, m_color, devicePixelRatioF()));
        // The inset ring is 36 px wide and its radius is 40 / 2 - 2 = 18, which makes it a full
        // circle.
        if (kit::showsFocus(this))
            kit::paintFocusRing(painter, circle.adjusted(2, 2, -2, -2), circle.width() / 2 - 2, theme);
    }

    bool event(QEvent *event) override
    {
        // Returning true here keeps Qt's own tooltip from appearing next to this one.
        if (event->type() == QEvent::ToolTip) {
            Tooltip::showFor(this, toolTip());
            return true;
        }
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        if (event->type() == QEvent::HoverLeave || event->type() == QEvent::MouseButtonPress)
            Tooltip::hideFor(this);
        return QAbstractButton::event(event);
    }

private:
    IconKind m_icon;
    QColor m_color;
};

} // namespace

// _render pairs these by index with m_swatches and compares the text exactly, so the entries have
// to stay in upper case like the value the constructor stores.
const QStringList &SpaceDialog::colors()
{
    static const QStringList list = {
        QStringLiteral("#E0A526"), QStringLiteral("#2563EB"), QStringLiteral("#16A34A"),
        QStringLiteral("#9333EA"), QStringLiteral("#DC2626"), QStringLiteral("#0891B2"),
        QStringLiteral("#DB2777"), QStringLiteral("#64748B"),
    };
    return list;
}

// _render pairs these by index with m_iconButtons. Each key also needs a case in spaceIcon, or its
// button shows the folder.
const QStringList &SpaceDialog::icons()
{
    static const QStringList list = {
        QStringLiteral("person"), QStringLiteral("work"), QStringLiteral("home"),
        QStringLiteral("store"), QStringLiteral("school"), QStringLiteral("groups"),
        QStringLiteral("favorite"), QStringLiteral("star"),
    };
    return list;
}

// The title reads `editing` before it is moved into m_editing; the colour and icon read m_editing,
// which is declared ahead of them and so already set. Upper case lets a stored "#2563eb" match its
// swatch. A colour or icon outside the offered lists leaves all choices unchecked and is sent back
// unless the user picks another.
SpaceDialog::SpaceDialog(AccountsCubit &accounts, std::optional<Space> editing, QWidget *parent)
    : FormDialog(editing ? QStringLiteral("Editar espaço") : QStringLiteral("Novo espaço"), parent)
    , m_accounts(accounts)
    , m_editing(std::move(editing))
    , m_color(m_editing ? m_editing->color.toUpper() : QStringLiteral("#16A34A"))
    , m_icon(m_editing ? m_editing->icon : QStringLiteral("store"))
{
    setObjectName(QStringLiteral("space-dialog"));
    auto *content = new QWidget(this);
    content->setFixedWidth(380);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_name = new TextField(TextField::Variant::outlined, content);
    m_name->setObjectName(QStringLiteral("space-name"));
    m_name->setLabel(QStringLiteral("Nome"));
    m_name->setMaxLength(30);
    if (m_editing)
        m_name->setText(m_editing->name);
    column->addWidget(m_name);

    column->addWidget(new Label(QStringLiteral("Cor"), TextStyle::titleSmall, Label::Tone::onSurface, content));
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(2);
    for (const QString &hex : colors()) {
        auto *swatch = new ColorSwatch(colorFromHex(hex), colorName(hex), content);
        swatch->setObjectName(QStringLiteral("space-color-") + hex);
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
    auto *iconRow = new QHBoxLayout;
    iconRow->setSpacing(2);
    for (const QString &key : icons()) {
        auto *choice = new IconChoice(key, content);
        choice->setObjectName(QStringLiteral("space-icon-") + key);
        // A checkable button toggles itself before clicked arrives, so a click on the icon already
        // chosen would uncheck it; _render checks it again.
        connect(choice, &QAbstractButton::clicked, this, [this, key] {
            m_icon = key;
            _render();
        });
        m_iconButtons << choice;
        iconRow->addWidget(choice);
    }
    iconRow->addStretch();
    column->addLayout(iconRow);

    m_message = new Label(QString(), TextStyle::bodyMedium, Label::Tone::error, content);
    m_message->setObjectName(QStringLiteral("space-error"));
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    setContent(content);

    m_cancel = addAction(QStringLiteral("Cancelar"));
    m_cancel->setObjectName(QStringLiteral("space-cancel"));
    m_submit = addAction(m_editing ? QStringLiteral("Salvar") : QStringLiteral("Criar"), Button::Variant::filled);
    m_submit->setObjectName(QStringLiteral("space-submit"));
    setConfirm(m_submit);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_submit, &QAbstractButton::clicked, this, &SpaceDialog::submit);
    _render();
    // The focus request waits until control is back in the event loop, after construction. With
    // the field as context object it is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_name, [field = m_name] { field->setFocus(Qt::OtherFocusReason); });
}

void SpaceDialog::_render()
{
    const QColor color = colorFromHex(m_color);
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches.at(i)->setChecked(colors().at(i) == m_color);
    for (int i = 0; i < m_iconButtons.size(); ++i) {
        // The cast holds because the constructor puts only IconChoice objects into this list. The
        // header can't name that type, as it is local to this file.
        auto *choice = static_cast<IconChoice *>(m_iconButtons.at(i));
        choice->setColor(color);
        choice->setChecked(icons().at(i) == m_icon);
    }
    m_message->setText(m_error.value_or(QString()));
    m_message->setVisible(m_error.has_value());
    m_submit->setEnabled(!m_busy);
    m_submit->setBusy(m_busy);
}

void SpaceDialog::submit()
{
    if (m_busy)
        return;
    // Trimming makes a name of nothing but spaces count as empty; nothing is sent then and the
    // dialog stays usable.
    if (m_name->text().trimmed().isEmpty()) {
        m_error = QStringLiteral("Dê um nome ao espaço.");
        _render();
        return;
    }
    // The busy state is set before the request starts. _send clears it when done and may finish
    // before detach returns, so setting it afterwards could leave the dialog busy for good. Until
    // then a second submit ends at the check above.
    m_busy = true;
    setBusy(true);
    m_error.reset();
    _render();
    detach(_send(m_name->text(), m_color, m_icon), "SpaceDialog.submit");
}

// The texts are taken by value so that the coroutine owns them, as submit returns while the
// request may still be running.
QCoro::Task<void> SpaceDialog::_send(QString name, QString color, QString icon)
{
    auto self = guardOf(this);
    std::optional<QString> error;
    // The two calls take the name in different places, last for an update and first for a new
    // space. All three texts are QString, so the compiler would not notice a swap.
    if (m_editing)
        error = co_await m_accounts.updateSpace(m_editing->id, color, icon, name);
    else
        error = co_await m_accounts.createSpace(name, color, icon);
    // The dialog may have been destroyed during the wait, so this check has to come before any
    // member is touched.
    if (!self || abandoned())
        co_return;
    m_busy = false;
    setBusy(false);
    if (!error) {
        accept();
        co_return;
    }
    // On failure the dialog stays open with the user's input, and as m_busy is already false
    // _render enables the button again.
    m_error = error;
    _render();
}

QCoro::Task<void> showSpaceDialog(QPointer<QWidget> parent, AccountsCubit &accounts,
                                  std::optional<Space> editing)
{
    // The QPointer turns null if the parent is destroyed before this runs; no dialog is opened
    // then.
    if (!parent)
        co_return;
    co_await FormDialog::runUntilClosed(new SpaceDialog(accounts, std::move(editing), parent));
}

} // namespace ostrel
