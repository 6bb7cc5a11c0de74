/*
 * Edits one space's notification settings in a dialog and saves them through the accounts holder.
 * The controls write into a private copy of the settings and then call a single render step, which
 * brings widgets, messages and button states in line with that copy. Saving validates the copy and
 * sends it in a detached coroutine, which closes the dialog on success or renders the error. Times
 * are held as minutes since midnight, and days as a set of numbers from 0 to 6.
 */
#include "features/accounts/presentation/views/notify_dialog.h"

#include "features/accounts/presentation/notify_summary.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/label.h"
#include "core/views/segmented_button.h"
#include "core/views/switch_button.h"
#include "core/views/time_picker_dialog.h"
#include "core/views/tooltip.h"
#include "features/accounts/data/models/account_models.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace ostrel {

namespace {

// Indexed by the same day number as the day names and the stored set, starting with D for domingo.
// S occurs three times and Q twice, so a letter alone does not identify a day; the full name goes
// into the tooltip and the accessible name.
const QStringList kDayLetters = {
    QStringLiteral("D"),
    QStringLiteral("S"),
    QStringLiteral("T"),
    QStringLiteral("Q"),
    QStringLiteral("Q"),
    QStringLiteral("S"),
    QStringLiteral("S"),
};

// A round day toggle with the day's letter; selected days are filled, without a check mark.
class DayChip : public QAbstractButton
{
public:
    DayChip(const QString &letter, const QString &name, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(letter);
        setToolTip(name);
        setAccessibleName(name);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override { return { 40, 40 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        const ColorScheme &c = theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insetting the 40 px square by 2.5 px on each side leaves a circle 35 px across.
        const QRectF circle = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        QColor content = isChecked() ? c.onSecondaryContainer : c.onSurfaceVariant;
        if (!isEnabled())
            content = theme.disabledContent();
        painter.setPen(isChecked() ? Qt::NoPen : QPen(c.outlineVariant, 1));
        painter.setBrush(isChecked() ? c.secondaryContainer : Qt::transparent);
        painter.drawEllipse(circle);
        const double layer = kit::stateOpacity(this, isDown());
        // The hover or press tint is a second, translucent ellipse over the fill, in the content
        // colour, so it follows the checked and disabled states.
        if (layer > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::withAlpha(content, layer));
            painter.drawEllipse(circle);
        }
        painter.setPen(content);
        painter.setFont(theme.font(TextStyle::labelLarge));
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (kit::showsFocus(this))
            kit::paintFocusRing(painter, circle, circle.width() / 2, theme);
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            Tooltip::showFor(this, toolTip());
            return true;
        }
        // The state tint depends on hovering, so both entering and leaving need a repaint.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        if (event->type() == QEvent::HoverLeave || event->type() == QEvent::MouseButtonPress)
            Tooltip::hideFor(this);
        return QAbstractButton::event(event);
    }
};

// A switch with its label (and an optional second line) on one row.
QWidget *switchRow(
    SwitchButton *toggle, const QString &title, const QString &second, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = new Label(title, TextStyle::bodyLarge, Label::Tone::onSurface, row);
    texts->addWidget(label);
    if (!second.isEmpty()) {
        auto *secondLabel
            = new Label(second, TextStyle::bodySmall, Label::Tone::onSurfaceVariant, row);
        secondLabel->setWordWrap(true);
        texts->addWidget(secondLabel);
    }
    layout->addLayout(texts, 1);
    // The switches are created without a parent; from here on the row owns the toggle and deletes
    // it with itself.
    toggle->setParent(row);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

Label *sectionLabel(const QString &text, QWidget *parent)
{
    return new Label(text, TextStyle::titleSmall, Label::Tone::onSurface, parent);
}

// The string that identifies a mode's segment. The selection handler parses it back with the
// reverse lookup, so both sides must keep using the same names.
QString modeValue(NotifyMode mode)
{
    return notifyModeName(mode);
}

} // namespace

// Copies the space's id and settings, so edits stay in the dialog and cancelling discards them.
// Widgets are built first, then connected, then rendered once.
NotifyDialog::NotifyDialog(AccountsCubit &accounts, const Space &space, QWidget *parent)
    : FormDialog(QStringLiteral("Notificações · ") + space.name, parent)
    , m_accounts(accounts)
    , m_spaceId(space.id)
    , m_settings(space.notify)
{
    setObjectName(QStringLiteral("notify-dialog"));
    auto *content = new QWidget;
    content->setFixedWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(sectionLabel(QStringLiteral("Avisar de e-mail novo"), content));
    m_mode = new SegmentedButton(
        {
            { modeValue(NotifyMode::always), QStringLiteral("Sempre"),
                IconKind::notificationsActive },
            { modeValue(NotifyMode::schedule), QStringLiteral("No horário"), IconKind::schedule },
            { modeValue(NotifyMode::off), QStringLiteral("Nunca"), IconKind::notificationsOff },
        },
        content);
    m_mode->setObjectName(QStringLiteral("notify-mode"));
    column->addWidget(m_mode);

    // Days, times and their hints share this container, so a single visibility change shows or
    // hides the whole schedule part.
    m_schedule = new QWidget(content);
    auto *schedule = new QVBoxLayout(m_schedule);
    schedule->setContentsMargins(0, 4, 0, 0);
    schedule->setSpacing(8);
    schedule->addWidget(sectionLabel(QStringLiteral("Dias"), m_schedule));
    auto *days = new QHBoxLayout;
    days->setSpacing(4);
    for (int day = 0; day < 7; ++day) {
        auto *chip = new DayChip(kDayLetters.at(day), dayNames().at(day), m_schedule);
        chip->setObjectName(QStringLiteral("notify-day-") + QString::number(day));
        // The click signal is used because rendering calls setChecked(), which emits toggled but
        // not clicked; a handler on toggled would be entered again from the render step.
        connect(chip, &QAbstractButton::clicked, this, [this, day](bool on) {
            if (on)
                m_settings.days.insert(day);
            else
                m_settings.days.erase(day);
            _render();
        });
        m_days << chip;
        days->addWidget(chip);
    }
    days->addStretch();
    schedule->addLayout(days);
    auto *times = new QHBoxLayout;
    times->setSpacing(8);
    times->addWidget(
        new Label(QStringLiteral("Das"), TextStyle::bodyLarge, Label::Tone::onSurface, m_schedule));
    // Both time buttons start without text; the render step fills in the hours.
    m_start = new Button(Button::Variant::outlined, QString(), m_schedule);
    m_start->setObjectName(QStringLiteral("notify-start"));
    m_start->setLeadingIcon(IconKind::accessTime);
    times->addWidget(m_start);
    times->addWidget(
        new Label(QStringLiteral("às"), TextStyle::bodyLarge, Label::Tone::onSurface, m_schedule));
    m_end = new Button(Button::Variant::outlined, QString(), m_schedule);
    m_end->setObjectName(QStringLiteral("notify-end"));
    m_end->setLeadingIcon(IconKind::accessTime);
    times->addWidget(m_end);
    times->addStretch();
    schedule->addLayout(times);
    m_overnight = new Label(QStringLiteral("Vira a noite: termina no dia seguinte."),
        TextStyle::bodyMedium, Label::Tone::primary, m_schedule);
    m_overnight->setObjectName(QStringLiteral("notify-overnight"));
    schedule->addWidget(m_overnight);
    auto *outside
        = new Label(QStringLiteral("Fora do horário os e-mails chegam normalmente, só sem aviso."),
            TextStyle::bodySmall, Label::Tone::onSurfaceVariant, m_schedule);
    outside->setWordWrap(true);
    schedule->addWidget(outside);
    column->addWidget(m_schedule);

    m_primary = new SwitchButton(QStringLiteral("Só da aba Principal"));
    m_primary->setObjectName(QStringLiteral("notify-primary"));
    column->addWidget(switchRow(m_primary, QStringLiteral("Só da aba Principal"),
        QStringLiteral("Promoções, Social e Atualizações chegam sem aviso."), content));
    m_silent = new SwitchButton(QStringLiteral("Sem som"));
    m_silent->setObjectName(QStringLiteral("notify-silent"));
    column->addWidget(switchRow(m_silent, QStringLiteral("Sem som"), QString(), content));

    m_message = new Label(QString(), TextStyle::bodyMedium, Label::Tone::error, content);
    m_message->setObjectName(QStringLiteral("notify-message"));
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    // Scrolls when the window is lower than the content.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("notify-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is fixed at 420 px and the area at 432 px, so no sideways scrolling is needed.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // setWidget() turns the fill on; the dialog's own surface shows through instead.
    content->setAutoFillBackground(false);
    scroll->setFixedWidth(420 + 12);
    setContent(scroll);
    m_content = content;
    m_scroll = scroll;

    m_cancel = addAction(QStringLiteral("Cancelar"));
    m_cancel->setObjectName(QStringLiteral("notify-cancel"));
    m_save = addAction(QStringLiteral("Salvar"), Button::Variant::filled);
    m_save->setObjectName(QStringLiteral("notify-save"));
    setConfirm(m_save);

    connect(m_mode, &SegmentedButton::selectionChanged, this, [this](const QString &value) {
        // A name that matches no mode falls back to always notifying.
        m_settings.mode = notifyModeFromName(value).value_or(NotifyMode::always);
        _render();
    });
    connect(m_start, &QAbstractButton::clicked, this,
        [this] { detach(_pickTime(true), "NotifyDialog.pickTime"); });
    connect(m_end, &QAbstractButton::clicked, this,
        [this] { detach(_pickTime(false), "NotifyDialog.pickTime"); });
    connect(m_primary, &QAbstractButton::clicked, this, [this](bool on) {
        m_settings.primaryOnly = on;
        _render();
    });
    connect(m_silent, &QAbstractButton::clicked, this, [this](bool on) {
        m_settings.silent = on;
        _render();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &NotifyDialog::save);
    // The first render has to wait until here, since it uses widgets from every part built above,
    // including the scroll area and the buttons.
    _render();
    QTimer::singleShot(0, m_mode, [mode = m_mode] { mode->setFocus(Qt::OtherFocusReason); });
}

// Returns the message that blocks saving, or nothing when the settings are acceptable. Just the
// schedule mode is checked, so an empty set of days does not block the other two modes. An end
// before the start is accepted as overnight: 22:00 to 07:00 is 1320 and 420, which differ. 08:00
// to 08:00 is 480 twice and is refused.
std::optional<QString> NotifyDialog::validation() const
{
    if (m_settings.mode != NotifyMode::schedule)
        return std::nullopt;
    if (m_settings.days.empty())
        return QStringLiteral("Escolha pelo menos um dia.");
    if (m_settings.start == m_settings.end)
        return QStringLiteral("O início e o fim não podem ser iguais.");
    return std::nullopt;
}

// Derives the widgets from the settings, the busy flag and the last save error. It must run after
// each change to one of these, or the dialog shows an old state.
void NotifyDialog::_render()
{
    const NotifySettings &n = m_settings;
    m_mode->setSelected(modeValue(n.mode));
    const bool schedule = n.mode == NotifyMode::schedule;
    m_schedule->setVisible(schedule);
    for (int day = 0; day < m_days.size(); ++day)
        m_days.at(day)->setChecked(n.days.count(day) > 0);
    m_start->setText(AccountModels::hhmm(n.start));
    m_start->setAccessibleName(QStringLiteral("Início ") + AccountModels::hhmm(n.start));
    m_end->setText(AccountModels::hhmm(n.end));
    m_end->setAccessibleName(QStringLiteral("Fim ") + AccountModels::hhmm(n.end));
    // With 1320 as start and 420 as end the note appears. It sits inside the schedule container,
    // so it stays unseen in the other modes whatever the times are.
    m_overnight->setVisible(n.end < n.start);
    m_primary->setChecked(n.primaryOnly);
    m_silent->setChecked(n.silent);
    const bool off = n.mode == NotifyMode::off;
    // Switched-off notifications disable these two toggles but keep their values, which are back
    // in effect when another mode is chosen.
    m_primary->setEnabled(!off);
    m_silent->setEnabled(!off);
    const std::optional<QString> invalid = validation();
    // A validation problem takes precedence over the last save error. That error is kept through
    // further edits and is cleared when the next save starts.
    const std::optional<QString> message = invalid ? invalid : m_saveError;
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    m_cancel->setEnabled(true);
    m_save->setEnabled(!m_busy && !invalid);
    m_save->setBusy(m_busy);
    // Fit the scroll area to the content, up to what the window leaves.
    m_content->adjustSize();
    int room = 560;
    // Leaves 220 px of the window's height for what surrounds the scroll area, but never goes
    // below 200: a 700 px window gives 480, a 400 px one gives 200 instead of 180. Without a
    // parent the limit is 560.
    if (parentWidget())
        room = qMax(200, parentWidget()->window()->height() - 220);
    // Shorter content gets just its own height; taller content is cut to the limit and scrolls.
    m_scroll->setFixedHeight(qMin(m_content->sizeHint().height(), room));
    // Before the dialog is shown, as in the constructor's render, it is not resized here.
    if (isVisible())
        adjustSize();
}

// Opens a time picker for the start or the end and stores the result when it is accepted. Both
// directions use minutes since midnight: 1350 opens as 22:30, and 22:30 is stored as 22 * 60 + 30
// = 1350.
QCoro::Task<void> NotifyDialog::_pickTime(bool start)
{
    const int minutes = start ? m_settings.start : m_settings.end;
    auto *picker = new TimePickerDialog(
        start ? QStringLiteral("Avisar a partir de") : QStringLiteral("Avisar até"),
        QTime(minutes / 60, minutes % 60), this);
    // The result is held in shared storage, filled while the picker still exists, so it can be
    // read after the picker has closed without touching the picker. It stays empty when the picker
    // is cancelled.
    auto chosen = std::make_shared<std::optional<QTime>>();
    connect(picker, &QDialog::accepted, picker, [picker, chosen] { *chosen = picker->time(); });
    auto self = guardOf(this);
    co_await FormDialog::runUntilClosed(picker);
    // The notification dialog may have been destroyed while the picker was open, so the guard is
    // tested before any member is used.
    if (!self || !chosen->has_value())
        co_return;
    const int value = (*chosen)->hour() * 60 + (*chosen)->minute();
    (start ? m_settings.start : m_settings.end) = value;
    _render();
}

void NotifyDialog::save()
{
    // The checks are repeated here because this can be called without going through the save
    // button, whose enabled state covers the same conditions.
    if (m_busy || validation())
        return;
    m_busy = true;
    m_saveError.reset();
    setBusy(true);
    _render();
    // The settings are passed by value, so edits made during the request do not change what is
    // being sent.
    detach(_send(m_settings), "NotifyDialog.save");
}

QCoro::Task<void> NotifyDialog::_send(NotifySettings settings)
{
    auto self = guardOf(this);
    const std::optional<QString> error = co_await m_accounts.setNotify(m_spaceId, settings);
    // Once the dialog is gone or abandoned, the answer is dropped without touching its state.
    if (!self || abandoned())
        co_return;
    // The busy state is cleared on both outcomes; after a failure, the render below can then
    // enable the save button for another try.
    m_busy = false;
    setBusy(false);
    if (!error) {
        accept();
        co_return;
    }
    m_saveError = error;
    _render();
}

QCoro::Task<void> showNotifyDialog(QPointer<QWidget> parent, AccountsCubit &accounts, Space space)
{
    // No dialog is created when the parent has already been destroyed; the task simply completes.
    if (!parent)
        co_return;
    co_await FormDialog::runUntilClosed(new NotifyDialog(accounts, space, parent));
}

} // namespace ostrel
