/*
 * Builds the editing surface of a message and keeps it in step with the cubit. Edits go from the
 * widgets to the cubit, and each state change comes back through _render, which updates row
 * visibility, the error strip and the buttons. Subject and body are filled from the state once, at
 * construction, and not written again, so the cursor is never disturbed by a render. Dropped files
 * take their own path: they are filtered to local files, checked by size, read in the background
 * and then handed to the cubit.
 */
#include "features/compose/presentation/views/compose_form.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/failure.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/divider.h"
#include "core/views/icon_button.h"
#include "features/compose/data/repositories/attachment_picker_impl.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/views/attachment_chips.h"
#include "features/compose/presentation/views/error_strip.h"
#include "features/compose/presentation/views/from_field.h"
#include "features/compose/presentation/views/recipient_field.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {

// The inputs draw no background of their own: the window's or the page's surface shows
// through (only this role is fixed; the rest follows the theme).
void seeThrough(QWidget *input)
{
    QPalette palette = input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    input->setPalette(palette);
}

// Keeps only existing regular files; folders, web links and missing paths are left out. Callers
// take an empty result to mean that the drag holds nothing to attach and do not accept it.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile())
            paths << info.absoluteFilePath();
    }
    return paths;
}

} // namespace

ComposeForm::ComposeForm(ComposeCubit &cubit, std::function<void()> onDiscard, QWidget *parent)
    : QWidget(parent)
    , m_cubit(&cubit)
    , m_onDiscard(std::move(onDiscard))
{
    setObjectName(QStringLiteral("compose-form"));
    setAcceptDrops(true);
    const ComposeState &state = cubit.state();
    const Theme &theme = Theme::of(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("compose-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll, 1);
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 8);
    column->setSpacing(0);

    // The sender row is decided once, here. With no sender in the draft m_from stays null for the
    // life of the form.
    if (state.draft.from) {
        m_from = new FromField(cubit, content);
        column->addWidget(m_from);
    }
    m_showCcBcc = new Button(Button::Variant::text, QStringLiteral("Cc Cco"));
    m_showCcBcc->setObjectName(QStringLiteral("show-cc-bcc"));
    m_showCcBcc->setAccessibleName(QStringLiteral("Cc Cco"));
    m_showCcBcc->setFocusPolicy(Qt::ClickFocus);
    m_to = new RecipientField(cubit, RecipientKind::to, QStringLiteral("Para"), m_showCcBcc, content);
    m_cc = new RecipientField(cubit, RecipientKind::cc, QStringLiteral("Cc"), nullptr, content);
    m_bcc = new RecipientField(cubit, RecipientKind::bcc, QStringLiteral("Cco"), nullptr, content);
    column->addWidget(m_to);
    column->addWidget(m_cc);
    column->addWidget(m_bcc);

    m_subject = new QLineEdit(state.draft.subject, content);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_subject->setAccessibleName(QStringLiteral("Assunto"));
    m_subject->setPlaceholderText(QStringLiteral("Assunto"));
    m_subject->setFrame(false);
    m_subject->setFixedHeight(44);
    m_subject->setFont(theme.font(TextStyle::bodyLarge));
    seeThrough(m_subject);
    column->addWidget(m_subject);
    column->addWidget(new Divider(Qt::Horizontal, content));

    m_body = new QTextEdit(content);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setAccessibleName(QStringLiteral("Mensagem"));
    // The cubit receives toPlainText, so formatting is refused at input rather than shown and then
    // lost.
    m_body->setAcceptRichText(false);
    m_body->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the send button instead of typing a tab character, which the tab order below
    // relies on.
    m_body->setTabChangesFocus(true);
    // No scroll bars of its own: _fitBody makes the body as tall as its text and the surrounding
    // scroll area does the scrolling.
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setLineWrapMode(QTextEdit::WidgetWidth);
    m_body->viewport()->setAutoFillBackground(false);
    m_body->setFont(theme.font(TextStyle::bodyLarge));
    m_body->document()->setDocumentMargin(0);
    m_body->setPlainText(state.draft.text);
    seeThrough(m_body);
    seeThrough(m_body->viewport());
    // Both objects need the filter: key presses reach the text edit itself, while drags, drops and
    // resizes arrive at its viewport.
    m_body->viewport()->installEventFilter(this);
    m_body->installEventFilter(this);
    column->addSpacing(12);
    // The body takes the room the window leaves, so the attachments sit at its bottom.
    column->addWidget(m_body, 1);

    m_chips = new AttachmentChips(cubit, content);
    column->addWidget(m_chips);

    // The error strip and the buttons belong to the outer layout, below the scroll area, so they
    // stay in view however long the message is.
    m_error = new ErrorStrip(this);
    outer->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 12, 12);
    buttons->setSpacing(4);
    m_send = new Button(Button::Variant::filled, QStringLiteral("Enviar"), this);
    m_send->setObjectName(QStringLiteral("compose-send"));
    m_send->setAccessibleName(QStringLiteral("Enviar"));
    m_send->setLeadingIcon(IconKind::send);
    buttons->addWidget(m_send);
    buttons->addSpacing(4);
    m_attach = new IconButton(IconKind::attachFile, QStringLiteral("Anexar arquivos"), this);
    m_attach->setObjectName(QStringLiteral("compose-attach"));
    buttons->addWidget(m_attach);
    buttons->addStretch(1);
    m_discard = new IconButton(IconKind::delete_, QStringLiteral("Descartar"), this);
    m_discard->setObjectName(QStringLiteral("compose-discard"));
    buttons->addWidget(m_discard);
    outer->addLayout(buttons);

    // Recipients, subject, body, send: the order a message is written in.
    setTabOrder(m_to->input(), m_cc->input());
    setTabOrder(m_cc->input(), m_bcc->input());
    setTabOrder(m_bcc->input(), m_subject);
    setTabOrder(m_subject, m_body);
    setTabOrder(m_body, m_send);
    setTabOrder(m_send, m_attach);
    setTabOrder(m_attach, m_discard);

    if (state.draft.mode != ComposeMode::newMessage) {
        // Replies and forwards are written above the quoted text.
        QTextCursor cursor = m_body->textCursor();
        cursor.setPosition(0);
        m_body->setTextCursor(cursor);
    }

    // Return and the keypad's Enter are different keys in Qt, so each needs its own shortcut.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        // Active only while the focus is inside this form, so the keys do not send from elsewhere
        // in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ComposeForm::_send);
    }

    connect(m_showCcBcc, &QAbstractButton::clicked, this, [this] {
        if (m_cubit)
            m_cubit->showCcBcc();
        m_cc->input()->setFocus(Qt::OtherFocusReason);
    });
    // textEdited reports the user's typing only, not text set by code.
    connect(m_subject, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_cubit)
            m_cubit->subjectChanged(text);
    });
    // Connected after the initial setPlainText, so filling in the draft's text is not reported as
    // an edit.
    connect(m_body, &QTextEdit::textChanged, this, [this] {
        if (m_cubit)
            m_cubit->textChanged(m_body->toPlainText());
        _fitBody();
    });
    connect(m_send, &QAbstractButton::clicked, this, &ComposeForm::_send);
    connect(m_attach, &QAbstractButton::clicked, this, [this] {
        if (m_cubit)
            detach(m_cubit->addAttachments(), "compose: attach");
    });
    connect(m_discard, &QAbstractButton::clicked, this, [this] {
        if (m_onDiscard)
            m_onDiscard();
    });
    // The signal covers later changes only; the direct _render call applies the state the form
    // starts with.
    connect(&cubit, &CubitBase::changed, this, &ComposeForm::_render);
    _render();
    _fitBody();
}

RecipientField *ComposeForm::recipients(int kind) const
{
    // A value that is neither cc nor bcc ends up at the To field, so the result is not null once
    // the form is built.
    switch (RecipientKind(kind)) {
    case RecipientKind::cc:
        return m_cc;
    case RecipientKind::bcc:
        return m_bcc;
    case RecipientKind::to:
        break;
    }
    return m_to;
}

void ComposeForm::_render()
{
    if (!m_cubit)
        return;
    const ComposeState &state = m_cubit->state();
    m_showCcBcc->setVisible(!state.showCcBcc);
    m_cc->setVisible(state.showCcBcc);
    m_bcc->setVisible(state.showCcBcc);
    // Passed on even when empty, so an error that was cleared in the state also leaves the strip.
    m_error->setError(state.error);
    // One flag drives all three buttons, so a message cannot be discarded or given files from here
    // while it is being sent. They come back when the status leaves sending, for example after a
    // failure.
    const bool sending = state.status == ComposeStatus::sending;
    m_send->setText(sending ? QStringLiteral("Enviando") : QStringLiteral("Enviar"));
    m_send->setAccessibleName(m_send->text());
    m_send->setBusy(sending, Button::BusyShows::insteadOfIcon);
    m_send->setEnabled(!sending);
    m_attach->setEnabled(!sending);
    m_discard->setEnabled(!sending);
}

void ComposeForm::_send()
{
    if (m_cubit)
        detach(m_cubit->send(), "compose: send");
}

void ComposeForm::_fitBody()
{
    // At least ten lines and the whole text, more where the window has room: the form
    // scrolls, not the body.
    const QFontMetrics metrics(m_body->font());
    // With a line spacing of 20 the minimum is 20 * 10 + 8 = 208. A text 150 high wants 158 and
    // gets 208; one 300 high gets 308.
    const int minimum = metrics.lineSpacing() * 10 + 8;
    // The width has to be set before the size is read, because the document's height depends on
    // where its lines wrap.
    m_body->document()->setTextWidth(m_body->viewport()->width());
    const int wanted = int(m_body->document()->size().height()) + 8;
    const int height = std::max(minimum, wanted);
    // Setting an unchanged height would be wasted layout work, as this runs on each text change
    // and after each viewport resize.
    if (m_body->minimumHeight() != height)
        m_body->setMinimumHeight(height);
}

void ComposeForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Measured again here, since the viewport may not have had its real width when the constructor
    // measured.
    _fitBody();
    if (m_shownOnce || !m_cubit)
        return;
    // Focus is moved on the first show only; showing the form again leaves it where the user had
    // it.
    m_shownOnce = true;
    const ComposeMode mode = m_cubit->state().draft.mode;
    if (mode != ComposeMode::reply && mode != ComposeMode::replyAll)
        return;
    // After the first frame, and only while the form is still shown.
    const QPointer<ComposeForm> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->m_body->setFocus(Qt::OtherFocusReason);
    });
}

void ComposeForm::attachFiles(const QStringList &paths)
{
    if (!paths.isEmpty())
        detach(_readAndAttach(paths), "compose: dropped files");
}

QCoro::Task<void> ComposeForm::_readAndAttach(QStringList paths)
{
    if (!m_cubit)
        co_return;
    // Over the limit already by their sizes on disk: refused before reading gigabytes.
    qint64 total = 0;
    // Files already attached count too. With 20 MB attached, dropping 5 MB gives exactly 25 MB and
    // passes, while 6 MB is refused because the test is strictly greater.
    for (const OutgoingAttachment &attached : m_cubit->state().draft.attachments)
        total += attached.bytes.size();
    for (const QString &path : paths)
        total += QFileInfo(path).size();
    if (total > ComposeCubit::attachmentLimit) {
        m_cubit->showError(ComposeCubit::tooLargeText);
        co_return;
    }
    // The form may be destroyed while the files are being read. Everything after the co_await
    // therefore uses this local guarded pointer and no member of the form.
    const QPointer<ComposeCubit> cubit = m_cubit;
    try {
        const QList<OutgoingAttachment> files = co_await AttachmentPickerImpl::readFilesInBackground(paths);
        // The cubit may have been deleted or closed during the read, in which case the files are
        // dropped. Otherwise attach applies the limit again, against whatever is attached by then.
        if (cubit && !cubit->isClosed())
            cubit->attach(files);
    } catch (const AttachmentsTooLarge &) {
        // The sizes on disk were only a first check; a refusal during the read itself shows the
        // same text.
        if (cubit && !cubit->isClosed())
            cubit->showError(ComposeCubit::tooLargeText);
    } catch (const Failure &failure) {
        if (cubit && !cubit->isClosed())
            cubit->showError(failure.message());
    }
}

void ComposeForm::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that is not accepted here is not delivered to the form as a drop.
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ComposeForm::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    attachFiles(paths);
}

bool ComposeForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::KeyPress) {
        // Ctrl+Enter sends from the body too, instead of breaking the line.
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            _send();
            return true;
        }
    }
    // Files dropped on the body are attached, not pasted into the text as links.
    if (watched == m_body->viewport()) {
        // Moves are handled like the enter, otherwise the text edit would decide for itself
        // whether to accept them. Both event classes derive from QDropEvent, which makes the
        // shared cast valid.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(event);
            if (!localFiles(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const QStringList paths = localFiles(drop->mimeData());
            // Returning true keeps the drop from the text edit. A drop without local files, such
            // as dragged text, falls through and is handled by the editor as usual.
            if (!paths.isEmpty()) {
                drop->acceptProposedAction();
                attachFiles(paths);
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            // The filter sees the resize before the viewport has handled it. Waiting one turn of
            // the event loop lets the new width settle before the text is measured, and avoids
            // changing the layout from inside a resize.
            QTimer::singleShot(0, this, &ComposeForm::_fitBody);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
