/*
 * Lays out a title bar over the compose form and ties both to one compose session. Back presses,
 * keys and the form's discard button all start the session's discard step. The page itself goes
 * away only in _leave, which the session receives as a callback.
 */
#include "features/compose/presentation/pages/compose_page.h"

#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/compose/presentation/views/compose_title_bar.h"
#include "features/compose/presentation/views/recipient_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

ComposePage::ComposePage(const MailboxScope &scope, Draft draft, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("compose-page"));
    setAccessibleName(ComposeTitleBar::titleFor(draft.mode));
    // Copied out now because the draft is moved into the session on the next line, while the title
    // and focus choices below still need the mode.
    const ComposeMode mode = draft.mode;
    m_session = ComposeSession::forScope(scope, std::move(draft), [this] { _leave(); }, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("compose-page-bar"));
    bar->setFixedHeight(64);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    m_back = new IconButton(IconKind::arrowBack, QStringLiteral("Voltar"), bar);
    m_back->setObjectName(QStringLiteral("compose-back"));
    row->addWidget(m_back);
    auto *title = new Label(ComposeTitleBar::titleFor(mode), TextStyle::titleLarge, Label::Tone::onSurface, bar);
    title->setObjectName(QStringLiteral("compose-title"));
    row->addWidget(title, 1);
    column->addWidget(bar);

    // A guarded pointer, so a discard press that comes after the session is gone does nothing.
    const QPointer<ComposeSession> session = m_session;
    m_form = new ComposeForm(m_session->cubit(), [session] {
        if (session)
            detach(session->_discard(), "compose: discard");
    }, this);
    column->addWidget(m_form, 1);
    // These modes usually start without a recipient, so focus given to the page lands in the To
    // input. For replies the form focuses the body itself when first shown.
    if (mode == ComposeMode::newMessage || mode == ComposeMode::forward)
        setFocusProxy(m_form->recipients(int(RecipientKind::to))->input());
    connect(m_back, &QAbstractButton::clicked, this, &ComposePage::_back);
}

void ComposePage::_back()
{
    // Once the page has left, further back presses must not start another discard.
    if (!m_left)
        detach(m_session->_discard(), "compose: back");
}

void ComposePage::_leave()
{
    if (m_left)
        return;
    // Set before popping, so a repeated call returns early and cannot pop a second page.
    m_left = true;
    Navigator *navigator = m_scope.navigator ? m_scope.navigator.data() : Navigator::of(this);
    // Pops only while this page is on top; otherwise pop would remove some other page, so this one
    // is just hidden.
    if (navigator && navigator->top() == this)
        navigator->pop();
    else
        hide();
}

void ComposePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

void ComposePage::keyPressEvent(QKeyEvent *event)
{
    // Every way back goes through the discard guard.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        event->accept();
        _back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ComposePage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        event->accept();
        _back();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace ostrel
