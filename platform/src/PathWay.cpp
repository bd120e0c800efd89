#include "platform/PathWay.h"

#include "platform/FilePath.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int maxLinks = 40; // as many as the kernel follows in one look-up

// Adds the names of `path` to the names still to look up, so that its first comes next. A slash
// after a name (doubled, or at the end) asks for a folder as "." does.
void pushNames(std::vector<QByteArray>& pending, const QByteArray& path)
{
    const auto before = std::ptrdiff_t(pending.size());
    const QList<QByteArray> names = path.split('/');
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!names[i].isEmpty())
            pending.push_back(names[i]);
        else if (i > 0)
            pending.emplace_back(".");
    }
    std::reverse(pending.begin() + before, pending.end());
}

PathWay lookUp(QByteArray folder, const QByteArray& path)
{
    PathWay way;
    std::vector<QByteArray> pending; // the names still to look up, the next last
    pushNames(pending, path);
    std::optional<PathWay::Step> last; // the last name looked up that is no link
    int links = 0;
    while (!pending.empty()) {
        const QByteArray name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue; // `folder` is a folder
        if (name == "..") {
            folder = parentOf(folder);
            continue;
        }
        const QByteArray next = childOf(folder, name);
        struct stat info {};
        if (next.size() >= PATH_MAX || ::lstat(next.constData(), &info) != 0) {
            way.steps.push_back({folder, name});
            return way;
        }
        if (S_ISLNK(info.st_mode)) {
            way.steps.push_back({folder, name});
            last.reset();
            char target[PATH_MAX];
            const ssize_t length = ::readlink(next.constData(), target, sizeof target);
            if (++links > maxLinks || length <= 0 || length >= ssize_t(sizeof target))
                return way;
            if (target[0] == '/')
                folder = "/";
            pushNames(pending, QByteArray(target, length));
            continue;
        }
        if (!S_ISDIR(info.st_mode) && !pending.empty()) {
            way.steps.push_back({folder, name}); // a file where a folder should be
            return way;
        }
        last = PathWay::Step{folder, name};
        folder = next;
    }
    if (last)
        way.steps.push_back(std::move(*last));
    way.target = folder;
    return way;
}

} // namespace

PathWay PathWay::of(const QByteArray& path)
{
    return lookUp("/", path);
}

PathWay PathWay::of(const QByteArray& folder, const QByteArray& relative)
{
    return lookUp(relative.startsWith('/') ? QByteArray("/") : folder, relative);
}

} // namespace platform
