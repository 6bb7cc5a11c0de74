#pragma once

#include <QString>

namespace ostrel {

// Launch at login on freedesktop desktops: an entry in the user's autostart folder that starts
// the program hidden. What is on disk is the truth; nothing is remembered elsewhere.
class AutostartEntry
{
public:
    AutostartEntry(QString path, QString program);
    // $XDG_CONFIG_HOME/autostart/app.ostrel.mail.desktop, starting this executable.
    [[nodiscard]] static AutostartEntry forThisProgram();

    [[nodiscard]] const QString &path() const { return m_path; }
    // The entry exists and the desktop has not switched it off.
    [[nodiscard]] bool enabled() const;
    // Both throw std::runtime_error with the system's reason.
    void enable() const;
    void disable() const;

    // The Exec value that runs `program` with `--hidden`, quoted and escaped for a desktop entry.
    [[nodiscard]] static QString execLine(const QString &program);

private:
    QString m_path;
    QString m_program;
};

} // namespace ostrel
