// Files that exist but cannot be read, in the whole window. This suite runs as an ordinary user
// (started as root, its process becomes nobody first): root reads and enters everything.

#include "WindowFixture.h"

#include "window/AppDetailView.h"
#include "window/AppSidebarView.h"
#include "window/ViewParts.h"
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"
#include "window/FileViewerView.h"
#include "window/MarkdownFileViewerBody.h"
#include "window/TextFileViewerBody.h"

#include <testsupport/EventLoop.h>

#include <QLabel>
#include <QTreeView>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using Phase = FileViewerLoadState::Phase;
using testsupport::waitUntil;

namespace {

class ReadFailures : public WindowFixture {
protected:
    void SetUp() override
    {
        write(QStringLiteral("a.md"), "# A\n");
        write(QStringLiteral("b.md"), "# B\n");
        write(QStringLiteral("noread.txt"), "readable again\n");
        write(QStringLiteral("locked/inside.md"), "# Inside\n");
        openWindow();
        viewModel->openFolder(QUrl::fromLocalFile(project), true);
        ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("locked/inside.md")).isValid(); }));
        tree()->treeView()->expand(row(QStringLiteral("locked"))); // every row in sight from the start
    }

    void TearDown() override { chmod(QStringLiteral("locked"), 0755); } // for the folder's removal

    void chmod(const QString& relative, mode_t mode) const { ::chmod(QFile::encodeName(path(relative)).constData(), mode); }

    FileTreeView* tree() const { return window->sidebar()->fileTree(); }
    FileViewerView* viewer() const { return window->detail()->fileViewer(); }
    QModelIndex row(const QString& relative) const { return tree()->model()->indexForPath(path(relative)); }

    // Where every row of the tree stands in the window.
    std::map<QString, int> rowTops() const
    {
        std::map<QString, int> tops;
        for (const QString& relative : {QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("locked/inside.md"),
                                        QStringLiteral("noread.txt")}) {
            const QRect rect = tree()->treeView()->visualRect(row(relative));
            tops[relative] = tree()->treeView()->viewport()->mapTo(window.get(), rect.topLeft()).y();
        }
        return tops;
    }

    // Selects a row as the user does.
    void select(const QString& relative) const
    {
        tree()->treeView()->selectionModel()->setCurrentIndex(row(relative), QItemSelectionModel::ClearAndSelect);
    }

    // The state of the viewer for the file, once it has settled on it.
    const FileViewerLoadState* settledState(const QString& relative) const
    {
        const bool settled = waitUntil([&] {
            const auto& state = viewer()->model().loadState();
            return state.fileID == path(relative) && state.phase != Phase::loading && !viewer()->model().isReading();
        });
        return settled ? &viewer()->model().loadState() : nullptr;
    }

    // What the body shows as its message (empty: none).
    QString bodyMessage(const QString& relative) const
    {
        return relative.endsWith(QStringLiteral(".md")) ? viewer()->markdownBody()->errorMessage()
                                                         : viewer()->textBody()->errorMessage();
    }

    // Every text the window shows in a label.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisibleTo(window.get()) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }
};

// Each failure named as it is: the viewer's sentence with the system's reason for a file that is
// there, "Missing File" only for one that is not; no access-scope line, no row moved; and once
// the file is back, its text and no message.
TEST_F(ReadFailures, EachFailureIsNamedAsItIsMovesNoRowAndClearsWhenTheFileIsBack)
{
    struct Case {
        const char* what;
        QString file;
        std::function<void()> fail;  // done with another file selected
        std::function<void()> mend;
        QString message;             // in the viewer; empty: the file is missing
        bool needsDenial;
    };
    const auto deny = [this](const QString& relative, mode_t denied, mode_t allowed) {
        return std::pair{std::function<void()>([=, this] { chmod(relative, denied); }),
                         std::function<void()>([=, this] { chmod(relative, allowed); })};
    };
    const auto [lockFile, unlockFile] = deny(QStringLiteral("noread.txt"), 0, 0644);
    const auto [lockFolder, unlockFolder] = deny(QStringLiteral("locked"), 0644, 0755); // readable, not searchable
    const Case cases[] = {
        {"a file without read permission", QStringLiteral("noread.txt"), lockFile, unlockFile,
         QStringLiteral("Unable to preview this file.\nPermission denied"), true},
        // A folder's permissions reach no watch of the file in it: shown again, the file reads.
        {"a file in a folder without search permission", QStringLiteral("locked/inside.md"), lockFolder,
         [this, unlockFolder] {
             unlockFolder();
             select(QStringLiteral("a.md"));
             select(QStringLiteral("locked/inside.md"));
         },
         QStringLiteral("Unable to preview this file.\nPermission denied"), true},
        // Selected in the moment between its removal and the rescan that drops its row.
        {"a file deleted, selected and made again", QStringLiteral("b.md"),
         [this] { QFile::remove(path(QStringLiteral("b.md"))); }, [this] { write(QStringLiteral("b.md"), "# B again\n"); },
         QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(QStringLiteral("a.md"));
        ASSERT_TRUE(settledState(QStringLiteral("a.md")));
        testsupport::spin(50);
        const auto tops = rowTops();

        c.fail();
        if (c.needsDenial && ::access(QFile::encodeName(path(c.file)).constData(), R_OK) == 0) {
            c.mend();
            GTEST_SKIP() << "this user reads what permissions deny";
        }
        select(c.file);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return window->detail()->viewerArea() == window->detail()->missingFileView(); }));
            EXPECT_EQ(viewModel->fileAvailability(), FileAvailability::missing);
            EXPECT_EQ(tree()->missingFileRow(), QStringLiteral("b.md"));
        } else {
            const FileViewerLoadState* state = settledState(c.file);
            ASSERT_TRUE(state);
            EXPECT_EQ(state->phase, Phase::failed);
            EXPECT_EQ(state->message, c.message);
            EXPECT_EQ(bodyMessage(c.file), c.message);
            EXPECT_EQ(window->detail()->viewerArea(), viewer());
            EXPECT_EQ(viewModel->fileAvailability(), FileAvailability::available);
            EXPECT_FALSE(tree()->missingFileRow());
        }
        EXPECT_FALSE(viewModel->securityScopeErrorMessage());
        // What the messages change of the layout done, and the rescan the change brings.
        testsupport::spin(700);
        for (const QString& text : shownTexts())
            EXPECT_FALSE(text.contains(QStringLiteral("access scope"))) << text.toStdString();
        EXPECT_EQ(rowTops(), tops) << "a message moved the tree's rows";

        c.mend();
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto& state = viewer()->model().loadState();
                return window->detail()->viewerArea() == viewer() && state.isLoaded(path(c.file));
            },
            10000));
        EXPECT_TRUE(bodyMessage(c.file).isEmpty());
        EXPECT_EQ(viewModel->fileAvailability(), FileAvailability::available);
        EXPECT_FALSE(tree()->missingFileRow());
        EXPECT_FALSE(viewModel->securityScopeErrorMessage());
    }
}

// Beside a folder that cannot be read, every scan of the project meets it; a file deleted and
// made again is listed again all the same, and shown again: not called deleted for good.
TEST_F(ReadFailures, AFileMadeAgainIsShownAgainBesideAFolderThatCannotBeRead)
{
    chmod(QStringLiteral("locked"), 0);
    if (::access(QFile::encodeName(path(QStringLiteral("locked"))).constData(), R_OK) == 0)
        GTEST_SKIP() << "this user reads what permissions deny";
    write(QStringLiteral("notes.txt"), "v1\n");
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("notes.txt")).isValid(); }, 10000));
    EXPECT_EQ(viewModel->scanError(), ScanError::accessDenied);
    select(QStringLiteral("notes.txt"));
    ASSERT_TRUE(settledState(QStringLiteral("notes.txt")));

    ASSERT_TRUE(QFile::remove(path(QStringLiteral("notes.txt"))));
    ASSERT_TRUE(waitUntil([&] { return window->detail()->viewerArea() == window->detail()->missingFileView(); }, 10000));
    EXPECT_EQ(tree()->missingFileRow(), QStringLiteral("notes.txt"));

    write(QStringLiteral("notes.txt"), "v3\n");
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& state = viewer()->model().loadState();
            return window->detail()->viewerArea() == viewer() && state.isLoaded(path(QStringLiteral("notes.txt")))
                && state.content->text->toString() == QStringLiteral("v3\n");
        },
        10000));
    EXPECT_EQ(viewModel->fileAvailability(), FileAvailability::available);
    EXPECT_FALSE(tree()->missingFileRow());
    EXPECT_EQ(viewModel->scanError(), ScanError::accessDenied);
}

// A file behind a folder without search permission is not missing to the other ways in either:
// opened as a dropped item or from the command line, or deleted, the refusal is the answer.
TEST_F(ReadFailures, AFileThatCannotBeReachedIsRefusedWithTheReasonNotAsMissing)
{
    chmod(QStringLiteral("locked"), 0644);
    if (::access(QFile::encodeName(path(QStringLiteral("locked/inside.md"))).constData(), F_OK) == 0)
        GTEST_SKIP() << "this user enters what permissions deny";
    const QUrl file = QUrl::fromLocalFile(path(QStringLiteral("locked/inside.md")));
    EXPECT_EQ(viewModel->handleDroppedURL(file), QStringLiteral("Permission denied"));
    EXPECT_EQ(viewModel->selectedFolderURL(), QUrl::fromLocalFile(project));

    viewModel->deleteFile(FileDocumentModel::fromURL(file));
    ASSERT_TRUE(viewModel->deleteError());
    EXPECT_EQ(viewModel->deleteError()->kind(), FileDeletionError::Kind::accessDenied);
}

} // namespace
