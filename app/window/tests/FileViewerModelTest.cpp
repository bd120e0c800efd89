#include "window/FileViewerModel.h"

#include "textviewer/FileTextDecoding.h"

#include <testsupport/EventLoop.h>
#include <testsupport/QtPrinting.h>
#include <testsupport/Files.h>

#include <platform/Sha256.h>

#include <markdown/MarkdownParser.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace textviewer;
using Phase = FileViewerLoadState::Phase;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

FileDocumentModel document(const QString& path)
{
    return FileDocumentModel::fromURL(QUrl::fromLocalFile(path));
}

// Every state the model went through.
struct StateLog {
    explicit StateLog(FileViewerModel& model)
    {
        QObject::connect(&model, &FileViewerModel::loadStateChanged, &model, [this, &model] {
            states.push_back(model.loadState());
            // As it was then: a text added to grows in place.
            texts.push_back(model.loadState().content ? model.loadState().content->text->toString() : QString());
        });
    }
    void clear()
    {
        states.clear();
        texts.clear();
    }
    std::vector<FileViewerLoadState> states;
    std::vector<QString> texts; // of each state
    std::vector<QString> loadedTexts() const
    {
        std::vector<QString> loaded;
        for (std::size_t i = 0; i < states.size(); ++i)
            if (states[i].phase == Phase::loaded)
                loaded.push_back(texts[i]);
        return loaded;
    }
};

// The standard reader, slowed down: each read takes `delayMs`, in steps that look at the stop
// flag like the chunked reader does. It counts reads and how many ran at once.
struct SlowReader {
    int delayMs = 150;
    std::atomic<int> reads{0};
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> stopped{0};

    FileViewerServices services()
    {
        FileViewerServices services;
        services.readFile = [this](const QString& path, const std::function<bool()>& shouldStop) {
            ++reads;
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            for (int waited = 0; waited < delayMs; waited += 10) {
                if (shouldStop()) {
                    ++stopped;
                    --running;
                    return platform::RegularFileRead{platform::RegularFileRead::Status::stopped, {}, 0};
                }
                QThread::msleep(10);
            }
            --running;
            return platform::readRegularFile(path, FileViewerModel::maxFileBytes(FileBodyKind::text), shouldStop);
        };
        return services;
    }
};

class FileViewerModelTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Shows the file `name`, written with `bytes`, and waits until the model has read it whole.
    void showWhole(FileViewerModel& model, const char* name, const QByteArray& bytes)
    {
        writeFile(path(name), bytes);
        model.setActive(true);
        model.setFile(document(path(name)));
        ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::loaded && !model.isReading(); }));
    }
    // Writes `bytes` to the file `name` shown and waits until the model shows something else.
    void showNewVersion(FileViewerModel& model, const char* name, const QByteArray& bytes)
    {
        const auto before = model.loadState().content;
        writeFile(path(name), bytes);
        model.reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return model.loadState().content != before && !model.isReading(); }));
    }
    QTemporaryDir dir;
};

TEST_F(FileViewerModelTest, EachKindOfFileEndsInItsBodyOrItsMessage)
{
    writeFile(path("README.MD"), "# Title\n\n- [x] done\r\n");
    writeFile(path("main.swift"), "let x = 1 // one\n");
    writeFile(path("notes"), "plain\r\ntext");
    writeFile(path("latin1.TXT"), "caf\xe9");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path("zero.md")));
    QDir().mkpath(path("folder.txt"));
    {
        QFile sparse(path("huge.log"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(1) << 40));
    }
    const auto unable = [](const char* reason) { return QStringLiteral("Unable to preview this file.\n") + QLatin1String(reason); };
    const struct {
        const char* name;
        Phase phase;
        QString textOrMessage;
        bool markdown;
        bool highlighted;
    } cases[] = {
        {"README.MD", Phase::loaded, QString(), true, false}, // the document holds the text
        {"main.swift", Phase::loaded, QStringLiteral("let x = 1 // one\n"), false, true},
        {"notes", Phase::loaded, QStringLiteral("plain\r\ntext"), false, false},
        {"latin1.TXT", Phase::failed, QStringLiteral("Could not display file format 'txt'."), false, false},
        {"fifo", Phase::failed, unable("Not a regular file"), false, false},
        {"zero.md", Phase::failed, unable("Not a regular file"), false, false},
        {"folder.txt", Phase::failed, unable("Not a regular file"), false, false},
        {"huge.log", Phase::failed,
         unable(qPrintable(QStringLiteral("1048576 MiB, larger than the limit of %1 MiB").arg(FileViewerModel::maxFileBytes(FileBodyKind::text) >> 20))),
         false, false},
        {"missing.md", Phase::failed, unable("No such file or directory"), false, false},
        {"missing/below.md", Phase::failed, unable("No such file or directory"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileViewerModel model;
        model.setActive(true);
        model.setFile(document(path(c.name)));
        EXPECT_EQ(model.loadState().phase, Phase::loading);
        ASSERT_TRUE(waitUntil([&] { return model.loadState().phase != Phase::loading; }));
        const auto& state = model.loadState();
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.fileID, path(c.name));
        if (c.phase == Phase::failed) {
            EXPECT_EQ(state.message, c.textOrMessage);
            EXPECT_FALSE(model.loadedContentHash());
            continue;
        }
        EXPECT_EQ(state.content->text->toString(), c.textOrMessage);
        EXPECT_EQ(state.content->markdown.has_value(), c.markdown);
        if (c.markdown) {
            EXPECT_EQ(state.content->markdown->content().blocks().size(), 2u);
        }
        EXPECT_EQ(state.content->highlightedSwiftText.has_value(), c.highlighted);
        ASSERT_TRUE(model.loadedContentHash());
        EXPECT_EQ(model.loadedContentHash()->size(), 64);
    }
}

// A read the system refuses is named in the system's words under the viewer's sentence, also as
// root, whom no permission stops: the refusal comes from the reader. Once the file reads again,
// its text replaces the message.
TEST_F(FileViewerModelTest, AReadTheSystemRefusesIsNamedInItsWords)
{
    writeFile(path("a.txt"), "back\n");
    std::atomic<int> refusal{0};
    FileViewerServices services;
    services.readFile = [&refusal](const QString& file, const std::function<bool()>& shouldStop) {
        if (const int error = refusal.load())
            return platform::RegularFileRead{platform::RegularFileRead::Status::failed, {}, error};
        return platform::readRegularFile(file, FileViewerModel::maxFileBytes(FileBodyKind::text), shouldStop);
    };
    const struct {
        int error;
        const char* reason;
    } cases[] = {{EACCES, "Permission denied"}, {ELOOP, "Too many levels of symbolic links"}, {EIO, "Input/output error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        refusal = c.error;
        FileViewerModel model(services);
        model.setActive(true);
        model.setFile(document(path("a.txt")));
        ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::failed; }));
        EXPECT_EQ(model.loadState().message, QStringLiteral("Unable to preview this file.\n") + QLatin1String(c.reason));
        refusal = 0;
        model.reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::loaded; }));
        EXPECT_EQ(model.loadState().content->text->toString(), QStringLiteral("back\n"));
        EXPECT_TRUE(model.loadState().message.isEmpty());
    }
}

TEST_F(FileViewerModelTest, OnlyTheNewestSelectionIsShownAndOneReadRunsAtATime)
{
    writeFile(path("a.txt"), "A");
    writeFile(path("b.txt"), "B");
    SlowReader reader;
    FileViewerModel model(reader.services());
    StateLog log(model);
    model.setActive(true);
    model.setFile(document(path("a.txt")));
    model.setFile(document(path("b.txt")));
    testsupport::spin(40);
    model.setFile(document(path("a.txt")));
    ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::loaded && !model.isReading(); }));
    testsupport::spin(300);
    EXPECT_EQ(log.loadedTexts(), std::vector<QString>{QStringLiteral("A")});
    EXPECT_EQ(reader.mostAtOnce, 1);
    EXPECT_GE(reader.stopped, 1); // the superseded reads stopped between chunks
}

TEST_F(FileViewerModelTest, ReloadsWhileTheFileIsBeingReadComeTogether)
{
    // A document with a carriage return, read whole each time (a file shown as its bytes are reads
    // only what follows them).
    writeFile(path("a.md"), "A\r\n");
    SlowReader reader;
    FileViewerModel model(reader.services());
    model.setActive(true);
    model.setFile(document(path("a.md")));
    for (int i = 0; i < 5; ++i)
        model.reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::loaded && !model.isReading(); }));
    testsupport::spin(100);
    EXPECT_EQ(reader.reads, 2); // the first read, then one for every reload asked for meanwhile
    EXPECT_EQ(reader.stopped, 0);
}

TEST_F(FileViewerModelTest, UnchangedBytesChangeNothingAndNewBytesReplaceTheTextInPlace)
{
    writeFile(path("notes.txt"), "one\n");
    FileViewerModel model;
    StateLog log(model);
    model.setActive(true);
    model.setFile(document(path("notes.txt")));
    ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::loaded; }));
    const auto shown = model.loadState().content;
    const auto hash = model.loadedContentHash();
    log.clear();

    model.reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return !model.isReading(); }));
    testsupport::spin(50);
    EXPECT_TRUE(log.states.empty());
    EXPECT_EQ(model.loadState().content, shown);

    writeFile(path("notes.txt"), "two\n");
    model.reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return !log.states.empty(); }));
    ASSERT_EQ(log.states.size(), 1u); // straight from the old text to the new, never loading
    EXPECT_EQ(log.texts[0], QStringLiteral("two\n"));
    EXPECT_NE(model.loadedContentHash(), hash);

    // A failed load does not count as shown: loading it again starts from the progress state.
    QFile::remove(path("notes.txt"));
    model.reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::failed; }));
    model.reloadFileContent();
    EXPECT_EQ(model.loadState().phase, Phase::loading);
}

// A new version that only adds to the bytes shown (a log written to), whether the text shown is
// the file's bytes as they are or not, is decoded as far as it adds and grows the text shown in
// place; any other change, one whose first added byte would make one
// line end of the carriage return the text ended in, and a Swift file (coloured whole) bring a new
// text. The fingerprint is always the whole file's.
TEST_F(FileViewerModelTest, AFileOnlyAddedToGrowsTheShownTextInPlace)
{
    FileViewerModel model;
    showWhole(model, "server.log", "one\n");
    const std::shared_ptr<LineIndexedText> shown = model.loadState().content->text;
    const auto reloadAfter = [&](const QByteArray& bytes, bool append) {
        QFile file(path("server.log"));
        ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const auto before = model.loadState().content;
        model.reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return model.loadState().content != before && !model.isReading(); }));
    };
    reloadAfter("two\n", true);
    const auto& grown = *model.loadState().content;
    EXPECT_EQ(grown.text.get(), shown.get());
    EXPECT_EQ(grown.appendedAt.value_or(-1), 4);
    EXPECT_EQ(grown.text->toString(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(grown.text->lineCount(), 3);
    QFile file(path("server.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.loadedContentHash(), platform::sha256Hex(file.readAll()));
    file.close();

    reloadAfter("three\r", true);
    EXPECT_EQ(model.loadState().content->text.get(), shown.get());
    reloadAfter("\nfour\r\n", true); // CR then LF: one line end, the line after it begun anew
    EXPECT_EQ(model.loadState().content->text.get(), shown.get());
    EXPECT_EQ(model.loadState().content->text->toString(), QStringLiteral("one\ntwo\nthree\r\nfour\r\n"));
    EXPECT_EQ(model.loadState().content->text->lineCount(), 5);

    reloadAfter("ONE\ntwo\n", false);
    EXPECT_FALSE(model.loadState().content->appendedAt);
    EXPECT_EQ(model.loadState().content->text->toString(), QStringLiteral("ONE\ntwo\n"));

    // Line ends as written.
    FileViewerModel folded;
    showWhole(folded, "crlf.log", "a\r\nb\n");
    const auto before = folded.loadState().content;
    QFile crlf(path("crlf.log"));
    ASSERT_TRUE(crlf.open(QIODevice::Append));
    crlf.write("c\r\n");
    crlf.close();
    folded.reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return folded.loadState().content != before && !folded.isReading(); }));
    EXPECT_EQ(folded.loadState().content->text.get(), before->text.get());
    EXPECT_EQ(folded.loadState().content->text->toString(), QStringLiteral("a\r\nb\nc\r\n"));
    ASSERT_TRUE(crlf.open(QIODevice::ReadOnly));
    EXPECT_EQ(folded.loadedContentHash(), platform::sha256Hex(crlf.readAll()));
    crlf.close();

    FileViewerModel swift;
    showWhole(swift, "main.swift", "let a = 1\n");
    const auto first = swift.loadState().content;
    QFile source(path("main.swift"));
    ASSERT_TRUE(source.open(QIODevice::Append));
    source.write("/* b\n");
    source.close();
    swift.reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return swift.loadState().content != first && !swift.isReading(); }));
    EXPECT_NE(swift.loadState().content->text.get(), first->text.get());
    EXPECT_FALSE(swift.loadState().content->appendedAt);
    EXPECT_EQ(swift.loadState().content->text->toString(), QStringLiteral("let a = 1\n/* b\n"));
}

// Bytes this process has read from files so far (the system's count, through every thread).
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A long log followed while a line is added ten times a second: what is read is what is added
// and the comparison's pace, not the log again and again; a byte changed at its start while the
// lines go on being added is shown all the same.
TEST_F(FileViewerModelTest, FollowingALongLogReadsWhatIsAddedAndAPacedShareOfTheRest)
{
    QByteArray log;
    while (log.size() < (24 << 20))
        log += "2026-12-13 14:10:10.000 [INFO] [RequestHandler] GET /api/items/" + QByteArray::number(log.size()) + " answered 200\n";
    FileViewerModel model;
    showWhole(model, "server.log", log);
    const auto addLine = [&] {
        const QByteArray line = "a line added, number " + QByteArray::number(log.size()) + "\n";
        QFile file(path("server.log"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(line), line.size());
        file.close();
        log += line;
        model.reloadFileContent();
    };
    const auto shown = [&] { return !model.isReading() && model.loadState().content->text->bytes() == QByteArrayView(log); };

    const qint64 readBefore = bytesRead();
    QElapsedTimer clock;
    clock.start();
    constexpr int lines = 30;
    for (int i = 0; i < lines; ++i) {
        addLine();
        ASSERT_TRUE(waitUntil(shown));
        testsupport::spin(100);
    }
    const qint64 read = bytesRead() - readBefore;
    const qint64 paced = FileViewerModel::followedComparedBytesPerSecond * (clock.elapsed() + 1000) / 1000;
    EXPECT_LT(read, paced + lines * (FileViewerModel::tailComparedBytes + (64 << 10)))
        << "read " << read << " bytes in " << clock.elapsed() << " ms";

    QFile file(path("server.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write("X"), 1);
    file.close();
    log[0] = 'X';
    QDeadlineTimer deadline(60'000);
    while (!shown() && !deadline.hasExpired()) {
        addLine();
        waitUntil(shown, 100);
    }
    EXPECT_TRUE(shown());

    // Once the writer pauses, the log is compared whole once, then nothing is read until it changes.
    addLine();
    ASSERT_TRUE(waitUntil(shown));
    const qint64 readAfterLine = bytesRead();
    testsupport::spin(FileViewerModel::quietMs + 3000);
    const qint64 readQuiet = bytesRead();
    EXPECT_LT(readQuiet - readAfterLine, log.size() + (1 << 20));
    testsupport::spin(1000);
    EXPECT_LT(bytesRead() - readQuiet, 64 << 10);
}

// A log whose last character is being written (its first bytes only so far): the comparison that
// goes on while the file is quiet reads its end again, and that is no change, so no error; a
// byte then changed before the end, its last character still cut, is shown as a change.
TEST_F(FileViewerModelTest, ACharacterBeingWrittenIsNoErrorWhileTheFileIsCompared)
{
    QByteArray log;
    for (int i = 0; i < 5000; ++i)
        log += "line " + QByteArray::number(i) + " of a build log\n";
    FileViewerModel model;
    showWhole(model, "build.log", log);
    const auto shows = [&](const QByteArray& text) {
        return !model.isReading() && model.loadState().phase == Phase::loaded && model.loadState().content->text->bytes() == QByteArrayView(text);
    };
    QFile file(path("build.log"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("cut \xE2\x82");
    file.close();
    // Brought by the watcher, once: a second reload finding it so would judge it.
    ASSERT_TRUE(waitUntil([&] { return shows(log + "cut "); }));
    testsupport::spin(FileViewerModel::quietMs + 1500);
    EXPECT_TRUE(shows(log + "cut "));

    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write("L"), 1);
    file.close();
    log[0] = 'L';
    EXPECT_TRUE(waitUntil([&] { return shows(log + "cut "); }));
}

// Whatever a new version adds, what is shown after it is the new file decoded whole, with the
// whole file's fingerprint: grown in place where it only added text, else decoded anew (or failed,
// for bytes that are not UTF-8).
TEST_F(FileViewerModelTest, WhatANewVersionAddsShowsTheFileAsDecodedWhole)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
        bool inPlace;
    } cases[] = {
        {"lines added", "one\n", "one\ntwo\nthree", true},
        {"a line gone on", "one\ntw", "one\ntwo\n", true},
        {"a byte order mark", "\xEF\xBB\xBFone\n", "\xEF\xBB\xBFone\ntwo\n", true},
        {"only a byte order mark before", "\xEF\xBB\xBF", "\xEF\xBB\xBFone\n", true},
        {"CR LF pairs added", "one\n", "one\ntwo\r\nthree\r\n", true},
        {"a return, then a pair", "one\r", "one\r\r\ntwo", true},
        {"a return, then a feed", "one\r", "one\r\ntwo", true},
        {"a feed, then a pair", "one\n", "one\n\r\ntwo", true},
        {"a pair, then a return", "one\r\n", "one\r\n\rtwo", true},
        {"letters of several bytes", "caf\xC3\xA9\n", "caf\xC3\xA9\n\xE2\x82\xAC \xF0\x9F\x98\x80\n", true},
        {"rewritten, the same beginning", "one\n", "one\ntwo\n", true},
        {"rewritten, another beginning", "one\n", "One\ntwo\n", false},
        {"bytes that are not UTF-8 added", "one\n", "one\nbad \xFF\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileViewerModel model;
        showWhole(model, "grown.log", c.before);
        const auto before = model.loadState().content;
        ASSERT_TRUE(before);
        ASSERT_NO_FATAL_FAILURE(showNewVersion(model, "grown.log", c.after));
        const auto whole = decodeFileText(c.after, QStringLiteral("log"));
        if (const auto* text = std::get_if<QString>(&whole)) {
            ASSERT_EQ(model.loadState().phase, Phase::loaded);
            EXPECT_EQ(model.loadState().content->text->toString(), *text);
            EXPECT_EQ(model.loadState().content->text.get() == before->text.get(), c.inPlace);
            const LineIndexedText decoded(text->toUtf8());
            EXPECT_EQ(model.loadState().content->text->lineCount(), decoded.lineCount());
            EXPECT_EQ(model.loadedContentHash(), platform::sha256Hex(c.after));
        } else {
            EXPECT_EQ(model.loadState().phase, Phase::failed);
            EXPECT_EQ(model.loadState().message, std::get<FileTextLoadError>(whole).description());
        }
    }
}

// A Markdown file held as its bytes are (no carriage return in it) that a new version only adds
// to is read as far as it adds, its fingerprint going on from the bytes before: the document
// shown and the fingerprint are those of the new file read whole. Any other change, and a file
// with carriage returns (its line ends made feeds), is read whole.
TEST_F(FileViewerModelTest, AMarkdownFileOnlyAddedToIsReadAsFarAsItAdds)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
        bool readWhole; // the new version (and the watcher's reload after it)
    } cases[] = {
        {"a definition appended for a link before", "# Notes\n\nSee [the page].\n", "# Notes\n\nSee [the page].\n\n[the page]: /p\n", false},
        {"a paragraph gone on", "one\ntw", "one\ntwo\n", false},
        {"after a byte order mark", "\xEF\xBB\xBF# One\n", "\xEF\xBB\xBF# One\ntwo\n", false},
        {"letters of several bytes", "caf\xC3\xA9\n", "caf\xC3\xA9\n\xE2\x82\xAC \xF0\x9F\x98\x80\n", false},
        {"changed before the end and grown", "# One\n\ntwo\n", "# Uno\n\ntwo\nthree\n", true},
        {"cut short", "# One\n\ntwo\n", "# One\n", true},
        {"carriage returns added", "one\n", "one\ntwo\r\nthree\r\n", true},
        {"a file with carriage returns grown", "a\r\nb\n", "a\r\nb\nc\n", true},
        {"bytes that are not UTF-8 added", "one\n", "one\nbad \xFF\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> wholeReads{0};
        FileViewerServices services = FileViewerServices::standard();
        services.readFile = [&wholeReads, read = services.readFile](const QString& path, const std::function<bool()>& shouldStop) {
            ++wholeReads;
            return read(path, shouldStop);
        };
        FileViewerModel model(services);
        showWhole(model, "notes.md", c.before);
        ASSERT_TRUE(model.loadState().content && model.loadState().content->markdown);
        wholeReads = 0;
        ASSERT_NO_FATAL_FAILURE(showNewVersion(model, "notes.md", c.after));
        EXPECT_EQ(wholeReads > 0, c.readWhole);
        auto decoded = decodeFileBytes(c.after, QStringLiteral("md"));
        if (auto* text = std::get_if<QByteArray>(&decoded)) {
            ASSERT_EQ(model.loadState().phase, Phase::loaded);
            lineEndsAsFeeds(*text);
            const auto whole = markdown::parseMarkdownBlocks(std::string_view(text->constData(), std::size_t(text->size())));
            ASSERT_TRUE(whole);
            EXPECT_TRUE(model.loadState().content->markdown->content().blocks() == *whole);
            EXPECT_EQ(model.loadedContentHash(), platform::sha256Hex(c.after));
        } else {
            EXPECT_EQ(model.loadState().phase, Phase::failed);
        }
    }
}

namespace {

// Whether the content shows `bytes` parsed whole, from a text that is those bytes.
void expectShowsParsed(const FileViewerContent& content, const QByteArray& bytes)
{
    ASSERT_TRUE(content.markdown && content.markdownText);
    EXPECT_EQ(*content.markdownText, bytes);
    const auto whole = markdown::parseMarkdownBlocks(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(content.markdown->content().blocks() == *whole);
}

void appendTo(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// What a new version adds to a Markdown file is written after the text shown, in its buffer,
// while it has room: the versions share their bytes, each earlier one (its document kept, as
// while the new one is parsed) still reading its own. Past the room the text moves once to a
// larger buffer, and grows in place there.
TEST_F(FileViewerModelTest, AMarkdownFileAddedToGrowsItsTextInOneBuffer)
{
    FileViewerModel model;
    QByteArray text = "# Log\n\nThe first line.\n";
    ASSERT_NO_FATAL_FAILURE(showWhole(model, "log.md", text));
    std::vector<std::pair<std::shared_ptr<const FileViewerContent>, QByteArray>> versions{{model.loadState().content, text}};
    const auto append = [&](const QByteArray& added) {
        const auto before = model.loadState().content;
        appendTo(path("log.md"), added);
        text += added;
        model.reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return model.loadState().content != before && !model.isReading(); }));
        versions.emplace_back(model.loadState().content, text);
        ASSERT_NO_FATAL_FAILURE(expectShowsParsed(*model.loadState().content, text));
        EXPECT_EQ(model.loadedContentHash(), platform::sha256Hex(text));
    };
    const auto buffer = [&](std::size_t version) { return versions.at(version).first->markdownText->constData(); };
    ASSERT_NO_FATAL_FAILURE(append("- an item\n"));
    ASSERT_NO_FATAL_FAILURE(append("- another item\n\n[a link](/there) and *more*\n"));
    ASSERT_NO_FATAL_FAILURE(append("\n```\ncode\n```\n"));
    for (std::size_t version = 1; version < versions.size(); ++version)
        EXPECT_EQ(buffer(version), buffer(0));

    ASSERT_NO_FATAL_FAILURE(append(QByteArray("A long paragraph goes on and on.\n").repeated(60'000))); // 2 MB, past the room
    EXPECT_NE(buffer(4), buffer(0));
    ASSERT_NO_FATAL_FAILURE(append("\nThe end.\n"));
    EXPECT_EQ(buffer(5), buffer(4));
    for (const auto& [content, bytes] : versions)
        EXPECT_EQ(*content->markdownText, bytes);
}

// A new version read after one that was dropped (the viewer put away while it was read) adds
// to the text shown, not to the dropped one, whose bytes may already follow the shown text in
// its buffer: the viewer is put away at several points of the dropped version's making.
TEST_F(FileViewerModelTest, ANewVersionAfterADroppedOneAddsToTheTextShown)
{
    QByteArray text;
    for (int i = 0; text.size() < (256 << 10); ++i)
        text += "- item " + QByteArray::number(i) + "\n";
    for (const int putAwayAfterMs : {0, 1, 5, 20}) {
        SCOPED_TRACE(putAwayAfterMs);
        FileViewerModel model;
        ASSERT_NO_FATAL_FAILURE(showWhole(model, "list.md", text));
        const auto shown = model.loadState().content;
        ASSERT_NO_FATAL_FAILURE(appendTo(path("list.md"), "- dropped\n"));
        model.reloadFileContent();
        QThread::msleep(putAwayAfterMs);
        model.setActive(false);
        ASSERT_TRUE(waitUntil([&] { return !model.isReading(); }));
        if (model.loadState().content != shown)
            continue; // shown before it was put away: not dropped
        writeFile(path("list.md"), text + "- kept instead\n");
        model.setActive(true);
        ASSERT_TRUE(waitUntil([&] { return model.loadState().content != shown && !model.isReading(); }));
        ASSERT_NO_FATAL_FAILURE(expectShowsParsed(*model.loadState().content, text + "- kept instead\n"));
        EXPECT_EQ(*shown->markdownText, text);
    }
}

// A text file's text is kept in the very buffer it was read into, also where decoding changes the
// bytes (a byte order mark dropped, CR LF pairs made LF) while the fingerprint of a first showing
// is made beside it: never two copies of the file at once.
TEST_F(FileViewerModelTest, TheTextIsDecodedInTheReadsOwnBuffer)
{
    std::atomic<const char*> readInto{nullptr};
    FileViewerServices services = FileViewerServices::standard();
    services.readFile = [&readInto, read = services.readFile](const QString& path, const std::function<bool()>& shouldStop) {
        platform::RegularFileRead bytes = read(path, shouldStop);
        readInto = bytes.bytes.constData();
        return bytes;
    };
    FileViewerModel model(services);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"bom.log", "\xEF\xBB\xBF" + QByteArray("a line of a log file\n").repeated(500'000)},
        {"crlf.log", QByteArray("a line of a log file\r\n").repeated(500'000)},
        {"cr.log", QByteArray("a line of progress\r").repeated(500'000) + "done\n"}, // nothing to fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showWhole(model, c.name, c.bytes);
        const char* text = model.loadState().content->text->bytes().data();
        EXPECT_TRUE(text >= readInto.load() && text <= readInto.load() + 3);
    }
}

TEST_F(FileViewerModelTest, ASwiftFileIsHighlightedAgainForAnotherSchemeWithoutLeavingTheScreen)
{
    writeFile(path("main.swift"), "let answer = 42\n");
    FileViewerModel model;
    StateLog log(model);
    model.setActive(true);
    model.setFile(document(path("main.swift")));
    ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::loaded; }));
    const auto light = *model.loadState().content->highlightedSwiftText;
    log.clear();
    model.setColorScheme(mdview::ColorScheme::dark);
    ASSERT_TRUE(waitUntil([&] { return !log.states.empty(); }));
    ASSERT_EQ(log.states.size(), 1u);
    const auto& content = *log.states[0].content;
    EXPECT_EQ(content.highlightScheme, mdview::ColorScheme::dark);
    ASSERT_TRUE(content.highlightedSwiftText);
    EXPECT_EQ(content.text->toString(), QStringLiteral("let answer = 42\n"));
    EXPECT_EQ(content.highlightedSwiftText->runs.size(), light.runs.size());
    EXPECT_NE(content.highlightedSwiftText->palette, light.palette);
}

TEST_F(FileViewerModelTest, TheFilesFolderIsWatchedWhileActive)
{
    QDir().mkpath(path("sub"));
    writeFile(path("notes.txt"), "one\n");
    FileViewerModel model;
    int changes = 0;
    model.setOnWatchedFileChange([&] { ++changes; });
    StateLog log(model);
    model.setActive(true);
    model.setFile(document(path("notes.txt")));
    ASSERT_TRUE(waitUntil([&] { return model.loadState().phase == Phase::loaded; }));
    const auto sh = [&](const QString& script) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}), 0) << script.toStdString();
    };
    const auto shownText = [&] { return model.loadState().content ? model.loadState().content->text->toString() : QString(); };

    const struct {
        const char* what;
        QString script;
        QString text; // empty: no change
    } edits[] = {
        {"touch", QStringLiteral("touch notes.txt"), {}},
        {"append", QStringLiteral("echo two >> notes.txt"), QStringLiteral("one\ntwo\n")},
        {"sed -i", QStringLiteral("sed -i s/one/ONE/ notes.txt"), QStringLiteral("ONE\ntwo\n")},
        {"cp", QStringLiteral("printf 'copied\\n' > ../copy && cp ../copy notes.txt"), QStringLiteral("copied\n")},
        {"same name below", QStringLiteral("echo x > sub/notes.txt"), {}},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        log.clear();
        const int before = changes;
        sh(QStringLiteral("cd '") + dir.path() + QStringLiteral("' && ") + edit.script);
        if (edit.text.isEmpty()) {
            testsupport::spin(700);
            EXPECT_TRUE(log.states.empty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return shownText() == edit.text; })) << shownText().toStdString();
            EXPECT_GT(changes, before);
        }
    }

    model.setActive(false);
    writeFile(path("notes.txt"), "unseen\n");
    testsupport::spin(700);
    EXPECT_EQ(shownText(), QStringLiteral("copied\n"));
}

} // namespace

// A file shown that is cut to nothing and written anew where it is goes from the old text to the
// new with no empty page between; one left empty shows empty once it has stayed so a moment.
TEST_F(FileViewerModelTest, AFileWrittenAnewWhereItIsShowsNoEmptyPageBetween)
{
    for (const char* name : {"notes.md", "notes.txt"}) {
        SCOPED_TRACE(name);
        FileViewerModel model;
        StateLog log(model);
        ASSERT_NO_FATAL_FAILURE(showWhole(model, name, "# Old\n\nold text\n"));
        const auto shown = model.loadState().content;
        log.clear();
        writeFile(path(name), "");
        model.reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return !model.isReading(); }));
        EXPECT_EQ(model.loadState().content, shown);
        writeFile(path(name), "# New\n\nnew text\n");
        model.reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return model.loadState().content != shown && !model.isReading(); }));
        EXPECT_EQ(log.states.size(), 1u);

        log.clear();
        writeFile(path(name), "");
        model.reloadFileContent();
        ASSERT_TRUE(waitUntil([&] { return !log.states.empty(); }));
        EXPECT_EQ(log.states.size(), 1u);
        EXPECT_EQ(model.loadedContentHash(), platform::sha256Hex(QByteArray()));
    }
}

// A long Markdown document shows its beginning first (its text up to a line end, parsed alone),
// and then the whole; the beginning's blocks are the whole's first blocks. A reload of what is
// shown goes straight to the new whole, so that a reader further down is not shown the beginning
// in between; the new whole holds the shown one's blocks that did not change, not copies.
TEST_F(FileViewerModelTest, ALongDocumentShowsItsBeginningFirstThenTheWhole)
{
    QByteArray text;
    for (int i = 0; text.size() < (3 << 20); ++i)
        text += "Paragraph " + QByteArray::number(i) + " of a long document.\n\n";
    FileViewerModel model;
    StateLog log(model);
    ASSERT_NO_FATAL_FAILURE(showWhole(model, "long.md", text));
    ASSERT_EQ(log.loadedTexts().size(), 2u);
    const auto& first = *log.states[1].content;
    const auto& whole = *log.states[2].content;
    const auto& firstBlocks = first.markdown->content().blocks();
    const auto& wholeBlocks = whole.markdown->content().blocks();
    ASSERT_GT(firstBlocks.size(), 1000u);
    ASSERT_LT(firstBlocks.size(), wholeBlocks.size() / 4);
    EXPECT_TRUE(std::equal(firstBlocks.begin(), firstBlocks.end(), wholeBlocks.begin()));
    ASSERT_TRUE(model.loadedContentHash());
    const std::size_t wholeCount = wholeBlocks.size();
    const mddoc::PreparedDocument shown = *whole.markdown;

    // The new version takes over the blocks it begins with, but for the last piece of them.
    log.clear();
    writeFile(path("long.md"), text + "The end.\n");
    model.reloadFileContent();
    ASSERT_TRUE(waitUntil([&] { return !log.states.empty() && !model.isReading(); }));
    ASSERT_EQ(log.states.size(), 1u);
    const mddoc::PreparedDocument& grown = *log.states[0].content->markdown;
    EXPECT_EQ(grown.content().blocks().size(), wholeCount + 1);
    const std::size_t taken = grown.sharedLeadingBlocks(shown);
    EXPECT_GT(taken, wholeCount * 3 / 4);
    EXPECT_LT(taken, wholeCount);
}

// A long document with no line end early on is shown first by its beginning cut inside the line:
// one paragraph whose inlines begin the whole's.
TEST_F(FileViewerModelTest, ALongLineShowsItsBeginningFirst)
{
    QByteArray line;
    for (int i = 0; line.size() < (2 << 20); ++i)
        line += "*a* `b c` [d e](f \"g h\") word" + QByteArray::number(i) + ' ';
    FileViewerModel model;
    StateLog log(model);
    ASSERT_NO_FATAL_FAILURE(showWhole(model, "line.md", line));
    ASSERT_EQ(log.loadedTexts().size(), 2u);
    const auto paragraph = [](const FileViewerLoadState& state) {
        const auto& blocks = state.content->markdown->content().blocks();
        EXPECT_EQ(blocks.size(), 1u);
        return blocks.at(0).as<markdown::BlockNode::Paragraph>()->content;
    };
    const auto first = paragraph(log.states[1]);
    const auto whole = paragraph(log.states[2]);
    ASSERT_GT(first.size(), 10000u);
    ASSERT_LT(first.size(), whole.size() / 4);
    EXPECT_TRUE(std::equal(first.begin(), first.end() - 1, whole.begin()));
}
