#include "window/FileViewerModel.h"

#include "core/FileTreeNodeModel.h"
#include "window/DocumentLoadThread.h"
#include "window/GrammarCodeHighlighter.h"
#include "window/MarkdownFirstPart.h"

#include "textviewer/FileTextDecoding.h"

#include <platform/FilePath.h>
#include <platform/Sha256.h>

#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace quillora {

using namespace textviewer;

FileBodyKind fileBodyKind(const QUrl& fileURL)
{
    const QString extension = lowerCasedPathExtension(fileURL.fileName());
    if (extension == u"md" || extension == u"markdown")
        return FileBodyKind::markdown;
    if (extension == u"swift")
        return FileBodyKind::swift;
    return FileBodyKind::text;
}

qint64 FileViewerModel::maxFileBytes(FileBodyKind kind)
{
    // A quarter of the machine's memory for what showing the file costs at its peak, per byte of
    // the file (measured): a text file's bytes held once, twice while a new version is read beside
    // the one shown, with the index of its lines (2.5); a Markdown document's parse and views, at
    // most about 45 times its text, reached while a new version is parsed beside the one shown.
    static const qint64 physical = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : qint64(4) << 30;
    }();
    const qint64 share = physical / 4;
    return kind == FileBodyKind::markdown ? share / 45 : share * 2 / 5;
}

FileViewerServices FileViewerServices::standard()
{
    FileViewerServices services;
    services.readFile = [](const QString& path, const std::function<bool()>& shouldStop) {
        return platform::readRegularFile(path, FileViewerModel::maxFileBytes(fileBodyKind(platform::fileURL(path))), shouldStop);
    };
    return services;
}

// A Markdown text held as the file's bytes are, in a buffer with room after them: a new version
// that adds to the file writes what it adds there, in place, while the documents of earlier
// versions go on reading the bytes before. Room not yet written to takes no memory.
struct GrowingBytes {
    std::unique_ptr<char[]> data;
    qsizetype capacity = 0;
    // The bytes written; only the load thread writes, each version reads below its own size.
    std::atomic<qsizetype> filled{0};
};

struct FileViewerModel::Job {
    quint64 request = 0;
    QString fileID;
    QString path;
    FileBodyKind kind = FileBodyKind::text;
    mdview::ColorScheme scheme = mdview::ColorScheme::light;
    std::optional<QString> previousHash;
    // The file's bytes as last read, when it was read before: a cut last character is taken as
    // not yet written only in bytes that have changed since.
    std::optional<QString> lastSeenHash;
    // The text shown before (a text file's), which the new one is compared with; held while the
    // job runs, when it grows only in `finish`.
    std::shared_ptr<const LineIndexedText> shownText;
    // The Markdown document shown of the file, whose leading blocks that did not change the new
    // version takes over, and its text.
    std::optional<mddoc::PreparedDocument> shownDocument;
    std::shared_ptr<const QByteArray> shownMarkdown;
    // A text shown as the file's bytes are: those bytes, which a new version may only add to; and
    // the ranges of the text compared with them on the way (a stretch of the sweep, the end).
    std::optional<ShownBytes> shownBytes;
    TextRange sweep;
    TextRange tail;
    Read read = Read::change;
    quint64 changes = 0; // the model's count of changes when asked for
    std::atomic<bool> stopped{false};

    // The text shown, as the file's bytes are where `shownBytes` is given.
    QByteArrayView shown() const { return shownMarkdown ? QByteArrayView(*shownMarkdown) : shownText->bytes(); }
};

namespace {
enum class Outcome { content, appended, firstPart, unchanged, failed, stopped };

// A Markdown document this long is first shown by its beginning, parsed alone, while the whole
// is parsed: the whole of a long one (a table of 100,000 rows, 10 MB of one paragraph) takes
// seconds, and its first screen is the same either way but for rare references to what comes
// later (a link defined at the end, a list loosened further down), which the whole then mends.
constexpr qsizetype firstPartAbove = qsizetype(1) << 20;
constexpr std::size_t firstPartBytes = std::size_t(256) << 10;

// Bytes compared at a time, between looks at the stop flag.
constexpr qsizetype compareChunk = qsizetype(256) << 10;

// A document parsed and prepared for showing here, off the main thread, and destroyed here too;
// a new version of one shown shares the blocks that begin both.
template <typename Text>
mddoc::PreparedDocument preparedDocument(Text markdown, const std::optional<mddoc::PreparedDocument>& shown = {})
{
    return mddoc::PreparedDocument(std::move(markdown), shown ? &*shown : nullptr, &DocumentLoadThread::dispose);
}

// What a Markdown file shows: its text parsed, a new version of one shown sharing the blocks that
// begin both. The document keeps the text as the source of its pieces; the body needs no copy.
std::shared_ptr<FileViewerContent> markdownContent(std::shared_ptr<const QByteArray> text, mdview::ColorScheme scheme,
                                                   const std::optional<mddoc::PreparedDocument>& shown)
{
    auto content = std::make_shared<FileViewerContent>();
    content->highlightScheme = scheme;
    content->markdown = preparedDocument(text, shown);
    content->markdownText = std::move(text);
    return content;
}

// Room for a quarter more, and for a megabyte at least: a log's lines and a document's new
// sections fit many times before the text moves to a larger buffer.
constexpr qsizetype minimumRoom = qsizetype(1) << 20;

// `shown` followed by `added`, in `buffer` when `shown` is its start, nothing was written after
// it since (a version made and then dropped may have) and it has room; else in a new buffer
// with room, `shown` copied once.
std::shared_ptr<GrowingBytes> withAdded(std::shared_ptr<GrowingBytes> buffer, QByteArrayView shown, QByteArrayView added)
{
    const qsizetype size = shown.size() + added.size();
    qsizetype end = shown.size();
    if (!buffer || buffer->data.get() != shown.data() || size > buffer->capacity
        || !buffer->filled.compare_exchange_strong(end, size)) {
        buffer = std::make_shared<GrowingBytes>();
        buffer->capacity = size + std::max(size / 4, minimumRoom);
        buffer->data.reset(new char[std::size_t(buffer->capacity)]); // not initialised: the room stays untouched
        std::copy_n(shown.data(), shown.size(), buffer->data.get());
        buffer->filled = size;
    }
    std::copy_n(added.data(), added.size(), buffer->data.get() + shown.size());
    return buffer;
}

// The first `size` bytes of the buffer as a text that keeps the buffer: the document reads a
// version's bytes as it reads any text's.
std::shared_ptr<const QByteArray> version(std::shared_ptr<GrowingBytes> buffer, qsizetype size)
{
    struct Holder {
        std::shared_ptr<GrowingBytes> buffer;
        QByteArray text;
    };
    const char* data = buffer->data.get();
    auto holder = std::make_shared<const Holder>(Holder{std::move(buffer), QByteArray::fromRawData(data, size)});
    return std::shared_ptr<const QByteArray>(holder, &holder->text);
}

// The beginning of a long document; nothing when it is short or cannot be cut.
std::optional<std::string> firstPartOf(const QByteArray& utf8)
{
    if (utf8.size() <= firstPartAbove)
        return std::nullopt;
    std::string part = markdownFirstPart(std::string_view(utf8.constData(), std::size_t(utf8.size())), firstPartBytes);
    if (part.empty())
        return std::nullopt;
    return part;
}
// Why a file's bytes could not be had, in the system's words where it has them.
QString readFailureReason(const platform::RegularFileRead& read, const QString& path)
{
    switch (read.status) {
    case platform::RegularFileRead::Status::notRegular:
        return QStringLiteral("Not a regular file");
    case platform::RegularFileRead::Status::tooLarge:
        return QStringLiteral("%1 MiB, larger than the limit of %2 MiB")
            .arg((read.size + (1 << 20) - 1) >> 20)
            .arg(FileViewerModel::maxFileBytes(fileBodyKind(platform::fileURL(path))) >> 20);
    case platform::RegularFileRead::Status::failed:
    case platform::RegularFileRead::Status::read:
    case platform::RegularFileRead::Status::stopped:
        break;
    }
    return qt_error_string(read.error);
}

// How many bytes at the start of `a` and `b` are the same, compared a chunk at a time at memory
// speed; none when stopped.
std::optional<qsizetype> sameStart(QByteArrayView a, QByteArrayView b, const std::function<bool()>& stopped)
{
    const qsizetype size = std::min(a.size(), b.size());
    for (qsizetype at = 0; at < size; at += compareChunk) {
        if (stopped())
            return std::nullopt;
        const qsizetype length = std::min(compareChunk, size - at);
        if (std::memcmp(a.data() + at, b.data() + at, std::size_t(length)) == 0)
            continue;
        return at + (std::mismatch(a.data() + at, a.data() + at + length, b.data() + at).first - (a.data() + at));
    }
    return size;
}

// Whether the opened file's bytes from `offset` + `from` on are `text` (what the text holds from
// `from` on), as far as it goes, and, from the start, the bytes before the text a byte order mark;
// none when stopped. Read a chunk at a time from the system's cache into one small buffer and
// compared there, at memory speed: a mapping of the file would fault (SIGBUS) on its pages past
// an end that a truncation (a log rotated by copying) moved meanwhile.
std::optional<bool> fileHolds(int fd, qsizetype offset, qint64 from, QByteArrayView text, const std::function<bool()>& stopped)
{
    QByteArray chunk(std::min(compareChunk, std::max(offset, text.size())), Qt::Uninitialized);
    const auto read = [&](qint64 at, qsizetype length) {
        for (qsizetype got = 0; got < length;) {
            const ssize_t now = ::pread(fd, chunk.data() + got, std::size_t(length - got), at + got);
            if (now < 0 && errno == EINTR)
                continue;
            if (now <= 0)
                return false; // cut short
            got += now;
        }
        return true;
    };
    if (from == 0 && offset > 0
        && (!read(0, offset) || QByteArrayView(chunk).first(offset) != QByteArrayView("\xEF\xBB\xBF").first(offset)))
        return false;
    for (qsizetype at = 0; at < text.size(); at += chunk.size()) {
        if (stopped())
            return std::nullopt;
        const qsizetype length = std::min(chunk.size(), text.size() - at);
        if (!read(offset + from + at, length) || std::memcmp(chunk.constData(), text.data() + at, std::size_t(length)) != 0)
            return false;
    }
    return true;
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The bytes of the opened file from `from` on, up to `maxBytes` of it in all; none on a failure.
// Read in steps as long as what it had after `from` when opened (`expected`), and a page more.
std::optional<QByteArray> readFrom(int fd, qint64 from, qint64 expected, qint64 maxBytes)
{
    QByteArray bytes;
    const qint64 step = std::min<qint64>(expected + 4096, platform::regularFileChunkSize);
    for (;;) {
        const qint64 room = maxBytes + 1 - from - bytes.size();
        if (room <= 0)
            return std::nullopt;
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(std::min<qint64>(room, step)));
        const ssize_t got = ::pread(fd, bytes.data() + at, std::size_t(bytes.size() - at), from + at);
        if (got < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (got < 0)
            return std::nullopt;
        bytes.resize(at + got);
        if (got == 0)
            return bytes;
    }
}

} // namespace

struct FileViewerModel::Result {
    Outcome outcome = Outcome::stopped;
    std::shared_ptr<const FileViewerContent> content;
    QString hash;
    QString message;
    QByteArray appended;                 // decoded, what a new version adds to the text shown
    std::optional<ShownBytes> shownBytes; // behind the text, where it is held as the file's bytes are
    bool compared = false;               // the file was compared whole with the text shown
    bool swept = false;                  // the job's stretch of the sweep was compared
    bool empty = false;                  // the file was read empty
};

namespace {

std::shared_ptr<const platform::Sha256> digestOf(QByteArrayView bytes)
{
    auto digest = std::make_shared<platform::Sha256>();
    digest->add(bytes);
    return digest;
}

} // namespace

// The same bytes as those shown: nothing changes, unless they end in a character cut, which was
// then taken as being written and is not.
void FileViewerModel::unchangedOutcome(const Job& job, qsizetype cut, Result& result)
{
    result.outcome = cut > 0 ? Outcome::failed : Outcome::unchanged;
    if (cut > 0)
        result.message = loadErrorMessage(unsupportedFormat(lowerCasedPathExtension(platform::fileURL(job.path).fileName())));
}

// A new version of the text file shown that is the same file, no shorter than the bytes shown:
// reads only what follows them, and takes it as added when it is whole characters (a character
// cut at the end left out); false when the file is to be read whole instead.
bool FileViewerModel::readAppended(const Job& job, Result& result)
{
    const ShownBytes& shown = *job.shownBytes;
    const platform::OpenedRegularFile opened = platform::openRegularFile(job.path);
    const Descriptor closer{opened.fd};
    if (opened.fd < 0 || opened.device != shown.device || opened.inode != shown.inode || opened.size < shown.size
        || shown.size == 0 || opened.size > maxFileBytes(job.kind))
        return false;
    const auto stopped = [&job] { return job.stopped.load(); };
    for (const TextRange& range : {job.tail, job.sweep}) {
        if (range.length == 0)
            continue;
        const auto same = fileHolds(opened.fd, shown.textOffset, range.from,
                                    job.shown().sliced(range.from, range.length), stopped);
        if (stopped())
            return true;
        if (!same || !*same)
            return false;
    }
    result.swept = job.sweep.length > 0;
    auto tail = readFrom(opened.fd, shown.size, opened.size - shown.size, maxFileBytes(job.kind));
    if (!tail)
        return false;
    // Each byte added is hashed once: the state after the whole characters goes on to the next read.
    const qsizetype cut = cutCharacterBytes(*tail);
    auto digest = std::make_shared<platform::Sha256>(*shown.digest);
    digest->add(QByteArrayView(*tail).first(tail->size() - cut));
    platform::Sha256 whole = *digest;
    whole.add(QByteArrayView(*tail).last(cut));
    result.hash = whole.hex();
    if (result.hash == job.previousHash) {
        // Nothing added. A step of the sweep is no change: a character cut at the end may still be
        // being written. A change that left one cut is judged on the whole file, whose bytes before
        // the end may be what changed.
        if (cut == 0 || job.read == Read::sweep) {
            result.outcome = Outcome::unchanged;
            return true;
        }
        return false;
    }
    QByteArray added = std::move(*tail);
    added.chop(cut);
    if (!QByteArrayView(added).isValidUtf8())
        return false; // bytes that are not UTF-8: the whole file says so
    if (job.shownMarkdown && added.contains('\r'))
        return false; // the document's line ends made feeds: no longer the file's bytes
    result.outcome = stopped() ? Outcome::stopped : Outcome::appended;
    result.shownBytes = ShownBytes{shown.size + added.size(), shown.textOffset, std::move(digest), shown.device, shown.inode, {}};
    if (job.shownMarkdown && result.outcome == Outcome::appended) {
        result.shownBytes->buffer = withAdded(shown.buffer, *job.shownMarkdown, added);
        const qsizetype size = job.shownMarkdown->size() + added.size();
        result.content = markdownContent(version(result.shownBytes->buffer, size), job.scheme, job.shownDocument);
    } else {
        result.appended = std::move(added);
    }
    return true;
}

FileViewerModel::FileViewerModel(FileViewerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    m_sweepTimer.setSingleShot(true);
    connect(&m_sweepTimer, &QTimer::timeout, this, [this] {
        // A read under way plans the next step when it ends; a file no longer shown is not compared.
        if (!m_running && m_file && m_state.isLoaded(m_file->id) && m_shownBytes)
            request(Read::sweep);
    });
    m_emptyTimer.setSingleShot(true);
    connect(&m_emptyTimer, &QTimer::timeout, this, &FileViewerModel::reloadFileContent);
}

FileViewerModel::~FileViewerModel()
{
    stopReading();
}

void FileViewerModel::setFile(const std::optional<FileDocumentModel>& file)
{
    const QString previousID = m_file ? m_file->id : QString();
    m_file = file;
    if ((file ? file->id : QString()) == previousID)
        return;
    m_lastText.reset();
    m_lastSeenHash.reset();
    m_sweepTimer.stop();
    m_sweepAt = 0;
    m_sinceSwept.invalidate();
    m_emptyTimer.stop();
    m_emptySince.invalidate();
    if (!m_active)
        return;
    reloadFileContent();
    startWatchingFile();
}

void FileViewerModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        reloadFileContent();
        startWatchingFile();
    } else {
        stopReading();
        m_watcher.stop();
        m_sweepTimer.stop();
    }
}

void FileViewerModel::setColorScheme(mdview::ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    if (m_active && m_file && fileBodyKind(m_file->url) == FileBodyKind::swift)
        request(Read::fresh);
}

void FileViewerModel::reloadFileContent()
{
    request(Read::change);
}

void FileViewerModel::request(Read read)
{
    const bool fresh = read == Read::fresh;
    if (read == Read::change) {
        m_changes += 1;
        m_sweptSinceChange = 0;
    }
    if (!m_file) {
        stopReading();
        m_loadedContentHash.reset();
        m_shownBytes.reset();
        setState({});
        return;
    }
    // The newest request is reading this very file: one more read after it covers every change
    // reported meanwhile.
    if (!fresh && m_running && !m_running->stopped && m_running->request == m_activeRequest && !m_pending
        && m_running->fileID == m_file->id) {
        m_reloadAfterRunning = true;
        return;
    }
    m_reloadAfterRunning = false;
    const bool alreadyShown = m_state.isLoaded(m_file->id);
    m_activeRequest += 1;
    if (!alreadyShown) {
        m_loadedContentHash.reset();
        m_shownBytes.reset();
        setState({FileViewerLoadState::Phase::loading, m_file->id, nullptr, {}});
    }
    auto job = std::make_shared<Job>();
    job->request = m_activeRequest;
    job->fileID = m_file->id;
    job->path = platform::localPath(m_file->url);
    job->kind = fileBodyKind(m_file->url);
    job->scheme = m_scheme;
    job->lastSeenHash = m_lastSeenHash;
    job->shownText = m_lastText.lock();
    if (alreadyShown && job->kind == FileBodyKind::markdown && m_state.content) {
        job->shownDocument = m_state.content->markdown;
        job->shownMarkdown = m_state.content->markdownText;
    }
    job->read = read;
    job->changes = m_changes;
    if (!fresh) {
        job->previousHash = m_loadedContentHash;
        const bool heldAsRead = job->kind == FileBodyKind::text ? job->shownText != nullptr : job->shownMarkdown != nullptr;
        if (alreadyShown && m_loadedContentHash && job->kind != FileBodyKind::swift && m_shownBytes && heldAsRead) {
            job->shownBytes = m_shownBytes;
            planComparison(*job, read);
        }
    }
    if (m_running) {
        m_running->stopped = true;
        m_pending = std::move(job);
    } else {
        start(std::move(job));
    }
}

void FileViewerModel::start(std::shared_ptr<Job> job)
{
    m_running = job;
    DocumentLoadThread::shared().run([readFile = m_services.readFile, job, self = QPointer(this)] {
        // Through the application object: a hop aimed at the model could be queued after it is gone.
        const auto delivery = [&](Result result) -> std::function<void()> {
            return [self, job, result = std::make_shared<Result>(std::move(result))] {
                if (self)
                    self->finish(job, std::move(*result));
            };
        };
        Result result;
        const auto stopped = [&job] { return job->stopped.load(); };
        if (job->shownBytes && readAppended(*job, result))
            return delivery(std::move(result));
        result = Result();
        auto read = readFile(job->path, stopped);
        if (read.status == platform::RegularFileRead::Status::stopped || stopped()) {
            result.outcome = Outcome::stopped;
        } else if (read.status != platform::RegularFileRead::Status::read) {
            result.outcome = Outcome::failed;
            result.message = loadErrorMessage(readFailureReason(read, job->path));
        } else {
            result.compared = true;
            result.empty = read.bytes.isEmpty();
            // A character cut at the end, which a changed version of a file read before may leave out.
            const qsizetype cut = job->lastSeenHash ? cutCharacterBytes(read.bytes) : 0;
            // With nothing read before to compare with, the fingerprint is made beside the decoding.
            std::optional<QFuture<std::shared_ptr<const platform::Sha256>>> pendingHash;
            std::shared_ptr<const platform::Sha256> digest; // after the bytes but those cut
            if (!job->lastSeenHash) {
                // Lets go of the bytes once they are read, before the fingerprint is had.
                pendingHash = QtConcurrent::run([bytes = read.bytes]() mutable { return digestOf(std::exchange(bytes, {})); });
            } else {
                digest = digestOf(QByteArrayView(read.bytes).first(read.bytes.size() - cut));
                platform::Sha256 whole = *digest;
                whole.add(QByteArrayView(read.bytes).last(cut));
                result.hash = whole.hex();
            }
            const bool cutAllowed = cut > 0 && result.hash != job->lastSeenHash;
            const bool markdown = job->kind == FileBodyKind::markdown;
            if (stopped()) {
                result.outcome = Outcome::stopped;
            } else if (job->previousHash == result.hash) {
                unchangedOutcome(*job, cut, result);
            } else {
                // Decoded in the read's own buffer: the text takes the file's room, once. A decoding
                // that writes to it waits for the fingerprint made beside, which shares it: else the
                // buffer would be copied whole.
                if (pendingHash && (decodingChangesBytes(read.bytes) || (markdown && read.bytes.contains('\r'))))
                    pendingHash->waitForFinished();
                const qsizetype textOffset = read.bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
                auto decoded = decodeFileBytes(std::exchange(read.bytes, {}), lowerCasedPathExtension(platform::fileURL(job->path).fileName()),
                                               cutAllowed);
                if (const auto* error = std::get_if<FileTextLoadError>(&decoded)) {
                    result.outcome = Outcome::failed;
                    result.message = loadErrorMessage(*error);
                } else if (!stopped()) {
                    QByteArray utf8 = std::move(std::get<QByteArray>(decoded));
                    std::shared_ptr<FileViewerContent> content;
                    const auto shownAsRead = [&] {
                        result.shownBytes = ShownBytes{textOffset + utf8.size(), textOffset, nullptr, read.device, read.inode, {}};
                    };
                    if (markdown) {
                        // Without carriage returns, the text is the file's bytes, which a new version may add to.
                        if (!utf8.contains('\r'))
                            shownAsRead();
                        lineEndsAsFeeds(utf8);
                        // Only for a first showing: a reload keeps the shown document until the new one is whole.
                        if (const auto firstPart = pendingHash ? firstPartOf(utf8) : std::nullopt) {
                            auto first = std::make_shared<FileViewerContent>();
                            first->highlightScheme = job->scheme;
                            first->markdown = preparedDocument(std::string_view(*firstPart));
                            DocumentLoadThread::shared().deliver(delivery({Outcome::firstPart, std::move(first), {}, {}, {}, {}, false}));
                        }
                        std::shared_ptr<const QByteArray> text;
                        if (result.shownBytes) {
                            // Copied once, before the parse's peak, into a buffer a new version adds to.
                            result.shownBytes->buffer = withAdded(nullptr, std::exchange(utf8, {}), {});
                            text = version(result.shownBytes->buffer, result.shownBytes->size - textOffset);
                        } else {
                            // Kept by the document, not much larger than it is.
                            if (utf8.capacity() > utf8.size() + utf8.size() / 8)
                                utf8.squeeze();
                            text = std::make_shared<const QByteArray>(std::move(utf8));
                        }
                        content = markdownContent(std::move(text), job->scheme, job->shownDocument);
                    } else {
                        content = std::make_shared<FileViewerContent>();
                        content->highlightScheme = job->scheme;
                        if (job->kind == FileBodyKind::swift) {
                            // The highlighter reads a string; only the colours of its output stay.
                            content->highlightedSwiftText =
                                TextColours::of(GrammarCodeHighlighter(job->scheme).highlight(QString::fromUtf8(utf8)), utf8);
                        }
                        if (job->shownText)
                            content->sameAsBefore = sameStart(job->shownText->bytes(), utf8, stopped).value_or(0);
                        shownAsRead();
                        content->text = std::make_shared<LineIndexedText>(std::move(utf8));
                    }
                    result.outcome = stopped() ? Outcome::stopped : Outcome::content;
                    result.content = std::move(content);
                }
            }
            if (pendingHash) {
                digest = pendingHash->result();
                result.hash = digest->hex();
            }
            if (result.shownBytes)
                result.shownBytes->digest = std::move(digest);
        }
        return delivery(std::move(result));
    });
}

void FileViewerModel::finish(const std::shared_ptr<Job>& job, Result result)
{
    const bool current = job->request == m_activeRequest && m_file && m_file->id == job->fileID && !job->stopped;
    if (result.outcome == Outcome::firstPart) {
        // The job goes on with the whole document; the beginning is shown meanwhile.
        if (current)
            setState({FileViewerLoadState::Phase::loaded, job->fileID, std::move(result.content), {}});
        return;
    }
    if (m_running == job)
        m_running.reset();
    if (current) {
        if (!result.hash.isEmpty())
            m_lastSeenHash = result.hash;
        switch (result.outcome) {
        case Outcome::content:
            if (holdsBackEmpty(job->fileID, result))
                break;
            m_loadedContentHash = result.hash;
            m_shownBytes = std::move(result.shownBytes);
            if (result.content->markdown)
                m_lastText.reset();
            else
                m_lastText = result.content->text;
            setState({FileViewerLoadState::Phase::loaded, job->fileID, std::move(result.content), {}});
            break;
        case Outcome::appended:
            // Asked for only while this file's text is shown: it takes the added text in place, or
            // shows the document parsed from it.
            if (m_state.isLoaded(job->fileID) && m_state.content) {
                m_loadedContentHash = result.hash;
                m_shownBytes = std::move(result.shownBytes);
                if (result.content) {
                    setState({FileViewerLoadState::Phase::loaded, job->fileID, std::move(result.content), {}});
                } else if (!result.appended.isEmpty()) {
                    auto content = std::make_shared<FileViewerContent>(*m_state.content);
                    content->appendedAt = content->text->size();
                    content->text->append(result.appended);
                    setState({FileViewerLoadState::Phase::loaded, job->fileID, std::move(content), {}});
                }
            }
            break;
        case Outcome::failed:
            setState({FileViewerLoadState::Phase::failed, job->fileID, nullptr, result.message});
            break;
        case Outcome::firstPart: // shown above
        case Outcome::unchanged:
        case Outcome::stopped:
            break;
        }
        advanceSweep(*job, result);
    }
    if (m_running)
        return;
    if (m_pending) {
        start(std::exchange(m_pending, nullptr));
    } else if (m_reloadAfterRunning) {
        m_reloadAfterRunning = false;
        reloadFileContent();
    }
}

void FileViewerModel::planComparison(Job& job, Read read)
{
    const qint64 size = job.shown().size();
    if (read == Read::change)
        job.tail = {size - std::min(size, tailComparedBytes), std::min(size, tailComparedBytes)};
    // While the file changes, the sweep's stretch is what its pace gave since the last, at most a
    // second's worth; once it is quiet, a step at the faster pace.
    qint64 budget = comparedBytesPerSecond * sweepStepMs / 1000;
    if (read != Read::sweep) {
        budget = followedComparedBytesPerSecond;
        if (m_sinceSwept.isValid())
            budget = std::min(budget, m_sinceSwept.elapsed() * followedComparedBytesPerSecond / 1000);
    }
    m_sinceSwept.start();
    if (m_sweepAt >= size)
        m_sweepAt = 0;
    // Up to the text's end, and no further than the whole compared once since the last change.
    job.sweep = {m_sweepAt, std::min({budget, size - m_sweepAt, std::max<qint64>(0, size - m_sweptSinceChange)})};
}

void FileViewerModel::advanceSweep(const Job& job, const Result& result)
{
    if (result.compared) {
        // Read whole: nothing is left to compare until the next change.
        m_sweptSinceChange = m_shownBytes ? m_shownBytes->size : 0;
        m_sweepTimer.stop();
        return;
    }
    if (!job.shownBytes || result.outcome == Outcome::stopped || !m_shownBytes)
        return;
    // A stretch compared before a change reported since does not count for the text after it.
    if (result.swept && job.changes == m_changes) {
        m_sweepAt = job.sweep.from + job.sweep.length;
        m_sweptSinceChange += job.sweep.length;
    }
    if (m_sweptSinceChange >= m_shownBytes->size - m_shownBytes->textOffset) {
        m_sweepTimer.stop();
        return;
    }
    // A change that added to the file waits for the writer to pause; one that added nothing
    // wrote over bytes in place (or only touched the file), and the sweep goes on at once.
    if (job.read == Read::change && result.outcome == Outcome::appended)
        m_sweepTimer.start(quietMs);
    else if (job.changes == m_changes)
        m_sweepTimer.start(int(std::max<qint64>(0, sweepStepMs - m_sinceSwept.elapsed()))); // the step's time counts
}

bool FileViewerModel::holdsBackEmpty(const QString& fileID, const Result& result)
{
    static const QString emptyHash = platform::sha256Hex(QByteArray());
    if (!result.empty || !m_state.isLoaded(fileID) || m_loadedContentHash == emptyHash) {
        m_emptySince.invalidate();
        return false;
    }
    if (!m_emptySince.isValid())
        m_emptySince.start();
    const qint64 waited = m_emptySince.elapsed();
    if (waited >= emptySettleMs) {
        m_emptySince.invalidate();
        return false;
    }
    m_emptyTimer.start(int(emptySettleMs - waited));
    return true;
}

void FileViewerModel::setState(FileViewerLoadState state)
{
    const bool same = state.phase == m_state.phase && state.fileID == m_state.fileID
        && state.content == m_state.content && state.message == m_state.message;
    if (same)
        return;
    m_state = std::move(state);
    emit loadStateChanged();
}

void FileViewerModel::startWatchingFile()
{
    if (!m_file) {
        m_watcher.stop();
        return;
    }
    m_watcher.start(m_file->url, [this] {
        reloadFileContent();
        if (m_onWatchedFileChange)
            m_onWatchedFileChange();
    });
}

void FileViewerModel::stopReading()
{
    if (m_running)
        m_running->stopped = true;
    m_pending.reset();
    m_reloadAfterRunning = false;
}

} // namespace quillora
