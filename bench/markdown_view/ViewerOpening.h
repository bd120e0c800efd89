#pragma once

// A file opened in the file viewer as the window opens it, for the cases that run in a process of
// their own.
#include <benchsupport/ProcessQuiet.h>

#include "window/FileViewerView.h"

#include <QElapsedTimer>
#include <QUrl>

namespace vieweropening {

// The viewer's file is read and shown, and no newer version is being read.
inline bool isLoaded(quillora::FileViewerView& viewer)
{
    return viewer.model().loadState().phase == quillora::FileViewerLoadState::Phase::loaded && !viewer.model().isReading();
}

// Shows the viewer at a size and opens a file in it: the CPU from `clock`'s start, started here,
// until it is painted and loaded and the process is quiet.
inline benchsupport::Step openUntilQuiet(quillora::FileViewerView& viewer, const QSize& size, const QString& path,
                                         QElapsedTimer& clock)
{
    viewer.resize(size);
    viewer.show();
    bool painted = false;
    const QMetaObject::Connection connection =
        QObject::connect(&viewer, &quillora::FileViewerView::contentPainted, [&] { painted = true; });
    clock.start();
    viewer.setFile(quillora::FileDocumentModel::fromURL(QUrl::fromLocalFile(path)));
    viewer.model().setActive(true);
    const benchsupport::Step open = benchsupport::untilQuiet(0, clock, [&] { return painted && isLoaded(viewer); });
    QObject::disconnect(connection);
    return open;
}

} // namespace vieweropening
