#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mdview::detail {

// A list held in pages of a fixed number of elements: growing or shrinking it at its end moves
// no element of the pages before, and holds no second copy of the list meanwhile. A stack of
// a long document keeps several entries per block, and a new version of it changes its end.
template <typename T, std::size_t PageSize = 1024>
class PagedVector {
    static_assert((PageSize & (PageSize - 1)) == 0, "a power of two");

public:
    PagedVector() = default;
    explicit PagedVector(std::size_t size) { resize(size); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](std::size_t i) { return m_pages[i / PageSize][i % PageSize]; }
    const T& operator[](std::size_t i) const { return m_pages[i / PageSize][i % PageSize]; }

    // Elements past `size` are destroyed, new ones value-initialised; only the pages from the
    // end that changes on are touched.
    void resize(std::size_t size)
    {
        const std::size_t pages = (size + PageSize - 1) / PageSize;
        const std::size_t first = std::min(m_size, size) / PageSize;
        m_pages.resize(pages);
        for (std::size_t p = first; p < pages; ++p) {
            std::vector<T>& page = m_pages[p];
            const std::size_t count = std::min(PageSize, size - p * PageSize);
            // A short list takes the room it uses; a page grows at most to its size.
            if (count > page.capacity())
                page.reserve(std::min(PageSize, std::max(count, 2 * page.capacity())));
            page.resize(count);
        }
        m_size = size;
    }
    void pop_back() { resize(m_size - 1); }

private:
    std::vector<std::vector<T>> m_pages;
    std::size_t m_size = 0;
};

} // namespace mdview::detail
