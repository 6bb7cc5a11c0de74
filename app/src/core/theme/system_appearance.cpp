/*
 * Works out whether the desktop is light or dark and signals a change. The style hint and the
 * application's palette and theme events both lead to _recheck, which runs detect again and
 * compares the answer with the stored one.
 */
#include "core/theme/system_appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>
#include <QTimer>

namespace ostrel {

SystemAppearance::SystemAppearance(QObject *parent)
    : QObject(parent)
    , m_current(detect())
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] { _recheck(); });
#endif
    if (qApp)
        qApp->installEventFilter(this);
}

Appearance SystemAppearance::detect()
{
    // The environment variable wins over the platform; other values, or none, fall through to the
    // checks below.
    const QByteArray forced = qgetenv("OSTREL_APPEARANCE");
    if (forced == "dark")
        return Appearance::dark;
    if (forced == "light")
        return Appearance::light;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark: return Appearance::dark;
    case Qt::ColorScheme::Light: return Appearance::light;
    default: break;
    }
#endif
    // Without a colour-scheme hint, the platform palette tells: a dark window background
    // means a dark desktop.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

bool SystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application sees events for other objects too, hence the check on the
    // target.
    if (watched == qApp
        && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        // The platform updates its palette after the event; look once it has settled.
        QTimer::singleShot(0, this, [this] { _recheck(); });
    }
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::_recheck()
{
    const Appearance now = detect();
    // One switch can arrive through several triggers; comparing keeps it to one signal.
    if (now == m_current)
        return;
    m_current = now;
    emit changed(now);
}

} // namespace ostrel
