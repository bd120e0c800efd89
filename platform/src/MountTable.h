#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace platform {

// One line of the kernel's mount table of this process (/proc/self/mountinfo).
struct Mount {
    int id = 0;
    QByteArray device;     // "major:minor"
    QByteArray mountPoint; // as this process reaches it, its escapes undone
    QByteArray type;       // the file system's type, e.g. "ext4"
};

// The mounts in the order the kernel lists them; empty when the table cannot be read.
std::vector<Mount> readMountTable();

// The mount that an existing absolute path lies on, its links resolved: of the mounts whose point
// is the path or a folder above it, the one the kernel lists last, which is mounted over (or below)
// the others. Unlike the device number, this tells a bind mount from the mount it shows. Nothing
// when the path cannot be resolved or the table read.
std::optional<Mount> mountHolding(const QByteArray& path);

} // namespace platform
