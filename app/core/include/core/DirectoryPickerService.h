#pragma once

#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QFileDialog;

namespace quillora {

// Asks the user for a project folder in a free-standing dialog that blocks nothing else.
class DirectoryPickerService {
public:
    // Returns at once; `completion` runs on the main thread with the chosen folder, or with
    // nothing when the dialog was cancelled. One dialog at a time: while it is open, asking
    // again brings it to the front, and its answer goes to the request that opened it alone.
    void pickDirectory(std::function<void(std::optional<QUrl>)> completion);

private:
    QPointer<QFileDialog> m_dialog;
};

} // namespace quillora
