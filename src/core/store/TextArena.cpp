/*
 * Hands out text blocks from large chunks. newChunk reuses chunks kept by reset() in order before
 * allocating a new one; storeCut cuts four texts to the per-text limit and writes them into one
 * block. reset only rewinds the positions, while clear frees every chunk.
 */
#include "store/TextArena.h"

#include "store/OctetsLE.h"
#include "store/Prefault.h"

#include <algorithm>
#include <cstring>

namespace vostrel {

void TextArena::newChunk(qsizetype atLeast, bool present)
{
    // Chunks kept by reset() first, in their order; one too small for this block is passed over.
    for (size_t i = m_chunks.empty() || !m_next ? 0 : m_current + 1; i < m_chunks.size(); ++i) {
        if (m_chunks[i].size >= atLeast) {
            m_current = i;
            m_next = m_chunks[i].bytes.get();
            m_left = m_chunks[i].size;
            m_started += m_left;
            return;
        }
    }
    // A block larger than the usual chunk size gets a chunk of exactly its own size.
    const qsizetype size = std::max(atLeast, m_chunk);
    m_chunks.push_back({std::make_unique_for_overwrite<char[]>(size_t(size)), size});
    if (present)
        prefault(m_chunks.back().bytes.get(), size_t(size));
    m_current = m_chunks.size() - 1;
    m_next = m_chunks.back().bytes.get();
    m_left = size;
    m_reserved += size;
    m_started += size;
}

const char *TextArena::storeCut(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur,
                                QByteArrayView references)
{
    constexpr qsizetype max = MessageTexts::kMaxText;
    // Cuts fall on UTF-8 character boundaries, so no text ends in half a character.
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
    m_started = 0;
}

void TextArena::clear()
{
    m_chunks.clear();
    m_next = nullptr;
    m_left = 0;
    m_reserved = 0;
    m_started = 0;
}

} // namespace vostrel
