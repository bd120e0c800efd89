#pragma once

#include "core/FileTreeSnapshot.h"

#include <QByteArray>

#include <memory>
#include <type_traits>
#include <vector>

namespace quillora {

// The records and the name bytes live in chunks of a fixed size, which the versions of a tree
// share: a version brought up to date from another copies the list of chunks, then only the
// chunks it writes to, so that its cost is what changed, not the size of the tree.
struct FileTreeSnapshot::Data {
    struct Record {
        quint32 nameOffset = 0; // in the name chunks: the chunk's number, then the offset in it
        Index parent = listedFolder;
        Index firstChild = 0; // a folder's nodes are the records [firstChild, firstChild + childCount)
        Index childCount = 0;
        quint16 nameLength = 0;
        bool directory = false;
        quint8 unused = 0; // no padding: equal records are equal bytes
    };
    static_assert(std::has_unique_object_representations_v<Record>);

    static constexpr int recordChunkBits = 10;
    static constexpr Index recordsPerChunk = Index(1) << recordChunkBits;
    // A name never straddles two chunks: one that does not fit in the last chunk starts the next.
    // A chunk holds the longest name a record can.
    static constexpr int nameChunkBits = 16;
    static constexpr quint32 nameChunkBytes = quint32(1) << nameChunkBits;
    using RecordChunk = std::vector<Record>; // at most `recordsPerChunk`, only the last one fewer
    using NameChunk = std::vector<char>;     // capacity `nameChunkBytes`, never reallocated

    // The listed folder's path as given, as bytes and ending in "/": a node's path is this
    // followed by the names from the top level down to it, joined with "/".
    QByteArray listedBase;
    // What the ids of the top level begin with, "/" included; empty when ids are relative to it.
    QByteArray idPrefix;
    std::vector<std::shared_ptr<RecordChunk>> recordChunks;
    std::vector<std::shared_ptr<NameChunk>> nameChunks;
    Index recordCount = 0;
    Record top{0, listedFolder, 0, 0, 0, true, 0}; // the listed folder itself

    // The version this one was brought up to date from, and the folders given other nodes since:
    // every other folder's nodes are where they were, the same records.
    std::weak_ptr<const Data> base;
    std::vector<Index> replaced; // `listedFolder` among them when the top level was

    const Record& record(Index index) const
    {
        return (*recordChunks[index >> recordChunkBits])[index & (recordsPerChunk - 1)];
    }
    const Record& folder(Index index) const { return index == listedFolder ? top : record(index); }
    QByteArrayView name(const Record& record) const
    {
        return {nameChunks[record.nameOffset >> nameChunkBits]->data() + (record.nameOffset & (nameChunkBytes - 1)),
                record.nameLength};
    }
};

// Fills a snapshot as a depth-first walk finishes folders: the nodes of each folder go in as one
// block of records, in display order, after the blocks of the folders below them.
class FileTreeSnapshotBuilder {
public:
    using Record = FileTreeSnapshot::Data::Record;
    using Index = FileTreeSnapshot::Index;

    FileTreeSnapshotBuilder(QString listedBase, QString idPrefix);
    // Starts from `base`'s storage, shared: its nodes keep their indices, and blocks added give
    // folders new nodes (setChildren); the blocks they had stay stored, out of the tree.
    explicit FileTreeSnapshotBuilder(const FileTreeSnapshot& base);

    // Stores a name; the offset to keep in its record.
    quint32 addName(const char* name, quint16 length);
    QByteArrayView name(const Record& record) const { return d->name(record); }
    // The records of the base, which the records appended follow.
    Index baseCount() const { return baseCount_; }
    Index recordCount() const { return baseCount_ + Index(added_.size()); }
    void append(const Record& record) { added_.push_back(record); }
    // The records appended, the first being record `baseCount()`: for putting blocks in order in
    // place before `finish`.
    Record* added() { return added_.data(); }

    // Gives `folder`, a node of the base (not `listedFolder`), the nodes [first, first + count).
    void setChildren(Index folder, Index first, Index count);

    // The snapshot whose top level is the block [first, first + count); links every node to its
    // folder. The builder is spent.
    FileTreeSnapshot finish(Index first, Index count);

private:
    // A record of the base to change, in a chunk of this version's own.
    Record& writable(Index index);
    Record& record(Index index) { return index < baseCount_ ? writable(index) : added_[index - baseCount_]; }

    std::shared_ptr<FileTreeSnapshot::Data> d;
    Index baseCount_ = 0;          // records of the base: linked already
    std::vector<Record> added_;    // records from `baseCount_` on, put into chunks by `finish`
    std::vector<Index> repointed_; // nodes of the base given other nodes
};

} // namespace quillora
