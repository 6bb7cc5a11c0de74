/*
 * Finds the nearest theme host up the parent chain and links a page's own host to it.
 */
#include "core/views/theme_scope.h"

#include "core/theme/theme.h"
#include "core/theme/theme_host.h"

#include <QWidget>

namespace ostrel {

ThemeHost *ancestorThemeHost(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const ThemeHost *host = ThemeHost::attachedTo(w))
            return const_cast<ThemeHost *>(host);
    }
    return nullptr;
}

QWidget *withThemeOf(const QWidget *context, QWidget *page)
{
    auto *host = new ThemeHost(page, Theme::of(context));
    if (ThemeHost *source = ancestorThemeHost(context)) {
        // With `host` as context, the connection ends when either host is destroyed, so the
        // captured pointers are not used after that.
        QObject::connect(source, &ThemeHost::changed, host,
                         [host, source] { host->setTheme(source->theme(), true); });
    }
    return page;
}

} // namespace ostrel
