#include "store/TextArena.h"

#include "store/OctetsLE.h"

#include <algorithm>

namespace vostrel {

char *TextArena::allocate(qsizetype n)
{
    n = (std::max<qsizetype>(n, 0) + 1) & ~qsizetype(1);  // blocks stay 2-byte aligned
    if (n > m_left) {
        const qsizetype size = std::max(n, m_chunk);
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(size_t(size)));
        m_next = m_chunks.back().get();
        m_left = size;
        m_reserved += size;
    }
    char *p = m_next;
    m_next += n;
    m_left -= n;
    return p;
}

const char *TextArena::store(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur,
                             QByteArrayView references)
{
    constexpr qsizetype max = MessageTexts::kMaxText;
    const QByteArrayView t[4] = {octets::coupeUtf8(messageId, max), octets::coupeUtf8(sujet, max),
                                 octets::coupeUtf8(emetteur, max), octets::coupeUtf8(references, max)};
    if (t[0].isEmpty() && t[1].isEmpty() && t[2].isEmpty() && t[3].isEmpty())
        return nullptr;  // as MessageTexts::setAll: no block at all
    char *block = allocate(MessageTexts::blockSize(t));
    MessageTexts::writeBlock(block, t);
    return block;
}

void TextArena::clear()
{
    m_chunks.clear();
    m_next = nullptr;
    m_left = 0;
    m_reserved = 0;
}

} // namespace vostrel
