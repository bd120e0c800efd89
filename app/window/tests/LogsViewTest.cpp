/*
 * Tests the logs window and the session-file helpers it relies on. The free tests cover three
 * helpers: how past session files are picked out by path, how export names and dates are
 * formatted, and how a session file is read back up to a byte limit. The fixture builds a
 * temporary Logs folder holding two earlier session files, puts a LogStore over that folder and
 * shows a LogsView on it. Each fixture test then drives the window through its accessors, and
 * export flows go through exportTo, which clicks a row's button, answers the save dialog and waits
 * for exportFinished.
 */
#include "window/LogsView.h"

#include "core/LogStore.h"
#include "window/FileViewerModel.h"
#include "window/LogEntryList.h"
#include "window/SessionLogFiles.h"
#include "window/TextFileViewerBody.h"

#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include "textviewer/view/TextView.h"
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

using namespace quillora;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// A file that cannot be opened yields a marker rather than an empty array, so a missing export
// never passes a check that expects empty content.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

LogSessionFileModel sessionFile(const QString& path, const QDateTime& createdAt)
{
    return {QFileInfo(path).fileName(), QUrl::fromLocalFile(path), createdAt, 10};
}

// pastSessionFiles drops only the file whose path matches the running one and keeps the rest in
// the order given, whatever their dates.
TEST(SessionLogFiles, TheRunningSessionIsKnownByItsPathNotByItsDate)
{
    const QDateTime now = QDateTime::currentDateTime();
    const LogSessionFileModel running = sessionFile(QStringLiteral("/logs/session-b.log"), now);
    // A file from a clock set ahead is the newest, yet it is a past session.
    const LogSessionFileModel ahead = sessionFile(QStringLiteral("/logs/session-z.log"), now.addDays(3));
    const LogSessionFileModel earlier = sessionFile(QStringLiteral("/logs/session-a.log"), now.addDays(-1));
    const QString path = QStringLiteral("/logs/session-b.log");
    EXPECT_EQ(pastSessionFiles({running, earlier}, path), QList<LogSessionFileModel>{earlier});
    EXPECT_EQ(pastSessionFiles({ahead, running, earlier}, path), (QList<LogSessionFileModel>{ahead, earlier}));
    // The `./` segment still matches, so paths are compared in a normalised form rather than as
    // raw strings.
    EXPECT_EQ(pastSessionFiles({ahead, running}, QStringLiteral("/logs/./session-b.log")), QList<LogSessionFileModel>{ahead});
    // Without a file of its own, every file is a past one.
    EXPECT_EQ(pastSessionFiles({running, earlier}, {}), (QList<LogSessionFileModel>{running, earlier}));
}

TEST(SessionLogFiles, ExportNamesAndDatesHoldNoColon)
{
    const QDateTime created(QDate(2026, 12, 8), QTime(14, 3, 9));
    // The export name swaps the time's colons for dashes, while the display text keeps them.
    EXPECT_EQ(pastSessionExportName(created), QStringLiteral("quillora-2026-12-08 14-03-09.log"));
    EXPECT_EQ(sessionDateText(created), QStringLiteral("2026-12-08 14:03:09"));
    EXPECT_EQ(currentSessionExportName(), QStringLiteral("quillora-current-session.log"));
}

TEST(SessionLogFiles, APastSessionIsReadToItsLimitFromAWholeLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.log"));
    struct Case {
        const char* name;
        QByteArray content;
        qint64 limit;
        QString text;
        bool truncated;
    };
    // For "cut to its last lines", 24 bytes with a limit of 12 leave "econd\nthird\n"; the partial
    // line before the first newline is dropped, so only "third\n" remains. In "cut inside a
    // character", the 5-byte window starts mid-line and its only newline is the last byte, so
    // nothing is kept. A window with no newline at all, as in "one long line cut", keeps its tail
    // as it is.
    const std::vector<Case> cases = {
        {"whole", "one\ntwo\n", 100, QStringLiteral("one\ntwo\n"), false},
        {"empty", "", 100, QString(), false},
        {"cut to its last lines", "first line\nsecond\nthird\n", 12, QStringLiteral("third\n"), true},
        {"cut inside a character", "a\n\xc3\xa9t\xc3\xa9\n", 5, QStringLiteral(""), true},
        {"one long line cut", "abcdefghij", 4, QStringLiteral("ghij"), true},
        {"invalid UTF-8", "ok \xff\xfe end\n", 100, QStringLiteral("ok \uFFFD\uFFFD end\n"), false},
    };
    for (const Case& c : cases) {
        writeFile(path, c.content);
        const SessionLogText read = readSessionLog(path, c.limit);
        // The error text is streamed only to explain a failure; a readable file must give text.
        ASSERT_TRUE(read.text) << c.name << ": " << read.error.toStdString();
        EXPECT_EQ(*read.text, c.text) << c.name;
        EXPECT_EQ(read.truncated, c.truncated) << c.name;
    }

    // What is not there, or not a regular file, is an error and no text.
    QDir(dir.path()).mkdir(QStringLiteral("folder.log"));
    for (const QString& name : {QStringLiteral("missing.log"), QStringLiteral("folder.log")}) {
        // No limit is passed here, so the default one applies.
        const SessionLogText read = readSessionLog(dir.filePath(name));
        EXPECT_FALSE(read.text) << name.toStdString();
        // The error names the file, so a user can tell which session failed.
        EXPECT_TRUE(read.error.contains(name)) << read.error.toStdString();
    }
}

// A logs folder with two earlier session files, the store over it, and the window.
class LogsViewTest : public ::testing::Test {
protected:
    // The second session file holds invalid bytes, a CRLF and no final newline, so exports and
    // views can be checked for byte-exact handling.
    LogsViewTest()
    {
        logs = dir.filePath(QStringLiteral("Logs"));
        writeFile(logs + QStringLiteral("/session-2026-01-01_10-00-00.log"), "[2026-01-01 10:00:00.000] [INFO] [A] first\n");
        writeFile(logs + QStringLiteral("/session-2026-01-02_10-00-00.log"), "bytes \xff\xfe as written\r\nend");
        store = std::make_unique<LogStore>(logs);
        view = std::make_unique<LogsView>(*store);
        view->show();
    }

    // Row identifiers come from each item's Qt::UserRole data, which is the session file name, or
    // currentSessionID for the running session.
    QStringList rowIDs() const
    {
        QStringList ids;
        for (int row = 0; row < view->sessionList()->count(); ++row)
            ids << view->sessionList()->item(row)->data(Qt::UserRole).toString();
        return ids;
    }

    // Finds the row by identifier and the tool button named "export" inside its item widget;
    // returns null when no row has that identifier.
    QToolButton* exportButton(const QString& identifier) const
    {
        for (int row = 0; row < view->sessionList()->count(); ++row) {
            QListWidgetItem* item = view->sessionList()->item(row);
            if (item->data(Qt::UserRole).toString() == identifier)
                return view->sessionList()->itemWidget(item)->findChild<QToolButton*>(QStringLiteral("export"));
        }
        return nullptr;
    }

    // Presses "Export" on a row, then picks `destination` in the save dialog; returns the name
    // the dialog suggested, or nothing when no dialog came.
    std::optional<QString> exportTo(const QString& identifier, const QString& destination)
    {
        // The spy is set up before the click because exportFinished may already have fired by the
        // time the click returns.
        QSignalSpy finished(view.get(), &LogsView::exportFinished);
        QToolButton* button = exportButton(identifier);
        if (!button)
            return std::nullopt;
        button->click();
        QFileDialog* dialog = view->saveDialog();
        if (!dialog) {
            // An export that fails before a dialog opens must still finish, which is why count or
            // wait is accepted.
            EXPECT_TRUE(finished.count() == 1 || finished.wait(5000));
            return std::nullopt;
        }
        // The dialog's preselected file is the suggested name the tests compare against.
        const QString suggested = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->selectFile(destination);
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's Save button does
        EXPECT_TRUE(finished.count() == 1 || finished.wait(5000));
        return suggested;
    }

    void append(const QString& message, LogLevel level = LogLevel::info)
    {
        store->append(level, QStringLiteral("Test"), message);
    }

    // Makes the entry model take in what the store has appended without waiting for its own
    // timing.
    void catchUp() const { view->entryModel()->catchUp(); }

    // Only labels visible within the view count, so a hidden label with the same text cannot
    // satisfy a check.
    QLabel* labelWithText(const QString& text) const
    {
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(view.get()))
                return label;
        return nullptr;
    }

    // Declared first so it is destroyed last: the view and the store go before the folder they
    // use.
    QTemporaryDir dir;
    QString logs;
    std::unique_ptr<LogStore> store;
    std::unique_ptr<LogsView> view;
};

TEST_F(LogsViewTest, ListsThePastSessionsBelowTheRunningOneEvenBeforeItLogs)
{
    ASSERT_FALSE(store->currentSessionFilePath().isEmpty());
    const QString own = QFileInfo(store->currentSessionFilePath()).fileName();
    // There are three files: the two written by the fixture and the one the store creates for the
    // running session.
    EXPECT_EQ(store->sessionFiles().size(), 3);
    const QStringList ids = rowIDs();
    ASSERT_EQ(ids.size(), 3) << ids.join(u' ').toStdString();
    EXPECT_EQ(ids.first(), LogsView::currentSessionID());
    // The running session's own file appears only as the current-session row, never as a past one.
    EXPECT_FALSE(ids.contains(own));
    EXPECT_TRUE(labelWithText(QStringLiteral("0 entries")));

    append(QStringLiteral("now it has logged"));
    catchUp();
    // Logging into the running session leaves the rows as they were; only the entry count changes.
    EXPECT_EQ(rowIDs(), ids);
    EXPECT_TRUE(labelWithText(QStringLiteral("1 entries")));

    // Shown again, the window lists the files that appeared meanwhile.
    view->hide();
    // This file is written while the window is hidden; showing the window again rescans the
    // folder.
    writeFile(logs + QStringLiteral("/session-2026-01-03_10-00-00.log"), "x\n");
    view->show();
    EXPECT_EQ(rowIDs().size(), 4);
    EXPECT_TRUE(rowIDs().contains(QStringLiteral("session-2026-01-03_10-00-00.log")));

    // Names, messages and every fixed text are plain text.
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(LogsViewTest, TheLiveListFollowsNewEntriesWithoutCopyingTheStoresList)
{
    EXPECT_EQ(view->shownDetail(), QStringLiteral("placeholder"));
    view->selectSession(LogsView::currentSessionID());
    EXPECT_EQ(view->shownDetail(), QStringLiteral("current"));
    // Nothing is logged yet, so the placeholder stands in place of the list.
    EXPECT_FALSE(view->entryList()->isVisible()); // the placeholder while nothing is logged
    EXPECT_TRUE(labelWithText(QStringLiteral("Select a session")));

    append(QStringLiteral("on the main thread"));
    QThread* other = QThread::create([this] { append(QStringLiteral("from another thread"), LogLevel::warning); });
    other->start();
    other->wait();
    delete other;
    // An append from another thread reaches the model asynchronously, so the test polls rather
    // than checking at once.
    ASSERT_TRUE(waitUntil([&] { return view->entryModel()->rowCount() == 2; }));
    EXPECT_TRUE(view->entryList()->isVisible());
    EXPECT_TRUE(labelWithText(QStringLiteral("2 entries")));

    // A burst arrives as one insertion, and the list follows it to its last row.
    QSignalSpy inserted(view->entryModel(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 300; ++i)
        append(QStringLiteral("entry %1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return view->entryModel()->rowCount() == 302; }));
    // The 300 appends arrive as one rowsInserted, not 300.
    EXPECT_EQ(inserted.count(), 1);
    QScrollBar* scroll = view->entryList()->verticalScrollBar();
    // Lets the scroll to the new end take effect before it is measured.
    QCoreApplication::processEvents();
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    const QModelIndex last = view->entryModel()->index(301, 0);
    // The last row sits flush with the viewport's bottom edge, so the list really is at its end.
    EXPECT_EQ(view->entryList()->visualRect(last).bottom(), view->entryList()->viewport()->height() - 1);

    // Nothing outside the store holds its list: an append never copies it.
    EXPECT_TRUE(store->entries().isDetached());

    // Opened again, the detail starts at its first row.
    view->selectSession(std::nullopt);
    view->selectSession(LogsView::currentSessionID());
    // Deselecting and reselecting resets the scroll position to the top rather than keeping the
    // old one.
    EXPECT_EQ(scroll->value(), 0);
}

TEST_F(LogsViewTest, RowsWrapLongMessagesUpToTheirLineLimitAndCopyAsLines)
{
    append(QStringLiteral("short"));
    append(QStringLiteral("one\ntwo\nthree"), LogLevel::error);
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many << QStringLiteral("line %1").arg(i);
    append(many.join(u'\n'), LogLevel::debug);
    append(QString(3000, u'w'));
    view->selectSession(LogsView::currentSessionID());
    catchUp();
    LogEntryListView* list = view->entryList();
    // Scrolls the row to the top and repaints it so the row is laid out before its height is
    // measured.
    const auto height = [&](int row) {
        const QModelIndex index = view->entryModel()->index(row, 0);
        list->scrollTo(index, QAbstractItemView::PositionAtTop);
        list->viewport()->repaint();
        return list->visualRect(index).height();
    };
    const int line = QFontMetrics(list->font()).height();
    // A row is its number of wrapped lines times the font height, plus 4. One line gives line+4
    // and three lines give 3*line+4. The 10000-line message is capped at maxMessageLines.
    EXPECT_EQ(height(0), line + 4);
    EXPECT_EQ(height(1), 3 * line + 4);
    EXPECT_EQ(height(2), LogEntryListView::maxMessageLines * line + 4);
    EXPECT_GT(height(3), 3 * line + 4); // one long word wraps anywhere

    // Ctrl+C copies the selected rows' lines in row order, whatever order they were picked in.
    list->setFocus();
    // Row 1 is picked before row 0, yet the clipboard holds row 0's line first.
    list->selectionModel()->select(view->entryModel()->index(1, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(view->entryModel()->index(0, 0), QItemSelectionModel::Select);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              LogStore::formatLine(store->entries()[0]) + u'\n' + LogStore::formatLine(store->entries()[1]));
}

TEST_F(LogsViewTest, TheCurrentSessionExportsTheStoresTextByteForByte)
{
    const QString empty = dir.filePath(QStringLiteral("empty.log"));
    // Exporting before anything is logged still offers the fixed name and writes an empty file.
    EXPECT_EQ(exportTo(LogsView::currentSessionID(), empty), QStringLiteral("quillora-current-session.log"));
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_EQ(readBytes(empty), QByteArray());

    append(QStringLiteral("Grüße, 日本語 and an emoji 🎉"));
    append(QStringLiteral("two\nlines <b>not bold</b>"), LogLevel::error);
    // An entry from another thread is part of the export too, once the store has it.
    QThread* other = QThread::create([this] { append(QStringLiteral("from afar"), LogLevel::debug); });
    other->start();
    other->wait();
    delete other;
    ASSERT_TRUE(waitUntil([&] { return store->entries().size() == 3; }));
    const QString destination = dir.filePath(QStringLiteral("export.log"));
    ASSERT_TRUE(exportTo(LogsView::currentSessionID(), destination));
    EXPECT_FALSE(view->errorAlert());
    const QByteArray written = readBytes(destination);
    EXPECT_EQ(written, store->exportText().toUtf8());
    // There are three entries, one holding an internal newline: two separators plus one inner
    // newline make 3, with no newline at the end.
    EXPECT_FALSE(written.endsWith('\n'));
    EXPECT_EQ(written.count('\n'), 3);
}

TEST_F(LogsViewTest, APastSessionExportsUnderItsDateAsTheBytesOfItsFile)
{
    const QString id = QStringLiteral("session-2026-01-02_10-00-00.log");
    const QString source = logs + u'/' + id;
    LogSessionFileModel file;
    for (const LogSessionFileModel& candidate : store->sessionFiles())
        if (candidate.id == id)
            file = candidate;
    ASSERT_EQ(file.id, id);

    const QString destination = dir.filePath(QStringLiteral("past.log"));
    const auto suggested = exportTo(id, destination);
    ASSERT_TRUE(suggested);
    // The name suggested for a past session comes from its createdAt, not from its file name.
    EXPECT_EQ(*suggested, pastSessionExportName(file.createdAt));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^quillora-\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.log$"))
                    .match(*suggested)
                    .hasMatch())
        << suggested->toStdString();
    EXPECT_FALSE(view->errorAlert());
    // The export copies the file's bytes, invalid bytes and CRLF included, rather than re-encoding
    // them.
    EXPECT_EQ(readBytes(destination), readBytes(source));
}

TEST_F(LogsViewTest, AnUnreadablePastSessionReportsTheErrorAndWritesNothing)
{
    const QString first = QStringLiteral("session-2026-01-01_10-00-00.log");
    const QString second = QStringLiteral("session-2026-01-02_10-00-00.log");
    const QString destination = dir.filePath(QStringLiteral("never.log"));

    // Gone since the listing, or a folder in its place: no save dialog, an error, no file.
    QFile::remove(logs + u'/' + first);
    QFile::remove(logs + u'/' + second);
    // A folder now stands where the second file was, which is not a regular file.
    QDir(logs).mkdir(second);
    for (const QString& id : {first, second}) {
        // The failure is found before any save dialog opens, so exportTo returns nothing.
        EXPECT_FALSE(exportTo(id, destination)) << id.toStdString();
        ASSERT_TRUE(view->errorAlert()) << id.toStdString();
        EXPECT_EQ(view->errorAlert()->text(), QStringLiteral("Unable to Export"));
        EXPECT_TRUE(view->errorAlert()->informativeText().contains(id)) << view->errorAlert()->informativeText().toStdString();
        // Closing the alert lets the next pass check that a fresh alert appears.
        view->errorAlert()->close();
        EXPECT_FALSE(QFile::exists(destination));
    }
}

TEST_F(LogsViewTest, AFileThatGoesAwayWhileTheDialogIsOpenWritesNothing)
{
    const QString id = QStringLiteral("session-2026-01-01_10-00-00.log");
    const QString destination = dir.filePath(QStringLiteral("never.log"));
    writeFile(destination, "kept as it was");
    QSignalSpy finished(view.get(), &LogsView::exportFinished);
    exportButton(id)->click();
    ASSERT_TRUE(view->saveDialog());
    QFile::remove(logs + u'/' + id);
    // The destination already exists; without this option the dialog would ask to confirm
    // overwriting it.
    view->saveDialog()->setOption(QFileDialog::DontConfirmOverwrite);
    view->saveDialog()->selectFile(destination);
    static_cast<QDialog*>(view->saveDialog())->accept();
    // The source is checked only after the dialog is accepted, so the test waits for the export to
    // finish.
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(view->errorAlert());
    EXPECT_TRUE(view->errorAlert()->informativeText().contains(id));
    // The earlier content survives, so nothing was opened for writing before the read failed.
    EXPECT_EQ(readBytes(destination), QByteArray("kept as it was"));
}

TEST_F(LogsViewTest, AFailedWriteIsReportedAndLeavesThePlaceAsItWas)
{
    // A folder where the file would go cannot be replaced by it.
    const QString occupied = dir.filePath(QStringLiteral("occupied.log"));
    // A non-empty folder occupies the path, so the export cannot replace it.
    QDir().mkpath(occupied + QStringLiteral("/inside"));
    append(QStringLiteral("something"));
    QSignalSpy finished(view.get(), &LogsView::exportFinished);
    exportButton(LogsView::currentSessionID())->click();
    ASSERT_TRUE(view->saveDialog());
    // The signal is emitted directly rather than through accept, so the folder path reaches the
    // view as the chosen file.
    view->saveDialog()->fileSelected(occupied);
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(view->errorAlert());
    EXPECT_TRUE(view->errorAlert()->informativeText().contains(QStringLiteral("occupied.log")))
        << view->errorAlert()->informativeText().toStdString();
    EXPECT_TRUE(QFileInfo(occupied + QStringLiteral("/inside")).isDir());
    // Only the folder matches occupied.log*, hidden entries included, so no partial or temporary
    // file is left next to it.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("occupied.log*")}, QDir::AllEntries | QDir::Hidden).size(), 1);
}

TEST_F(LogsViewTest, APastSessionShowsItsTextOrWhyItCannot)
{
    const QString id = QStringLiteral("session-2026-01-02_10-00-00.log");
    QSignalSpy shown(view.get(), &LogsView::sessionContentShown);
    view->selectSession(id);
    EXPECT_EQ(view->shownDetail(), QStringLiteral("past"));
    ASSERT_TRUE(shown.wait(5000));
    TextFileViewerBody* body = view->pastSessionText();
    // The invalid bytes appear as replacement characters in the shown text.
    EXPECT_TRUE(body->textView()->text().toString().startsWith(QStringLiteral("bytes \uFFFD\uFFFD as written")))
        << body->textView()->text().toString().toStdString();
    // The title starts with the session's date text, whose year begins with "20".
    EXPECT_TRUE(view->pastSessionTitle()->text().startsWith(QStringLiteral("20")));
    EXPECT_FALSE(labelWithText(QStringLiteral("Showing the last 8 MiB")));

    // Only the end of a large file is read, from a whole line on.
    QByteArray large;
    // The file is built 1000 bytes past the display limit, so reading it must cut.
    for (int i = 0; large.size() < sessionLogDisplayLimit + 1000; ++i)
        large += "line " + QByteArray::number(i) + " of a large session\n";
    const QString largeID = QStringLiteral("session-2026-01-01_10-00-00.log");
    writeFile(logs + u'/' + largeID, large);
    view->selectSession(largeID);
    ASSERT_TRUE(shown.wait(30000));
    const QString text = body->textView()->text().toString();
    // The shown text begins at a whole line, not mid-line.
    EXPECT_TRUE(text.startsWith(QStringLiteral("line "))) << text.left(40).toStdString();
    EXPECT_LE(text.size(), sessionLogDisplayLimit);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" of a large session\n")));
    EXPECT_TRUE(labelWithText(QStringLiteral("Showing the last 8 MiB")));

    // A file that went away says so in the detail.
    QFile::remove(logs + u'/' + id);
    view->selectSession(id);
    ASSERT_TRUE(shown.wait(5000));
    // The error is shown inside the text body itself, not as a separate alert.
    EXPECT_TRUE(body->isShowingError());
    EXPECT_TRUE(body->errorMessage().contains(id)) << body->errorMessage().toStdString();

    // A selection that is no longer listed falls back to the placeholder.
    view->hide();
    view->show();
    EXPECT_EQ(view->shownDetail(), QStringLiteral("placeholder"));
    EXPECT_FALSE(view->selectedSessionID());
}

TEST_F(LogsViewTest, EscapeAndCtrlWCloseTheWindowOnceTheFindBarHasClosed)
{
    view->selectSession(QStringLiteral("session-2026-01-02_10-00-00.log"));
    TextFileViewerBody* body = view->pastSessionText();
    ASSERT_TRUE(waitUntil([&] { return body->textView()->text().size() > 0; }));
    // Each pass shows the window again, because the previous pass closed it.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_W, Qt::ControlModifier}}) {
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // Escape in the find field closes the find bar alone.
        body->findBar()->open();
        ASSERT_TRUE(body->findBar()->field()->hasFocus());
        // The first Escape only closes the find bar. The window stays open, and focus stays inside
        // it.
        QTest::keyClick(body->findBar()->field(), Qt::Key_Escape);
        EXPECT_FALSE(body->findBar()->isVisible());
        EXPECT_TRUE(view->isVisible());
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && view->isAncestorOf(focus));
        // The close key goes to whatever widget in the window has focus once the find bar is gone.
        QTest::keyClick(focus, key, modifiers);
        EXPECT_FALSE(view->isVisible()) << key;
    }
}

} // namespace
