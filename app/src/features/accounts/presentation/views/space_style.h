#pragma once

#include "core/views/icons.h"

#include <QColor>
#include <QString>

namespace ostrel {

struct Space;

// How the accounts screens draw a space: its colour from the stored text and its icon key.

// "#RRGGBB" (the "#" optional) as an opaque colour; anything unreadable gives the brand amber.
// Bits above the red byte, such as an alpha byte of an eight-digit text, are ignored.
[[nodiscard]] QColor colorFromHex(const QString &text);
[[nodiscard]] QColor spaceColor(const Space &space);
// The icon of a space icon key; unknown keys (the default "folder" among them) give a folder.
[[nodiscard]] IconKind spaceIcon(const QString &key);

} // namespace ostrel
