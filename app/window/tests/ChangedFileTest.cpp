// A text file changed on disk while it is shown, in the viewer as the window has it (its model,
// its watcher, its text body): the view shows the file as it now is.

#include "window/FileViewerView.h"
#include "window/TextFileViewerBody.h"

#include "textviewer/FileTextDecoding.h"
#include "textviewer/view/TextView.h"

#include <platform/RegularFileReader.h>
#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>
#include <testsupport/QtPrinting.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <atomic>
#include <unistd.h>

using namespace quillora;
using namespace textviewer;
using Phase = FileViewerLoadState::Phase;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "line " + QByteArray::number(i) + " of a log being written\n";
    return text;
}

class ChangedFileTest : public ::testing::Test {
protected:
    ChangedFileTest()
    {
        FileViewerServices services = FileViewerServices::standard();
        services.readFile = [this](const QString& file, const std::function<bool()>& shouldStop) {
            ++wholeReads;
            return platform::readRegularFile(file, FileViewerModel::maxFileBytes(FileBodyKind::text), shouldStop);
        };
        viewer = std::make_unique<FileViewerView>(services);
        viewer->resize(500, 300);
        viewer->show();
    }
    QString path() const { return dir.filePath(QStringLiteral("app.log")); }
    TextView& view() { return *viewer->textBody()->textView(); }
    void paint()
    {
        view().viewport()->grab();
        QCoreApplication::processEvents();
    }
    // Shows the log written with `bytes`.
    void open(const QByteArray& bytes)
    {
        writeFile(path(), bytes);
        viewer->setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(path())));
        viewer->model().setActive(true);
        ASSERT_TRUE(waitUntil([&] { return shownText() == bytes; }));
        paint();
    }
    QByteArray shownText() const
    {
        const auto& state = viewer->model().loadState();
        if (state.phase != Phase::loaded || viewer->model().isReading() || viewer->textBody()->isShowingError())
            return "(not shown)";
        return viewer->textBody()->textView()->text().bytes().toByteArray();
    }
    // Reloads, as the watcher does after a change (or waits for the watcher), and waits until
    // `text` is shown.
    void reloadUntilShown(const QByteArray& text, bool byWatcher = false)
    {
        if (!byWatcher)
            viewer->model().reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return shownText() == text; })) << shownText().right(80).toStdString();
        paint();
    }
    void append(const QByteArray& bytes)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    // The rows in view hold the end of the text: the last line's last row at the bottom, the view full.
    void expectEndShown(int rowsAtLeast)
    {
        const auto& rows = view().drawnRows();
        ASSERT_GE(int(rows.size()), rowsAtLeast);
        EXPECT_TRUE(view().isAtEnd());
        EXPECT_EQ(rows.back().line, view().text().lineCount() - 1);
    }

    QTemporaryDir dir;
    std::atomic<int> wholeReads{0};
    std::unique_ptr<FileViewerView> viewer;
};

// A shorter version, however it is written (a new file put in its place, the file written again,
// or cut short), shows its end when the place is past it, and a view at the end goes on following
// what is added after.
TEST_F(ChangedFileTest, AShorterVersionIsShownAtItsEnd)
{
    const QByteArray shorter = numberedLines(50);
    const struct {
        const char* name;
        std::function<void(const QString&)> write;
    } ways[] = {
        {"a new file renamed over it",
         [&](const QString& file) {
             writeFile(file + QStringLiteral(".new"), shorter);
             ASSERT_TRUE(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(), QFile::encodeName(file).constData()) == 0);
         }},
        {"written again in place", [&](const QString& file) { writeFile(file, shorter); }},
        {"cut short", [&](const QString& file) { ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), shorter.size()), 0); }},
    };
    for (const bool atEnd : {true, false}) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (atEnd ? ", at the end" : ", in the middle"));
            open(numberedLines(3000));
            if (atEnd)
                view().scrollToEnd();
            else
                view().verticalScrollBar()->setValue(2000);
            paint();
            way.write(path());
            reloadUntilShown(shorter);
            expectEndShown(10);
            // A view at the end follows what is added after.
            append("one more line\n");
            reloadUntilShown(shorter + "one more line\n");
            expectEndShown(10);
        }
    }
    // Emptied, then written again longer: still following the end.
    open(numberedLines(3000));
    view().scrollToEnd();
    paint();
    ASSERT_EQ(::truncate(QFile::encodeName(path()).constData(), 0), 0);
    reloadUntilShown("");
    append(numberedLines(400));
    reloadUntilShown(numberedLines(400));
    expectEndShown(10);
}

// A program writing through a block buffer cuts characters where its blocks end. Each block (each
// reloaded once, by the watcher) is shown up to its last whole character as it comes, with no error, the view following the end
// and the selection kept; a cut character that stays as it is at the next reload is an error, and
// once the file can be shown again its place comes back.
TEST_F(ChangedFileTest, ABlockWriterIsFollowedThroughItsCutCharacters)
{
    const QByteArray head = numberedLines(3000);
    const QByteArray written = "two bytes \xC3\xA9, three \xE2\x82\xAC and \xE4\xB8\x96, four \xF0\x9F\x98\x80 written\n"
                               "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8C\x8D\n";
    // Blocks that end after each byte of each character but its last.
    std::vector<qsizetype> cuts;
    for (qsizetype at = 0; at < written.size(); ++at) {
        const auto byte = static_cast<unsigned char>(written[at]);
        if (byte >= 0x80 && at + 1 < written.size() && (static_cast<unsigned char>(written[at + 1]) & 0xC0) == 0x80)
            cuts.push_back(at + 1);
    }
    ASSERT_EQ(cuts.size(), 21u); // 1 + 2 + 2 + 3 of the first line, 6 + 4 + 3 of the second
    open(head);
    view().scrollToEnd();
    paint();
    view().setSelection(100, 120);
    const QString selected = view().selectedText();
    qsizetype flushed = 0;
    for (const qsizetype cut : cuts) {
        SCOPED_TRACE(cut);
        append(written.sliced(flushed, cut - flushed));
        flushed = cut;
        // Shown up to the character begun last.
        qsizetype whole = cut - 1;
        while ((static_cast<unsigned char>(written[whole]) & 0xC0) == 0x80)
            --whole;
        ASSERT_NO_FATAL_FAILURE(reloadUntilShown(head + written.first(whole), true));
        EXPECT_FALSE(viewer->textBody()->isShowingError());
        expectEndShown(5);
        EXPECT_EQ(view().selectedText(), selected);
    }
    append(written.sliced(flushed));
    reloadUntilShown(head + written, true);
    expectEndShown(5);

    // A cut character the next reload finds unchanged is no character being written.
    view().verticalScrollBar()->setValue(1500);
    paint();
    const qsizetype top = view().drawnRows().front().start;
    append("cut \xE2\x82");
    reloadUntilShown(head + written + "cut ", true);
    viewer->model().reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return viewer->textBody()->isShowingError(); }));
    EXPECT_EQ(viewer->textBody()->errorMessage(), QStringLiteral("Could not display file format 'log'."));
    // Its last byte written: back where it was, with the selection.
    append("\xAC\n");
    reloadUntilShown(head + written + "cut \xE2\x82\xAC\n", true);
    ASSERT_FALSE(view().drawnRows().empty());
    EXPECT_EQ(view().drawnRows().front().start, top);
    EXPECT_EQ(view().selectedText(), selected);
}

// A selection, made by find or by the mouse, stays on its text while text is only added after it;
// text changed before it takes it away (or moves it with its text), never onto other text.
TEST_F(ChangedFileTest, ASelectionStaysOnlyOnTheTextItCovered)
{
    const QByteArray before = numberedLines(100);
    const QByteArray after = numberedLines(100).replace("line 20 of", "some new line\nanother one\nline 20 of");
    for (const bool byFind : {true, false}) {
        SCOPED_TRACE(byFind ? "found" : "selected by the mouse");
        open(before + "the TARGET line\n" + numberedLines(100));
        if (byFind)
            ASSERT_TRUE(view().find(QStringLiteral("TARGET"), false));
        else
            view().setSelection(before.size() + 4, before.size() + 10);
        ASSERT_EQ(view().selectedText(), QStringLiteral("TARGET"));
        append("an added line\n");
        reloadUntilShown(before + "the TARGET line\n" + numberedLines(100) + "an added line\n");
        EXPECT_EQ(view().selectedText(), QStringLiteral("TARGET"));
        // Two lines inserted above it.
        writeFile(path(), after + "the TARGET line\n" + numberedLines(100));
        reloadUntilShown(after + "the TARGET line\n" + numberedLines(100));
        EXPECT_TRUE(!view().hasSelection() || view().selectedText() == QStringLiteral("TARGET")) << view().selectedText().toStdString();
    }
}

// A file that grows costs what it adds (no whole read); a change to what was there before, at its
// start, in the middle or at its end, with lines added or not, is found and shown as a change.
TEST_F(ChangedFileTest, AChangeBeforeTheEndOfAGrowingFileIsShownAsAChange)
{
    const QByteArray start = numberedLines(20'000); // about 700 KB
    for (const double where : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(where);
        open(start);
        view().scrollToEnd();
        paint();
        const int reads = wholeReads;
        QByteArray expected = start;
        for (int i = 0; i < 5; ++i) {
            const QByteArray line = "added line " + QByteArray::number(i) + "\n";
            append(line);
            expected += line;
            reloadUntilShown(expected);
        }
        EXPECT_EQ(wholeReads, reads) << "lines added are read alone";
        const qsizetype at = std::min<qsizetype>(qsizetype(where * double(start.size())), start.size() - 3);
        for (const bool grown : {false, true}) {
            SCOPED_TRACE(grown);
            // Written over in place: the same file, as long or longer.
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(at));
            file.write(grown ? "XY" : "QZ");
            expected.replace(at, 2, grown ? "XY" : "QZ");
            if (grown) {
                ASSERT_TRUE(file.seek(file.size()));
                file.write("and more\n");
                expected += "and more\n";
            }
            file.close();
            reloadUntilShown(expected);
            expectEndShown(5);
        }
    }
}

} // namespace
