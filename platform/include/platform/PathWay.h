#pragma once

#include <QByteArray>

#include <vector>

namespace platform {

// How a path is looked up, name by name and link by link: where it leads now, and the names on
// the way whose change would make it lead elsewhere — each symbolic link met, and the last name
// looked up (the one that leads nowhere, when it does) — with the folders they are looked up in.
// Watching those names in those folders is following the path as it is named: a link made,
// removed or re-pointed on the way, or the target appearing, each changes one of them.
// Paths are bytes; the look-up is the kernel's own (a link's target read and followed, ".." taken
// from the folder reached so far, at most 40 links), so `target` is what realpath(3) gives.
struct PathWay {
    struct Step {
        QByteArray folder; // a folder with no link left in its path
        QByteArray name;
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> steps;
    QByteArray target; // the path with every link resolved; empty when it leads nowhere
    bool operator==(const PathWay&) const = default;

    // The way of an absolute path.
    static PathWay of(const QByteArray& path);
    // The way of `relative` from `folder`, a folder with no link left in its path.
    static PathWay of(const QByteArray& folder, const QByteArray& relative);
};

} // namespace platform
