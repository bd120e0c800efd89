/*
 * Runs the built quillora-scan program as a child process, at the path given by
 * QUILLORA_SCAN_PATH, over temporary folders. The tests check the order of its output lines and
 * its final counts, names that are not UTF-8, and that each bad command line fails with one
 * prefixed error line.
 */
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each run waits up to 30 seconds, and both output streams are decoded as UTF-8. So this helper
// only suits readable names; the raw-name test compares bytes instead.
ToolRun scan(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUILLORA_SCAN_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(QuilloraScan, PrintsIdsInTreeOrderThenTheCounts)
{
    QTemporaryDir dir;
    for (const char* file : {"Z.txt", "a.md", "b/inner/deep.md", "A/x.md", ".hidden/h.md", ".env"})
        testsupport::writeFile(dir.filePath(QString::fromLatin1(file)), "");

    const ToolRun plain = scan({dir.path()});
    EXPECT_EQ(plain.exitCode, 0);
    // Folders come before files at every level, and names sort without regard to case: A before b,
    // and a.md before Z.txt. The plain scan counts A, b and b/inner as 3 folders, and x.md,
    // deep.md, a.md and Z.txt as 4 files.
    EXPECT_EQ(plain.out, QStringLiteral("A\nA/x.md\nb\nb/inner\nb/inner/deep.md\na.md\nZ.txt\n"
                                        "folders=3 files=4 denied=no\n"));

    const ToolRun hidden = scan({QStringLiteral("--hidden"), dir.path()});
    EXPECT_EQ(hidden.exitCode, 0);
    // With --hidden, .hidden sorts first among the folders and .env first among the files, which
    // gives 4 folders and 6 files.
    EXPECT_EQ(hidden.out, QStringLiteral(".hidden\n.hidden/h.md\nA\nA/x.md\nb\nb/inner\nb/inner/deep.md\n.env\na.md\nZ.txt\n"
                                         "folders=4 files=6 denied=no\n"));
}

// Names are printed as the bytes they are, and a folder named so is scanned: the shell hands
// the name over as bytes, which a QString argument could not.
TEST(QuilloraScan, NamesThatAreNotUtf8AreListedAsTheirBytes)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + "/odd\xfe";
    // Made with mkdir on raw bytes, because the trailing 0xFE byte is not valid UTF-8 and could
    // not pass through a QString path.
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    {
        testsupport::writeFile(dir.filePath(QStringLiteral("good.txt")), "");
        const testsupport::FileWithRawName bad(QFile::encodeName(dir.path()) + "/bad\xff\xfe.txt", "");
        const testsupport::FileWithRawName inner(folder + "/in\xff.md", "");
        QProcess process;
        // The shell gets the tool path as $0 and dir/odd as $1, then appends the byte written in
        // octal as 376, the same \xfe byte as the folder's name. The tool therefore receives that
        // byte unchanged in argv.
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1$(printf '\\376')\""),
                                             QStringLiteral(QUILLORA_SCAN_PATH), dir.filePath(QStringLiteral("odd"))});
        ASSERT_TRUE(process.waitForFinished(30000));
        // Only the folder's one file is listed, with an id relative to the scanned folder.
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray("in\xff.md\nfolders=0 files=1 denied=no\n"));
        // Relative to a working folder so named.
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cd \"$1$(printf '\\376')\" && exec \"$0\" ."),
                                             QStringLiteral(QUILLORA_SCAN_PATH), dir.filePath(QStringLiteral("odd"))});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray("in\xff.md\nfolders=0 files=1 denied=no\n"));
        process.start(QStringLiteral(QUILLORA_SCAN_PATH), {dir.path()});
        ASSERT_TRUE(process.waitForFinished(30000));
        // Scanning the parent lists the odd folder and its file first, then the files. The total
        // of 3 files counts good.txt, the raw-named file and the inner file.
        EXPECT_EQ(process.readAllStandardOutput(),
                  QByteArray("odd\xfe\nodd\xfe/in\xff.md\nbad\xff\xfe.txt\ngood.txt\nfolders=1 files=3 denied=no\n"));
    }
    ::rmdir(folder.constData());
}

TEST(QuilloraScan, BadCommandLinesFailWithOneLine)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir.filePath(QStringLiteral("file.md")), "");
    // These cases are no arguments, an unknown option, two folders, a missing path, and a path to
    // a file rather than a folder.
    const QStringList cases[] = {
        {},
        {QStringLiteral("--deep"), dir.path()},
        {dir.path(), dir.path()},
        {dir.filePath(QStringLiteral("missing"))},
        {dir.filePath(QStringLiteral("file.md"))},
    };
    for (const QStringList& arguments : cases) {
        const ToolRun run = scan(arguments);
        EXPECT_NE(run.exitCode, 0) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // Exactly one newline means the whole error is a single line.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quillora-scan: "))) << run.err.toStdString();
    }
    const ToolRun help = scan({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: quillora-scan [--hidden] FOLDER\n")));
}

} // namespace
