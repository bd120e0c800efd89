#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace benchsupport {

// Creates or replaces the file at `path`, in place, with `content`; a file that cannot be written
// ends the run.
inline void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

} // namespace benchsupport
