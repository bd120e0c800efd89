/*
 * Shows one non-modal folder dialog at a time, hidden folders included, and hands the chosen URL,
 * or nullopt on cancel, to the completion when it closes.
 */
#include "core/DirectoryPickerService.h"

#include <QFileDialog>

namespace quillora {

void DirectoryPickerService::pickDirectory(std::function<void(std::optional<QUrl>)> completion)
{
    // A call while the dialog is open brings it forward and drops its own completion; only the
    // first call's completion runs.
    if (m_dialog && m_dialog->isVisible()) {
        m_dialog->setWindowState(m_dialog->windowState() & ~Qt::WindowMinimized);
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog;
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Open Project"));
    dialog->setModal(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        std::optional<QUrl> chosen;
        if (result == QDialog::Accepted) {
            // Only the first selected URL is passed on; an accepted dialog with none gives
            // nullopt.
            if (const auto urls = dialog->selectedUrls(); !urls.isEmpty())
                chosen = urls.first();
        }
        completion(chosen);
    });
    dialog->show();
}

} // namespace quillora
