#include "window/MarkdownFileViewerBody.h"
#include "window/TextFileViewerBody.h"

#include <mddoc/Markdown.h>
#include <mdview/Host.h>
#include <testsupport/EventLoop.h>
#include <testsupport/QtPrinting.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>

#include <cstring>
#include <string>

using namespace quillora;
using namespace textviewer;
using testsupport::waitUntil;

namespace {

std::shared_ptr<const FileViewerContent> document(const QString& text)
{
    auto content = std::make_shared<FileViewerContent>();
    const QByteArray utf8 = text.toUtf8();
    content->markdown = mddoc::PreparedDocument(markdown::MarkdownContent(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
    return content;
}

// The word at a point near the top left of the viewport: what the reader sees there.
QString wordAtTheTop(mdview::ViewHost& host)
{
    const QPointF at(60, host.viewportTop() + 60);
    host.mouseDoubleClick(at, Qt::LeftButton);
    const QString word = host.selectedText();
    host.clearSelection();
    return word;
}

TEST(MarkdownFileViewerBody, ALongDocumentIsShownWholeAndAReloadKeepsTheScrollPosition)
{
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("Paragraph number %1 with *emphasis*.\n\n").arg(i);
    MarkdownFileViewerBody body;
    body.resize(600, 400);
    body.show();
    body.showDocument(QStringLiteral("/p/long.md"), document(text));
    EXPECT_EQ(body.markdown()->content().blocks().size(), 3000u);
    // What the window shows is laid out at once, the rest in the background.
    mdview::ViewHost& host = body.markdown()->host();
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.isSettled());
    ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 30000));

    // A new version of the same file: the reader stays where they were.
    auto* scroll = body.markdown()->findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(5000);
    ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 30000));
    const QString shown = wordAtTheTop(host);
    body.showDocument(QStringLiteral("/p/long.md"), document(text + QStringLiteral("One more.\n")));
    EXPECT_EQ(body.markdown()->content().blocks().size(), 3001u);
    ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 30000));
    // The heights far above are estimates, scaled by what is measured: the scroll bar may move
    // by a little, what the reader sees does not.
    EXPECT_EQ(wordAtTheTop(host), shown);
    EXPECT_NEAR(scroll->verticalScrollBar()->value(), 5000, 50);
}

// The whole of a long document replaces its first part, shown while it was parsed: the reader
// sees the same text as before, whether they had scrolled part-way or moved to the first part's
// end. In paragraphs cut inside one, and in one line, a single paragraph laid out in parts.
TEST(MarkdownFileViewerBody, TheWholeReplacingTheFirstPartKeepsTheReadersPlace)
{
    QString paragraphs, line;
    for (int i = 0; i < 1000; ++i) {
        for (int j = 0; j < 60; ++j)
            paragraphs += QStringLiteral("p%1w%2 *a* ").arg(i).arg(j);
        paragraphs += QStringLiteral("\n\n");
    }
    for (int i = 0; i < 60000; ++i)
        line += QStringLiteral("w%1 *a* `d` ").arg(i);
    line += u'\n';
    struct Case {
        const char* name;
        QString whole;
        qsizetype cut;
        bool toEnd;
    };
    const qsizetype insideParagraph = paragraphs.indexOf(QStringLiteral("p500w1 "));
    const Case cases[] = {
        {"paragraphs, at the end", paragraphs, insideParagraph, true},
        {"paragraphs, part-way", paragraphs, insideParagraph, false},
        {"one line, at the end", line, line.size() / 4, true},
        {"one line, part-way", line, line.size() / 4, false},
    };
    for (const Case& c : cases) {
        MarkdownFileViewerBody body;
        body.resize(600, 400);
        body.show();
        body.showDocument(QStringLiteral("/p/long.md"), document(c.whole.left(c.cut)));
        mdview::ViewHost& host = body.markdown()->host();
        auto* scroll = body.markdown()->findChild<QAbstractScrollArea*>();
        ASSERT_TRUE(scroll);
        ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 60000)) << c.name;
        if (c.toEnd) {
            QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(scroll, &end);
        } else {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        }
        ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 60000)) << c.name;
        const QString before = wordAtTheTop(host);
        ASSERT_FALSE(before.isEmpty()) << c.name;

        body.showDocument(QStringLiteral("/p/long.md"), document(c.whole));
        ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 60000)) << c.name;
        EXPECT_EQ(wordAtTheTop(host).toStdString(), before.toStdString()) << c.name;
    }
}

// A new version that changes every block but keeps them where they were (a document generated
// again, a word replaced throughout): the reader stays at the same text, wherever they were.
TEST(MarkdownFileViewerBody, ANewVersionChangingEveryBlockKeepsTheReadersPlace)
{
    const auto version = [](const char* mark) {
        QString text;
        for (int i = 0; i < 1500; ++i) {
            text += QStringLiteral("## h%1\n\n").arg(i);
            for (int j = 0; j < 40; ++j)
                text += QStringLiteral("p%1w%2 *%3* ").arg(i).arg(j).arg(QLatin1String(mark));
            text += QStringLiteral("\n\n| k%1 | v |\n| - | - |\n| c%1 | %2 |\n\n").arg(i).arg(QLatin1String(mark));
        }
        return text;
    };
    MarkdownFileViewerBody body;
    body.resize(600, 400);
    body.show();
    body.showDocument(QStringLiteral("/p/long.md"), document(version("a")));
    mdview::ViewHost& host = body.markdown()->host();
    auto* scroll = body.markdown()->findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 60000));
    for (const double share : {0.2, 0.6}) {
        scroll->verticalScrollBar()->setValue(int(scroll->verticalScrollBar()->maximum() * share));
        ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 60000));
        const QString before = wordAtTheTop(host);
        ASSERT_GT(before.size(), 1) << qPrintable(before); // a word of one place alone
        body.showDocument(QStringLiteral("/p/long.md"), document(version(share < 0.5 ? "b" : "a")));
        ASSERT_TRUE(waitUntil([&] { return host.isSettled(); }, 60000));
        EXPECT_EQ(wordAtTheTop(host).toStdString(), before.toStdString()) << share;
    }
}

// What the body's viewport shows, without the scroll bar beside it.
QImage viewportPicture(MarkdownFileViewerBody& body)
{
    return body.markdown()->findChild<QAbstractScrollArea*>()->viewport()->grab().toImage();
}

void pressEnd(MarkdownFileViewerBody& body)
{
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(body.markdown()->findChild<QAbstractScrollArea*>(), &end);
}

bool settle(MarkdownFileViewerBody& body)
{
    return waitUntil([&] { return body.markdown()->host().isSettled(); }, 60000);
}

// The first row where two pictures differ, for a failure's message.
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.bytesPerLine())) != 0)
            return "row " + std::to_string(y) + " differs";
    }
    return "same";
}

// What a file looks like opened first in a body of its own: at its top, or at its end.
QImage openedFirst(const QString& id, const QString& text, bool atEnd)
{
    MarkdownFileViewerBody body;
    body.resize(600, 400);
    body.show();
    body.showDocument(id, document(text));
    if (!settle(body))
        return {};
    if (atEnd) {
        pressEnd(body);
        if (!settle(body))
            return {};
    }
    return viewportPicture(body);
}

struct File {
    QString id;
    QString text;
};

// A long changelog, a long README and a short note.
std::vector<File> threeFiles()
{
    QString changelog = QStringLiteral("# Changelog\n\n");
    for (int release = 400; release > 0; --release) {
        changelog += QStringLiteral("## 1.%1.0\n\n").arg(release);
        for (int change = 0; change < 8; ++change)
            changelog += QStringLiteral("* [`%1%2`] - **core**: change %2 of release %1 (Someone) #%1%2\n").arg(release).arg(change);
        changelog += u'\n';
    }
    QString readme = QStringLiteral("# The project\n\nWhat it does, in a paragraph that wraps over lines in the viewport.\n\n");
    for (int section = 0; section < 60; ++section) {
        readme += QStringLiteral("## Section %1\n\nA paragraph of section %1 that says something about the project at "
                                 "some length, so that it wraps.\n\n```sh\nmake section-%1\n```\n\n")
                      .arg(section);
    }
    return {{QStringLiteral("/p/CHANGELOG.md"), changelog},
            {QStringLiteral("/p/README.md"), readme},
            {QStringLiteral("/p/notes.md"), QStringLiteral("# Notes\n\nShort file.\n")}};
}

// A file selected after another, read to its end, opens at its top with everything it shows
// there painted: the same picture as the file opened first. Long and short files, and the first
// one again.
TEST(MarkdownFileViewerBody, ANewFileOpensAtItsTopAsWhenOpenedFirst)
{
    const std::vector<File> files = threeFiles();
    std::vector<QImage> pictures;
    for (const File& file : files) {
        pictures.push_back(openedFirst(file.id, file.text, false));
        ASSERT_FALSE(pictures.back().isNull()) << file.id.toStdString();
    }
    MarkdownFileViewerBody body;
    body.resize(600, 400);
    body.show();
    mdview::ViewHost& host = body.markdown()->host();
    QScrollBar* bar = body.markdown()->findChild<QAbstractScrollArea*>()->verticalScrollBar();
    for (const std::size_t index : {0, 1, 2, 0}) {
        const File& file = files[index];
        body.showDocument(file.id, document(file.text));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), 0) << file.id.toStdString();
        EXPECT_EQ(host.viewportTop(), 0) << file.id.toStdString();
        // At once, and once the rest is laid out in the background.
        QImage shown = viewportPicture(body);
        EXPECT_TRUE(shown == pictures[index]) << file.id.toStdString() << ": " << firstDifference(shown, pictures[index]);
        ASSERT_TRUE(settle(body));
        shown = viewportPicture(body);
        EXPECT_TRUE(shown == pictures[index]) << file.id.toStdString() << ": " << firstDifference(shown, pictures[index]);
        // The next file is selected with this one read to its end.
        pressEnd(body);
        ASSERT_TRUE(settle(body));
    }
}

// A new version of the shown file read at its end, shorter than the place the reader was at:
// the viewport shows the new end, painted, as the new version opened and read to its end does.
// Whether the first block changed (all of it replaced) or not.
TEST(MarkdownFileViewerBody, AShorterNewVersionShowsItsEndPainted)
{
    const QString changelog = threeFiles()[0].text;
    const QString shorter = changelog.left(changelog.indexOf(QStringLiteral("## 1.200.0")));
    const struct {
        const char* name;
        QString text;
    } versions[] = {{"its first block kept", shorter},
                    {"all of it new", QStringLiteral("# Changes\n") + shorter.mid(shorter.indexOf(u'\n'))}};
    for (const auto& [name, version] : versions) {
        const QImage expected = openedFirst(QStringLiteral("/p/CHANGELOG.md"), version, true);
        ASSERT_FALSE(expected.isNull());
        MarkdownFileViewerBody body;
        body.resize(600, 400);
        body.show();
        body.showDocument(QStringLiteral("/p/CHANGELOG.md"), document(changelog));
        ASSERT_TRUE(settle(body));
        pressEnd(body);
        ASSERT_TRUE(settle(body));
        body.showDocument(QStringLiteral("/p/CHANGELOG.md"), document(version));
        ASSERT_TRUE(settle(body));
        const QImage shown = viewportPicture(body);
        EXPECT_TRUE(shown == expected) << name << ": " << firstDifference(shown, expected);
    }
}

TEST(MarkdownFileViewerBody, TheCopyButtonPutsExactlyTheBlocksCodeOnTheClipboard)
{
    MarkdownFileViewerBody body;
    body.resize(600, 400);
    body.show();
    const QString code = QStringLiteral("let x = \"<b>\"\nprint(x)");
    body.showDocument(QStringLiteral("/p/code.md"), document(QStringLiteral("Intro `inline`\n\n```swift\n") + code
                                                                  + QStringLiteral("\n```\n")));
    QCoreApplication::processEvents();
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    // Press and release on the copy button, found by its link in the laid-out tree.
    mdview::ViewHost& host = body.markdown()->host();
    std::optional<QPointF> button;
    for (double y = 0; y < 300 && !button; y += 2)
        for (double x = 0; x < 600 && !button; x += 2)
            if (host.linkAt({x, y}).startsWith(QLatin1String(MarkdownFileViewerBody::copyScheme)))
                button = QPointF(x + 2, y + 2);
    ASSERT_TRUE(button) << body.markdown()->dump().toStdString();
    host.mousePress(*button, Qt::LeftButton, {});
    host.mouseRelease(*button, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), code);
    EXPECT_TRUE(body.markdown()->dump().contains(QStringLiteral("SWIFT")));
    EXPECT_FALSE(body.copyCode(QUrl(QStringLiteral("https://example.com"))));
}

// Both bodies draw no page of their own: their blank parts and their edges are the window's.
TEST(MarkdownFileViewerBody, ThePageShowsTheWindowWithoutAFrameAsTheTextPageDoes)
{
    MarkdownFileViewerBody markdown;
    markdown.showDocument(QStringLiteral("/p/a.md"), document(QStringLiteral("# Title")));
    TextFileViewerBody text;
    auto content = std::make_shared<FileViewerContent>();
    content->text = LineIndexedText::fromString(QStringLiteral("text"));
    text.showText(QStringLiteral("/p/a.txt"), content, false);
    for (QWidget* body : {static_cast<QWidget*>(&markdown), static_cast<QWidget*>(&text)}) {
        body->resize(400, 300);
        body->show();
        QCoreApplication::processEvents();
        const QImage shown = body->grab().toImage();
        const QColor window = body->palette().color(QPalette::Window);
        ASSERT_NE(window, body->palette().color(QPalette::Base));
        for (const QPoint at : {QPoint(200, 290), QPoint(0, 150), QPoint(200, 0)})
            EXPECT_EQ(shown.pixelColor(at * shown.devicePixelRatio()).name(), window.name())
                << body->metaObject()->className() << " at " << at.x() << "," << at.y();
    }
}

} // namespace
