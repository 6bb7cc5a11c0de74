// The kit gallery: every component in light and dark, side by side. With --screenshots DIR
// it also saves PNGs of the gallery, the waiting screen (with and without a message) and the
// login screen in light and dark, then quits.
#include "gallery_window.h"

#include "core/failure.h"
#include "core/theme/theme_host.h"
#include "core/views/brand_loading.h"
#include "core/views/button.h"
#include "core/views/text_field.h"
#include "features/auth/domain/repositories/auth_repository.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/auth/presentation/pages/login_page.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTextStream>
#include <QTimer>

namespace {

using namespace ostrel;

// Never signs anyone in: the login screen only needs a state to show.
class PreviewAuthRepository : public AuthRepository
{
public:
    QCoro::Task<QString> login(QString, QString) override
    {
        // The co_return after the throw is never reached, but it makes this function a coroutine:
        // the failure is kept in the task and comes out where the caller awaits it, not at the
        // call itself.
        throw Failure(QStringLiteral("E-mail ou senha incorretos."));
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> restore() override { co_return std::nullopt; }
    QCoro::Task<bool> sessionStored() override { co_return false; }
    QCoro::Task<void> forget() override { co_return; }
    QCoro::Task<void> logout() override { co_return; }
};

// Shows the widget, lets it settle and writes what it looks like to `path`. The result tells
// whether the file was written; the widget stays visible and can be saved again in another state.
bool save(QWidget *widget, const QString &path)
{
    widget->show();
    QApplication::processEvents();
    QEventLoop loop;
    // A real event loop runs for 400 ms, so queued calls, layouts and timers get their turn before
    // the picture is taken. Grabbing right after show() could catch a half-built screen.
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = widget->grab().save(path);
    QTextStream(stdout) << (ok ? "saved " : "could not save ") << path << '\n';
    return ok;
}

QWidget *themed(QWidget *content, Appearance appearance, QSize size)
{
    auto *frame = new QWidget;
    // The host is a child of the frame and goes with it, so its pointer isn't kept.
    new ThemeHost(frame, ostrelTheme(appearance));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content joins the frame that carries the theme, and the frame then owns it. The frame
    // itself has no parent and belongs to the caller.
    content->setParent(frame);
    layout->addWidget(content);
    frame->resize(size);
    return frame;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrel-kit-gallery"));

    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Ostrel kit gallery"));
    auto *columns = new QHBoxLayout(window);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(new gallery::GalleryPanel(Appearance::light, window));
    columns->addWidget(new gallery::GalleryPanel(Appearance::dark, window));
    window->resize(1560, 1240);

    const QStringList args = QApplication::arguments();
    const int at = args.indexOf(QStringLiteral("--screenshots"));
    // "--screenshots" as the last argument has no directory after it, so the gallery opens as if
    // the option were absent.
    if (at < 0 || at + 1 >= args.size()) {
        window->show();
        return QApplication::exec();
    }

    const QString dir = args.at(at + 1);
    QDir().mkpath(dir);
    bool ok = save(window, dir + QStringLiteral("/gallery.png"));

    const QSize screen(1000, 720);
    // Four pictures for each appearance, eight in all, besides the one of the gallery.
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        QWidget *waiting = themed(new BrandLoading(), appearance, screen);
        // save() stands on the left of && so that it runs even when an earlier picture failed;
        // `ok` still remembers the failure.
        ok = save(waiting, dir + QStringLiteral("/waiting") + suffix + QStringLiteral(".png")) && ok;
        // The empty callback gives the waiting screen something to call without any effect.
        QWidget *message = themed(new BrandLoading(QStringLiteral("Sem conexão com o servidor."), [] {}), appearance, screen);
        ok = save(message, dir + QStringLiteral("/waiting-message") + suffix + QStringLiteral(".png")) && ok;

        auto *repository = new PreviewAuthRepository;
        // The cubit and the page take their dependencies by reference, so both objects must live
        // as long as the page does.
        auto *cubit = new AuthCubit(*repository);
        QWidget *login = themed(new LoginPage(*cubit), appearance, screen);
        ok = save(login, dir + QStringLiteral("/login") + suffix + QStringLiteral(".png")) && ok;
        // The same screen after a refused sign-in, with the fields filled in.
        auto *email = login->findChild<TextField *>(QStringLiteral("email"));
        auto *password = login->findChild<TextField *>(QStringLiteral("password"));
        auto *submit = login->findChild<Button *>(QStringLiteral("login-submit"));
        // findChild() gives null when no child has that type and name. The click is then skipped
        // and the picture shows the screen as it was.
        if (email && password && submit) {
            email->setText(QStringLiteral("ana@ostrel.app"));
            password->setText(QStringLiteral("segredo"));
            // The sign-in ends in the preview repository's failure, and the wait inside the next
            // save() gives the message time to appear.
            submit->click();
        }
        ok = save(login, dir + QStringLiteral("/login-error") + suffix + QStringLiteral(".png")) && ok;
    }
    // A single failed picture makes the exit status 1, so a script can notice it.
    return ok ? 0 : 1;
}
