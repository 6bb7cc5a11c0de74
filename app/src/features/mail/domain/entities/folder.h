#pragma once

#include "features/mail/domain/entities/folder_role.h"

#include <QString>

namespace ostrel {

struct Folder
{
    QString name; // the service's folder path, also its identifier in request paths
    FolderRole role = FolderRole::other;
    qint64 total = 0;
    qint64 unseen = 0;

    // The display name: a fixed text per role, the short name for other folders.
    [[nodiscard]] QString label() const;

    // The name without a leading "[Gmail]/" and then without a leading "INBOX." or "INBOX/".
    [[nodiscard]] static QString _shortName(const QString &name);

    bool operator==(const Folder &) const = default;
};

} // namespace ostrel
