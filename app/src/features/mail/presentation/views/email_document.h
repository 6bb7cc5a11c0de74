#pragma once

#include <QString>

namespace ostrel {

// The whole HTML document a received message is shown in: a content security policy with no
// scripts, frames or remote style sheets, remote images and fonts only when the user allowed
// images, a white sheet with dark text, then the message's HTML as it came.
//
// With images blocked, fonts too come only from data: URLs: a remote font is as good a read
// receipt as a tracking pixel.
[[nodiscard]] QString emailDocument(const QString &html, bool imagesAllowed);

} // namespace ostrel
