// Test only: preloaded (LD_PRELOAD) into an installed ostrel-mail by test_packages.sh, it signs
// in through the login screen as a user would, finding the controls by the object names the
// end-to-end tests use, and writes what it saw to $OSTREL_DRIVER_REPORT. Once the signed-in
// shell is up it quits the program, whose exit status then tells that it ended cleanly.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

void report(const QByteArray &line)
{
    QFile file(qEnvironmentVariable("OSTREL_DRIVER_REPORT"));
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

QWidget *visible(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QWidget *widget : top->findChildren<QWidget *>(name)) {
            if (widget->isVisible())
                return widget;
        }
    }
    return nullptr;
}

QLineEdit *editor(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit;
    return field ? field->findChild<QLineEdit *>() : nullptr;
}

bool anyVisible(const char *className)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QWidget *widget : top->findChildren<QWidget *>()) {
            if (widget->inherits(className) && widget->isVisible())
                return true;
        }
    }
    return false;
}

void step()
{
    static bool typed = false;
    static bool done = false;
    if (done)
        return;
    if (!typed) {
        QLineEdit *email = editor(visible(QStringLiteral("email")));
        QLineEdit *password = editor(visible(QStringLiteral("password")));
        if (!email || !password)
            return;
        report("login screen");
        QTest::keyClicks(email, qEnvironmentVariable("OSTREL_DRIVER_EMAIL"));
        QTest::keyClicks(password, qEnvironmentVariable("OSTREL_DRIVER_PASSWORD"));
        QTest::keyClick(password, Qt::Key_Return);
        typed = true;
        return;
    }
    if (anyVisible("ostrel::AccountsShell") && anyVisible("ostrel::MailboxPage")) {
        report("signed in");
        done = true;
        QTimer::singleShot(500, qApp, &QCoreApplication::quit);
    }
}

void install()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &step);
    timer->start(200);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
