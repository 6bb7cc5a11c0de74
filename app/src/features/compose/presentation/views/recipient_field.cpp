/*
 * Edits one recipient list of the draft through the cubit, which holds both the finished addresses
 * and the text still being typed. Edits go to the cubit first; its change signal runs _render,
 * which rebuilds the chips when the addresses differ and refills the input when the pending text
 * differs. Typing also starts an asynchronous lookup whose result opens the suggestion list, while
 * Enter, a separator or loss of focus commits the text. eventFilter steers the list with keys that
 * the input receives, since focus stays in the input.
 */
#include "features/compose/presentation/views/recipient_field.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/theme/theme.h"
#include "core/views/chip.h"
#include "core/views/divider.h"
#include "core/views/label.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "core/views/flow_layout.h"
#include "features/compose/presentation/views/suggestion_list.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {

const QList<Address> &addressesOf(const Draft &draft, RecipientKind kind)
{
    switch (kind) {
    case RecipientKind::cc:
        return draft.cc;
    case RecipientKind::bcc:
        return draft.bcc;
    case RecipientKind::to:
        break;
    }
    return draft.to;
}

QString pendingOf(const ComposeState &state, RecipientKind kind)
{
    const auto found = state.pending.find(kind);
    return found == state.pending.end() ? QString() : found->second;
}

} // namespace

QString RecipientField::kindName(RecipientKind kind)
{
    switch (kind) {
    case RecipientKind::cc:
        return QStringLiteral("cc");
    case RecipientKind::bcc:
        return QStringLiteral("bcc");
    case RecipientKind::to:
        break;
    }
    return QStringLiteral("to");
}

RecipientField::RecipientField(ComposeCubit &cubit, RecipientKind kind, const QString &label,
                               QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_cubit(&cubit)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("recipients-") + kindName(kind));
    setAccessibleName(label);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *caption = new Label(label, TextStyle::bodyLarge, Label::Tone::onSurfaceVariant, this);
    // As tall as the chips' first line with its margins, so the caption centres on it.
    caption->setFixedSize(labelWidth, rowHeight + 2 * flowMargin);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(caption, 0, Qt::AlignTop);

    m_area = new QWidget(this);
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_flow = new FlowLayout(m_area, 6, 4);
    m_flow->setContentsMargins(0, flowMargin, 0, flowMargin);
    row->addWidget(m_area, 1);
    // Watched for its resizes, which change the limit that _fitInput puts on the input.
    m_area->installEventFilter(this);

    m_input = new QLineEdit(m_area);
    m_input->setObjectName(QStringLiteral("recipient-") + kindName(kind));
    m_input->setAccessibleName(label);
    m_input->setFrame(false);
    m_input->setTextMargins(0, 0, 0, 0);
    m_input->setFixedHeight(rowHeight);
    m_input->setFont(Theme::of(this).font(TextStyle::bodyLarge));
    m_input->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    // No background of its own: the surface around it shows through.
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_input->setPalette(palette);
    m_input->installEventFilter(this);
    m_flow->addWidget(m_input);
    m_flow->setFiller(m_input);
    setFocusProxy(m_input);

    if (trailing) {
        trailing->setParent(this);
        auto *box = new QWidget(this);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(trailing, 0, Qt::AlignVCenter);
        box->setFixedHeight(rowHeight + 2 * flowMargin);
        row->addWidget(box, 0, Qt::AlignTop);
    }

    m_suggestions = new SuggestionList(m_input);
    connect(m_suggestions, &SuggestionList::chosen, this, &RecipientField::_take);
    connect(m_input, &QLineEdit::textEdited, this, &RecipientField::_edited);
    connect(m_input, &QLineEdit::textChanged, this, &RecipientField::_fitInput);
    connect(&cubit, &CubitBase::changed, this, &RecipientField::_render);
    // Recorded first, so _render sees no difference and the _sync after it does the first fill.
    m_lastPending = pendingOf(cubit.state(), kind);
    _render();
    _sync();
}

// m_suggestions is null if the window was destroyed first, and deleting null does nothing.
RecipientField::~RecipientField()
{
    // The list lives on the window, not below this field.
    delete m_suggestions.data();
}

void RecipientField::_render()
{
    if (!m_cubit)
        return;
    const ComposeState &state = m_cubit->state();
    _renderChips(addressesOf(state.draft, m_kind));
    const QString pending = pendingOf(state, m_kind);
    // Compared with the last state, not with the input, so that a change elsewhere in the draft
    // doesn't overwrite what the input shows.
    if (pending != m_lastPending) {
        m_lastPending = pending;
        _sync();
    }
}

void RecipientField::_renderChips(const QList<Address> &addresses)
{
    // Changes that leave this list as it was keep the existing chips, with whatever focus or press
    // they have.
    if (addresses == m_shown)
        return;
    m_shown = addresses;
    // Later: the chip whose remove control was pressed is still inside its own event.
    for (Chip *chip : std::as_const(m_chips)) {
        // Taken out of the layout at once, because the old chip lives on until the event loop
        // deletes it and would otherwise still take up a place.
        m_flow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    for (const Address &address : addresses) {
        auto *chip = new Chip(Chip::Kind::input, address.display(), m_area);
        chip->setObjectName(QStringLiteral("recipient-chip-") + address.email);
        chip->setAccessibleName(address.display());
        chip->setToolTip(address.email);
        chip->setRemovable(true);
        // The keyboard moves from the input to the next field, not through every chip.
        chip->setFocusPolicy(Qt::ClickFocus);
        // The address is copied into the handler, since the loop variable refers to a list that
        // may be replaced before the press. The chip goes away when the cubit's changed state is
        // rendered.
        connect(chip, &Chip::removeRequested, this, [this, address] {
            if (m_cubit)
                m_cubit->removeRecipient(m_kind, address);
        });
        // Chips take positions 0 to n - 1 and push the input back, so it stays last.
        m_flow->insertWidget(int(m_chips.size()), chip);
        chip->show();
        m_chips.append(chip);
    }
    updateGeometry();
}

void RecipientField::_sync()
{
    if (!m_cubit)
        return;
    const QString pending = pendingOf(m_cubit->state(), m_kind);
    // Setting equal text would still move the cursor to the end while the user edits in the
    // middle.
    if (m_input->text() == pending)
        return;
    m_input->setText(pending);
    m_input->setCursorPosition(int(pending.size()));
}

void RecipientField::_commit()
{
    if (!m_cubit)
        return;
    m_cubit->commitPending(m_kind);
    // Needed even if the pending text in the state ends as it was last seen, since _render then
    // skips the input.
    _sync();
}

void RecipientField::_edited(const QString &text)
{
    if (!m_cubit)
        return;
    // commitPending receives only the kind, so the text has to be in the cubit before _commit
    // runs.
    m_cubit->pendingChanged(m_kind, text);
    if (text.contains(u',') || text.contains(u';')) {
        m_suggestions->hide();
        _commit();
        return;
    }
    detach(_suggest(text), "compose: suggestions");
}

// The query is taken by value: a reference could dangle once the coroutine has suspended and the
// caller returned.
QCoro::Task<void> RecipientField::_suggest(QString query)
{
    if (!m_cubit)
        co_return;
    // The field may be destroyed during the await, so the guard is tested before any member is
    // touched.
    auto guard = guardOf(this);
    const QList<Address> options = co_await m_cubit->suggestions(query);
    // Only the answer for what the input shows now counts.
    if (!guard || m_input->text() != query || !m_input->hasFocus()) {
        // A stale answer leaves the list open for the newer lookup unless under two characters
        // remain: from "an" to "ana" it stays, from "an" to "a" it closes.
        if (guard && m_input->text() != query && m_input->text().trimmed().size() < 2)
            m_suggestions->hide();
        co_return;
    }
    m_suggestions->showOptions(options);
}

void RecipientField::_take(const Address &address)
{
    if (!m_cubit)
        return;
    m_cubit->addRecipient(m_kind, address);
    m_input->clear();
    // clear() doesn't emit textEdited, so the cubit must be told separately or the typed query
    // would remain pending.
    m_cubit->pendingChanged(m_kind, QString());
    m_input->setFocus(Qt::OtherFocusReason);
}

void RecipientField::_fitInput()
{
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::bodyLarge));
    // The maximum also keeps the clamp below valid, as its upper bound mustn't fall under 96. With
    // 400 available, text 50 wide gives 96, 150 gives 174 and 500 gives 400.
    const int available = std::max(minInputWidth, m_area->width());
    const int wanted = metrics.horizontalAdvance(m_input->text()) + 24;
    // Beside the chips while what is typed fits there, on a line of its own once it does not.
    const int width = std::clamp(wanted, minInputWidth, available);
    if (m_input->minimumWidth() != width) {
        m_input->setMinimumWidth(width);
        m_flow->invalidate();
    }
}

bool RecipientField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize) {
        _fitInput();
        return false;
    }
    if (watched != m_input)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool listOpen = m_suggestions && m_suggestions->isVisible();
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (listOpen) {
                m_suggestions->step(key->key() == Qt::Key_Down ? 1 : -1);
                return true;
            }
            break;
        case Qt::Key_Escape:
            if (listOpen) {
                m_suggestions->hide();
                return true;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl+Enter belongs to the form (send); commit first so nothing typed is lost.
            if (key->modifiers() & Qt::ControlModifier) {
                m_suggestions->hide();
                _commit();
                return false;
            }
            // chooseCurrent fails when nothing is highlighted; the typed text is then committed
            // instead.
            if (!(listOpen && m_suggestions->chooseCurrent()))
                _commit();
            m_input->setFocus(Qt::OtherFocusReason);
            return true;
        default:
            break;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the field commits too, and the event goes on so the input can finish losing
        // focus.
        m_suggestions->hide();
        _commit();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
