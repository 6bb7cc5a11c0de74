/*
 * Renders a widget into a pixmap with grab(), which works without the widget being visible on
 * screen, and saves it as a PNG picked by suffix.
 */
#include "support/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace ostrel::test {

QString saveScreenshot(QWidget *widget, const QString &name)
{
    QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(OSTREL_TEST_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir))
        return {};
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? path : QString();
}

} // namespace ostrel::test
