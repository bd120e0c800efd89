#pragma once

#include "platform/FileSystemError.h"

#include <optional>

namespace platform {

struct TrashResult {
    std::optional<QString> trashedPath; // where the item went, on success
    std::optional<FileSystemError> error;
};

// Moves the item at `path` (a link itself, not its target) to the user's freedesktop Trash, and
// only to a Trash of the user's own: a Trash folder reached through a link, or on a mount of its
// own one that another user holds or may change, is refused with an error that names it and says
// why. Never deletes or copies instead: when the move fails, the item stays where it is.
TrashResult moveToTrash(const QString& path);

} // namespace platform
