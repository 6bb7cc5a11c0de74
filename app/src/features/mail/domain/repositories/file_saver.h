#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace ostrel {

// Saves downloaded attachments where the user finds them.
class FileSaver
{
public:
    virtual ~FileSaver() = default;

    // Writes the bytes under a name that never replaces an existing file; gives the full path
    // of the new file. Throws Failure.
    virtual QCoro::Task<QString> save(QString filename, QByteArray bytes) = 0;

    // Expires when this saver goes: a download that outlives its view checks it after waiting.
    [[nodiscard]] std::weak_ptr<const bool> lifetime() const { return m_alive; }

private:
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace ostrel
