// Bytes decoded as a text file and shown in the text viewer as one long line: the input repeated
// (its line ends made spaces) until the viewer cuts the line into several blocks, then laid out at
// three widths, every block laid out where the rows of the line place it, painted at its top, its
// middle and its end, and hit-tested; a copy of the whole gives the text back.
#include "window/FileTextDecoding.h"
#include "window/TextFileViewerBody.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

using namespace quillora;

namespace {

// Longer than a block of the viewer's holds (16 Ki units of work; a character beyond the first
// plane is 48 of them).
constexpr qsizetype lineLength = 40'000;

void layOutEveryBlock(QPlainTextEdit& view)
{
    QAbstractTextDocumentLayout& layout = *view.document()->documentLayout();
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        layout.blockBoundingRect(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto decoded = decodeFileText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                        QUrl::fromLocalFile(QStringLiteral("/fuzz/line.txt")));
    if (!std::holds_alternative<QString>(decoded) || std::get<QString>(decoded).isEmpty())
        return 0;
    QString piece = std::get<QString>(decoded);
    piece.replace(u'\n', u' ').replace(u'\r', u' ');
    QString line;
    while (line.size() < lineLength)
        line += piece;
    auto content = std::make_shared<FileViewerContent>();
    content->text = line;

    TextFileViewerBody body;
    body.resize(700, 300);
    body.show();
    body.showText(QStringLiteral("/fuzz/line.txt"), content, false);
    while (body.isFilling())
        QCoreApplication::processEvents();
    QPlainTextEdit& view = *body.textView();
    for (const int width : {700, 231, 1203}) {
        body.resize(width, 300);
        QCoreApplication::processEvents();
        layOutEveryBlock(view);
        QScrollBar& bar = *view.verticalScrollBar();
        for (const int place : {0, bar.maximum() / 2, bar.maximum()}) {
            bar.setValue(place);
            view.viewport()->grab();
            view.cursorForPosition(view.viewport()->rect().center());
        }
    }
    view.selectAll();
    view.copy();
    if (QApplication::clipboard()->text() != line)
        std::abort();
    return 0;
}
