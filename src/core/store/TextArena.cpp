#include "store/TextArena.h"

#include "store/OctetsLE.h"
#include "store/Prefault.h"

#include <algorithm>
#include <cstring>

namespace vostrel {

void TextArena::newChunk(qsizetype atLeast)
{
    // Chunks kept by reset() first, in their order; one too small for this block is passed over.
    for (size_t i = m_chunks.empty() || !m_next ? 0 : m_current + 1; i < m_chunks.size(); ++i) {
        if (m_chunks[i].size >= atLeast) {
            m_current = i;
            m_next = m_chunks[i].bytes.get();
            m_left = m_chunks[i].size;
            return;
        }
    }
    const qsizetype size = std::max(atLeast, m_chunk);
    m_chunks.push_back({std::make_unique_for_overwrite<char[]>(size_t(size)), size});
    prefault(m_chunks.back().bytes.get(), size_t(size));
    m_current = m_chunks.size() - 1;
    m_next = m_chunks.back().bytes.get();
    m_left = size;
    m_reserved += size;
}

namespace {

// Short copies without a call: two overlapping moves cover 8 to 64 bytes, which is most texts.
inline void copyShort(char *d, const char *s, qsizetype n)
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

} // namespace

const char *TextArena::store(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur,
                             QByteArrayView references)
{
    const qsizetype l0 = messageId.size(), l1 = sujet.size(), l2 = emetteur.size(), l3 = references.size();
    if (std::max(std::max(l0, l1), std::max(l2, l3)) < 0xFE) {
        // The usual record: four one-byte lengths, then the texts (the block layout of MessageTexts).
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
    constexpr qsizetype max = MessageTexts::kMaxText;
    const QByteArrayView t[4] = {octets::coupeUtf8(messageId, max), octets::coupeUtf8(sujet, max),
                                 octets::coupeUtf8(emetteur, max), octets::coupeUtf8(references, max)};
    if (t[0].isEmpty() && t[1].isEmpty() && t[2].isEmpty() && t[3].isEmpty())
        return nullptr;  // as MessageTexts::setAll: no block at all
    char *block = allocate(MessageTexts::blockSize(t));
    MessageTexts::writeBlock(block, t);
    return block;
}

void TextArena::reset()
{
    m_current = 0;
    m_next = nullptr;
    m_left = 0;
}

void TextArena::clear()
{
    m_chunks.clear();
    m_next = nullptr;
    m_left = 0;
    m_reserved = 0;
}

} // namespace vostrel
