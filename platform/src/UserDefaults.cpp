#include "platform/UserDefaults.h"

#include "platform/FilePath.h"
#include "platform/FolderReader.h"
#include "platform/Log.h"
#include "platform/RegularFileReader.h"

#include "WriteAll.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A defaults file beyond this size is not ours to parse; it is set aside like a corrupt one.
constexpr qint64 maxFileSize = 16 * 1024 * 1024;
// Bytes have no JSON type of their own: they are written as {"data": "<base64>"}.
const QString dataMember = QStringLiteral("data");

QVariant fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        QStringList strings;
        for (const QJsonValue& element : array) {
            if (!element.isString())
                return QVariant::fromValue(value); // kept as is, read as absent
            strings.append(element.toString());
        }
        return strings;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.value(dataMember).isString()) {
            const auto decoded = QByteArray::fromBase64Encoding(object.value(dataMember).toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        return QVariant::fromValue(value);
    }
    default:
        return QVariant::fromValue(value);
    }
}

QJsonValue toJson(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QByteArray:
        return QJsonObject{{dataMember, QString::fromLatin1(value.toByteArray().toBase64())}};
    default:
        // Values of other types came from the file and go back to it unchanged.
        return value.value<QJsonValue>();
    }
}

constexpr int maxLinks = 40; // as many as the kernel follows in one look-up
void report(const QString& message)
{
    log(SystemLog::Type::Error, QStringLiteral("UserDefaults"), message);
}

// Defaults files that may not be written for the rest of the run (unreadable and not movable
// aside, or not a regular file): their stores keep their values in memory. By their absolute,
// cleaned path: a store may have been given another spelling of it.
std::mutex leftInPlaceMutex;
QSet<QString> leftInPlaceFiles;

QString cleanAbsolutePath(const QString& path)
{
    return QDir::cleanPath(absolutePath(path));
}

bool isLeftInPlace(const QString& path)
{
    const QString file = cleanAbsolutePath(path);
    const std::lock_guard lock(leftInPlaceMutex);
    return leftInPlaceFiles.contains(file);
}

void leaveInPlace(const QString& path)
{
    const QString file = cleanAbsolutePath(path);
    const std::lock_guard lock(leftInPlaceMutex);
    leftInPlaceFiles.insert(file);
}

// Renames `source` to `target`, which must not exist; false with errno set when it cannot.
bool renameToNewName(const QByteArray& source, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system that cannot be asked not to replace (NFS): the name is checked first.
    struct stat info {};
    if (::lstat(target.constData(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(source.constData(), target.constData()) == 0;
}

QString kindName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    return QStringLiteral("not a regular file");
}

// The defaults file as it stands: the name the store's path leads to, its links followed, and
// whether a regular file is there, nothing yet, or something that is never opened nor replaced.
struct Spot {
    enum class Kind { file, nothing, other, unreachable };
    Kind kind = Kind::nothing;
    QByteArray target;
    mode_t mode = 0;   // of the file there
    QString reason;    // for `other` and `unreachable`: what is there, or the system's reason
};

Spot locate(const QString& path)
{
    QByteArray name = encodePath(cleanAbsolutePath(path));
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0) {
            if (errno == ENOENT)
                return {Spot::Kind::nothing, name};
            return {Spot::Kind::unreachable, name, 0, qt_error_string(errno)};
        }
        if (S_ISREG(info.st_mode))
            return {Spot::Kind::file, name, info.st_mode};
        if (!S_ISLNK(info.st_mode))
            return {Spot::Kind::other, name, info.st_mode, kindName(info.st_mode)};
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target);
        if (links == maxLinks || length <= 0 || length >= ssize_t(sizeof target))
            return {Spot::Kind::unreachable, name, 0, qt_error_string(length < 0 ? errno : ELOOP)};
        const QByteArray next(target, length);
        name = next.startsWith('/') ? next : childOf(parentOf(name), next);
    }
}

// The path as the log names it: the store's own, and where it leads when that is elsewhere.
QString describedPath(const QString& path, const Spot& spot)
{
    const QString target = decodePath(spot.target);
    return target == cleanAbsolutePath(path) ? path : QStringLiteral("%1 (which leads to %2)").arg(path, target);
}

// Makes the missing folders of an absolute path; false with errno set when it cannot.
bool makeFolders(const QByteArray& folder)
{
    if (::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT || folder == "/")
        return false;
    return makeFolders(parentOf(folder)) && (::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST);
}

// Holds an exclusive lock on a folder while alive, so that the saves of stores in other processes
// (and this one) into it do not interleave their reads and writes. A folder that cannot be opened
// is not locked: the rename that ends a save is atomic all the same.
class FolderLock {
public:
    explicit FolderLock(const QByteArray& folder)
        : m_fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (m_fd.isOpen() && ::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

    // The folder, open; -1 when it could not be opened.
    int folder() const { return m_fd.get(); }

private:
    FileDescriptor m_fd; // closing it lets go of the lock
};

// A save writes the new file beside the defaults file under the file's name and this suffix, its
// X's made letters or digits, and then renames it over the file.
constexpr QByteArrayView temporarySuffix(".XXXXXX");

bool isTemporaryOf(QByteArrayView name, QByteArrayView targetName)
{
    if (name.size() != targetName.size() + temporarySuffix.size() || !name.startsWith(targetName)
        || name[targetName.size()] != '.')
        return false;
    for (const char c : name.sliced(targetName.size() + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// When this run first looked at a defaults file: a new file of a save older than that was left by
// an earlier run.
timespec runStart()
{
    static const timespec start = [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }();
    return start;
}

// Removes the new files that saves of an earlier run left beside the defaults file `target`, cut
// short before their rename: regular files of this user, named as a save names them and last
// written before this run. Under the folder lock, which a save holds from its new file to the
// rename, so that no save going on is among them. A file set aside as corrupt is kept.
void removeLeftoverSaves(const QByteArray& target)
{
    const FolderLock lock(parentOf(target));
    if (lock.folder() < 0)
        return;
    const QByteArray targetName = target.sliced(target.lastIndexOf('/') + 1);
    const timespec start = runStart();
    const auto beforeTheRun = [&](const timespec& time) {
        return std::pair(time.tv_sec, time.tv_nsec) < std::pair(start.tv_sec, start.tv_nsec);
    };
    FolderReader reader;
    reader.read(lock.folder(), [&](const FolderReader::Entry& entry) {
        struct stat info {};
        if (entry.type == DT_REG && isTemporaryOf(entry.name, targetName)
            && ::fstatat(lock.folder(), entry.name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && info.st_uid == ::geteuid() && beforeTheRun(info.st_mtim))
            ::unlinkat(lock.folder(), entry.name, 0);
        return true;
    });
}

// Reads a defaults file's values; false when the bytes are not a defaults file, with the reason.
bool parseJson(const QByteArray& bytes, QVariantMap& map, QString* reason)
{
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (reason)
            *reason = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object");
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

QByteArray toBytes(const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Applies changes to values: an invalid value removes its key.
void apply(const QVariantMap& changes, QVariantMap& values)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isValid())
            values.insert(it.key(), it.value());
        else
            values.remove(it.key());
    }
}

// Writes `bytes` as the regular file at `spot` through a new file beside it, renamed over it: a
// reader sees the old file or the new one, never half of one. The reason when it cannot.
std::optional<QString> replaceFile(const Spot& spot, const QByteArray& bytes)
{
    const QByteArray& target = spot.target;
    QByteArray temporary = target;
    temporary.append(temporarySuffix);
    const FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isOpen())
        return qt_error_string(errno);
    const auto fail = [&](int error) {
        ::unlink(temporary.constData());
        return qt_error_string(error ? error : EIO);
    };
    // The file keeps its permissions; a new one is the user's alone.
    if (spot.kind == Spot::Kind::file)
        (void)::fchmod(fd.get(), spot.mode & 07777);
    if (!writeAll(fd.get(), bytes) || ::fdatasync(fd.get()) != 0)
        return fail(errno);
    // Checked again just before it is replaced: what has come there meanwhile must be a file too.
    struct stat now {};
    if (::lstat(target.constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temporary.constData());
        return QStringLiteral("%1 is now %2").arg(decodePath(target), kindName(now.st_mode));
    }
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);
    return std::nullopt;
}

// Reads the values of the defaults file at `spot`, the place of `path`; false, having said why,
// when the file may not be written for the rest of the run. An unreadable file is set aside.
bool readFile(const QString& path, Spot& spot, QVariantMap& values)
{
    if (isLeftInPlace(path))
        return false; // said already
    // Said once, and never written for the rest of the run.
    const auto keepInMemory = [&](const QString& what) {
        leaveInPlace(path);
        report(QStringLiteral("The defaults file %1 %2; it is left as it is, and this run's settings are kept in memory only.")
                   .arg(describedPath(path, spot), what));
        return false;
    };
    switch (spot.kind) {
    case Spot::Kind::nothing:
        return true;
    case Spot::Kind::other:
        return keepInMemory(QStringLiteral("is %1, not a regular file").arg(spot.reason));
    case Spot::Kind::unreachable:
        return keepInMemory(QStringLiteral("cannot be looked up (%1)").arg(spot.reason));
    case Spot::Kind::file:
        break;
    }
    QString unreadable;
    const RegularFileRead read = readRegularFile(decodePath(spot.target), maxFileSize);
    switch (read.status) {
    case RegularFileRead::Status::read:
        if (parseJson(read.bytes, values, &unreadable))
            return true;
        break;
    case RegularFileRead::Status::tooLarge:
        unreadable = QStringLiteral("too large");
        break;
    case RegularFileRead::Status::failed:
        if (read.error == ENOENT)
            return true; // removed since it was looked up
        return keepInMemory(QStringLiteral("cannot be read (%1)").arg(qt_error_string(read.error)));
    case RegularFileRead::Status::notRegular:
    case RegularFileRead::Status::stopped:
        return keepInMemory(QStringLiteral("is no regular file any more"));
    }
    // Kept beside the store, so that nothing the user had is lost when the store starts over
    // empty: renamed, which needs no room on a full disk.
    values.clear();
    const QByteArray aside = spot.target + ".corrupt-"
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toLatin1();
    if (!renameToNewName(spot.target, aside)) {
        return keepInMemory(QStringLiteral("is unreadable (%1) and could not be moved aside (%2)")
                                .arg(unreadable, qt_error_string(errno)));
    }
    report(QStringLiteral("Defaults file %1 is unreadable (%2); kept as %3 and starting empty.")
               .arg(describedPath(path, spot), unreadable, decodePath(aside)));
    spot.kind = Spot::Kind::nothing;
    return true;
}

// Saves `changes` into the defaults file at `path`, merged with what it holds now, which goes into
// `written`; the reason when it cannot. A file found unfit for writing is said and left in place.
std::optional<QString> save(const QString& path, const QVariantMap& changes, QVariantMap& written)
{
    Spot spot = locate(path);
    const QByteArray folder = parentOf(spot.target);
    if (spot.kind == Spot::Kind::nothing && !makeFolders(folder))
        return QStringLiteral("cannot make the folder %1 (%2)").arg(decodePath(folder), qt_error_string(errno));
    const FolderLock lock(folder);
    // What other writers saved is kept: the changes are applied to the file as it is now.
    spot = locate(path);
    written.clear();
    if (!readFile(path, spot, written))
        return std::nullopt; // said, and not written from now on
    apply(changes, written);
    return replaceFile(spot, toBytes(written));
}

std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardDefaults;

} // namespace

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath)
{
    Spot spot = locate(m_filePath);
    if (spot.kind == Spot::Kind::file || spot.kind == Spot::Kind::nothing)
        removeLeftoverSaves(spot.target);
    m_inMemoryOnly = !readFile(m_filePath, spot, m_values);
    m_seen = fileState();
    m_saver = std::thread([this] { saveLoop(); });
}

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_saver.join();
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardDefaults)
        standardDefaults = std::make_shared<UserDefaults>(defaultFilePath());
    return standardDefaults;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(standardMutex);
    standardDefaults = std::move(defaults);
}

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Quillora/defaults.json");
}

QString UserDefaults::filePath() const
{
    return m_filePath;
}

UserDefaults::FileState UserDefaults::fileState() const
{
    struct stat info {};
    if (::stat(encodePath(m_filePath).constData(), &info) != 0)
        return {};
    return {std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec, std::int64_t(info.st_size),
            std::uint64_t(info.st_ino)};
}

void UserDefaults::refreshFromFile() const
{
    if (m_inMemoryOnly)
        return;
    // A stat per read; the file is parsed again only when another writer changed it.
    const FileState state = fileState();
    if (state == m_seen)
        return;
    m_seen = state;
    if (state.size < 0 || state.size > maxFileSize)
        return;
    const RegularFileRead read = readRegularFile(m_filePath, maxFileSize);
    QVariantMap values;
    if (read.status != RegularFileRead::Status::read || !parseJson(read.bytes, values, nullptr))
        return; // half-written, broken or gone: keep what we have; the next save sees to it
    apply(m_unsaved, values);
    apply(m_pending, values);
    m_values = std::move(values);
}

QVariant UserDefaults::value(const QString& key) const
{
    refreshFromFile();
    return m_values.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return value(key).isValid();
}

template <typename T>
std::optional<T> UserDefaults::typedValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const QVariant stored = value(key);
    if (stored.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return stored.value<T>();
}

std::optional<QString> UserDefaults::string(const QString& key) const { return typedValue<QString>(key); }
std::optional<bool> UserDefaults::boolean(const QString& key) const { return typedValue<bool>(key); }
std::optional<double> UserDefaults::number(const QString& key) const { return typedValue<double>(key); }
std::optional<QStringList> UserDefaults::stringList(const QString& key) const { return typedValue<QStringList>(key); }
std::optional<QByteArray> UserDefaults::data(const QString& key) const { return typedValue<QByteArray>(key); }

void UserDefaults::write(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(m_mutex);
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
        m_pending.insert(key, value);
        ++m_requested;
    }
    m_wake.notify_one();
}

void UserDefaults::flush()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_requested;
    m_savedChanged.wait(lock, [&] { return m_saved >= target; });
}

void UserDefaults::saveLoop()
{
    std::unique_lock lock(m_mutex);
    bool lastTry = false;
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_pending.isEmpty(); });
        if (m_pending.isEmpty()) {
            // Stopping, with everything saved, or one more try of what a failed save left.
            if (m_unsaved.isEmpty() || m_inMemoryOnly || std::exchange(lastTry, true))
                return;
        }
        QVariantMap batch = std::exchange(m_unsaved, {});
        batch.insert(std::exchange(m_pending, {}));
        const std::uint64_t upTo = m_requested;
        if (m_inMemoryOnly) {
            m_saved = upTo;
            m_savedChanged.notify_all();
            continue;
        }
        lock.unlock();
        QVariantMap written;
        const std::optional<QString> failure = save(m_filePath, batch, written);
        const FileState state = fileState();
        const bool leftInPlace = isLeftInPlace(m_filePath); // found unfit for writing by this save
        if (failure && !leftInPlace && std::exchange(m_failureReported, *failure) != *failure)
            report(QStringLiteral("Could not write the defaults file %1: %2; the settings are kept in memory until a save succeeds.")
                       .arg(m_filePath, *failure));
        if (!failure)
            m_failureReported.clear();
        lock.lock();
        m_inMemoryOnly = leftInPlace;
        if (failure && !m_inMemoryOnly)
            m_unsaved = std::move(batch); // saved with the next writes, which win over these
        // Our own save is no news to the readers; other writers' changes it merged in are.
        if (!failure && !m_inMemoryOnly && m_pending.isEmpty())
            m_values = std::move(written);
        m_seen = state;
        m_saved = upTo;
        m_savedChanged.notify_all();
    }
}

void UserDefaults::setString(const QString& key, const QString& value) { write(key, value); }
void UserDefaults::setBoolean(const QString& key, bool value) { write(key, value); }
void UserDefaults::setNumber(const QString& key, double value) { write(key, value); }
void UserDefaults::setStringList(const QString& key, const QStringList& value) { write(key, value); }
void UserDefaults::setData(const QString& key, const QByteArray& value) { write(key, value); }
void UserDefaults::remove(const QString& key) { write(key, QVariant()); }

} // namespace platform
