#pragma once

#include <QHash>
#include <QString>

namespace ostrel {

class AuthCubit;
class InboxTabsCubit;
class MenuCubit;
class ReadingPaneCubit;
class ServiceRegistry;

// What the composition root hands to everything below it: the shared services and the
// four root state holders. They live until the program ends; nobody below closes them.
struct AppScope
{
    ServiceRegistry *services = nullptr;
    AuthCubit *auth = nullptr;
    MenuCubit *menu = nullptr;
    InboxTabsCubit *inboxTabs = nullptr;
    ReadingPaneCubit *readingPane = nullptr;
    // The new-mail baselines an earlier run of the program handed over (a hidden restart).
    const QHash<QString, qint64> *carriedNewMail = nullptr;
};

} // namespace ostrel
