/*
 * Shows one message and keeps the screen in step with the state of a MessageCubit that the view
 * creates for its folder and uid. Each change of the cubit leads to _render, which picks an error,
 * loading or message body and hands it to _setContent, the place where the old body is swapped
 * out. The optional m_shown remembers which message is on screen: it decides between doing
 * nothing, patching the header and rebuilding, and replies and the image viewer read from it.
 * Clicks start coroutines that can outlast the view, so these hold guards, QPointers and copies
 * across their waits. Many parts of the scope are optional, and the controls that depend on them
 * are left out or do nothing when they are null.
 */
#include "features/mail/presentation/views/message_view.h"

#include "features/compose/domain/usecases/mailto_link.h"

#include "core/service_registry.h"
#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/circular_progress.h"
#include "core/views/divider.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "core/views/popup_menu.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/compose/domain/usecases/mailto_link.h"
#include "features/compose/domain/usecases/prepare_draft.h"
#include "features/mail/data/repositories/file_saver_impl.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/mail_action_rules.h"
#include "features/mail/presentation/pages/attachment_viewer_page.h"
#include "features/mail/presentation/views/attachment_chip.h"
#include "features/mail/presentation/views/blocked_images_bar.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/email_paper.h"
#include "features/mail/presentation/views/email_rich_text.h"
#include "features/mail/presentation/views/message_header.h"
#include "core/views/flow_layout.h"

#include "features/mail/presentation/views/mail_actions.h"
#include "features/mail/presentation/views/tab_style.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The equal stretches above and below share the spare height, which centres the group vertically.
// Callers may create the widgets without a parent, because adding them to the layout makes them
// children of the box.
QWidget *centredInView(QWidget *parent, const QList<QWidget *> &widgets)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch();
    for (QWidget *widget : widgets)
        column->addWidget(widget, 0, Qt::AlignHCenter);
    column->addStretch();
    return box;
}

} // namespace

// The order of the steps matters: the cubit needs a saver, _render needs both the cubit and
// m_layout, and the signal is connected before load() starts so that its state changes reach the
// view.
MessageView::MessageView(const MailboxScope &scope, QString folder, qint64 uid, std::function<void()> onClose,
                         std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_folder(std::move(folder))
    , m_uid(uid)
    , m_onClose(std::move(onClose))
    , m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("message-view"));
    setAccessibleName(QStringLiteral("Mensagem"));
    // A FileSaver registered in the services is borrowed. Without one the view makes its own and
    // keeps it in m_ownSaver, since a local object would be gone when the constructor returns
    // while the cubit still refers to it.
    FileSaver *saver = nullptr;
    if (m_scope.app.services && m_scope.app.services->contains<FileSaver>()) {
        saver = &m_scope.app.services->get<FileSaver>();
    } else {
        m_ownSaver = std::make_unique<FileSaverImpl>();
        saver = m_ownSaver.get();
    }
    m_cubit = new MessageCubit(*m_scope.repository, *saver, m_folder, m_uid, this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_cubit, &CubitBase::changed, this, &MessageView::_render);
    // Fills the view from the cubit's initial state, so there is content before the first change
    // signal arrives.
    _render();
    detach(m_cubit->load(), "MessageCubit.load");
}

// The cubit is a child of the view and is deleted only by the base class destructor; it is closed
// here, while the view's own members still exist.
MessageView::~MessageView()
{
    m_cubit->close();
}

// The colour is looked up at each paint, so a repaint after a theme change picks up the new
// surface.
void MessageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

// Opens a link from a message outside the program, by an allow list of schemes. QUrl lower-cases
// the scheme, so "HTTPS:" matches too. A "file:" or "javascript:" target, or one with no scheme,
// matches no branch and opens nothing. The result is true in every case, also when the link was
// ignored.
bool MessageView::openLink(const QString &target)
{
    const QUrl url(target.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid())
        return true;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QDesktopServices::openUrl(url);
    } else if (scheme == QLatin1String("mailto")) {
        // The mail program gets recipients, subject and text only: a message must not make it
        // attach a local file or set other headers.
        if (const std::optional<MailtoLink> link = MailtoLink::parse(target))
            QDesktopServices::openUrl(link->url());
    }
    return true;
}

// Turns the cubit's state into widgets. The tests run in order of priority: an error hides a
// message that the state may still hold, and with neither an error nor a message the loading view
// shows.
void MessageView::_render()
{
    const MessageState &state = m_cubit->state();
    if (state.notice && state.notice != m_lastNotice)
        _showNotice(*state.notice);
    // Stored even when there is no notice. A notice that stays in the state through several
    // changes is shown once, yet the same one can show again after a state without it.
    m_lastNotice = state.notice;

    if (state.error) {
        // Forgetting the message makes a later successful load build its body again, even if it is
        // equal to the one shown before. Until then _compose and _openAttachment have nothing to
        // work on.
        m_shown.reset();
        _setContent(_errorView(*state.error));
        return;
    }
    if (!state.message) {
        m_shown.reset();
        _setContent(_loadingView());
        return;
    }
    const Message &message = *state.message;
    if (m_shown && *m_shown == message)
        return; // a notice alone
    const bool web = !message.html.isEmpty() && EmailFrame::supported();
    // Patching needs a web body already standing and the same uid. For example, uid 7 first
    // arrives with imagesShown false and then with true: the two messages differ, so the equality
    // test above lets it through, and the equal uid leads here instead of to a new web view. A
    // body built without a frame is always rebuilt, as m_frame is null.
    if (web && m_frame && m_header && m_shown && m_shown->uid == message.uid) {
        // The same message again (with images): new header, the same web view reloads.
        auto *column = qobject_cast<QVBoxLayout *>(m_content->layout());
        QWidget *header = _headerBlock(message);
        // replaceWidget puts the new header in the old one's slot and returns the old layout item,
        // which the caller then owns. It does not delete the old widget; that waits for
        // deleteLater, because a button inside it may still be handling the click that led here.
        delete column->replaceWidget(m_header, header);
        m_header->hide();
        m_header->deleteLater();
        m_header = header;
        m_frame->setContent(message.html, message.imagesShown);
    } else {
        _setContent(_body(message, web));
    }
    // Set last, since the comparisons above need the message that was on screen before this call.
    m_shown = message;
}

void MessageView::_setContent(QWidget *content)
{
    // The old content may hold the button whose click led here: it goes after the click.
    if (m_content) {
        // The old content leaves the layout at once, so it takes no room during the time it waits
        // for deletion.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_layout->addWidget(content);
    content->show();
}

// Both pointers refer into the body that _setContent is about to discard, so they are cleared
// before it goes; _render takes a non-null pair as a sign of a web body it can patch. Retry starts
// the same load() as the constructor.
QWidget *MessageView::_errorView(const QString &error)
{
    m_frame = nullptr;
    m_header = nullptr;
    auto *text = new Label(error, TextStyle::bodyLarge, Label::Tone::onSurface);
    text->setObjectName(QStringLiteral("message-error"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    auto *retry = new Button(Button::Variant::outlined, QStringLiteral("Tentar de novo"));
    retry->setObjectName(QStringLiteral("message-retry"));
    retry->setAccessibleDescription(QStringLiteral("message-retry"));
    connect(retry, &QAbstractButton::clicked, this, [this] { detach(m_cubit->load(), "MessageCubit.load"); });
    return centredInView(this, {text, retry});
}

// Clears the pair for the same reason as _errorView, as the spinner takes the place of the whole
// body.
QWidget *MessageView::_loadingView()
{
    m_frame = nullptr;
    m_header = nullptr;
    auto *progress = new CircularProgress(40, 4);
    progress->setObjectName(QStringLiteral("message-loading"));
    progress->setAccessibleName(QStringLiteral("Carregando"));
    return centredInView(this, {progress});
}

// Builds one of two forms. The web form keeps the header fixed above the frame and has no reply
// buttons at the bottom. The other form puts header, content and reply buttons on one canvas that
// scrolls as a whole. Only the web form sets m_frame and m_header.
QWidget *MessageView::_body(const Message &message, bool web)
{
    m_frame = nullptr;
    m_header = nullptr;
    if (web) {
        auto *body = new QWidget(this);
        body->setObjectName(QStringLiteral("message-body-web"));
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_header = _headerBlock(message);
        column->addWidget(m_header);
        column->addWidget(new Divider(Qt::Horizontal, body));
        m_frame = new EmailFrame(message.html, message.imagesShown, &MessageView::openLink, body);
        // The stretch of 1 gives the frame all the height that the header and divider leave.
        column->addWidget(m_frame, 1);
        return body;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("message-body-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport, so long text wraps to it; with the horizontal
    // bar off, wider content cannot be scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *canvas = new QWidget(scroll);
    canvas->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(canvas);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    column->addWidget(_headerBlock(message));
    column->addWidget(new Divider(Qt::Horizontal, canvas));

    auto *content = new QWidget(canvas);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(24, 16, 24, 16);
    // HTML comes here when EmailFrame is not supported and is drawn as rich text. The plain text
    // part is used only if there is no HTML, and a message with neither gets a placeholder.
    if (!message.html.isEmpty()) {
        auto *paper = new EmailPaper(new EmailRichText(message.html, &MessageView::openLink), content);
        contentColumn->addWidget(paper);
    } else {
        auto *text = new Label(message.text.isEmpty() ? QStringLiteral("(mensagem sem texto)") : message.text,
                               TextStyle::bodyLarge, Label::Tone::onSurface, content);
        text->setObjectName(QStringLiteral("message-text"));
        // Without this a label may guess that the text is rich and interpret markup typed in it;
        // as plain text it appears character by character.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        contentColumn->addWidget(text);
    }
    column->addWidget(content);

    auto *buttons = new QWidget(canvas);
    auto *row = new FlowLayout(buttons, 8, 8);
    row->setContentsMargins(24, 8, 24, 0);
    const struct
    {
        ComposeMode mode;
        IconKind icon;
        const char *text;
        const char *name;
    } entries[] = {
        {ComposeMode::reply, IconKind::reply, "Responder", "bottom-reply"},
        {ComposeMode::replyAll, IconKind::replyAll, "Responder a todos", "bottom-reply-all"},
        {ComposeMode::forward, IconKind::forward, "Encaminhar", "bottom-forward"},
    };
    for (const auto &entry : entries) {
        auto *button = new Button(Button::Variant::outlined, QString::fromUtf8(entry.text), buttons);
        button->setObjectName(QLatin1String(entry.name));
        button->setAccessibleDescription(QLatin1String(entry.name));
        button->setLeadingIcon(entry.icon);
        // The mode is copied into the handler, because the table is local to this call and the
        // click comes later.
        connect(button, &QAbstractButton::clicked, this, [this, mode = entry.mode] { _compose(mode); });
        row->addWidget(button);
    }
    column->addWidget(buttons);
    // Takes up the spare height, so a short message stays at the top of the canvas.
    column->addStretch();
    scroll->setWidget(canvas);
    return scroll;
}

// Builds everything above the message content: the top row, the header, the attachment chips and
// the bar for blocked images. Both body forms use it, and _render calls it again to replace the
// header alone, so it does not set m_header itself; the caller does.
QWidget *MessageView::_headerBlock(const Message &message)
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("message-header-block"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(24, 12, 24, 16);
    column->setSpacing(16);
    if (m_onBack || m_onClose || m_scope.mailbox)
        column->addWidget(_topRow(message));

    auto *header = new MessageHeader(message, block);
    connect(header, &MessageHeader::compose, this, &MessageView::_compose);
    column->addWidget(header);

    // Inline attachments get no chip. Of three attachments with one inline, two chips appear; if
    // all are inline, the chip container is not created, which avoids an empty gap in the column.
    QList<Attachment> listed;
    for (const Attachment &attachment : message.attachments) {
        if (!attachment.isInline)
            listed.append(attachment);
    }
    if (!listed.isEmpty()) {
        auto *chips = new QWidget(block);
        chips->setObjectName(QStringLiteral("message-attachments"));
        auto *row = new FlowLayout(chips, 8, 8);
        for (const Attachment &attachment : listed) {
            auto *chip = new AttachmentChip(attachment, chips);
            // The attachment is captured by value, as both the list and the message reference may
            // be gone by the time of the click.
            connect(chip, &QAbstractButton::clicked, this, [this, attachment] { _openAttachment(attachment); });
            row->addWidget(chip);
        }
        column->addWidget(chips);
    }

    // The bar shows only while there are remote images and they are held back. When the message
    // comes again with imagesShown set, the rebuilt header has no bar.
    if (message.remoteImages > 0 && !message.imagesShown) {
        // A message can lack a sender, and first() must not be called on an empty list, so the bar
        // then gets no address.
        const std::optional<QString> sender =
            message.from.isEmpty() ? std::nullopt : std::optional<QString>(message.from.first().email);
        auto *bar = new BlockedImagesBar(message.remoteImages, sender, block);
        connect(bar, &BlockedImagesBar::showImages, this,
                [this] { detach(m_cubit->showImages(), "MessageCubit.showImages"); });
        connect(bar, &BlockedImagesBar::trustSender, this,
                [this](const QString &address) { detach(m_cubit->trustSender(address), "MessageCubit.trustSender"); });
        column->addWidget(bar);
    }
    return block;
}

// Lays out back, the action strip, move to tab and close, each only if its callback or the mailbox
// exists. The mailbox state is read once, here: the buttons keep the choice made at this moment
// until the header is built again.
QWidget *MessageView::_topRow(const Message &message)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("message-top-row"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (m_onBack) {
        auto *back = new IconButton(IconKind::arrowBack, QStringLiteral("Voltar para a lista"), bar);
        back->setObjectName(QStringLiteral("back-to-list"));
        back->setAccessibleDescription(QStringLiteral("back-to-list"));
        connect(back, &QAbstractButton::clicked, this, [this] {
            if (m_onBack)
                m_onBack();
        });
        row->addWidget(back);
    }
    if (m_scope.mailbox) {
        const MailboxState &mailbox = m_scope.mailbox->state();
        QList<MailAction> actions = removeActionsFor(mailbox.current);
        actions.append(MailAction::unread);
        auto *scroll = new QScrollArea(bar);
        scroll->setObjectName(QStringLiteral("message-actions"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        auto *strip = new QWidget(scroll);
        strip->setAutoFillBackground(false);
        auto *buttons = new QHBoxLayout(strip);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(4);
        // In the trash folder the trash action gets a tooltip saying that it deletes for good;
        // elsewhere it keeps its usual label.
        const bool inTrash = mailbox.current && mailbox.current->role == FolderRole::trash;
        for (MailAction action : actions) {
            const QString tooltip = action == MailAction::trash && inTrash ? QStringLiteral("Excluir para sempre")
                                                                            : label(action);
            IconStyle style = IconStyle::outlined;
            // actionIcon returns the icon and writes the matching style through the pointer. The
            // button's constructor takes the icon alone, so setIconKind passes the two together
            // afterwards.
            const IconKind icon = actionIcon(action, &style);
            auto *button = new IconButton(icon, tooltip, strip);
            button->setIconKind(icon, style);
            button->setObjectName(QStringLiteral("view-") + wire(action));
            button->setAccessibleDescription(button->objectName());
            connect(button, &QAbstractButton::clicked, this, [this, action] { detach(_act(action), "MessageView.act"); });
            buttons->addWidget(button);
        }
        buttons->addStretch();
        scroll->setWidget(strip);
        // Measured after the buttons are in the strip; earlier the size hint would not include
        // their height.
        scroll->setFixedHeight(strip->sizeHint().height());
        // A scroll area grows both ways by default, which would hand the row the room a short
        // message leaves below it.
        scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(scroll, 1);

        // Moving is by sender address and the folder view must have a category, so the button
        // needs both.
        if (!message.from.isEmpty() && mailbox.category) {
            const QString sender = message.from.first().email;
            auto *move = new IconButton(IconKind::label, QStringLiteral("Mover para aba"), bar);
            move->setObjectName(QStringLiteral("move-to-tab"));
            move->setAccessibleDescription(QStringLiteral("move-to-tab"));
            connect(move, &QAbstractButton::clicked, this, [this, move, sender] { _openMoveMenu(move, sender); });
            row->addWidget(move);
        }
    } else {
        // Without a mailbox there is no action strip to stretch, so this empty space keeps the
        // close button at the right end.
        row->addStretch(1);
    }
    if (m_onClose) {
        auto *close = new IconButton(IconKind::close, QStringLiteral("Fechar"), bar);
        close->setObjectName(QStringLiteral("close-message"));
        close->setAccessibleDescription(QStringLiteral("close-message"));
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (m_onClose)
                m_onClose();
        });
        row->addWidget(close);
    }
    return bar;
}

// A notice with a path gets a button that opens that file. The path is copied because the button
// may be pressed long after the notice reference is gone.
void MessageView::_showNotice(const Notice &notice)
{
    if (!m_scope.snackBars)
        return;
    if (notice.path) {
        const QString path = *notice.path;
        m_scope.snackBars->show(notice.text, SnackBarHost::Action{QStringLiteral("Abrir"), [path] {
                                                                      QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                                                                  }});
    } else {
        m_scope.snackBars->show(notice.text);
    }
}

// Drafts from the message on screen, so it does nothing during loading or after an error. The
// user's own address comes from the selected account's mailbox if there is one, else from the
// signed-in user, and is empty if neither is known.
void MessageView::_compose(ComposeMode mode)
{
    if (!m_scope.startCompose || !m_shown)
        return;
    QString own;
    if (m_scope.accounts && m_scope.accounts->state().mailbox)
        own = *m_scope.accounts->state().mailbox;
    else if (m_scope.app.auth && m_scope.app.auth->state().email)
        own = *m_scope.app.auth->state().email;
    m_scope.startCompose(prepareDraft(mode, *m_shown, own));
}

// A file that is not an image is downloaded directly. An image opens the viewer with all the
// images that have chips: for two photos, a PDF and an inline logo, the viewer gets the two photos
// and starts from the one that was pressed.
void MessageView::_openAttachment(const Attachment &attachment)
{
    if (!attachment.isImage()) {
        detach(_download(attachment), "MessageView.download");
        return;
    }
    if (!m_shown)
        return;
    QList<Attachment> images;
    for (const Attachment &candidate : m_shown->attachments) {
        if (candidate.isImage() && !candidate.isInline)
            images.append(candidate);
    }
    // The viewer keeps this callback, so it must notice when the view has been destroyed instead
    // of using a dead pointer.
    QPointer<MessageView> self(this);
    auto *viewer = AttachmentViewerPage::open(
        this, m_shown->folder.isEmpty() ? m_folder : m_shown->folder, images,
        [self](const Attachment &chosen) {
            if (self)
                detach(self->_download(chosen), "MessageView.download");
        },
        *m_scope.repository, attachment, m_shown->uid);
    // The viewer reads through this view's repository: it does not outlive the view.
    connect(this, &QObject::destroyed, viewer, &QWidget::close);
}

// The attachment is taken by value, since a coroutine keeps its own copy across the wait while a
// reference could dangle. The chip is found by name, "attachment-2" for index 2, so a download
// started in the viewer also marks the chip.
QCoro::Task<void> MessageView::_download(Attachment attachment)
{
    auto guard = guardOf(this);
    const QString name = QStringLiteral("attachment-") + QString::number(attachment.index);
    QPointer<AttachmentChip> chip = findChild<AttachmentChip *>(name);
    QPointer<MessageCubit> cubit(m_cubit);
    if (!cubit)
        co_return;
    if (chip) {
        // A second press (or "Baixar" in the viewer) while the first runs: say so.
        if (chip->isDownloading()) {
            cubit->downloadUnderWay(attachment);
            co_return;
        }
        chip->setDownloading(true);
    }
    // The header may be rebuilt or the view destroyed during this wait. Only the chip is used
    // afterwards, and its QPointer turns null if the chip was deleted.
    co_await cubit->download(attachment);
    if (chip)
        chip->setDownloading(false);
}

// Runs an action on this one message and then leaves it, whichever action it was, unread included.
// Going back to the list takes priority over closing, and if neither callback was given, the page
// is popped from the navigator when it can be.
QCoro::Task<void> MessageView::_act(MailAction action)
{
    auto guard = guardOf(this);
    // Copied before the wait, so the callback is held by the coroutine and not only by the view.
    const std::function<void()> after = m_onBack ? m_onBack : m_onClose;
    // Named first: g++ 12 cannot keep an initializer list alive across the wait.
    QList<qint64> uids;
    uids.append(m_uid);
    QPointer<QWidget> context(this);
    co_await runAction(context, m_scope, action, std::nullopt, std::move(uids));
    if (!guard)
        co_return;
    // Nothing touches the view after this call, because the callback may remove it.
    if (after) {
        after();
        co_return;
    }
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop())
        navigator->pop();
}

// Offers the visible tabs as targets for all mail of one sender; the disabled first entry serves
// as a title. The menu opens with its corner at the lower left of the anchor button.
void MessageView::_openMoveMenu(QWidget *anchor, const QString &sender)
{
    if (!m_scope.mailbox)
        return;
    auto *menu = new PopupMenu(this);
    menu->setObjectName(QStringLiteral("move-to-tab-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addDisabled(QStringLiteral("Tudo de ") + sender + QStringLiteral(" vai para:"));
    const QList<MailCategory> tabs = m_scope.mailbox->state().visibleTabs();
    for (const MailCategory &tab : tabs)
        menu->addEntry(tab.id, tab.name, categoryIcon(tab));
    // The handler keeps the same list of tabs that filled the menu, so the chosen id is matched
    // against what the user saw even if the mailbox state has changed since.
    connect(menu, &PopupMenu::chosen, this, [this, tabs, sender](const QString &id) {
        for (const MailCategory &tab : tabs) {
            if (tab.id == id) {
                detach(_moveSender(sender, tab), "MessageView.moveSender");
                return;
            }
        }
    });
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// Sender and tab are held by value, and the mailbox and snack bars by QPointer, so the result can
// still be reported if the view is closed during the wait.
QCoro::Task<void> MessageView::_moveSender(QString sender, MailCategory tab)
{
    QPointer<MailboxCubit> mailbox(m_scope.mailbox);
    QPointer<SnackBarHost> snackBars = m_scope.snackBars;
    if (!mailbox)
        co_return;
    const std::optional<QString> failure = co_await mailbox->moveSender(sender, tab);
    // An empty optional means success: value_or then gives the confirmation with the sender and
    // the tab name, while a failure text is shown as it is.
    if (snackBars)
        snackBars->show(failure.value_or(QStringLiteral("Mensagens de ") + sender + QStringLiteral(" agora vão para ")
                                         + tab.name + QLatin1Char('.')));
}

} // namespace ostrel
