/*
 * Supplies window factories whose chat, terminal and feedback panes are placeholder views named
 * "placeholder", and whose chat model only keeps the working-directory URL it is given.
 * terminalPaneIdentity turns an optional project folder into a string key.
 */
#include "window/PaneFactories.h"

#include "window/ViewParts.h"

#include <platform/FilePath.h>

#include <QVBoxLayout>

namespace quillora {
namespace {

// Set then read back gives the same optional, empty included; nothing else is stored.
class PlaceholderChatViewModel final : public ChatPaneModel {
public:
    std::optional<QUrl> workingDirectoryURL() const override { return m_url; }
    void setWorkingDirectoryURL(const std::optional<QUrl>& url) override { m_url = url; }

private:
    std::optional<QUrl> m_url;
};

QWidget* placeholderPane(const QString& symbol, const QString& title, const QString& description)
{
    auto* pane = new ContentUnavailableView(symbol, title, description);
    pane->setObjectName(QStringLiteral("placeholder"));
    return pane;
}

} // namespace

QString terminalPaneIdentity(const std::optional<QUrl>& projectFolder)
{
    // Without a folder every call returns the same fixed string, so all folderless terminals share
    // one identity.
    return projectFolder ? platform::localPath(*projectFolder) : QStringLiteral("no-folder-selected");
}

WindowFactories WindowFactories::placeholders()
{
    WindowFactories factories;
    factories.makeChatViewModel = [] { return std::make_unique<PlaceholderChatViewModel>(); };
    // The model is unused: the placeholder shows the same text for any model.
    factories.makeChatView = [](ChatPaneModel&) {
        return placeholderPane(QStringLiteral("doc.text"), QStringLiteral("Chat"),
                               QStringLiteral("The chat pane is not available in this version."));
    };
    factories.makeTerminalPane = [](const std::optional<QUrl>& folder) {
        QWidget* pane = placeholderPane(QStringLiteral("terminal"), QStringLiteral("Terminal"),
                                        QStringLiteral("The terminal is not available in this version."));
        // The folder's local path is kept as a property, or an empty string when there is no
        // folder.
        pane->setProperty("workingDirectory", folder ? platform::localPath(*folder) : QString());
        return pane;
    };
    factories.makeFeedbackBoard = [] {
        return placeholderPane(QStringLiteral("doc.text"), QStringLiteral("Feature Requests"),
                               QStringLiteral("The feature-request board is not available in this version."));
    };
    return factories;
}

} // namespace quillora
