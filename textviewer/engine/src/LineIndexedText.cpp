#include "textviewer/LineIndexedText.h"

#include <cstring>

namespace textviewer {

LineIndexedText::LineIndexedText(QByteArray utf8)
    : m_bytes(std::move(utf8))
{
    addLineStart(0);
    indexLines(0);
}

std::shared_ptr<LineIndexedText> LineIndexedText::fromString(const QString& text)
{
    return std::make_shared<LineIndexedText>(text.toUtf8());
}

void LineIndexedText::addLineStart(qsizetype offset)
{
    constexpr std::size_t pageSize = std::size_t(1) << pageBits;
    const std::size_t at = std::size_t(m_lineCount & pageMask);
    if (at == 0) {
        // Touched as it is filled.
        m_pages.push_back({offset, std::make_unique_for_overwrite<std::uint16_t[]>(pageSize), nullptr});
    }
    Page& page = m_pages.back();
    if (!page.wide && offset - page.base > 0xFFFF) {
        page.wide = std::make_unique_for_overwrite<std::uint32_t[]>(pageSize);
        for (std::size_t i = 0; i < at; ++i)
            page.wide[i] = std::uint32_t(page.base + page.narrow[i]);
        page.narrow.reset();
    }
    if (page.wide)
        page.wide[at] = std::uint32_t(offset);
    else
        page.narrow[at] = std::uint16_t(offset - page.base);
    ++m_lineCount;
}

void LineIndexedText::indexLines(qsizetype from)
{
    const char* data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    // The next line feed and the next carriage return at or after `i` (`size` for none), each
    // looked for again only once passed.
    qsizetype lf = -1;
    qsizetype cr = -1;
    const auto next = [&](qsizetype at, char c) {
        const void* found = std::memchr(data + at, c, std::size_t(size - at));
        return found ? static_cast<const char*>(found) - data : size;
    };
    for (qsizetype i = from; i < size;) {
        if (lf < i)
            lf = next(i, '\n');
        if (cr < i)
            cr = next(i, '\r');
        if (cr < lf) {
            i = cr + 1 == lf && lf < size ? lf + 1 : cr + 1;
        } else if (lf < size) {
            i = lf + 1;
        } else {
            break;
        }
        addLineStart(i);
    }
}

qsizetype LineIndexedText::lineEnd(qsizetype line) const
{
    if (line + 1 >= m_lineCount)
        return size();
    const qsizetype next = lineStart(line + 1);
    const char* data = m_bytes.constData();
    if (data[next - 1] == '\n' && next - 2 >= lineStart(line) && data[next - 2] == '\r')
        return next - 2;
    return next - 1;
}

qsizetype LineIndexedText::lineAt(qsizetype offset) const
{
    // The last line starting at or before `offset`.
    qsizetype low = 0;
    qsizetype high = m_lineCount;
    while (high - low > 1) {
        const qsizetype middle = low + (high - low) / 2;
        if (lineStart(middle) <= offset)
            low = middle;
        else
            high = middle;
    }
    return low;
}

QString LineIndexedText::text(qsizetype from, qsizetype to) const
{
    return QString::fromUtf8(m_bytes.constData() + from, to - from);
}

void LineIndexedText::append(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return;
    const qsizetype from = size();
    // A carriage return that ended the text and the line feed after it are one line end: the
    // line that began after the return begins after the feed.
    const bool pairs = from > 0 && m_bytes.back() == '\r' && utf8.front() == '\n';
    m_bytes.append(utf8);
    if (pairs) {
        // The last line start, which is the first of its page when it began one, moves on a byte.
        if ((--m_lineCount & pageMask) == 0)
            m_pages.pop_back();
        addLineStart(from + 1);
        indexLines(from + 1);
    } else {
        indexLines(from);
    }
}

std::size_t LineIndexedText::memoryUsage() const
{
    std::size_t bytes = std::size_t(m_bytes.capacity()) + m_pages.capacity() * sizeof(Page);
    for (const Page& page : m_pages)
        bytes += (std::size_t(1) << pageBits) * (page.wide ? sizeof(std::uint32_t) : sizeof(std::uint16_t));
    return bytes;
}

} // namespace textviewer
