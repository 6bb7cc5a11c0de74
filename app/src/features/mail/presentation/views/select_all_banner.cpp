/*
 * Compares the checked messages with the rows on show and either offers to check the whole list,
 * confirms that it is checked, or hides. Clicks go to the mailbox cubit and change nothing here
 * directly; the cubit's changed signal then runs _sync, which sets text, buttons and visibility
 * from the new state. _arrange follows, choosing a row or a column by the width the text needs,
 * and runs again on resize.
 */
#include "features/mail/presentation/views/select_all_banner.h"

#include "core/format.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/label.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"

#include <QBoxLayout>
#include <QPainter>

namespace ostrel {

namespace {

// "desta busca", "de Promoções", "de Caixa de entrada".
QString scopeText(const MailboxState &state)
{
    // The order matters: a search wins over a tab, and a tab over the folder, so a search made
    // while a tab is open reads "desta busca".
    if (state.query)
        return QStringLiteral("desta busca");
    if (state.category)
        return QStringLiteral("de ") + state.category->name;
    return QStringLiteral("de ") + (state.current ? state.current->label() : QString());
}

} // namespace

SelectAllBanner::SelectAllBanner(const MailboxScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("select-all-banner"));
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(12, 4, 12, 4);
    m_layout->setSpacing(4);
    m_text = new Label(QString(), TextStyle::bodySmall, Label::Tone::onSurface, this);
    m_text->setObjectName(QStringLiteral("select-all-text"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_checkAllList = new Button(Button::Variant::text, QString(), this);
    m_checkAllList->setObjectName(QStringLiteral("check-all-list"));
    m_uncheckAll = new Button(Button::Variant::text, QStringLiteral("Desmarcar tudo"), this);
    m_uncheckAll->setObjectName(QStringLiteral("uncheck-all"));
    m_uncheckAll->setAccessibleName(QStringLiteral("Desmarcar tudo"));
    m_layout->addStretch();
    m_layout->addWidget(m_text, 0, Qt::AlignCenter);
    m_layout->addWidget(m_checkAllList, 0, Qt::AlignCenter);
    m_layout->addWidget(m_uncheckAll, 0, Qt::AlignCenter);
    m_layout->addStretch();

    // Without a cubit nothing is connected, and the _sync call below hides the banner.
    if (MailboxCubit *cubit = m_scope.mailbox) {
        connect(m_checkAllList, &QAbstractButton::clicked, cubit, &MailboxCubit::checkAll);
        connect(m_uncheckAll, &QAbstractButton::clicked, cubit, [cubit] { cubit->setChecked({}); });
        connect(cubit, &CubitBase::changed, this, &SelectAllBanner::_sync);
    }
    _sync();
}

void SelectAllBanner::setPaged(bool paged)
{
    if (paged == m_paged)
        return;
    m_paged = paged;
    _sync();
}

void SelectAllBanner::_sync()
{
    const MailboxCubit *cubit = m_scope.mailbox;
    if (!cubit) {
        setVisible(false);
        return;
    }
    const MailboxState &state = cubit->state();
    const QString total = formatCount(state.listTotal());
    // Kept as a member because _arrange also runs from resizeEvent, where it must know which of
    // the two buttons is in use.
    m_allChecked = state.allChecked;
    if (state.allChecked) {
        m_text->setText(QStringLiteral("Todas as ") + total + QStringLiteral(" mensagens ") + scopeText(state)
                        + QStringLiteral(" estão marcadas."));
        m_checkAllList->setVisible(false);
        m_uncheckAll->setVisible(true);
    } else {
        // In paged mode the rows of the current page count; otherwise all the loaded messages do.
        const QList<MessageSummary> visible = m_paged ? state.pageMessages() : state.messages;
        // Starting from false for an empty list keeps the banner hidden there; a bare "all rows
        // are checked" test would pass with no rows.
        bool every = !visible.isEmpty();
        for (const MessageSummary &row : visible)
            every = every && state.checked.contains(row.uid);
        // The offer needs something left to check. With 50 visible rows all checked and a list
        // total of 50 the banner hides; with a total of 1200 it shows.
        if (!every || state.checked.size() >= state.listTotal()) {
            setVisible(false);
            return;
        }
        m_text->setText(QStringLiteral("As ") + QString::number(visible.size())
                        + (m_paged ? QStringLiteral(" mensagens desta página estão marcadas.")
                                   : QStringLiteral(" mensagens carregadas estão marcadas.")));
        const QString offer = QStringLiteral("Marcar todas as ") + total + QLatin1Char(' ') + scopeText(state);
        m_checkAllList->setText(offer);
        m_checkAllList->setAccessibleName(offer);
        m_checkAllList->setVisible(true);
        m_uncheckAll->setVisible(false);
    }
    m_text->setAccessibleName(m_text->text());
    setAccessibleName(m_text->text());
    // Runs after the new text is set, since the width needed is measured from it.
    _arrange();
    setVisible(true);
}

void SelectAllBanner::_arrange()
{
    // Text and button side by side, or one over the other when the row is short of room.
    const QWidget *button = m_allChecked ? static_cast<QWidget *>(m_uncheckAll) : m_checkAllList;
    // The 24 is the left and right margin of 12 each. A text of 300, spacing of 4 and a button of
    // 180 need 508, so at a width of 500 the button goes under the text.
    const int needed = QFontMetrics(m_text->font()).horizontalAdvance(m_text->text()) + m_layout->spacing()
                       + button->sizeHint().width() + 24;
    const auto direction = needed > width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_layout->direction() != direction)
        m_layout->setDirection(direction);
}

void SelectAllBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange();
}

void SelectAllBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withAlpha(Theme::of(this).colors.secondaryContainer, 0.5));
}

} // namespace ostrel
