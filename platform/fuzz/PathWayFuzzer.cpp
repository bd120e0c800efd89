// Links and folders made from arbitrary bytes in a folder of their own, and paths through them
// looked up link by link: each leads where realpath(3) says it does, whether looked up from the
// root or from the folder, and every step is looked up in a folder with no link left in its path.
// One entry a line: "name<TAB>target" makes a link, a bare "name" a folder (with the folders above
// it); every name and target is then looked up.
#include "platform/PathWay.h"

#include <QByteArray>
#include <QList>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray realPath(const QByteArray& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : QByteArray();
}

int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path);
}

// A folder of the run's own, removed with all it holds (links not followed).
struct Scratch {
    QByteArray path;
    Scratch()
    {
        char name[] = "/tmp/pathway-fuzz-XXXXXX";
        if (::mkdtemp(name))
            path = realPath(name);
    }
    ~Scratch()
    {
        if (!path.isEmpty())
            ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

// Whether a name makes something inside the scratch folder only.
bool staysInside(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/'))
        return false;
    for (const QByteArray& part : name.split('/')) {
        if (part == "..")
            return false;
    }
    return true;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> lines =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).replace('\0', '_').split('\n');
    if (lines.size() > 32)
        return 0;
    const Scratch scratch;
    if (scratch.path.isEmpty())
        return 0;
    QList<QByteArray> paths;
    for (const QByteArray& line : lines) {
        const qsizetype tab = line.indexOf('\t');
        const QByteArray name = tab < 0 ? line : line.left(tab);
        paths << name;
        if (tab >= 0)
            paths << line.mid(tab + 1);
        if (!staysInside(name))
            continue;
        for (qsizetype slash = name.indexOf('/'); slash > 0; slash = name.indexOf('/', slash + 1))
            ::mkdir((scratch.path + '/' + name.left(slash)).constData(), 0700);
        const QByteArray at = scratch.path + '/' + name;
        if (tab < 0)
            ::mkdir(at.constData(), 0700);
        else
            ::symlink(line.mid(tab + 1).constData(), at.constData());
    }
    for (const QByteArray& path : paths) {
        const QByteArray full = path.startsWith('/') ? path : scratch.path + '/' + path;
        const platform::PathWay way = platform::PathWay::of(full);
        check(way.target == realPath(full));
        check(platform::PathWay::of(scratch.path, path).target == way.target);
        for (const platform::PathWay::Step& step : way.steps)
            check(realPath(step.folder) == step.folder);
    }
    return 0;
}
