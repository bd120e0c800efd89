#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// Creates or replaces the file at `path`, and any missing folder above it, with `content`;
// a file that cannot be opened fails the test.
inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Replaces the symbolic link at `link` by one to `target` in one step, by a rename over it, as
// `ln -sfn` and a deployment's `mv -T` do.
inline void repointLink(const QString& link, const QString& target)
{
    const QString made = link + QStringLiteral(".new");
    ASSERT_TRUE(QFile::link(target, made)) << made.toStdString();
    ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(link).constData()), 0) << link.toStdString();
}

// A file at a path given as bytes, which need not be UTF-8, with `content`; removed again when
// this goes, since Qt's removal of a temporary folder cannot name what is not UTF-8.
class FileWithRawName {
public:
    FileWithRawName(QByteArray path, const QByteArray& content) : m_path(std::move(path))
    {
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << m_path.toHex().constData();
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
            ::close(fd);
        }
    }
    ~FileWithRawName() { ::unlink(m_path.constData()); }
    FileWithRawName(const FileWithRawName&) = delete;
    FileWithRawName& operator=(const FileWithRawName&) = delete;

    const QByteArray& path() const { return m_path; }

private:
    QByteArray m_path;
};

} // namespace testsupport
