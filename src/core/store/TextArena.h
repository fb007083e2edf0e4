#pragma once
// Message texts of many records in a few large chunks: one allocation per chunk instead of one per
// record, and nothing to free record by record. Records borrow their blocks (MessageTexts::borrow),
// so the arena must outlive them. reset() keeps the chunks for the next round: memory the process
// already touched is far cheaper than fresh pages. Owner: whoever keeps the records (an overview
// reader, a store). Thread: any, one per object.
#include "store/UnMessageMem.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vostrel {

class TextArena {
public:
    static constexpr qsizetype kChunk = 1 << 20;

    explicit TextArena(qsizetype chunk = kChunk) : m_chunk(chunk > 0 ? chunk : kChunk) {}
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;

    // n bytes, 2-byte aligned, valid until reset(), clear() or the arena's end.
    char *allocate(qsizetype n)
    {
        n = (std::max<qsizetype>(n, 0) + 1) & ~qsizetype(1);  // blocks stay 2-byte aligned
        if (n > m_left)
            newChunk(n);
        char *p = m_next;
        m_next += n;
        m_left -= n;
        return p;
    }
    // The four texts as one MessageTexts block, each cut like MessageTexts::setAll cuts it;
    // nullptr when all four are empty (a record without texts).
    const char *store(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur,
                      QByteArrayView references);
    // Makes sure the next n bytes come from one chunk (one piece for a whole file's texts).
    void reserve(qsizetype n)
    {
        if (n > m_left)
            newChunk(n);
    }
    // Forgets every block and keeps the chunks for reuse.
    void reset();
    // Forgets every block and frees the chunks.
    void clear();
    qsizetype bytesReserved() const { return m_reserved; }

private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        qsizetype size;
    };
    void newChunk(qsizetype atLeast);

    std::vector<Chunk> m_chunks;
    size_t m_current = 0;  // the chunk m_next points into
    char *m_next = nullptr;
    qsizetype m_left = 0;
    qsizetype m_chunk;
    qsizetype m_reserved = 0;
};

} // namespace vostrel
