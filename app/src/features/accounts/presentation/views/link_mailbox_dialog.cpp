/*
 * Collects an address, a password and a space, and asks the accounts cubit to link that mailbox.
 * Handlers change the members for provider, space, error and busy state, then call _render, which
 * brings the widgets in line with them. Typing an address suggests a provider and a space until
 * the user picks each by hand. submit checks the input, marks the dialog busy and starts _send,
 * which either closes the dialog or shows the error it got back. Escape or cancel may close the
 * dialog while that request is running.
 */
#include "features/accounts/presentation/views/link_mailbox_dialog.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/kit_paint.h"
#include "core/views/label.h"
#include "core/views/popup_menu.h"
#include "core/views/segmented_button.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/views/space_style.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace ostrel {

namespace {

const QString kGmail = QStringLiteral("gmail");

// The space drop-down: shows the chosen space (its icon in its colour and its name) in an
// outlined box; a click, Space, Enter or Down opens the list.
class SpaceField : public QAbstractButton
{
public:
    explicit SpaceField(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // An empty optional draws the box without icon or name, and screen readers hear "nenhum".
    void setSpace(std::optional<Space> space)
    {
        m_space = std::move(space);
        setAccessibleName(QStringLiteral("Espaço: ") + (m_space ? m_space->name : QStringLiteral("nenhum")));
        update();
    }
    [[nodiscard]] QSize sizeHint() const override { return {200, 64}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = Theme::of(this);
        const ColorScheme &c = theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 64 px hint is 8 px for the upper half of the label plus a 56 px box. The half-pixel
        // offsets put a 1 px outline on whole pixels, from y 8.5 to 63.5.
        const QRectF box(0.5, 8.5, width() - 1.0, 56 - 1.0);
        const bool focused = hasFocus();
        painter.setPen(QPen(focused ? c.primary : c.outline, focused ? 2 : 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 4, 4);
        const double layer = kit::stateOpacity(this, isDown());
        if (layer > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::withAlpha(c.onSurface, layer));
            painter.drawRoundedRect(box, 4, 4);
        }
        // The floating label, on a gap in the outline.
        const QFont small = theme.font(TextStyle::bodySmall);
        painter.setFont(small);
        const QString label = QStringLiteral("Espaço");
        const int labelWidth = QFontMetrics(small).horizontalAdvance(label);
        // Paints over the top edge of the outline, so it has to follow the box and the state
        // layer. The strip runs 4 px past the text on either side: it starts at 12, the text at
        // 16.
        painter.fillRect(QRectF(12, 0, labelWidth + 8, 16), Theme::of(this).colors.surfaceContainerHigh);
        painter.setPen(focused ? c.primary : c.onSurfaceVariant);
        painter.drawText(QRectF(16, 0, labelWidth + 2, 16), Qt::AlignVCenter | Qt::AlignLeft, label);
        qreal x = 16;
        if (m_space) {
            const QColor color = spaceColor(*m_space);
            painter.drawPixmap(QPointF(x, box.center().y() - 12),
                               Icons::tinted(spaceIcon(m_space->icon), 24, color, devicePixelRatioF()));
            // The name starts at 16 + 24 + 12 = 52. In a 380 px field it may run to 340, which
            // keeps it clear of the arrow that begins at 344.
            x += 24 + 12;
            painter.setPen(c.onSurface);
            painter.setFont(theme.font(TextStyle::bodyLarge));
            painter.drawText(QRectF(x, box.top(), width() - x - 40, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             m_space->name);
        }
        painter.drawPixmap(QPointF(width() - 36, box.center().y() - 12),
                           Icons::tinted(IconKind::arrowDropDown, 24, c.onSurfaceVariant, devicePixelRatioF()));
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Handling Enter here keeps it from reaching the dialog, where it would press the confirm
        // button. Space is left to the base class, which clicks by itself.
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        // The outline and label change colour with focus, so gaining and losing it both repaint.
        update();
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        update();
        QAbstractButton::focusOutEvent(event);
    }

private:
    std::optional<Space> m_space;
};

Label *helpLine(const QString &text, QWidget *parent)
{
    auto *line = new Label(text, TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, parent);
    line->setWordWrap(true);
    return line;
}

// The lightly tinted box that explains Gmail's app passwords.
class HelpBox : public QWidget
{
public:
    explicit HelpBox(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("gmail-help"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 8);
        column->setSpacing(4);
        auto *head = new Label(QStringLiteral("O Gmail pede uma senha de app, não a senha normal da conta Google:"),
                               TextStyle::bodyMedium, Label::Tone::onSurface, this);
        head->setWeight(QFont::DemiBold);
        head->setWordWrap(true);
        column->addWidget(head);
        column->addWidget(helpLine(QStringLiteral("1. Ative a verificação em duas etapas na sua conta Google."), this));
        column->addWidget(helpLine(QStringLiteral("2. Crie uma senha de app com o nome \"Ostrel Mail\"."), this));
        column->addWidget(helpLine(QStringLiteral("3. Cole aqui a senha de 16 letras que o Google mostrar."), this));
        auto *open = new Button(Button::Variant::text, QStringLiteral("Abrir senhas de app do Google"), this);
        open->setObjectName(QStringLiteral("gmail-app-passwords"));
        open->setLeadingIcon(IconKind::openInNew);
        column->addWidget(open, 0, Qt::AlignLeft);
        QObject::connect(open, &QAbstractButton::clicked, this,
                         [] { QDesktopServices::openUrl(QUrl(LinkMailboxDialog::appPasswordsUrl)); });
    }

    // The wrapped lines need their height at the width the dialog gives the box, which the
    // dialog's own sizing never asks for: without this the box is squeezed when it appears.
    [[nodiscard]] QSize minimumSizeHint() const override
    {
        // The parent's width is used because the box's own may not be set yet while it is hidden.
        // The width returned is 0, so only the height is forced.
        const int width = parentWidget() ? parentWidget()->width() : this->width();
        return {0, layout()->totalHeightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = Theme::of(this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(c.primary, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

// Domains for which _suggestSpace picks the account's first space. Entries must be lower case,
// since the typed domain is lowered and then compared whole; a subdomain does not match.
const QStringList &LinkMailboxDialog::personalDomains()
{
    static const QStringList list = {
        QStringLiteral("ostrel.com"),
        QStringLiteral("gmail.com"),   QStringLiteral("googlemail.com"),
        QStringLiteral("icloud.com"),  QStringLiteral("me.com"),       QStringLiteral("mac.com"),
        QStringLiteral("outlook.com"), QStringLiteral("hotmail.com"),  QStringLiteral("live.com"),
        QStringLiteral("msn.com"),
        QStringLiteral("yahoo.com"),   QStringLiteral("yahoo.com.br"), QStringLiteral("ymail.com"),
        QStringLiteral("uol.com.br"),  QStringLiteral("bol.com.br"),   QStringLiteral("terra.com.br"),
        QStringLiteral("proton.me"),   QStringLiteral("protonmail.com"),
    };
    return list;
}

// Domains that switch the provider to Gmail. Both are in the personal list too, so such an address
// also leads to the first space.
const QStringList &LinkMailboxDialog::googleDomains()
{
    static const QStringList list = {QStringLiteral("gmail.com"), QStringLiteral("googlemail.com")};
    return list;
}

// A space id given by the caller wins over the one open in the cubit. The cubit is used by
// reference for as long as the dialog lives, so it must outlive it.
LinkMailboxDialog::LinkMailboxDialog(AccountsCubit &accounts, std::optional<QString> spaceId, QWidget *parent)
    : FormDialog(QStringLiteral("Adicionar caixa"), parent)
    , m_accounts(accounts)
    , m_spaceId(spaceId ? spaceId : accounts.state().spaceId)
{
    setObjectName(QStringLiteral("link-mailbox-dialog"));
    auto *content = new QWidget(this);
    // A fixed width gives the wrapped labels a known line length, so switching provider changes
    // the height alone.
    content->setFixedWidth(380);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_providerChoice = new SegmentedButton({
        {QString(), QStringLiteral("Ostrel Mail"), IconKind::mail},
        {kGmail, QStringLiteral("Gmail"), IconKind::alternateEmail},
    }, content);
    m_providerChoice->setObjectName(QStringLiteral("link-provider"));
    column->addWidget(m_providerChoice);

    m_gmailHelp = new HelpBox(content);
    column->addWidget(m_gmailHelp);
    m_ostrelHint = new Label(QStringLiteral("Uma caixa do Ostrel Mail, como voce@ostrel.com ou contato@suaempresa.com.br."),
                             TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, content);
    m_ostrelHint->setObjectName(QStringLiteral("ostrel-hint"));
    m_ostrelHint->setWordWrap(true);
    column->addWidget(m_ostrelHint);

    m_email = new TextField(TextField::Variant::outlined, content);
    m_email->setObjectName(QStringLiteral("link-email"));
    m_email->setLabel(QStringLiteral("E-mail da caixa"));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(m_email);

    m_password = new TextField(TextField::Variant::outlined, content);
    m_password->setObjectName(QStringLiteral("link-password"));
    m_password->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_password->setObscured(true);
    m_eye = new IconButton(IconKind::visibility, QStringLiteral("Mostrar senha"));
    m_eye->setObjectName(QStringLiteral("link-password-visibility"));
    // Without focus of its own, the eye button does not come between the password and the space
    // field when tabbing.
    m_eye->setFocusPolicy(Qt::NoFocus);
    m_password->setTrailing(m_eye);
    column->addWidget(m_password);

    auto *space = new SpaceField(content);
    space->setObjectName(QStringLiteral("link-space"));
    m_space = space;
    column->addWidget(m_space);

    m_message = new Label(QString(), TextStyle::bodyMedium, Label::Tone::error, content);
    m_message->setObjectName(QStringLiteral("link-error"));
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    setContent(content);

    m_cancel = addAction(QStringLiteral("Cancelar"));
    m_cancel->setObjectName(QStringLiteral("link-cancel"));
    m_submit = addAction(QStringLiteral("Adicionar"), Button::Variant::filled);
    m_submit->setObjectName(QStringLiteral("link-submit"));
    // Enter presses this button, except in the address field, where the next call makes it move on
    // to the password.
    setConfirm(m_submit);
    setEnterMovesTo(m_email, m_password);
    setTabOrder(m_email->lineEdit(), m_password->lineEdit());
    setTabOrder(m_password->lineEdit(), m_space);

    connect(m_providerChoice, &SegmentedButton::selectionChanged, this, [this](const QString &value) {
        // Set once and not cleared: from then on the typed domain no longer changes the provider.
        m_providerByHand = true;
        _setProvider(value);
    });
    connect(m_email, &TextField::textChanged, this, &LinkMailboxDialog::_suggestSpace);
    connect(m_eye, &QAbstractButton::clicked, this, [this] {
        m_obscured = !m_obscured;
        _render();
    });
    connect(m_space, &QAbstractButton::clicked, this, &LinkMailboxDialog::_openSpaceMenu);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_submit, &QAbstractButton::clicked, this, &LinkMailboxDialog::submit);
    // The space list follows the account.
    connect(&m_accounts, &CubitBase::changed, this, &LinkMailboxDialog::_render);
    _render();
    // Runs once control is back in the event loop, by which time runUntilClosed has opened the
    // dialog. With the field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_email, [field = m_email] { field->setFocus(Qt::OtherFocusReason); });
}

// Can be called at any time, as it derives the widgets' state from the members and the cubit and
// changes neither.
void LinkMailboxDialog::_render()
{
    const bool gmail = m_provider == kGmail;
    m_providerChoice->setSelected(m_provider);
    m_gmailHelp->setVisible(gmail);
    m_ostrelHint->setVisible(!gmail);
    m_password->setLabel(gmail ? QStringLiteral("Senha de app do Google") : QStringLiteral("Senha da caixa"));
    m_password->setObscured(m_obscured);
    m_eye->setIconKind(m_obscured ? IconKind::visibility : IconKind::visibilityOff);
    m_eye->setTooltipText(m_obscured ? QStringLiteral("Mostrar senha") : QStringLiteral("Ocultar senha"));
    std::optional<Space> chosen;
    // The id may name a space the account does not have, or there may be no account; the field
    // then shows none, and submit refuses.
    if (m_spaceId && m_accounts.state().account)
        chosen = m_accounts.state().account->space(*m_spaceId);
    // m_space is held as a plain button, but the constructor stores a SpaceField there, which
    // makes the cast valid.
    static_cast<SpaceField *>(m_space)->setSpace(chosen);
    m_message->setText(m_error.value_or(QString()));
    m_message->setVisible(m_error.has_value());
    // Disabling the button also blocks Enter, since FormDialog only clicks an enabled one.
    m_submit->setEnabled(!m_busy);
    m_submit->setBusy(m_busy);
    // The help box, hint and error line come and go, so an open dialog is fitted to its content
    // again.
    if (isVisible())
        adjustSize();
}

void LinkMailboxDialog::_setProvider(const QString &provider)
{
    // Called as the address is typed, so an unchanged provider skips the render.
    if (m_provider == provider)
        return;
    m_provider = provider;
    _render();
}

void LinkMailboxDialog::_suggestSpace()
{
    const QString s = m_email->text().trimmed().toLower();
    const qsizetype at = s.lastIndexOf(QLatin1Char('@'));
    if (at < 0 || at == s.size() - 1)
        return;
    const QString domain = s.mid(at + 1);
    if (!m_providerByHand)
        _setProvider(googleDomains().contains(domain) ? kGmail : QString());
    if (m_spaceByHand)
        return;
    const std::optional<OstrelAccount> &account = m_accounts.state().account;
    // With fewer than two spaces there is nothing to choose between, and the at(1) below needs the
    // second one.
    if (!account || account->spaces.size() < 2)
        return;
    const QString guess = personalDomains().contains(domain) ? account->spaces.at(0).id : account->spaces.at(1).id;
    if (m_spaceId != guess) {
        m_spaceId = guess;
        _render();
    }
}

void LinkMailboxDialog::chooseSpace(const QString &id)
{
    // Stops later address edits from replacing the user's choice.
    m_spaceByHand = true;
    m_spaceId = id;
    _render();
}

void LinkMailboxDialog::_openSpaceMenu()
{
    const std::optional<OstrelAccount> &account = m_accounts.state().account;
    // The space cannot be changed while a request is using it.
    if (!account || m_busy)
        return;
    // A new menu is built for each opening, so it lists the account's current spaces and ticks the
    // current choice; it deletes itself when closed.
    auto *menu = new PopupMenu(m_space);
    menu->setObjectName(QStringLiteral("link-space-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const Space &space : account->spaces) {
        PopupMenu::Entry entry;
        entry.value = space.id;
        entry.label = space.name;
        entry.icon = spaceIcon(space.icon);
        entry.color = spaceColor(space);
        entry.checked = m_spaceId == space.id;
        menu->add(entry);
    }
    connect(menu, &PopupMenu::chosen, this, &LinkMailboxDialog::chooseSpace);
    menu->setMinimumWidth(m_space->width());
    // Opens at the field's lower left corner, at least as wide as the field.
    menu->popup(m_space->mapToGlobal(QPoint(0, m_space->height())));
}

void LinkMailboxDialog::submit()
{
    if (m_busy)
        return;
    const QString email = m_email->text();
    const QString password = m_password->text();
    // The account can change while the dialog is open, so the id is looked up again instead of
    // being trusted because it was set earlier.
    const bool spaceKnown = m_spaceId && m_accounts.state().account && m_accounts.state().account->space(*m_spaceId);
    if (!email.contains(QLatin1Char('@')) || password.isEmpty() || !spaceKnown) {
        m_error = QStringLiteral("Informe o e-mail, a senha e o espaço.");
        _render();
        return;
    }
    // Two flags are kept: this one drives the submit button and the guards here, while the base
    // class's lets reject mark the dialog as abandoned. Both are set before the request starts,
    // because the coroutine runs at once up to its first suspension and clears them when it ends.
    m_busy = true;
    setBusy(true);
    m_error.reset();
    _render();
    // Only this copy is changed, so the field keeps what was typed. For Gmail, "abcd efgh ijkl
    // mnop" is sent as its 16 letters.
    QString send = password;
    // Google shows app passwords in groups of four letters; the spaces are not part of them.
    if (m_provider == kGmail)
        send.remove(QLatin1Char(' '));
    detach(_send(email, send, *m_spaceId, m_provider), "LinkMailboxDialog.submit");
}

// The strings are taken by value so that they live in the coroutine across the wait, whatever
// happens to the dialog's fields.
QCoro::Task<void> LinkMailboxDialog::_send(QString email, QString password, QString spaceId, QString provider)
{
    // Taken before the wait, because the dialog may be destroyed during it.
    auto self = guardOf(this);
    const std::optional<QString> error = co_await m_accounts.linkMailbox(email, password, spaceId, provider);
    // The guard is tested first, since abandoned() reads the dialog itself. In either case the
    // result is dropped and no member is touched.
    if (!self || abandoned())
        co_return;
    m_busy = false;
    setBusy(false);
    // No error means the mailbox was linked. Otherwise the dialog stays open with the input kept,
    // and the user can try again.
    if (!error) {
        accept();
        co_return;
    }
    m_error = error;
    _render();
}

QCoro::Task<void> showLinkMailboxDialog(QPointer<QWidget> parent, AccountsCubit &accounts,
                                        std::optional<QString> spaceId)
{
    if (!parent)
        co_return;
    // The dialog deletes itself on closing, so nobody else frees it. The task ends once it is gone
    // and does not tell whether a mailbox was added.
    co_await FormDialog::runUntilClosed(new LinkMailboxDialog(accounts, std::move(spaceId), parent));
}

} // namespace ostrel
