/*
 * Builds the sign-in form once in the constructor and afterwards only adjusts it. Enter in a field
 * or a click on the button leads to _submit, which validates and starts the cubit's login without
 * waiting for it. The result comes back through the cubit's changed signal, and _render copies the
 * state into the button and the message row. The page keeps only view state of its own: whether
 * the password is shown and whether the first focus was given.
 */
#include "features/auth/presentation/pages/login_page.h"

#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/icon_button.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"
#include "core/views/ostrel_symbol.h"
#include "core/views/text_field.h"
#include "features/auth/presentation/cubit/auth_cubit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

LoginPage::LoginPage(AuthCubit &cubit, QWidget *parent)
    : QWidget(parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("login-page"));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the canvas grow with the viewport, which gives the stretches below room to centre the
    // form. When the window is too low, the canvas keeps its minimum height and scrolls
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the canvas fills its background, so the surface colour from
    // paintEvent shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *canvas = new QWidget(scroll);
    canvas->setAutoFillBackground(false);
    scroll->setWidget(canvas);
    auto *rows = new QVBoxLayout(canvas);
    rows->setContentsMargins(24, 24, 24, 24);
    auto *centre = new QHBoxLayout;
    auto *form = new QWidget(canvas);
    form->setMaximumWidth(400);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The form takes up to 400 px; what is left goes to both sides equally.
    centre->addStretch(1);
    // The large stretch factor gives the form nearly all the width until it reaches its maximum.
    // In a viewport 1000 px wide, the margins leave 952, the form takes 400 and each side gets
    // about 276.
    centre->addWidget(form, 1000);
    centre->addStretch(1);
    rows->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);

    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *mail = new IconView(IconKind::mail, 72, Label::Tone::primary, form);
    column->addWidget(mail, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto *title = new Label(QStringLiteral("Ostrel Mail"), TextStyle::displayLarge, Label::Tone::onSurface, form);
    title->setObjectName(QStringLiteral("login-title"));
    title->setWeight(QFont::Bold);
    // With shrinking on, the large title need not force the form wider than a narrow window, where
    // no horizontal scroll bar would help.
    title->setShrinkToFit(true);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(32);

    m_email = new TextField(TextField::Variant::outlined, form);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setLabel(QStringLiteral("E-mail"));
    m_email->lineEdit()->setObjectName(QStringLiteral("email-input"));
    // Input method hints steer on-screen keyboards and prediction; they do not check what is
    // typed, which is left to _validate.
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(m_email);
    column->addSpacing(16);

    m_password = new TextField(TextField::Variant::outlined, form);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setLabel(QStringLiteral("Senha"));
    m_password->lineEdit()->setObjectName(QStringLiteral("password-input"));
    // Asks input methods not to predict or store the password. Hiding the characters on screen is
    // separate and done by setObscured.
    m_password->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_password->setObscured(true);
    m_visibility = new IconButton(IconKind::visibility, QStringLiteral("Mostrar senha"));
    m_visibility->setObjectName(QStringLiteral("password-visibility"));
    // Out of the focus chain, and a click on it leaves the focus where it was.
    m_visibility->setFocusPolicy(Qt::NoFocus);
    m_password->setTrailing(m_visibility);
    column->addWidget(m_password);

    // The gap above the message is a margin inside this row, so hiding the row removes the gap
    // along with the text and the form does not keep an empty band.
    m_messageRow = new QWidget(form);
    auto *messageLayout = new QVBoxLayout(m_messageRow);
    messageLayout->setContentsMargins(0, 16, 0, 0);
    m_message = new Label(QString(), TextStyle::bodyMedium, Label::Tone::error, m_messageRow);
    m_message->setObjectName(QStringLiteral("login-message"));
    m_message->setWordWrap(true);
    messageLayout->addWidget(m_message);
    column->addWidget(m_messageRow);
    column->addSpacing(24);

    m_submit = new Button(Button::Variant::filled, QStringLiteral("Entrar"), form);
    m_submit->setObjectName(QStringLiteral("login-submit"));
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_submit);
    column->addSpacing(24);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch();
    footer->addWidget(new OstrelSymbol(32, form));
    auto *product = new Label(QStringLiteral("Um produto Brovanta"), TextStyle::bodySmall, Label::Tone::onSurfaceVariant, form);
    product->setObjectName(QStringLiteral("login-product"));
    product->setWordWrap(false);
    footer->addWidget(product);
    footer->addStretch();
    column->addLayout(footer);

    setTabOrder(m_email->lineEdit(), m_password->lineEdit());
    // The order is e-mail, password, submit; the visibility button between them takes no focus and
    // is left out.
    setTabOrder(m_password->lineEdit(), m_submit);

    // Enter in the e-mail field submits only if a password is already there, as when both were
    // filled in. Otherwise it moves on to the password, so no error is shown for a field the user
    // has not reached yet.
    connect(m_email, &TextField::submitted, this, [this] {
        if (!m_password->text().isEmpty())
            _submit();
        else
            m_password->setFocus(Qt::TabFocusReason);
    });
    connect(m_password, &TextField::submitted, this, &LoginPage::_submit);
    connect(m_submit, &QAbstractButton::clicked, this, &LoginPage::_submit);
    connect(m_visibility, &QAbstractButton::clicked, this, &LoginPage::_togglePasswordShown);
    connect(&m_cubit, &CubitBase::changed, this, &LoginPage::_render);
    // The changed signal reports later changes only, so the state the cubit already has, perhaps
    // with a message, is applied here.
    _render();
}

void LoginPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget is shown again each time it or its window reappears; focusing only the first time
    // keeps the user's place in the form after that.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        m_email->setFocus(Qt::OtherFocusReason);
    }
}

void LoginPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

void LoginPage::_render()
{
    const AuthState &state = m_cubit.state();
    const bool submitting = state.status == AuthStatus::submitting;
    m_submit->setEnabled(!submitting);
    m_submit->setBusy(submitting);
    m_submit->setAccessibleDescription(submitting ? QStringLiteral("Entrando") : QString());
    // A state without a message clears the old text. Since submitting carries none, an earlier
    // error disappears as soon as a new attempt starts.
    m_message->setText(state.message.value_or(QString()));
    m_messageRow->setVisible(state.message.has_value());
}

// Checks both fields before returning, so both errors can appear at once, and passing no text
// clears an error from an earlier attempt. The address only needs an '@': "a@b" passes and "ab"
// does not. Whether the account exists is for the service to say.
bool LoginPage::_validate()
{
    const bool emailOk = m_email->text().contains(QLatin1Char('@'));
    const bool passwordOk = !m_password->text().isEmpty();
    m_email->setErrorText(emailOk ? std::nullopt : std::optional<QString>(QStringLiteral("Informe seu e-mail")));
    m_password->setErrorText(passwordOk ? std::nullopt : std::optional<QString>(QStringLiteral("Informe sua senha")));
    return emailOk && passwordOk;
}

void LoginPage::_submit()
{
    // Enter in a field while a sign-in runs must not start a second one.
    if (m_cubit.state().status == AuthStatus::submitting)
        return;
    if (!_validate())
        return;
    // A QCoro task runs at once up to its first wait, and login publishes submitting before that.
    // The state check above therefore already holds for the next Enter or click.
    detach(m_cubit.login(m_email->text(), m_password->text()), "AuthCubit.login");
}

void LoginPage::_togglePasswordShown()
{
    m_passwordShown = !m_passwordShown;
    m_password->setObscured(!m_passwordShown);
    // The icon and tooltip name what the next click does, not the present state: while the
    // password is visible they offer to hide it.
    m_visibility->setIconKind(m_passwordShown ? IconKind::visibilityOff : IconKind::visibility);
    m_visibility->setTooltipText(m_passwordShown ? QStringLiteral("Esconder senha") : QStringLiteral("Mostrar senha"));
}

} // namespace ostrel
