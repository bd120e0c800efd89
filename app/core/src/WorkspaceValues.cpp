/*
 * Hashes file tree nodes and document models, and derives a document's identifier, name and folder
 * name from a URL. The node hash folds in every field and recurses through the children, so a
 * change anywhere in a subtree changes the input to the root's hash. fromURL works on the local
 * path with trailing slashes removed, taking its last component as the name and its parent's last
 * component as the folder name.
 */
#include "core/FileDocumentModel.h"
#include "core/FileTreeNodeModel.h"

#include <platform/FilePath.h>

#include <QHashFunctions>

namespace quillora {

size_t qHash(const FileTreeNodeModel& node, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, node.id);
    seed = combine(seed, node.url);
    seed = combine(seed, node.name);
    seed = combine(seed, int(node.type));
    // The child count and the 1/0 marker below keep values of different shape from feeding the
    // combiner the same sequence.
    seed = combine(seed, node.children.size());
    for (const FileTreeNodeModel& child : node.children)
        seed = combine(seed, qHash(child, 0));
    if (node.fileExtension) {
        // The marker separates an absent extension from a present empty one.
        seed = combine(seed, 1);
        seed = combine(seed, *node.fileExtension);
    } else {
        seed = combine(seed, 0);
    }
    return seed;
}

// Examples: "notes.MD" gives "md", ".bashrc" gives "", "a." gives "", and "archive.tar.gz" gives
// "gz".
QString lowerCasedPathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot marks a hidden name, not an extension; a trailing dot has nothing after it.
    if (dot <= 0 || dot == name.size() - 1)
        return QStringLiteral("");
    return name.mid(dot + 1).toLower();
}

namespace {

// The size check keeps a lone "/", so "///" becomes "/" rather than empty.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString lastComponent(const QString& path)
{
    // The root has nothing after its slash, so it names itself.
    if (path == QStringLiteral("/"))
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// Example: "/x/p/docs/b.md/" gives identifier "/x/p/docs/b.md", name "b.md" and folder name
// "docs"; for "/a" the parent is "/", whose name is "/".
FileDocumentModel FileDocumentModel::fromURL(const QUrl& url)
{
    const QString path = withoutTrailingSlash(platform::localPath(url));
    const qsizetype slash = path.lastIndexOf(u'/');
    // A slash at index 0 or none at all gives the root as parent.
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    return FileDocumentModel{path, url, platform::displayedPath(lastComponent(path)),
                             platform::displayedPath(lastComponent(parent))};
}

size_t qHash(const FileDocumentModel& document, size_t seed)
{
    return qHashMulti(seed, document.id, document.url, document.name, document.folderName);
}

} // namespace quillora
