#pragma once

#include "core/network/server_address.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// What the command line and the environment ask of a start:
//   --hidden              only the status-bar item (a start at login)
//   --server URL          the mail service; else $OSTREL_SERVER; else the built-in one
//   mailto:…              a message to write (the desktop's handler for mailto: links)
struct LaunchOptions
{
    bool hidden = false;
    ServerAddress server;
    std::optional<QString> link;

    static constexpr const char *serverVariable = "OSTREL_SERVER";

    // `arguments` as QCoreApplication gives them (the program first); `serverSetting` is the
    // variable's value.
    [[nodiscard]] static LaunchOptions parse(const QStringList &arguments, const QString &serverSetting);
};

} // namespace ostrel
