#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace textviewer {

// A text file's decoded text, held once: its UTF-8 bytes as the file has them and an index of
// where its lines start: two bytes a line where lines are short (a page of them spans less than
// 64 KiB), four elsewhere. A line ends at a line feed, a CR LF pair or a lone carriage return (so
// CR CR LF ends two); a text that ends in one has an empty last line, and the empty text has one
// empty line. Offsets are byte offsets into the text.
//
// It grows only at its end (append), on the thread that owns it; what it held stays where it was.
class LineIndexedText {
public:
    LineIndexedText() : LineIndexedText(QByteArray()) {}
    // Takes well-formed UTF-8 text.
    explicit LineIndexedText(QByteArray utf8);
    static std::shared_ptr<LineIndexedText> fromString(const QString& text);

    QByteArrayView bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }
    qsizetype lineCount() const { return m_lineCount; }
    qsizetype lineStart(qsizetype line) const
    {
        const Page& page = m_pages[std::size_t(line >> pageBits)];
        const std::size_t at = std::size_t(line & pageMask);
        return page.wide ? qsizetype(page.wide[at]) : page.base + page.narrow[at];
    }
    // Where the line's text ends: before its line end.
    qsizetype lineEnd(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const { return lineEnd(line) - lineStart(line); }
    // The line that holds `offset` (of a line end: the line it ends).
    qsizetype lineAt(qsizetype offset) const;

    // The text [from, to) decoded.
    QString text(qsizetype from, qsizetype to) const;
    QString toString() const { return text(0, size()); }

    // Adds well-formed UTF-8 text at the end; a line feed after a text that ends in a lone carriage
    // return makes the two one line end.
    void append(QByteArrayView utf8);

    // Bytes held: the text and the index with their spare room.
    std::size_t memoryUsage() const;

private:
    static constexpr int pageBits = 14;
    static constexpr qsizetype pageMask = (qsizetype(1) << pageBits) - 1;
    // The starts of 2^14 lines: from the page's first, in two bytes, while they are near enough;
    // else whole, in four.
    struct Page {
        qsizetype base = 0;
        std::unique_ptr<std::uint16_t[]> narrow;
        std::unique_ptr<std::uint32_t[]> wide;
    };
    void addLineStart(qsizetype offset);
    void indexLines(qsizetype from);

    QByteArray m_bytes;
    // Growing never copies the index, but for a page that widens.
    std::vector<Page> m_pages;
    qsizetype m_lineCount = 0;
};

} // namespace textviewer
