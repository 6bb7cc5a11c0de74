/*
 * Carries one named stream event with its text, comparable and storable in QVariant.
 */
#pragma once

#include <QMetaType>
#include <QString>

namespace ostrel {

struct ServerEvent
{
    QString name;
    QString data;

    bool operator==(const ServerEvent &) const = default;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::ServerEvent)
