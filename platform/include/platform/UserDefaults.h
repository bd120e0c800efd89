#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

// The application's typed key-value store, kept as JSON in one file. Keys are used verbatim.
// Each value keeps its type (string, Boolean, number, string list or bytes): reading a key with
// another type than the one stored yields nothing. Safe to use from any thread.
//
// Reads and writes never wait for the disk: a write changes the values in memory at once and is
// saved by the store's own thread straight after (writes made meanwhile go in one save), merged
// with what other processes wrote to the file. Reads see this store's writes at once, and the
// file's other changes once they are on disk. The destructor saves what is still pending;
// `flush()` waits until everything written so far is saved.
//
// A file that cannot be read (not JSON, not an object, too large) is renamed aside, which needs
// no room on the disk, and the store starts empty. One that cannot be renamed either is left as
// it is and never written for the rest of the run: the store then keeps its values in memory only.
// So is anything at the path that is not a regular file, a link to one, or nothing yet (a folder,
// a FIFO, a socket, a device, directly or through links): it is never opened in a way that could
// wait, nor replaced. A save that fails (a full disk, a read-only home) keeps its values for the
// next one. Every failure is logged (platform::log) with the system's reason.
class UserDefaults {
public:
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide store: `defaultFilePath()` unless `setStandard` replaced it.
    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);
    // <generic config location>/Quillora/defaults.json
    static QString defaultFilePath();

    QString filePath() const;

    // Whether any value, of any type, is stored under the key.
    bool contains(const QString& key) const;

    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    void setNumber(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Waits until every write made before the call is in the file.
    void flush();

private:
    struct FileState {
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = -1; // -1: no file
        std::uint64_t inode = 0;
        friend bool operator==(const FileState&, const FileState&) = default;
    };
    FileState fileState() const;
    QVariant value(const QString& key) const;
    template <typename T>
    std::optional<T> typedValue(const QString& key) const;
    void write(const QString& key, const class QVariant& value);
    // Takes in what other writers saved to the file since this store last looked.
    void refreshFromFile() const;
    void saveLoop();

    const QString m_filePath;
    mutable std::mutex m_mutex;
    mutable QVariantMap m_values;     // what reads see
    QVariantMap m_pending;            // writes not yet saved; an invalid value removes the key
    QVariantMap m_unsaved;            // writes whose save failed: saved with the next ones
    mutable FileState m_seen;         // the file as this store last read or wrote it
    bool m_inMemoryOnly = false;      // the file is unfit for writing and left in place: not read or written again
    std::uint64_t m_requested = 0;    // writes made
    std::uint64_t m_saved = 0;        // writes saved
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::condition_variable m_savedChanged;
    QString m_failureReported;        // the last save failure said, until a save succeeds
    std::thread m_saver;
};

} // namespace platform
