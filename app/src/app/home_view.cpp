/*
 * Shows one screen at a time according to the sign-in status, and themes the whole view. Each
 * change published by the auth cubit runs _follow, which maps the status to a screen and compares
 * it, with its message or address, to what was last recorded. Only a difference builds a new
 * widget, which _show puts in place of the old one, so text typed on a screen survives changes
 * that don't concern it.
 */
#include "app/home_view.h"

#include "core/async/detach.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_host.h"
#include "core/views/brand_loading.h"
#include "core/views/button.h"
#include "core/views/label.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/auth/presentation/pages/login_page.h"

#include <QVBoxLayout>

namespace ostrel {

namespace {

// The sequence signedOut, submitting, signedOut gives login three times, so the login page is not
// rebuilt while a sign-in attempt runs or after it fails.
HomeView::Screen screenOf(AuthStatus status)
{
    switch (status) {
    case AuthStatus::restoring: return HomeView::Screen::restoring;
    case AuthStatus::signedOut:
    case AuthStatus::submitting: return HomeView::Screen::login;
    case AuthStatus::signedIn: return HomeView::Screen::mailbox;
    }
    return HomeView::Screen::login;
}

} // namespace

HomeView::HomeView(AuthCubit &cubit, ShellFactory shell, QWidget *parent)
    : QStackedWidget(parent)
    , m_cubit(cubit)
    , m_shell(std::move(shell))
    , m_appearance(new SystemAppearance(this))
{
    setObjectName(QStringLiteral("root"));
    // Must exist before the connection below, whose lambda dereferences it.
    m_themeHost = new ThemeHost(this, ostrelTheme(m_appearance->current()));
    connect(m_appearance, &SystemAppearance::changed, this,
            [this](Appearance appearance) { m_themeHost->setTheme(ostrelTheme(appearance), true); });
    connect(&m_cubit, &CubitBase::changed, this, &HomeView::_follow);

    // The composition root has already started restore(), so the first screen is the
    // waiting screen, never a flash of the login screen.
    _follow();
}

void HomeView::_follow()
{
    const AuthState &state = m_cubit.state();
    const Screen next = screenOf(state.status);
    // m_screen already starts as restoring, so the null m_current is what forces the first build.
    // It is also null if the shown widget was deleted elsewhere.
    bool rebuild = !m_current || next != m_screen;
    if (!rebuild && next == Screen::restoring)
        rebuild = state.message != m_message;
    // A shell belongs to one address: another address never reuses it.
    if (!rebuild && next == Screen::mailbox)
        rebuild = state.email != m_email;
    // Recorded even without a rebuild, so the next call compares with the latest state.
    m_screen = next;
    m_message = state.message;
    m_email = state.email;
    if (!rebuild)
        return;

    switch (next) {
    case Screen::restoring: {
        // Stays empty while there is no message: the waiting screen gets a retry action only once
        // restoring has something to report.
        std::function<void()> retry;
        if (state.message)
            retry = [this] { detach(m_cubit.restore(), "AuthCubit.restore"); };
        _show(new BrandLoading(state.message, std::move(retry), this));
        break;
    }
    case Screen::login:
        _show(new LoginPage(m_cubit, this));
        break;
    case Screen::mailbox: {
        const QString email = state.email.value_or(QString());
        _show(m_shell ? m_shell(email, this) : _signedInPlaceholder(email));
        break;
    }
    }
}

void HomeView::_show(QWidget *screen)
{
    if (!screen)
        return;
    // The new screen becomes current before the old one is removed, so the stack never passes
    // through an empty state.
    QPointer<QWidget> old = m_current;
    m_current = screen;
    addWidget(screen);
    setCurrentWidget(screen);
    if (old) {
        // removeWidget leaves the page a child of this view, so it has to be hidden and deleted
        // separately.
        removeWidget(old);
        // Later: the old screen may be the sender of the signal that brought us here.
        old->hide();
        old->deleteLater();
    }
}

QWidget *HomeView::_signedInPlaceholder(const QString &email)
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("signed-in"));
    auto *column = new QVBoxLayout(page);
    column->addStretch();
    auto *address = new Label(email, TextStyle::titleLarge, Label::Tone::onSurface, page);
    address->setObjectName(QStringLiteral("signed-in-email"));
    address->setAlignment(Qt::AlignCenter);
    column->addWidget(address);
    column->addSpacing(16);
    auto *logout = new Button(Button::Variant::outlined, QStringLiteral("Sair"), page);
    logout->setObjectName(QStringLiteral("logout"));
    logout->setLeadingIcon(IconKind::logout);
    connect(logout, &QAbstractButton::clicked, this, [this] { detach(m_cubit.logout(), "AuthCubit.logout"); });
    column->addWidget(logout, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

} // namespace ostrel
