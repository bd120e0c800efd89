#pragma once

#include "core/WindowFrame.h"

#include <platform/UserDefaults.h>

#include <memory>
#include <optional>

namespace quillora {

// The window's switches in the user defaults.
struct SettingsStore {
    std::shared_ptr<platform::UserDefaults> defaults;

    explicit SettingsStore(std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard());

    // Absent (or not a Boolean) reads as true.
    bool showTerminal() const;
    void setShowTerminal(bool show) const;
    // Absent (or not a Boolean) reads as false.
    bool showHiddenFilesInTree() const;
    void setShowHiddenFilesInTree(bool show) const;
    // The file viewer's share of the width beside the chat pane. Absent (or not a number) reads
    // as 0.5; any stored number is returned as it is.
    double detailSplitFraction() const;
    void setDetailSplitFraction(double fraction) const;
    // Where the last main window closed stood. Absent (or not such a frame) reads as nothing.
    std::optional<WindowFrame> mainWindowFrame() const;
    void setMainWindowFrame(const WindowFrame& frame) const;
};

} // namespace quillora
