#include "window/FileViewerModel.h"

#include "core/FileTreeNodeModel.h"
#include "window/DocumentLoadThread.h"
#include "window/FileTextDecoding.h"
#include "window/GrammarCodeHighlighter.h"
#include "window/MarkdownFirstPart.h"

#include <platform/FilePath.h>
#include <platform/Sha256.h>

#include <QPointer>
#include <QtConcurrent>

#include <cstring>
#include <utility>

namespace quillora {

FileBodyKind fileBodyKind(const QUrl& fileURL)
{
    const QString extension = lowerCasedPathExtension(fileURL.fileName());
    if (extension == u"md" || extension == u"markdown")
        return FileBodyKind::markdown;
    if (extension == u"swift")
        return FileBodyKind::swift;
    return FileBodyKind::text;
}

FileViewerServices FileViewerServices::standard()
{
    FileViewerServices services;
    services.readFile = [](const QString& path, const std::function<bool()>& shouldStop) {
        return platform::readRegularFile(path, FileViewerModel::maxFileBytes, shouldStop);
    };
    return services;
}

struct FileViewerModel::Job {
    quint64 request = 0;
    QString fileID;
    QString path;
    FileBodyKind kind = FileBodyKind::text;
    mdview::ColorScheme scheme = mdview::ColorScheme::light;
    std::optional<QString> previousHash;
    // The bytes behind the shown text, when a new version that only adds to them may add its
    // lines to it (a text file shown); the text, when it is those very bytes, and their digest's
    // state.
    qsizetype appendableSize = 0;
    std::shared_ptr<const TextLines> shownText;
    std::shared_ptr<const platform::Sha256> shownDigest;
    std::atomic<bool> stopped{false};
};

namespace {
enum class Outcome { content, appended, firstPart, unchanged, failed, stopped };

// A Markdown document this long is first shown by its beginning, parsed alone, while the whole
// is parsed: the whole of a long one (a table of 100,000 rows, 10 MB of one paragraph) takes
// seconds, and its first screen is the same either way but for rare references to what comes
// later (a link defined at the end, a list loosened further down), which the whole then mends.
constexpr qsizetype firstPartAbove = qsizetype(1) << 20;
constexpr std::size_t firstPartBytes = std::size_t(256) << 10;

// A document parsed and prepared for showing here, off the main thread, and destroyed here too.
mddoc::PreparedDocument preparedDocument(std::string_view markdown)
{
    return mddoc::PreparedDocument(markdown::MarkdownContent(markdown), &DocumentLoadThread::dispose);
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
QString readFailureReason(const platform::RegularFileRead& read)
{
    switch (read.status) {
    case platform::RegularFileRead::Status::notRegular:
        return QStringLiteral("Not a regular file");
    case platform::RegularFileRead::Status::tooLarge:
        return QStringLiteral("Larger than %1 MiB").arg(FileViewerModel::maxFileBytes >> 20);
    case platform::RegularFileRead::Status::failed:
    case platform::RegularFileRead::Status::read:
    case platform::RegularFileRead::Status::stopped:
        break;
    }
    return qt_error_string(read.error);
}
} // namespace

struct FileViewerModel::Result {
    Outcome outcome = Outcome::stopped;
    std::shared_ptr<const FileViewerContent> content;
    QString hash;
    QString message;
    qsizetype size = 0;  // the file's bytes
    QByteArray appended; // decoded, what a new version adds to the text shown
    // The digest's state after the file's bytes, and whether the text is those bytes as they are.
    std::shared_ptr<const platform::Sha256> digest;
    bool textIsBytes = false;
};

namespace {

std::shared_ptr<const platform::Sha256> digestOf(QByteArrayView bytes)
{
    auto digest = std::make_shared<platform::Sha256>();
    digest->add(bytes);
    return digest;
}

} // namespace

// The text a new version (`bytes`) adds to the bytes shown, `job.appendableSize` of them; nothing
// when it changes them (or its first added byte would join their last to one line end). The
// fingerprint of the whole is made on the way: from the digest of the bytes shown when they are
// the shown text itself, compared with it; else in one pass with the digest of its beginning,
// compared with theirs.
std::optional<QByteArray> FileViewerModel::addedText(const QByteArray& bytes, const Job& job, Result& result)
{
    const qsizetype shown = job.appendableSize;
    const bool grew = bytes.size() > shown && !(bytes[shown - 1] == '\r' && bytes[shown] == '\n');
    auto digest = std::make_shared<platform::Sha256>();
    bool same = false;
    if (grew && job.shownText && job.shownDigest && job.shownText->size() == shown
        && std::memcmp(bytes.constData(), job.shownText->bytes().data(), std::size_t(shown)) == 0) {
        *digest = *job.shownDigest;
        same = true;
    } else {
        digest->add(QByteArrayView(bytes).first(std::min(shown, bytes.size())));
        same = grew && digest->hex() == *job.previousHash;
    }
    digest->add(QByteArrayView(bytes).sliced(std::min(shown, bytes.size())));
    result.hash = digest->hex();
    result.digest = std::move(digest);
    if (!same)
        return std::nullopt;
    // The bytes shown end where a character does: what follows is well-formed alone when the whole is.
    QByteArray added = bytes.sliced(shown);
    if (!QByteArrayView(added).isValidUtf8())
        return std::nullopt;
    const qsizetype raw = added.size();
    foldCrLfPairs(added);
    result.textIsBytes = added.size() == raw;
    return added;
}

FileViewerModel::FileViewerModel(FileViewerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

FileViewerModel::~FileViewerModel()
{
    stopReading();
}

void FileViewerModel::setFile(const std::optional<FileDocumentModel>& file)
{
    const QString previousID = m_file ? m_file->id : QString();
    m_file = file;
    if ((file ? file->id : QString()) == previousID || !m_active)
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
    }
}

void FileViewerModel::setColorScheme(mdview::ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    if (m_active && m_file && fileBodyKind(m_file->url) == FileBodyKind::swift)
        request(true);
}

void FileViewerModel::reloadFileContent()
{
    request(false);
}

void FileViewerModel::request(bool fresh)
{
    if (!m_file) {
        stopReading();
        m_loadedContentHash.reset();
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
        setState({FileViewerLoadState::Phase::loading, m_file->id, nullptr, {}});
    }
    auto job = std::make_shared<Job>();
    job->request = m_activeRequest;
    job->fileID = m_file->id;
    job->path = platform::localPath(m_file->url);
    job->kind = fileBodyKind(m_file->url);
    job->scheme = m_scheme;
    if (!fresh) {
        job->previousHash = m_loadedContentHash;
        if (alreadyShown && m_loadedContentHash && job->kind == FileBodyKind::text && m_state.content) {
            job->appendableSize = m_loadedContentSize;
            // Read on the load thread while the job runs: the text grows only when a job ends.
            if (m_loadedDigest) {
                job->shownText = m_state.content->text;
                job->shownDigest = m_loadedDigest;
            }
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
        auto read = readFile(job->path, stopped);
        result.size = read.bytes.size();
        if (read.status == platform::RegularFileRead::Status::stopped || stopped()) {
            result.outcome = Outcome::stopped;
        } else if (read.status != platform::RegularFileRead::Status::read) {
            result.outcome = Outcome::failed;
            result.message = loadErrorMessage(readFailureReason(read));
        } else {
            // With nothing on screen to compare with, the fingerprint is made beside the decoding.
            std::optional<QFuture<std::shared_ptr<const platform::Sha256>>> pendingHash;
            std::optional<QByteArray> added;
            if (!job->previousHash) {
                // Lets go of the bytes once they are read, before the fingerprint is had.
                pendingHash = QtConcurrent::run([bytes = read.bytes]() mutable { return digestOf(std::exchange(bytes, {})); });
            } else if (job->appendableSize > 0) {
                added = addedText(read.bytes, *job, result);
            } else {
                result.digest = digestOf(read.bytes);
                result.hash = result.digest->hex();
            }
            if (stopped()) {
                result.outcome = Outcome::stopped;
            } else if (job->previousHash == result.hash) {
                result.outcome = Outcome::unchanged;
            } else if (added) {
                result.outcome = Outcome::appended;
                result.appended = std::move(*added);
            } else {
                // Decoded in the read's own buffer: the text takes the file's room, once. A decoding
                // that writes to it waits for the fingerprint made beside, which shares it: else the
                // buffer would be copied whole.
                if (pendingHash && decodingChangesBytes(read.bytes))
                    pendingHash->waitForFinished();
                const qsizetype raw = read.bytes.size();
                auto decoded = decodeFileBytes(std::exchange(read.bytes, {}), platform::fileURL(job->path));
                if (const auto* error = std::get_if<FileTextLoadError>(&decoded)) {
                    result.outcome = Outcome::failed;
                    result.message = loadErrorMessage(*error);
                } else if (!stopped()) {
                    QByteArray utf8 = std::move(std::get<QByteArray>(decoded));
                    result.textIsBytes = utf8.size() == raw;
                    auto content = std::make_shared<FileViewerContent>();
                    content->highlightScheme = job->scheme;
                    if (job->kind == FileBodyKind::markdown) {
                        // The document holds the text; the body needs no copy of it.
                        const std::string_view whole(utf8.constData(), std::size_t(utf8.size()));
                        // Only for a first showing: a reload keeps the shown document until the new one is whole.
                        if (const auto firstPart = pendingHash ? firstPartOf(utf8) : std::nullopt) {
                            auto first = std::make_shared<FileViewerContent>();
                            first->highlightScheme = job->scheme;
                            first->markdown = preparedDocument(*firstPart);
                            DocumentLoadThread::shared().deliver(delivery({Outcome::firstPart, std::move(first), {}, {}, {}, {}}));
                        }
                        content->markdown = preparedDocument(whole);
                    } else {
                        if (job->kind == FileBodyKind::swift) {
                            // The highlighter reads a string; only the colours of its output stay.
                            content->highlightedSwiftText =
                                TextColours::of(GrammarCodeHighlighter(job->scheme).highlight(QString::fromUtf8(utf8)), utf8);
                        }
                        content->text = std::make_shared<TextLines>(std::move(utf8));
                    }
                    result.outcome = stopped() ? Outcome::stopped : Outcome::content;
                    result.content = std::move(content);
                }
            }
            if (pendingHash) {
                result.digest = pendingHash->result();
                result.hash = result.digest->hex();
            }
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
        switch (result.outcome) {
        case Outcome::content:
            m_loadedContentHash = result.hash;
            m_loadedContentSize = result.size;
            m_loadedDigest = result.textIsBytes ? result.digest : nullptr;
            setState({FileViewerLoadState::Phase::loaded, job->fileID, std::move(result.content), {}});
            break;
        case Outcome::appended:
            // Asked for only while this file's text is shown: it takes the added text in place.
            if (m_state.isLoaded(job->fileID) && m_state.content) {
                auto content = std::make_shared<FileViewerContent>(*m_state.content);
                content->appendedAt = content->text->size();
                content->text->append(result.appended);
                m_loadedContentHash = result.hash;
                m_loadedContentSize = result.size;
                m_loadedDigest = m_loadedDigest && result.textIsBytes ? result.digest : nullptr;
                setState({FileViewerLoadState::Phase::loaded, job->fileID, std::move(content), {}});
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
