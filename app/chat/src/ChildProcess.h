#pragma once

#include <QProcess>
#include <QString>

#include <optional>

namespace quillora::chat {

// The folder a child starts in, opened by its bytes: a name that is not UTF-8, which QProcess's
// own working directory would turn into other bytes, is entered as it is. Closed when this goes.
class ChildFolder {
public:
    // `path` is a path string (platform/FilePath.h); empty leaves the child in the application's folder.
    explicit ChildFolder(const QString& path);
    ~ChildFolder();
    ChildFolder(const ChildFolder&) = delete;
    ChildFolder& operator=(const ChildFolder&) = delete;

    // Why the folder cannot be entered, as a failed start words it ("chdir: Permission denied");
    // nothing when it can.
    const std::optional<QString>& error() const { return m_error; }
    // The open folder, -1 for none.
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    std::optional<QString> m_error;
};

// Makes the child of `process` start in a session and process group of its own, with the default
// signal dispositions and mask, no inherited descriptor but 0 to 2, and SIGTERM should the thread
// that starts it (the application's) die; in the open folder `folder` (a ChildFolder's, which must
// stay open until the start has ended) unless it is -1.
void isolateChild(QProcess& process, int folder = -1);

} // namespace quillora::chat
