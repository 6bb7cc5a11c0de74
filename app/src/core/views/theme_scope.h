#pragma once

class QWidget;

namespace ostrel {

class ThemeHost;

// The theme host nearest to a widget: its own or an ancestor's; none outside every host.
[[nodiscard]] ThemeHost *ancestorThemeHost(const QWidget *widget);

// Gives a page that will live outside `context`'s subtree (pushed on a navigator) the theme in
// force at `context`, kept in step with it while both exist. Returns the page.
QWidget *withThemeOf(const QWidget *context, QWidget *page);

} // namespace ostrel
