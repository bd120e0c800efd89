#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>
#include <stdlib.h>
#include <unistd.h>

namespace testsupport {

// Runs `body` with the process's `stream` (standard output or error, descriptor `fd`) going to a
// temporary file and returns what was written, as UTF-8. Assertions inside `body` print their
// failures into a captured standard output too: keep them outside.
inline QString captureOutput(std::FILE* stream, int fd, const std::function<void()>& body)
{
    std::fflush(stream);
    char name[] = "/tmp/quillora-output-XXXXXX";
    const int file = ::mkstemp(name);
    if (file < 0)
        return QStringLiteral("<could not capture the output>");
    ::unlink(name);
    const int saved = ::dup(fd);
    ::dup2(file, fd);
    body();
    std::fflush(stream);
    ::dup2(saved, fd);
    ::close(saved);
    QByteArray captured;
    char buffer[4096];
    ::lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
        captured.append(buffer, n);
    ::close(file);
    return QString::fromUtf8(captured);
}

inline QString captureStdout(const std::function<void()>& body)
{
    return captureOutput(stdout, STDOUT_FILENO, body);
}

inline QString captureStderr(const std::function<void()>& body)
{
    return captureOutput(stderr, STDERR_FILENO, body);
}

} // namespace testsupport
