/*
 * Builds the production set of services the app view model calls through: the standard user
 * defaults, folder listing and relisting, folder watching, moving to the trash, and directory
 * picking. Listing, relisting and trashing each create a fresh service object per call. The
 * watcher and the picker are created once here and captured by copy of their shared pointers, so
 * every watch request goes to the same DirectoryWatcherService and every pick to the same picker
 * for as long as any copy of the services lives.
 */
#include "core/AppViewModelServices.h"

#include "core/DirectoryPickerService.h"
#include "core/DirectoryWatcherService.h"
#include "core/FileDeletionService.h"
#include "core/FileTreeScannerService.h"

namespace quillora {

AppViewModelServices AppViewModelServices::standard()
{
    auto watcher = std::make_shared<DirectoryWatcherService>();
    auto picker = std::make_shared<DirectoryPickerService>();
    AppViewModelServices services;
    services.defaults = platform::UserDefaults::standard();
    services.listFolder = [](const QUrl& folder, bool showsHiddenFiles, std::stop_token stop) {
        return FileTreeScannerService().scan(folder, showsHiddenFiles, std::move(stop));
    };
    services.relistFolder = [](const QUrl& folder, bool showsHiddenFiles, const FileTreeScannerService::Result& previous,
                               const QStringList& changedPaths, std::stop_token stop) {
        return FileTreeScannerService().rescan(folder, showsHiddenFiles, previous, changedPaths, std::move(stop));
    };
    services.watchFolder = [watcher](const QUrl& folder, bool showsHiddenFiles, std::function<void(const FolderChange&)> onChange) {
        return watcher->start(folder, showsHiddenFiles, std::move(onChange));
    };
    // The caller receives only the error member of the deletion result.
    services.moveToTrash = [](const QUrl& url) { return FileDeletionService().moveToTrash(url).error; };
    services.pickDirectory = [picker](std::function<void(std::optional<QUrl>)> completion) {
        picker->pickDirectory(std::move(completion));
    };
    return services;
}

} // namespace quillora
