/*
 * Replaces the Qt message handler for the lifetime of an object and keeps the debug lines, so a
 * test can compare them. Since the handler is a plain function, it finds the object through a
 * static pointer, which allows one capture at a time.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace ostrel::test {

// Collects the debug lines logged while it exists.
class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, so the first message already finds its object.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList lines;

    [[nodiscard]] QStringList startingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Messages of other types are dropped; they are not passed on to the previous handler
        // while the capture exists.
        if (s_current && type == QtDebugMsg)
            s_current->lines << message;
    }

    inline static LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace ostrel::test
