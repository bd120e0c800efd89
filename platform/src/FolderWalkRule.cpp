/*
 * Decides which resolved paths belong to a walked folder tree: the root is resolved once at
 * construction, and isInTree matches later resolved paths against it by prefix, turning away
 * hidden names unless they are shown. Each device's pseudo file system answer is cached after its
 * first query.
 */
#include "platform/FolderWalkRule.h"

#include "platform/FileKind.h"
#include "platform/PathWay.h"

#include <sys/stat.h>

namespace platform {

FolderWalkRule::FolderWalkRule(const QByteArray& root, bool showsHiddenFiles)
    : showsHiddenFiles_(showsHiddenFiles)
    , resolvedRoot_(PathWay::of(root).target)
{
}

QByteArray FolderWalkRule::linkTarget(const QByteArray& entryPath)
{
    struct stat info {};
    if (::lstat(entryPath.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    return PathWay::of(entryPath).target;
}

bool FolderWalkRule::isInTree(const QByteArray& resolvedPath) const
{
    if (resolvedRoot_.isEmpty() || resolvedPath.isEmpty())
        return false;
    if (resolvedPath == resolvedRoot_)
        return true;
    // Root "/a" gives "/a/", so "/ab" stays out; root "/" is kept as is.
    const QByteArray prefix = resolvedRoot_ == "/" ? resolvedRoot_ : resolvedRoot_ + '/';
    if (!resolvedPath.startsWith(prefix))
        return false;
    // With root "/a", "/a/b/.c" becomes "/b/.c", which contains "/.", so it is hidden.
    return showsHiddenFiles_ || !('/' + resolvedPath.mid(prefix.size())).contains("/.");
}

bool FolderWalkRule::isPseudoFileSystem(int fd, dev_t device)
{
    for (const auto& [known, pseudo] : pseudoDevices_) {
        if (known == device)
            return pseudo;
    }
    const bool pseudo = platform::isOnPseudoFileSystem(fd);
    pseudoDevices_.emplace_back(device, pseudo);
    return pseudo;
}

} // namespace platform
