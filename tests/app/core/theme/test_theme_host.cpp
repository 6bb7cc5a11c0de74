/*
 * Checks how widgets get their theme: a host attached to a widget serves everything below it until
 * a nearer host takes over. The tests also cover removing hosts, switching a theme at once or in
 * steps, and following the system palette. They change real widgets and the application palette,
 * so they need a full QApplication.
 */
#include "core/theme/system_appearance.h"
#include "core/theme/theme_host.h"
#include "core/views/label.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

class TestThemeHost : public QObject
{
    Q_OBJECT
private slots:
    void widgetsFindTheNearestHost()
    {
        QWidget root;
        auto *host = new ThemeHost(&root, ostrelTheme(Appearance::light));
        auto *inner = new QWidget(&root);
        auto *spaced = new QWidget(inner);
        new ThemeHost(spaced, ostrelTheme(Appearance::light, 0xFF2563EB));
        // Two hosts lie above this widget, on spaced and on root; the nearer one must win.
        auto *leaf = new QWidget(spaced);

        QCOMPARE(Theme::of(inner).seed, 0xFFE0A526u);
        QCOMPARE(Theme::of(leaf).seed, 0xFF2563EBu);
        // Compares addresses: the lookup returns the host's own theme, not an equal copy.
        QCOMPARE(&Theme::of(inner), &host->theme());
        QCOMPARE(root.palette().color(QPalette::Window), host->theme().colors.surface);
        // No host sits on this widget, so the colour must have come down from root.
        QCOMPARE(inner->palette().color(QPalette::Window), host->theme().colors.surface);

        // A window is taken down child by child: once a host is gone, the widgets it coloured
        // still find a theme (the next host up), never the host that was.
        delete spaced->findChild<ThemeHost *>(QString(), Qt::FindDirectChildrenOnly);
        // With the blue host deleted, the same widget now finds the one on root.
        QCOMPARE(&Theme::of(leaf), &host->theme());
        delete host;
        QVERIFY(!ThemeHost::attachedTo(&root));
        // With no host left on the way up, the lookup ends at the fallback theme.
        QCOMPARE(Theme::of(leaf).seed, ThemeHost::fallback().seed);
    }

    void switchingAppearanceRepaintsWithTheNewColours()
    {
        QWidget root;
        auto *host = new ThemeHost(&root, ostrelTheme(Appearance::light));
        auto *label = new Label(QStringLiteral("Entrada"), TextStyle::bodyMedium, Label::Tone::onSurface, &root);
        const Theme dark = ostrelTheme(Appearance::dark);

        // Without the second argument the change is complete on return, so the checks below need
        // no waiting.
        host->setTheme(dark);
        QCOMPARE(host->theme(), dark);
        QCOMPARE(root.palette().color(QPalette::Window), dark.colors.surface);
        QCOMPARE(label->palette().color(QPalette::WindowText), dark.colors.onSurface);

        // Animated: colours pass through blends and land exactly on the target.
        QSignalSpy changed(host, &ThemeHost::changed);
        const Theme light = ostrelTheme(Appearance::light);
        host->setTheme(light, true);
        QTRY_COMPARE(host->theme(), light);
        // One signal could be a direct jump to the target; at least two mean that a blend came
        // before it.
        QVERIFY(changed.count() >= 2);
        QCOMPARE(label->palette().color(QPalette::WindowText), light.colors.onSurface);
    }

    void followsTheSystemPalette()
    {
        // Sets a known light start, so the result doesn't depend on the desktop the test runs on.
        QApplication::setPalette(QPalette(QColor(245, 245, 245)));
        SystemAppearance appearance;
        QCOMPARE(appearance.current(), Appearance::light);
        QSignalSpy changed(&appearance, &SystemAppearance::changed);
        QPalette darkPalette(QColor(40, 40, 40));
        darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
        QApplication::setPalette(darkPalette);
        // One palette change must give exactly one signal, carrying the new appearance.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<Appearance>(), Appearance::dark);
        QCOMPARE(appearance.current(), Appearance::dark);
    }
};

QTEST_MAIN(TestThemeHost)
#include "test_theme_host.moc"
