#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <functional>
#include <optional>

namespace ostrel {

class AuthCubit;
class SystemAppearance;
class ThemeHost;

// The root view of the main window: the waiting screen, the login screen or the signed-in
// shell, following the sign-in status. It also gives the whole window its theme and follows
// the system's light or dark appearance.
class HomeView : public QStackedWidget
{
    Q_OBJECT
public:
    enum class Screen { restoring, login, mailbox };
    // Builds the signed-in root for an address.
    using ShellFactory = std::function<QWidget *(const QString &email, QWidget *parent)>;

    explicit HomeView(AuthCubit &cubit, ShellFactory shell = {}, QWidget *parent = nullptr);

    [[nodiscard]] Screen screen() const { return m_screen; }
    [[nodiscard]] ThemeHost &themeHost() const { return *m_themeHost; }

private:
    void _follow();
    void _show(QWidget *screen);
    [[nodiscard]] QWidget *_signedInPlaceholder(const QString &email);

    AuthCubit &m_cubit;
    ShellFactory m_shell;
    ThemeHost *m_themeHost = nullptr;
    SystemAppearance *m_appearance = nullptr;
    Screen m_screen = Screen::restoring;
    std::optional<QString> m_message;
    std::optional<QString> m_email;
    QPointer<QWidget> m_current;
};

} // namespace ostrel
