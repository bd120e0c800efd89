#include "MountTable.h"

#include <QFile>

#include <algorithm>

namespace platform {

namespace {

// Undoes the table's escapes: a blank, a tab, a line feed and a backslash in a mount point are
// written as "\040", "\011", "\012" and "\134".
QByteArray unescaped(const QByteArray& field)
{
    QByteArray text;
    text.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            text.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            text.append(field[i]);
        }
    }
    return text;
}

} // namespace

std::vector<Mount> readMountTable()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the mount's number, its
    // parent's, the device, the root within the file system, the mount point, options, optional
    // fields up to "-", then the type.
    std::vector<Mount> mounts;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const auto separator = std::find(fields.begin(), fields.end(), QByteArrayView("-"));
        const QByteArray type = separator != fields.end() && separator + 1 != fields.end() ? *(separator + 1) : QByteArray();
        mounts.push_back({fields[0].toInt(), fields[2], unescaped(fields[4]), type});
    }
    return mounts;
}

std::optional<Mount> mountOf(int fd)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (!line.startsWith("mnt_id:"))
            continue;
        bool valid = false;
        const int id = line.mid(7).trimmed().toInt(&valid);
        std::vector<Mount> mounts = valid ? readMountTable() : std::vector<Mount>();
        const auto found = std::find_if(mounts.begin(), mounts.end(), [&](const Mount& mount) { return mount.id == id; });
        return found != mounts.end() ? std::optional<Mount>(std::move(*found)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform
