#pragma once
// Message texts of many records in a few large chunks: one allocation per chunk instead of one per
// record, and nothing to free record by record. Records borrow their blocks (MessageTexts::borrow),
// so the arena must outlive them. Owner: whoever keeps the records (an overview reader, a store).
// Thread: any, one per object.
#include "store/UnMessageMem.h"

#include <memory>
#include <vector>

namespace vostrel {

class TextArena {
public:
    static constexpr qsizetype kChunk = 1 << 20;

    explicit TextArena(qsizetype chunk = kChunk) : m_chunk(chunk > 0 ? chunk : kChunk) {}
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;

    // n bytes, 2-byte aligned, valid until clear() or the arena's end.
    char *allocate(qsizetype n);
    // The four texts as one MessageTexts block, each cut like MessageTexts::setAll cuts it;
    // nullptr when all four are empty (a record without texts).
    const char *store(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur,
                      QByteArrayView references);
    void clear();
    qsizetype bytesReserved() const { return m_reserved; }

private:
    std::vector<std::unique_ptr<char[]>> m_chunks;
    char *m_next = nullptr;
    qsizetype m_left = 0;
    qsizetype m_chunk;
    qsizetype m_reserved = 0;
};

} // namespace vostrel
