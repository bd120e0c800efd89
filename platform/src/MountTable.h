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

// The mount that the open file or folder `fd` lies on, as the kernel tells (its "mnt_id"): no path
// is looked up again, so a link or a mount put in its way since it was opened does not count.
// Unlike the device number, this tells a bind mount from the mount it shows. Nothing when the
// kernel does not tell or the table cannot be read.
std::optional<Mount> mountOf(int fd);

} // namespace platform
