/*
 * Decides where writing starts: in a floating window when a compose host is given and the screen
 * is wide enough, otherwise on a page pushed to the navigator. A draft that is already open in the
 * host is not simply overwritten; the new one is offered to its window. With neither a usable host
 * nor a navigator, nothing opens.
 */
#include "features/compose/presentation/compose_launcher.h"

#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "core/theme/theme_host.h"
#include "core/views/navigator.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/compose/domain/entities/draft.h"
#include "features/compose/presentation/cubit/compose_host_cubit.h"
#include "features/compose/presentation/pages/compose_page.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QPointer>
#include <QWidget>

namespace ostrel {

namespace {

// Takes its arguments by value: the launcher returns before the window has its answer.
QCoro::Task<void> offerTo(QPointer<ComposeWindow> window, Draft draft)
{
    // The QPointer becomes null when the window is destroyed, and the offer is then dropped.
    if (window)
        co_await window->offer(std::move(draft));
}

} // namespace

void startCompose(QWidget *context, const MailboxScope &scope, const Draft &draft)
{
    // Without a context the width counts as 0, which leads to the page.
    const int windowWidth = context ? context->window()->width() : 0;
    if (scope.composeHost && windowWidth >= compose_launcher::wideWidth) {
        if (scope.composeHost->state().draft) {
            if (ComposeWindow *window = ComposeWindow::of(scope.composeHost)) {
                detach(offerTo(window, draft), "compose: second draft");
                return;
            }
        }
        if (!scope.composeHost->open(draft) && scope.snackBars)
            scope.snackBars->show(QString::fromUtf8(compose_launcher::busyText));
        return;
    }
    if (!scope.navigator)
        return;
    Draft withSender = draft;
    // A sender already set in the draft is kept; the current mailbox only fills a gap.
    if (!withSender.from && scope.accounts && scope.accounts->state().mailbox)
        withSender.from = scope.accounts->state().mailbox;
    auto *page = new ComposePage(scope, std::move(withSender));
    // The page lives outside the mailbox screen: it takes the launching screen's theme along.
    if (context)
        new ThemeHost(page, Theme::of(context));
    scope.navigator->push(page);
}

} // namespace ostrel
