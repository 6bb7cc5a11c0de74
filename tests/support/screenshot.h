#pragma once

#include <QString>

class QWidget;

namespace ostrel::test {

// Saves what a widget shows as "<name>.png" in the screenshot folder: $OSTREL_SCREENSHOT_DIR when
// set (scripts/screenshots sets it), else "screenshots" in the build directory. Returns the path,
// or an empty text when the file could not be written.
QString saveScreenshot(QWidget *widget, const QString &name);

} // namespace ostrel::test
