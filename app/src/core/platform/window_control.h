#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace ostrel {

// A refusal of the host: a short code ("unsupported", "failed") and the text the system gave.
class WindowControlError : public std::runtime_error
{
public:
    WindowControlError(QString code, QString message)
        : std::runtime_error(message.toStdString())
        , m_code(std::move(code))
        , m_message(std::move(message))
    {
    }

    [[nodiscard]] const QString &code() const { return m_code; }
    [[nodiscard]] const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// What the host executable does for the library: it owns the main window and the process and
// knows how the desktop starts programs at login. Implemented by the host and handed to the
// library at start-up; every call runs on the user-interface thread and may throw
// WindowControlError.
class WindowControl
{
public:
    virtual ~WindowControl() = default;

    // Shows the main window and brings it to the front.
    virtual void show() = 0;
    // Ends the program once the current event has been handled.
    virtual void quit() = 0;
    // Whether the program starts with the user's session; none when the platform cannot tell.
    [[nodiscard]] virtual std::optional<bool> getLaunchAtLogin() = 0;
    // Switches launch at login and answers the state actually in force afterwards.
    virtual bool setLaunchAtLogin(bool enabled) = 0;
};

} // namespace ostrel
