#pragma once

#include "core/app_scope.h"

#include <QPointer>

#include <functional>

namespace ostrel {

class AccountsCubit;
class ComposeHostCubit;
class MailboxCubit;
class MailRepository;
class Navigator;
class SnackBarHost;
struct Draft;

// What a mailbox screen hands to the views inside it and to the pages it pushes. The holders
// belong to the mailbox screen (or, for the accounts holder, to the accounts shell); the views
// and pages that receive the scope never close them.
struct MailboxScope
{
    AppScope app;
    AccountsCubit *accounts = nullptr; // none outside an accounts shell
    MailboxCubit *mailbox = nullptr;   // none on pages opened without a mailbox screen
    MailRepository *repository = nullptr;
    ComposeHostCubit *composeHost = nullptr;
    QPointer<SnackBarHost> snackBars; // may be missing
    QPointer<Navigator> navigator;    // where pages are pushed
    // Starts writing a message (the compose launcher); does nothing when empty.
    std::function<void(const Draft &)> startCompose;
};

} // namespace ostrel
