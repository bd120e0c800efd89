/*
 * Tests for SecurityScopedResources. A bookmark made by createBookmark resolves back to its path
 * through resolveBookmark, is marked stale once the file is replaced by a rename, and stops
 * resolving once the file is gone. Malformed bookmark data and a missing or empty path give no
 * result. startAccessing succeeds for unreadable and missing paths and fails only on an empty one.
 * The shared instance can be swapped through setShared to inject failures.
 */
#include "platform/SecurityScopedResources.h"

#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::SecurityScopedResources;
using testsupport::writeFile;

namespace {

TEST(SecurityScopedResources, BookmarkResolvesToItsPathUntilTheItemIsReplaced)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a file.md"));
    writeFile(file, "x");
    SecurityScopedResources resources;
    const auto bookmark = resources.createBookmark(file);
    ASSERT_TRUE(bookmark);

    auto resolved = resources.resolveBookmark(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, file);
    EXPECT_FALSE(resolved->isStale);

    // Replaced by a save-by-rename: same path, another inode.
    writeFile(file + QStringLiteral(".new"), "y");
    // Removing the file and then renaming the new one onto its path puts a different file at the
    // same path, so the bookmark still finds the path but reports it stale.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".new"), file));
    resolved = resources.resolveBookmark(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, file);
    EXPECT_TRUE(resolved->isStale);

    ASSERT_TRUE(QFile::remove(file));
    // With nothing left at the path, resolution gives no value at all rather than a stale result.
    EXPECT_FALSE(resources.resolveBookmark(*bookmark));
}

TEST(SecurityScopedResources, GarbageBookmarkDataDoesNotResolve)
{
    QTemporaryDir dir;
    SecurityScopedResources resources;
    // Every case must fail: empty data, binary data, JSON without the expected kind, a path that
    // is not a string, an array, and 200000 nested braces.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("\x00\x01\x02garbage", 10),
        QByteArray("{\"path\": \"/\"}"),                                       // no kind
        QByteArray("{\"kind\": \"quillora-bookmark\", \"path\": 5}"),          // wrong type
        QByteArray("[\"quillora-bookmark\"]"),
        QByteArray(200000, '{'),
    };
    // The message prints the first 40 bytes as hex, since the data may not be printable.
    for (const QByteArray& data : cases)
        EXPECT_FALSE(resources.resolveBookmark(data)) << data.left(40).toHex().constData();
    EXPECT_FALSE(resources.createBookmark(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(resources.createBookmark(QString()));
}

// There is no sandbox to ask: an item that cannot be read, or is not there, is for its reader
// to name, never a scope that failed.
TEST(SecurityScopedResources, AccessStartsForEveryPath)
{
    QTemporaryDir dir;
    const QString unreadable = dir.filePath(QStringLiteral("unreadable.md"));
    writeFile(unreadable, "x");
    // Empty permissions leave the file unreadable even to its owner.
    ASSERT_TRUE(QFile::setPermissions(unreadable, {}));
    SecurityScopedResources resources;
    for (const QString& path : {dir.path(), unreadable, dir.filePath(QStringLiteral("missing"))}) {
        EXPECT_TRUE(resources.startAccessing(path)) << path.toStdString();
        resources.stopAccessing(path);
    }
    EXPECT_FALSE(resources.startAccessing(QString()));
}

TEST(SecurityScopedResources, SharedInstanceCanBeReplacedToInjectFailures)
{
    struct Failing : SecurityScopedResources {
        bool startAccessing(const QString&) override { return false; }
    };
    const auto previous = SecurityScopedResources::shared();
    SecurityScopedResources::setShared(std::make_shared<Failing>());
    EXPECT_FALSE(SecurityScopedResources::shared()->startAccessing(QDir::tempPath()));
    // The earlier instance is put back so later tests use it; the EXPECT above does not abort, so
    // this line still runs when that check fails.
    SecurityScopedResources::setShared(previous);
    EXPECT_TRUE(SecurityScopedResources::shared()->startAccessing(QDir::tempPath()));
}

} // namespace
