// quillora-render as developers call it: the dump, the timings line, a PNG with the document's
// images, and one-line errors.

#include "testsupport/EventLoop.h"
#include "testsupport/HttpServer.h"
#include "testsupport/MarkedPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the render tool as a child process and checks what it writes. For the dump, the first line
// must be the page background and the last line the timings, and the PNG must have the asked
// width. Each bad call must give exactly one prefixed error line and empty output, and slowly
// served images must be drawn fitted to the page. The render helper waits with the event loop
// running so the test's own HTTP server can answer the child. It then strips Qt's start-up notes
// from standard error before any test compares it.
struct ToolRun {
    // Holds -1 only until render fills it from the finished process.
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun render(const QStringList& arguments)
{
    QProcess process;
    // Polls until the child has stopped, within the bound given to waitUntil; exit code and both
    // streams are read only after that, so they are complete.
    process.start(QStringLiteral(QUILLORA_RENDER_PATH), arguments);
    // With the event loop running: the images of a document may come from a server of the test's.
    testsupport::waitUntil([&process] { return process.state() == QProcess::NotRunning; }, 120'000);
    ToolRun run{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
    // Qt's own start-up notes are not the tool's output.
    QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Only lines starting with "QStandardPaths:" go; any line the tool itself prints is kept, so
    // the error checks see all of the tool's text.
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("QStandardPaths:")); });
    // Joined with no trailing newline, so a single error line contains zero '\n' characters, which
    // is what BadInputExitsWithOneLine counts.
    run.err = lines.join(QLatin1Char('\n'));
    return run;
}

} // namespace

TEST(RenderTool, DumpTimingsAndImage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.md"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("# Title\n\nSome *text*.\n\n- a\n- b\n");
    out.close();
    const QString png = dir.filePath(QStringLiteral("doc.png"));
    const ToolRun run = render({"--theme", "gitHub", "--scheme", "dark", "--width", "500", "--dump", "--timings", "--png",
                            png, file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 5);
    // The background spans the full --width of 500 from the origin; its height depends on the
    // content, so only this prefix is fixed.
    EXPECT_TRUE(lines.front().startsWith(QLatin1String("Background 0,0 500x"))) << lines.front().toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("\"Title\"")));
    // After the dump comes one line of five named figures, each digits and dots only.
    EXPECT_TRUE(lines.back().contains(QRegularExpression(
        "^parse_ms=[\\d.]+ build_ms=[\\d.]+ first_layout_ms=[\\d.]+ full_layout_ms=[\\d.]+ paint_ms=[\\d.]+$")))
        << lines.back().toStdString();
    const QImage image(png);
    EXPECT_EQ(image.width(), 500);
    // A pixel near the corner, away from any text, shows the page colour of the gitHub theme in
    // the dark scheme.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0x18, 0x19, 0x1d)); // the dark page of the theme
}

TEST(RenderTool, BadInputExitsWithOneLine)
{
    QTemporaryDir dir;
    const QString binary = dir.filePath(QStringLiteral("bad.md"));
    QFile bad(binary);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xfe not UTF-8 \xc3\x28");
    bad.close();
    // Each must fail: a missing file, bytes that are not UTF-8, a directory, an unknown theme, a
    // non-numeric width, an option without its value, an unknown option, and no arguments at all.
    const QStringList cases[] = {
        {dir.filePath(QStringLiteral("missing.md"))},
        {binary},
        {dir.path()},
        {"--theme", "fancy", binary},
        {"--width", "wide", binary},
        {"--scheme"},
        {"--bogus", binary},
        {},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ToolRun run = render(arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(QLatin1String("quillora-render: "))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // The one call here that succeeds: usage goes to standard output with exit code 0.
    const ToolRun help = render({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QLatin1String("usage: quillora-render")));
}

// A picture shows the images that take their time to arrive, as the window does: a large one alone
// in its paragraph and a wide one in a line of text, each fitted to the width.
TEST(RenderTool, APictureWaitsForTheImagesStillLoading)
{
    const auto encoded = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QImage large(4000, 4000, QImage::Format_ARGB32);
    large.fill(Qt::green);
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    // Slow to answer, then slow to send.
    const auto slowly = [](QByteArray body) {
        testsupport::HttpServer::Response response{200, std::move(body), {{"Content-Type", "image/png"}}};
        response.delayMs = 1500;
        response.pieces = 4;
        response.pieceDelayMs = 300;
        return response;
    };
    server.setResponse("/large.png", slowly(encoded(large)));
    server.setResponse("/wide.png", slowly(encoded(testsupport::markedPicture(1600, 400))));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("images.md"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("# Images\n\n![large](%1)\n\nBefore ![wide](%2) after.\n")
                  .arg(server.url("/large.png").toString(), server.url("/wide.png").toString())
                  .toUtf8());
    out.close();
    const QString png = dir.filePath(QStringLiteral("images.png"));
    const ToolRun run = render({"--width", "600", "--png", png, file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QImage picture(png);
    // The large image is filled pure green, so the union of green pixels bounds where it was
    // drawn.
    QRect green;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y) == QColor(Qt::green))
                green |= QRect(x, y, 1, 1);
        }
    }
    // Square like its 4000x4000 source, scaled down to at least 500 wide yet ending by the page's
    // last column, 599.
    EXPECT_EQ(green.width(), green.height());
    EXPECT_GE(green.width(), 500);
    EXPECT_LE(green.right(), 599);
    const testsupport::DrawnMarks wide = testsupport::findMarks(picture);
    // The wide image follows the large one in the document, so it must start below it, fitted to
    // the same width.
    EXPECT_GT(wide.whole().top(), green.bottom());
    EXPECT_EQ(wide.whole().width(), green.width());
    // Its source is 1600x400, 4:1, so the drawn height is a quarter of the width, within 1.5
    // pixels of rounding; the blue mark at a twentieth of the width on the right edge shows the
    // whole picture was scaled, not cropped.
    EXPECT_NEAR(wide.whole().height(), wide.whole().width() / 4.0, 1.5);
    EXPECT_NEAR(wide.blue.width(), wide.whole().width() / 20.0, 1.5);
    EXPECT_EQ(wide.blue.right(), wide.whole().right());
}
