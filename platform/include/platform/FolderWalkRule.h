#pragma once

#include <QByteArray>

#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

// Which folders a walk below a project folder enters, shared by the listing of the file tree and
// the watch that follows it, so that what the tree shows is what is watched:
// - hidden entries (names beginning with a dot) only when the tree shows them;
// - a symbolic link to a folder of the tree itself (the project folder, or a folder below it that
//   is listed at its own place) never: that folder is walked where it lies, and a link back up
//   the tree cannot loop;
// - links out of the tree are followed, each real folder once (the walk keeps to that by the
//   folders' identity);
// - folders on pseudo file systems are never entered;
// - nothing deeper than `maxDepth` below the project folder is entered, and a walk takes in at
//   most `maxEntries` entries (the listing) or folders (the watch), so that a link to "/" cannot
//   take in the whole machine.
// Paths are bytes; links are resolved as platform::PathWay looks them up. One rule serves one
// walk on one thread.
class FolderWalkRule {
public:
    static constexpr int maxDepth = 128;
    static constexpr qsizetype maxEntries = 2'000'000;

    // `root` is the project folder as named; links in it are resolved here.
    FolderWalkRule(const QByteArray& root, bool showsHiddenFiles);

    bool showsHiddenFiles() const { return showsHiddenFiles_; }

    // Whether an entry of this name is shown at all.
    bool shows(const char* name) const { return showsHiddenFiles_ || name[0] != '.'; }

    // Where the entry at `entryPath` leads when it is a symbolic link, with every link on the way
    // resolved; empty when it is no link, or leads nowhere.
    static QByteArray linkTarget(const QByteArray& entryPath);
    // Whether a resolved path names the project folder, or a folder below it that the walk lists at
    // its own place (a folder under a hidden one is not listed there while hidden entries are not
    // shown). A link there is not followed.
    bool isInTree(const QByteArray& resolvedPath) const;

    // Whether the folder open as `fd`, on `device`, lies on a pseudo file system. Each device is
    // asked once per rule.
    bool isPseudoFileSystem(int fd, dev_t device);

private:
    bool showsHiddenFiles_;
    QByteArray resolvedRoot_; // the project folder with every link resolved; empty when it cannot be
    std::vector<std::pair<dev_t, bool>> pseudoDevices_; // each device met, and whether it is pseudo
};

} // namespace platform
