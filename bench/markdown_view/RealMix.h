#pragma once

// A real mix: real Markdown documents joined and repeated to a size, as a long document made of
// changelogs, API references and manuals is. The documents: the benchmark's changelog
// (QUILLORA_BENCH_CHANGELOG, else Rust's releases.md where rustup installed one, else Node.js'
// changelogs), its API reference (QUILLORA_BENCH_API_REFERENCE, else /tmp/api-reference.md) and
// the Markdown files of a folder (what markdown/core/tests/fetch-documents.sh fetches), when one
// is given.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace realmix {

// The paths of the documents found, in the order they are joined.
QStringList sources(const QString& folder);
// The documents joined, each after a blank line, and again from the first until `bytes` are
// reached; empty when none could be read.
QByteArray make(const QStringList& sources, qsizetype bytes);

} // namespace realmix
