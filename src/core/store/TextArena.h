#pragma once
// Message texts of many records in a few large chunks: one allocation per chunk instead of one per
// record, and nothing to free record by record. Records borrow their blocks (MessageTexts::borrow),
// so the arena must outlive them. reset() keeps the chunks for the next round: memory the process
// already touched is far cheaper than fresh pages. Owner: whoever keeps the records (an overview
// reader, a store). Thread: any, one per object.
#include "store/UnMessageMem.h"

#include <algorithm>
#include <cstring>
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
                      QByteArrayView references)
    {
        const qsizetype l0 = messageId.size(), l1 = sujet.size(), l2 = emetteur.size(), l3 = references.size();
        if (std::max(std::max(l0, l1), std::max(l2, l3)) >= 0xFE)
            return storeCut(messageId, sujet, emetteur, references);
        // The usual record, inline (a call would pass the four texts on the stack): four one-byte
        // lengths, then the texts (the block layout of MessageTexts).
        const qsizetype total = 4 + l0 + l1 + l2 + l3;
        if (total == 4)
            return nullptr;
        char *block = allocate(total);
        block[0] = char(l0);
        block[1] = char(l1);
        block[2] = char(l2);
        block[3] = char(l3);
        char *d = block + 4;
        copyShort(d, messageId.data(), l0);
        copyShort(d += l0, sujet.data(), l1);
        copyShort(d += l1, emetteur.data(), l2);
        copyShort(d + l2, references.data(), l3);
        return block;
    }
    // Makes sure the next n bytes come from one chunk (one piece for a whole file's texts). n is
    // only an upper bound, so the pages are left to fault in as they are written: made present
    // whole, the unused end of a file-sized piece would stay resident for nothing.
    void reserve(qsizetype n)
    {
        if (n > m_left)
            newChunk(n, false);
    }
    // Forgets every block and keeps the chunks for reuse.
    void reset();
    // Forgets every block and frees the chunks.
    void clear();
    qsizetype bytesReserved() const { return m_reserved; }
    // Bytes handed out since the last reset() or clear(), with the ends of chunks left behind
    // unused: what the texts cost, the untouched rest of a reserved piece not counted.
    qsizetype bytesUsed() const { return m_started - m_left; }

private:
    // store() for texts of 254 bytes or more: each cut at a UTF-8 boundary, long lengths.
    const char *storeCut(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur,
                         QByteArrayView references);
    // Short copies without a call: two overlapping moves cover 8 to 64 bytes, which is most texts.
    static void copyShort(char *d, const char *s, qsizetype n)
    {
        if (n >= 8 && n <= 16) {
            uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n > 16 && n <= 32) {
            char a[16], b[16];
            std::memcpy(a, s, 16);
            std::memcpy(b, s + n - 16, 16);
            std::memcpy(d, a, 16);
            std::memcpy(d + n - 16, b, 16);
        } else if (n > 32 && n <= 64) {
            char a[32], b[32];
            std::memcpy(a, s, 32);
            std::memcpy(b, s + n - 32, 32);
            std::memcpy(d, a, 32);
            std::memcpy(d + n - 32, b, 32);
        } else if (n > 0) {
            std::memcpy(d, s, size_t(n));
        }
    }
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        qsizetype size;
    };
    void newChunk(qsizetype atLeast, bool present = true);

    std::vector<Chunk> m_chunks;
    size_t m_current = 0;  // the chunk m_next points into
    char *m_next = nullptr;
    qsizetype m_left = 0;
    qsizetype m_chunk;
    qsizetype m_reserved = 0;
    qsizetype m_started = 0;  // sizes of the chunks taken since the last reset() or clear()
};

} // namespace vostrel
