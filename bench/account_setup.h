#pragma once

#include "features/accounts/presentation/cubit/accounts_cubit.h"

#include <QStringList>

#include <cstdio>

namespace ostrel::bench {

// Links each "address:password" of `links` into the account's first space and lets every space
// notify at any time, so the benchmark's mail reaches the desktop whatever the hour.
inline QCoro::Task<void> linkAndNotifyAlways(AccountsCubit &cubit, QStringList links)
{
    const QString firstSpace = cubit.state().account->spaces.first().id;
    for (const QString &link : links) {
        const QStringList parts = link.split(u':');
        if (const auto error = co_await cubit.linkMailbox(parts.value(0), parts.value(1), firstSpace,
                                                          QStringLiteral("ostrel")))
            std::fprintf(stderr, "link %s: %s\n", qPrintable(parts.value(0)), qPrintable(*error));
    }
    // A copy: each change publishes a new state and frees the list being walked.
    const QList<Space> spaces = cubit.state().account->spaces;
    for (const Space &space : spaces) {
        NotifySettings always;
        always.mode = NotifyMode::always;
        always.primaryOnly = false;
        co_await cubit.setNotify(space.id, always);
    }
}

} // namespace ostrel::bench
