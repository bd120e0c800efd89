#pragma once

#include <QString>
#include <QUrl>

namespace quillora {

// The file the window shows or last showed.
struct FileDocumentModel {
    QString id;         // the URL's path, exact (platform::localPath)
    QUrl url;
    QString name;       // last path component, as shown (platform::displayedPath)
    QString folderName; // name of the containing folder, as shown

    static FileDocumentModel fromURL(const QUrl& url);

    friend bool operator==(const FileDocumentModel&, const FileDocumentModel&) = default;
};

size_t qHash(const FileDocumentModel& document, size_t seed = 0);

// Whether the selected file is still on disk.
enum class FileAvailability { available, missing };

} // namespace quillora
