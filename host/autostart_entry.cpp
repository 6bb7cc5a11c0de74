/*
 * Reads, writes and deletes one desktop-entry file, whose path and program are fixed at
 * construction. enabled() parses the file anew on each call, enable() replaces it whole with a
 * command line built by execLine(), and disable() deletes it. Failures to write or delete are
 * thrown, while a file that cannot be opened simply reads as off.
 */
#include "autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace ostrel {

AutostartEntry::AutostartEntry(QString path, QString program)
    : m_path(std::move(path))
    , m_program(std::move(program))
{
}

AutostartEntry AutostartEntry::forThisProgram()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return AutostartEntry(config + QStringLiteral("/autostart/app.ostrel.mail.desktop"),
                          QCoreApplication::applicationFilePath());
}

bool AutostartEntry::enabled() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Desktops switch an entry off without removing it.
    bool inEntry = false;
    // Keys count only inside [Desktop Entry]: any other group header clears inEntry, so
    // Hidden=true in a later group changes nothing. A commented line such as "#Hidden=true" yields
    // the key "#Hidden" and matches neither test.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    // Neither key switched it off, so the file's presence is enough.
    return true;
}

void AutostartEntry::enable() const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error(("cannot create " + info.absolutePath()).toStdString());
    // QSaveFile writes to a temporary file that replaces the target only in commit(), so a failure
    // leaves the earlier entry intact. An error during write() also makes commit() return false.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Ostrel Mail\n"
                                         "Comment=Avisos de e-mail novo com a janela escondida\n"
                                         "Exec=%1\n"
                                         "Icon=app.ostrel.mail\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execLine(m_program));
    file.write(entry.toUtf8());
    if (!file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

void AutostartEntry::disable() const
{
    QFile file(m_path);
    // A missing file already means off, so disabling twice is no error.
    if (file.exists() && !file.remove())
        throw std::runtime_error(file.errorString().toStdString());
}

QString AutostartEntry::execLine(const QString &program)
{
    // The argument is always quoted; inside the quotes ", `, $ and \ take a backslash. The
    // value as a whole is a desktop-entry string, so each backslash is escaped once more, and
    // % starts a field code unless doubled.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    const QString value = QStringLiteral("\"") + quoted + QStringLiteral("\" --hidden");
    // This second pass must follow the quoting, because it also doubles the backslashes added
    // there: /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b", while a backslash in the path
    // ends up as four.
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'%')
            escaped += QStringLiteral("%%");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace ostrel
