#pragma once

namespace ostrel {

// What a folder is for; `other` covers every folder the service gives no known role.
enum class FolderRole { inbox, sent, drafts, junk, trash, archive, flagged, all, important, other };

// Main folders are listed first in the folder menu.
[[nodiscard]] constexpr bool isMain(FolderRole role)
{
    switch (role) {
    case FolderRole::inbox:
    case FolderRole::flagged:
    case FolderRole::drafts:
    case FolderRole::sent:
    case FolderRole::archive:
    case FolderRole::junk:
    case FolderRole::trash:
        return true;
    case FolderRole::all:
    case FolderRole::important:
    case FolderRole::other:
        return false;
    }
    return false;
}

} // namespace ostrel
