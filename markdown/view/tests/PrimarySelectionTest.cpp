// The primary selection of X11: what a host selects with the mouse, or by selecting all, is what
// another client of the X server pastes with its middle button. The offscreen platform has no
// primary selection, so the test runs an X server of its own (Xvfb): a child of this test binary
// on it selects text and keeps serving it, another child reads it back as any other client
// would.
#include "mdview/Host.h"
#include "mdview/TextNode.h"

#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace mdview;
using testsupport::waitUntil;

namespace {

constexpr const char* roleVariable = "QUILLORA_TEST_PRIMARY";

View twoParagraphs()
{
    return VStack({Text(QStringLiteral("First paragraph of the document.")), Text(QStringLiteral("Second paragraph."))},
                  HorizontalAlignment::leading, 12)
        .padding(10);
}

void mouse(QWidget* target, QEvent::Type type, const QPointF& position, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, target->mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Paragraphs enough for thousands of screens, each build counted.
constexpr int longCount = 20'000;
View longStack(const std::shared_ptr<int>& builds)
{
    return LazyVStack(
        [builds](const Environment& environment) {
            LazyStackContent content;
            content.count = longCount;
            content.build = [environment, builds](std::size_t i) {
                ++*builds;
                return Text(QStringLiteral("Paragraph %1").arg(i)).build(environment);
            };
            content.estimate = [](std::size_t, double) { return 20.0; };
            return content;
        },
        HorizontalAlignment::leading, [](const BlockMargin&, const BlockMargin&) { return 4.0; });
}

QByteArray encoded(const QString& text)
{
    return text.toUtf8().toBase64();
}

// Another run of this binary: one test, on the X server, in the given role. In a sanitizer build
// the leak check leaves out the buffer that the X11 platform's D-Bus library keeps for the whole
// process (`suppressions`: a LeakSanitizer suppressions file).
void startChild(QProcess& child, const QString& display, const char* test, const char* role, const QString& suppressions)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QString::fromLatin1(roleVariable), QString::fromLatin1(role));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrimarySelection.") + QString::fromLatin1(test)});
}

// The value of the first line of the child's output that starts with `key`, once the line is whole.
std::optional<QByteArray> readLine(QProcess& child, const QByteArray& key, int timeoutMs = 30000)
{
    QByteArray output;
    const auto lineEnds = [&] {
        const qsizetype at = output.startsWith(key) ? 0 : output.indexOf('\n' + key);
        return at >= 0 && output.indexOf('\n', at + 1) >= 0;
    };
    const bool found = waitUntil(
        [&] {
            output += child.readAllStandardOutput();
            return lineEnds() || child.state() == QProcess::NotRunning;
        },
        timeoutMs);
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    }
    if (!found || child.state() == QProcess::NotRunning)
        ADD_FAILURE() << "no " << key.toStdString() << " from the child: " << output.toStdString()
                      << child.readAllStandardError().toStdString();
    return std::nullopt;
}

} // namespace

TEST(PrimarySelection, AMouseSelectionAndSelectAllReachOtherClientsOfTheXServer)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): the primary selection needs an X server";
    // The server picks a free display and writes its number once it takes clients.
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    ASSERT_TRUE(waitUntil([&] { return (number += server.readAllStandardOutput()).contains('\n'); }, 30000))
        << server.readAllStandardError().toStdString();
    const QString display = u':' + QString::fromLatin1(number.trimmed());
    QTemporaryDir scratch;
    const QString suppressions = scratch.filePath(QStringLiteral("lsan.supp"));
    testsupport::writeFile(suppressions, "leak:libdbus-1.so\n");

    QProcess owner;
    startChild(owner, display, "Owner", "owner", suppressions);
    for (const char* gesture : {"drag", "word", "all", "long", "copied"}) {
        owner.write(QByteArray(gesture) + '\n');
        const auto selected = readLine(owner, QByteArray("selected ") + gesture + ' ');
        ASSERT_TRUE(selected) << gesture;
        QProcess reader;
        startChild(reader, display, "Reader", "reader", suppressions);
        const auto primary = readLine(reader, "primary ");
        ASSERT_TRUE(reader.waitForFinished(30000));
        ASSERT_TRUE(primary) << gesture;
        EXPECT_FALSE(QByteArray::fromBase64(*selected).isEmpty()) << gesture;
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(*primary)).toStdString(),
                  QString::fromUtf8(QByteArray::fromBase64(*selected)).toStdString())
            << gesture;
    }
    owner.closeWriteChannel();
    EXPECT_TRUE(owner.waitForFinished(30000));
    EXPECT_EQ(owner.exitCode(), 0) << owner.readAllStandardOutput().toStdString()
                                   << owner.readAllStandardError().toStdString();
    server.terminate();
    server.waitForFinished(10000);
}

// On the X server: selects with each gesture named on standard input, says what it selected,
// and serves it until the next one.
TEST(PrimarySelection, Owner)
{
    if (qEnvironmentVariable(roleVariable) != u"owner")
        GTEST_SKIP() << "run on an X server by PrimarySelection.AMouseSelectionAndSelectAllReachOtherClientsOfTheXServer";
    ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection()) << QGuiApplication::platformName().toStdString();
    DocumentView document;
    document.resize(400, 200);
    document.setView(twoParagraphs());
    document.show();
    // A chat bubble.
    HeightForWidthView bubble;
    bubble.setView(Text(QStringLiteral("A bubble with words")));
    bubble.resize(300, bubble.heightForWidth(300));
    bubble.show();
    // A long document, seen in the middle.
    const auto builds = std::make_shared<int>(0);
    DocumentView longDocument;
    longDocument.resize(400, 300);
    longDocument.setView(longStack(builds));
    longDocument.show();
    ASSERT_TRUE(waitUntil([&] { return document.isVisible() && bubble.isVisible() && longDocument.isVisible(); }));

    QByteArray input;
    bool closed = false;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            closed = true;
            notifier.setEnabled(false);
        } else {
            input.append(buffer, n);
        }
    });
    std::optional<int> copiedBuilds; // after a copy of the long document
    for (;;) {
        ASSERT_TRUE(waitUntil([&] { return closed || input.contains('\n'); }, 60000));
        if (!input.contains('\n'))
            break;
        const QByteArray gesture = input.left(input.indexOf('\n'));
        input.remove(0, gesture.size() + 1);
        QString selected;
        if (gesture == "drag") {
            const auto texts = collectTextNodes(*document.host().root());
            ASSERT_EQ(texts.size(), 2u);
            const QRectF from = texts[0]->rangeRect(6, 7); // "First |paragraph"
            const QRectF to = texts[1]->rangeRect(6, 7);   // "Second|"
            QWidget* viewport = document.viewport();
            mouse(viewport, QEvent::MouseButtonPress, QPointF(from.left() + 0.5, from.center().y()), Qt::LeftButton);
            mouse(viewport, QEvent::MouseMove, to.center(), Qt::LeftButton);
            mouse(viewport, QEvent::MouseMove, QPointF(to.left() + 0.5, to.center().y()), Qt::LeftButton);
            mouse(viewport, QEvent::MouseButtonRelease, QPointF(to.left() + 0.5, to.center().y()), Qt::NoButton);
            selected = document.host().selectedText();
            EXPECT_EQ(selected, QStringLiteral("paragraph of the document.\nSecond"));
        } else if (gesture == "word") {
            const auto texts = collectTextNodes(*bubble.host().root());
            ASSERT_EQ(texts.size(), 1u);
            const QPointF word = texts[0]->rangeRect(3, 4).center(); // in "bubble"
            mouse(&bubble, QEvent::MouseButtonPress, word, Qt::LeftButton);
            mouse(&bubble, QEvent::MouseButtonRelease, word, Qt::NoButton);
            mouse(&bubble, QEvent::MouseButtonDblClick, word, Qt::LeftButton);
            mouse(&bubble, QEvent::MouseButtonRelease, word, Qt::NoButton);
            selected = bubble.host().selectedText();
            EXPECT_EQ(selected, QStringLiteral("bubble"));
        } else if (gesture == "all") {
            QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QApplication::sendEvent(&document, &selectAll);
            selected = document.host().selectedText();
            EXPECT_EQ(selected, QStringLiteral("First paragraph of the document.\nSecond paragraph."));
        } else {
            // Selecting all builds nothing more; the text is gathered when another client asks,
            // or taken from a copy that gathered it.
            QScrollBar* bar = longDocument.verticalScrollBar();
            bar->setValue(bar->maximum() / 2);
            ASSERT_TRUE(waitUntil([&] { return longDocument.host().isSettled(); }, 60000));
            const int before = *builds;
            QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QApplication::sendEvent(&longDocument, &selectAll);
            EXPECT_EQ(*builds, before);
            if (gesture == "copied") {
                QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
                QApplication::sendEvent(&longDocument, &copy);
                ASSERT_TRUE(waitUntil([&] { return !longDocument.host().isCopying(); }, 60000));
                copiedBuilds = *builds;
            }
            QStringList paragraphs;
            for (int i = 0; i < longCount; ++i)
                paragraphs << QStringLiteral("Paragraph %1").arg(i);
            selected = paragraphs.join(u'\n');
        }
        std::printf("selected %s %s\n", gesture.constData(), encoded(selected).constData());
        std::fflush(stdout);
    }
    // The copy's text was served: nothing was built to gather it again.
    if (copiedBuilds)
        EXPECT_EQ(*builds, *copiedBuilds);
}

// On the X server: prints the primary selection, as another client finds it.
TEST(PrimarySelection, Reader)
{
    if (qEnvironmentVariable(roleVariable) != u"reader")
        GTEST_SKIP() << "run on an X server by PrimarySelection.AMouseSelectionAndSelectAllReachOtherClientsOfTheXServer";
    std::printf("primary %s\n", encoded(QGuiApplication::clipboard()->text(QClipboard::Selection)).constData());
    std::fflush(stdout);
}
