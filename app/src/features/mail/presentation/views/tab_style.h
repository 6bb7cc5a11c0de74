#pragma once

#include "core/views/icons.h"

#include <QColor>
#include <QString>

#include <optional>

namespace ostrel {

struct MailCategory;

// How an inbox tab is drawn wherever it appears (tabs bar, message view, tab settings).

// The icon of a tab icon key; an unknown key, or none, gives the label icon.
[[nodiscard]] IconKind tabIcon(const QString &key);
[[nodiscard]] IconKind categoryIcon(const MailCategory &category);
// The tab's own colour when it is written exactly as "#RRGGBB"; otherwise none, and the caller
// uses the theme's primary colour.
[[nodiscard]] std::optional<QColor> tabColor(const MailCategory &category);

} // namespace ostrel
