/*
 * Checks PathWay::of against realpath(3) in a temporary folder of symbolic links. Each case
 * compares the resolved target and the recorded steps: every link met, plus the last name looked
 * up, each paired with the folder it was looked up in. Each case is also resolved with the folder
 * and the relative path given separately, and the two results must match. A self-referring link
 * and the root are checked last.
 */
#include "platform/PathWay.h"

#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <cstdlib>
#include <unistd.h>

using platform::PathWay;

namespace {

QByteArray realPath(const QByteArray& path)
{
    char buffer[PATH_MAX];
    // An empty array stands for a path that realpath cannot resolve, such as a missing name or a
    // loop.
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : QByteArray();
}

// A folder of links: where each path leads is where realpath(3) says it does, and the steps are
// the links met on the way and the last name looked up, each in the folder it is looked up in.
TEST(PathWay, LeadsWhereRealpathDoesThroughTheLinksItNames)
{
    QTemporaryDir dir;
    // Resolving the temporary folder first keeps any link above it out of the folders the expected
    // steps name.
    const QByteArray base = realPath(QFile::encodeName(dir.path()));
    for (const char* folder : {"A/sub", "B", "C", "D"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(folder)));
    testsupport::writeFile(dir.filePath(QStringLiteral("C/c.md")), "c");
    const struct {
        const char* link;
        const char* target;
    } links[] = {
        {"linked", "A"},           {"chain", "B"},          {"B/b.md", "../C/c.md"}, {"doc.md", "chain/b.md"},
        {"absolute", nullptr},     {"broken", "nowhere/x"}, {"loop", "loop"},        {"up", "A/sub/.."},
        {"file-as-folder", "C/c.md/x"},
    };
    for (const auto& link : links) {
        // A null target becomes an absolute link to base/D, which can only be built once base is
        // known.
        const QByteArray target = link.target ? QByteArray(link.target) : base + "/D";
        ASSERT_EQ(::symlink(target.constData(), (base + '/' + link.link).constData()), 0) << link.link;
    }
    const struct {
        const char* path;
        std::vector<std::pair<const char*, const char*>> steps; // folder (below base; "" is base), name
        bool leads;
    } cases[] = {
        {"A/sub", {{"A", "sub"}}, true},
        {"linked/sub", {{"", "linked"}, {"A", "sub"}}, true},
        {"doc.md", {{"", "doc.md"}, {"", "chain"}, {"B", "b.md"}, {"C", "c.md"}}, true},
        {"absolute", {{"", "absolute"}, {"", "D"}}, true},
        {"up", {{"", "up"}, {"A", "sub"}}, true},
        {"broken", {{"", "broken"}, {"", "nowhere"}}, false},
        {"A/missing/deeper", {{"A", "missing"}}, false},
        {"file-as-folder", {{"", "file-as-folder"}, {"C", "c.md"}}, false},
        {"C/c.md/", {{"C", "c.md"}}, false},
        {"C/c.md/.", {{"C", "c.md"}}, false},
        {"A//sub/./", {{"A", "sub"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QByteArray path = base + '/' + c.path;
        const PathWay way = PathWay::of(path);
        // Cases that lead nowhere expect an empty target, not a partial path.
        EXPECT_EQ(way.target, c.leads ? realPath(path) : QByteArray());
        std::vector<PathWay::Step> expected;
        for (const auto& [folder, name] : c.steps)
            expected.push_back({*folder ? base + '/' + folder : base, name});
        EXPECT_EQ(way.steps, expected);
        EXPECT_EQ(PathWay::of(base, c.path), way) << "looked up from the folder as from the root";
    }
    // A loop leads nowhere, after the kernel's number of links.
    const PathWay loop = PathWay::of(base + "/loop");
    EXPECT_TRUE(loop.target.isEmpty());
    EXPECT_EQ(loop.steps.size(), 41u);
    EXPECT_EQ(PathWay::of("/").target, "/");
    // Resolving the root looks up no name, so it records no step.
    EXPECT_TRUE(PathWay::of("/").steps.empty());
}

} // namespace
