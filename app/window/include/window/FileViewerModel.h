#pragma once

#include "core/FileDocumentModel.h"
#include "core/FileWatcherService.h"

#include <mddoc/PreparedDocument.h>
#include <mdview/Color.h>
#include <platform/RegularFileReader.h>
#include <platform/Sha256.h>

#include "textviewer/LineIndexedText.h"
#include "textviewer/TextColours.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// Which body shows a file, by its extension after lower-casing.
enum class FileBodyKind { markdown, text, swift };
FileBodyKind fileBodyKind(const QUrl& fileURL);

struct GrowingBytes; // the buffer a Markdown text shown as the file's bytes grows in

// What a loaded file shows. Made off the main thread, shared by the model and the body that draws
// it; a Markdown document is destroyed off the main thread too (DocumentLoadThread::dispose).
// Immutable afterwards but for its text, which a new version that only adds to the file (a log
// written to) grows in place, on the main thread, in a new content value sharing it.
struct FileViewerContent {
    // Text and Swift files: the decoded text, held once.
    std::shared_ptr<textviewer::LineIndexedText> text = std::make_shared<textviewer::LineIndexedText>();
    std::optional<mddoc::PreparedDocument> markdown; // Markdown files: the parsed document
    // and the text it was parsed from, which it holds (pieces of it are parsed again when shown).
    std::shared_ptr<const QByteArray> markdownText;
    std::optional<textviewer::TextColours> highlightedSwiftText; // Swift files: the highlighter's colours over the text
    mdview::ColorScheme highlightScheme = mdview::ColorScheme::light; // what the highlight was made for
    // A new version that added to the text of the one before: where the added text begins.
    std::optional<qsizetype> appendedAt;
    // A new version of the file shown before (whose text is another): how many bytes at the start
    // of its text are those of the text shown before it.
    qsizetype sameAsBefore = 0;
};

// The viewer's whole progress. Every phase but idle names the file (its id) it belongs to; a
// state is drawn only while that is the file shown.
struct FileViewerLoadState {
    enum class Phase { idle, loading, loaded, failed };
    Phase phase = Phase::idle;
    QString fileID;
    std::shared_ptr<const FileViewerContent> content; // loaded
    QString message;                                  // failed: the sentence shown

    bool isLoaded(const QString& id) const { return phase == Phase::loaded && fileID == id; }
};

struct FileViewerServices {
    // Reads a file's bytes on a worker thread, asking `shouldStop` between chunks.
    std::function<platform::RegularFileRead(const QString& path, const std::function<bool()>& shouldStop)> readFile;

    static FileViewerServices standard();
};

// Loads the shown file off the main thread and keeps the result in one state value. Reading,
// fingerprinting (SHA-256), decoding, Markdown parsing and Swift highlighting run on the one
// thread of document loads (DocumentLoadThread); the main thread only takes the finished
// content. A text file is held as its bytes are (its line ends as written), and so is a Markdown
// file without carriage returns, so that a new version is compared with the text shown byte for
// byte:
// - one that only adds to the file shown (the same file, no shorter) reads only what it adds,
//   whose fingerprint goes on from that of the bytes before, and the shown text takes it in place
//   (a Markdown document is parsed again from the shown text and what is added, as far as it
//   changed, the added bytes written after the shown text in its buffer while it has room);
//   that the bytes before are unchanged is checked by comparing the file with the text a chunk at
//   a time (never a copy of it whole), at a cost a second that does not grow with the file: at
//   each change its last `tailComparedBytes`, and a stretch of a sweep through the whole that
//   goes on at `followedComparedBytesPerSecond`; once the file has been quiet for `quietMs`, or
//   after a change that added nothing, the sweep goes on at `comparedBytesPerSecond` until it has
//   compared the whole since the last change. A difference brings the file anew;
// - any other is read and decoded whole, and the bytes its text shares at its start with the text
//   shown before are counted (FileViewerContent::sameAsBefore) to keep the reader's place.
// An incomplete character at the end of a new version of a file seen before is taken as not yet
// written: the text before it is shown, and the character is added once its bytes are; the same
// bytes read again unchanged are an error, as bytes that are not UTF-8 anywhere else are.
// One read runs at a time: a request for another file (or another colour scheme) stops the running
// read between chunks and waits to run next; reloads of the file being read while its read runs
// come together into one reload after it. Only the newest request changes the state, and bytes
// whose fingerprint equals the shown content's change nothing. The file's folder is watched while
// the model is active. Main thread only.
class FileViewerModel : public QObject {
    Q_OBJECT

public:
    // Larger files are not shown: those the body of their kind could not show within a share of the
    // machine's memory.
    static qint64 maxFileBytes(FileBodyKind kind);
    // A file followed is compared with the text shown, while it changes, at this many bytes a
    // second, and the last this many bytes of it at each change, whatever its size: following a
    // log costs what is added to it.
    static constexpr qint64 followedComparedBytesPerSecond = qint64(8) << 20;
    static constexpr qint64 tailComparedBytes = qint64(64) << 10;
    // Once no change has come for this long, the file is compared whole at this rate, in steps: a
    // change before its end is found within a second per this many bytes after the writer pauses.
    static constexpr int quietMs = 750;
    static constexpr qint64 comparedBytesPerSecond = qint64(1) << 30;
    static constexpr int sweepStepMs = 125;
    // A file shown with text that reads empty is most often one being written anew where it is
    // (cut to nothing, then written): its text stays shown until the file has read empty for this
    // long, so that the new text replaces it with no empty page between.
    static constexpr qint64 emptySettleMs = 300;

    explicit FileViewerModel(FileViewerServices services = FileViewerServices::standard(), QObject* parent = nullptr);
    ~FileViewerModel() override;

    // Shows another file (or none): reload and watch when the file's id changes while active.
    void setFile(const std::optional<FileDocumentModel>& file);
    const std::optional<FileDocumentModel>& file() const { return m_file; }

    // On screen: load and watch. Off screen: stop loading and watching.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    // A loaded Swift file is highlighted again for the new scheme; its text stays on screen.
    void setColorScheme(mdview::ColorScheme scheme);
    mdview::ColorScheme colorScheme() const { return m_scheme; }

    void reloadFileContent();

    // Runs after every change the watcher reports, after the reload has started.
    void setOnWatchedFileChange(std::function<void()> action) { m_onWatchedFileChange = std::move(action); }

    const FileViewerLoadState& loadState() const { return m_state; }
    const std::optional<QString>& loadedContentHash() const { return m_loadedContentHash; }
    bool isReading() const { return m_running != nullptr; }

signals:
    void loadStateChanged();

private:
    struct Job;
    struct Result;
    // The file's bytes behind the text shown, and which file they are.
    struct ShownBytes {
        qint64 size = 0;           // the text's bytes, after the byte order mark when there is one
        qsizetype textOffset = 0;  // 3 after a byte order mark
        std::shared_ptr<const platform::Sha256> digest; // the digest's state after them
        quint64 device = 0;
        quint64 inode = 0;
        // A Markdown text's buffer, with room after its bytes for what a new version adds.
        std::shared_ptr<GrowingBytes> buffer;
    };
    // Bytes of the text shown, from `from` on.
    struct TextRange {
        qint64 from = 0;
        qint64 length = 0;
    };
    // Why a read is asked for: a change reported (or a reload asked for), a new highlight that
    // reads the file whatever its fingerprint, a step of the comparison of a quiet file.
    enum class Read { change, fresh, sweep };
    static bool readAppended(const Job& job, Result& result);
    static void unchangedOutcome(const Job& job, qsizetype cut, Result& result);
    void request(Read read);
    // Gives a read of the file followed the ranges of its text to compare on the way.
    void planComparison(Job& job, Read read);
    // After a read of the file followed: where the sweep goes on, and when.
    void advanceSweep(const Job& job, const Result& result);
    void start(std::shared_ptr<Job> job);
    void finish(const std::shared_ptr<Job>& job, Result result);
    // Whether an empty read of the file shown is held back for now (see emptySettleMs); a read
    // again is then due.
    bool holdsBackEmpty(const QString& fileID, const Result& result);
    void setState(FileViewerLoadState state);
    void startWatchingFile();
    void stopReading();

    FileViewerServices m_services;
    std::optional<FileDocumentModel> m_file;
    bool m_active = false;
    mdview::ColorScheme m_scheme = mdview::ColorScheme::light;
    FileViewerLoadState m_state;
    std::optional<QString> m_loadedContentHash;
    std::optional<ShownBytes> m_shownBytes; // of the content shown, held as the file's bytes are
    // The text last shown of the file, while a body holds it (also behind an error page), and the
    // fingerprint of the file's bytes as last read, whatever came of them.
    std::weak_ptr<const textviewer::LineIndexedText> m_lastText;
    std::optional<QString> m_lastSeenHash;
    // The sweep through the text of the file followed: where it goes on, how much of it was
    // compared since the last change (the changes counted), since when its stretch while the file
    // changes was last given out, and its next step once the file is quiet.
    qint64 m_sweepAt = 0;
    qint64 m_sweptSinceChange = 0;
    quint64 m_changes = 0;
    QElapsedTimer m_sinceSwept;
    QTimer m_sweepTimer;
    // Since the file shown first read empty, while it is held back; the read after.
    QElapsedTimer m_emptySince;
    QTimer m_emptyTimer;
    quint64 m_activeRequest = 0;
    std::shared_ptr<Job> m_running;
    std::shared_ptr<Job> m_pending;
    bool m_reloadAfterRunning = false;
    FileWatcherService m_watcher;
    std::function<void()> m_onWatchedFileChange;
};

} // namespace quillora
