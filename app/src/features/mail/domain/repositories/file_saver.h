#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace ostrel {

// Saves downloaded attachments where the user finds them.
class FileSaver
{
public:
    virtual ~FileSaver() = default;

    // Writes the bytes under a name that never replaces an existing file; gives the full path
    // of the new file. Throws Failure.
    virtual QCoro::Task<QString> save(QString filename, QByteArray bytes) = 0;
};

} // namespace ostrel
