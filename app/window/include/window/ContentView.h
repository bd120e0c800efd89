#pragma once

#include "core/WindowFrame.h"
#include "window/FileViewerModel.h"
#include "window/PaneFactories.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
#include <QDialog>

namespace quillora {

class AppDetailView;
class AppSidebarView;
class AppViewModel;
class DropOverlayView;

// What a main window needs from the application around it.
struct WindowServices {
    FileViewerServices fileViewer = FileViewerServices::standard();
    WindowFactories panes = WindowFactories::placeholders();
    std::function<void()> newWindow;
    // The session logs open from the settings window only.
    std::function<void()> showSettings;
};

// A main window: the sidebar beside the detail column, the terminal toggle, items dropped on
// the window opened like the platform's open requests, and the feature-request board as a sheet.
// It owns the window's chat model and keeps its working directory on the project folder. From
// the keyboard its panes are reached with the pane keys, and Ctrl+W closes it (or its sheet).
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    ContentView(AppViewModel& viewModel, WindowServices services, QWidget* parent = nullptr);
    ~ContentView() override;

    AppSidebarView* sidebar() const { return m_sidebar; }
    AppDetailView* detail() const { return m_detail; }
    ChatPaneModel& chatViewModel() const { return *m_chatViewModel; }
    QAction* terminalToggle() const { return m_terminalToggle; }
    QAction* closeWindowAction() const { return m_closeWindow; }
    DropOverlayView* dropOverlay() const { return m_dropOverlay; }

    void toggleTerminal();

    // Where the window stands; saved as the main window's frame when it closes.
    WindowFrame frame() const;
    // The keys that move the keyboard to the next and to the previous pane: the file tree, the
    // file viewer, the terminal and the chat composer, in that order.
    static QList<QKeySequence> nextPaneKeys();
    static QList<QKeySequence> previousPaneKeys();
    // Those of them the terminal pane leaves to the window, Ctrl+Tab and Ctrl+Shift+Tab: F6 and
    // Shift+F6 are keys of full-screen programs, and every key but these reaches the program.
    static QList<QKeySequence> terminalPaneKeys();
    // Moves the keyboard to the next (or the previous) pane that can take it, skipping a hidden
    // terminal; from outside every pane, to the first (or the last).
    void focusNextPane(bool forward = true);

    // The feature-request board's sheet.
    void setShowsFeedback(bool shows);
    bool showsFeedback() const { return m_feedbackSheet != nullptr; }
    QDialog* feedbackSheet() const { return m_feedbackSheet; }

    // Whether a drop of these URLs would be taken: the first must be an existing local file or
    // folder.
    static bool acceptsDrop(const QList<QUrl>& urls);
    // Opens the first URL as a drop does; false when the drop is refused.
    bool handleDrop(const QList<QUrl>& urls);

signals:
    // The file viewer area was painted for the first time since what it shows changed.
    void contentPainted();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    // The panes in the order the pane keys go through them.
    std::vector<QWidget*> panes() const;
    void refreshTerminalToggle();
    void refreshTitle();
    void setDropTarget(bool targeted);

    AppViewModel& m_viewModel;
    WindowServices m_services;
    std::unique_ptr<ChatPaneModel> m_chatViewModel;
    AppSidebarView* m_sidebar;
    AppDetailView* m_detail;
    QAction* m_terminalToggle;
    QAction* m_closeWindow = nullptr;
    DropOverlayView* m_dropOverlay;
    QPointer<QDialog> m_feedbackSheet;
};

} // namespace quillora
