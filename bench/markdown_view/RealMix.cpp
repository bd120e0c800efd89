/*
 * Gathers real Markdown files and joins them into one buffer of a wanted size. sources lists the
 * paths in a fixed order, and make reads them and repeats them in that order until the size is
 * reached.
 */
#include "RealMix.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace realmix {

namespace {

QStringList changelogs()
{
    // The environment variable wins; else the first toolchain by name that has a releases.md; else
    // every Node.js changelog, sorted, which may be none.
    if (qEnvironmentVariableIsSet("QUILLORA_BENCH_CHANGELOG"))
        return {qEnvironmentVariable("QUILLORA_BENCH_CHANGELOG")};
    const QDir toolchains(QDir::homePath() + QStringLiteral("/.rustup/toolchains"));
    for (const QString& toolchain : toolchains.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString releases = toolchains.filePath(toolchain + QStringLiteral("/share/doc/rust/html/releases.md"));
        if (QFile::exists(releases))
            return {releases};
    }
    const QDir node(QStringLiteral("/usr/share/doc/nodejs/changelogs"));
    QStringList paths;
    for (const QString& name : node.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        paths.push_back(node.filePath(name));
    return paths;
}

} // namespace

QStringList sources(const QString& folder)
{
    QStringList paths = changelogs();
    // Added whether or not the file exists; make skips whatever it cannot read.
    paths.push_back(qEnvironmentVariable("QUILLORA_BENCH_API_REFERENCE", QStringLiteral("/tmp/api-reference.md")));
    if (!folder.isEmpty()) {
        QStringList found;
        QDirIterator it(folder, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.push_back(it.next());
        // Sorted so every run joins the documents in the same order.
        std::sort(found.begin(), found.end());
        paths += found;
    }
    return paths;
}

QByteArray make(const QStringList& sources, qsizetype bytes)
{
    std::vector<QByteArray> documents;
    for (const QString& path : sources) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            documents.push_back(file.readAll() + "\n\n");
    }
    QByteArray mix;
    if (documents.empty())
        return mix;
    mix.reserve(bytes + documents.front().size());
    // Cycles through the documents until at least `bytes` are reached: with documents of 4 and 5
    // MB and 12 MB asked, the mix grows to 4, 9, then 13 MB.
    for (std::size_t i = 0; mix.size() < bytes; i = (i + 1) % documents.size())
        mix += documents[i];
    return mix;
}

} // namespace realmix
