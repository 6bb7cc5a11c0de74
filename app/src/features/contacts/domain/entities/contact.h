#pragma once

#include <QList>
#include <QString>

namespace ostrel {

// A contact kept by the service; read-only in this program.
struct Contact
{
    QString id;
    QString nome;          // display name; may be empty
    QList<QString> emails; // in the service's order
    QString empresa;       // company; may be empty

    bool operator==(const Contact &) const = default;
};

} // namespace ostrel
