/*
 * Packs a message's four texts into one malloc'd block behind a tagged pointer and reads them
 * back, hashes Message-IDs, and maps the record's flag bits to the two flag bytes of the record
 * file. setAll is the one path that builds an owned block: it cuts each text, sizes the block with
 * blockSize and fills it with writeBlock, and both setText and the copy assignment go through it.
 * text reads a single text by walking the header; texts decodes all four at once through
 * lireEntete. The low bit of m_block marks a borrowed block, which release leaves alone.
 */
#include "store/UnMessageMem.h"

#include "store/OctetsLE.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vostrel {

namespace {

// "0"-"9" -> 0-9, "a"-"z" -> 10-35, "A"-"Z" -> 36-61, "@" -> 62, "." -> 63, anything else 0.
constexpr auto kCodes = [] {
    struct { uint8_t v[256]; } t{};
    for (int c = '0'; c <= '9'; ++c)
        t.v[c] = uint8_t(c - '0');
    for (int c = 'a'; c <= 'z'; ++c)
        t.v[c] = uint8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'Z'; ++c)
        t.v[c] = uint8_t(c - 'A' + 36);
    t.v[uint8_t('@')] = 62;
    t.v[uint8_t('.')] = 63;
    return t;
}();

// The byte is read as unsigned, so characters above 0x7F index the table's upper half, where every
// entry is 0, instead of going negative.
inline uint32_t codeCaractere(char c)
{
    return kCodes.v[uint8_t(c)];
}

constexpr unsigned char kLong = 0xFF;     // a uint16 length follows
constexpr unsigned char kPartage = 0xFE;  // a uint16 length and a pointer to shared bytes follow

// Block header: each of the four lengths in one byte, or 0xFF and two bytes from 253 up, or 0xFE,
// two bytes and the address of bytes the store shares between messages. Decodes the header into
// views (inline texts get their offset in the block); returns the header size.
int lireEntete(const char *block, QByteArrayView (&vues)[4])
{
    int p = 0;
    qsizetype offset = 0;
    qsizetype longueursInline[4] = {-1, -1, -1, -1};  // -1: shared bytes, already in vues
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<unsigned char>(block[p++]);
        if (b < kPartage) {
            longueursInline[i] = b;
            continue;
        }
        uint16_t v;
        std::memcpy(&v, block + p, 2);
        p += 2;
        if (b == kLong) {
            longueursInline[i] = v;
        } else {
            const char *ptr;
            std::memcpy(&ptr, block + p, sizeof ptr);
            p += int(sizeof ptr);
            vues[i] = QByteArrayView(ptr, v);
        }
    }
    // A second pass is needed because inline texts start only after the whole header, whose size
    // is known once all four fields are read; shared texts own no bytes in the block, so the
    // running offset skips them.
    for (int i = 0; i < 4; ++i)
        if (longueursInline[i] >= 0) {
            vues[i] = QByteArrayView(block + p + offset, longueursInline[i]);
            offset += longueursInline[i];
        }
    return p;
}

} // namespace

uint32_t CodeID(QByteArrayView id)
{
    const auto n = uint32_t(id.size());
    if (n <= 4)
        return n;
    // Samples the characters at positions step, 2·step, 3·step and 4·step. For a 10-byte ID step
    // is 1, so "abcdefghij" gives ((((10·64+10)·64+11)·64+12)·64+13) = 170439437; for 5 bytes step
    // is 0, every sampled code is 0, and all 5-byte IDs hash to 5·64⁴ = 83886080.
    const uint32_t step = n >= 16 ? 3 : n >= 11 ? 2 : n >= 6 ? 1 : 0;
    uint32_t h = n;
    for (uint32_t i = 1; i <= 4; ++i) {
        const uint32_t pos = step * i;  // counted from 1; 0 stands for a code of 0
        h = h * 64u + (pos == 0 ? 0u : codeCaractere(id[pos - 1]));
    }
    return h;
}

bool memeMessageID(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && a == b;
}

MessageTexts::MessageTexts(const MessageTexts &other)
{
    *this = other;
}

MessageTexts &MessageTexts::operator=(const MessageTexts &other)
{
    if (this == &other)
        return *this;
    if (!other.m_block) {
        release();
        return *this;
    }
    // A copy always owns its block, so it outlives the store it came from.
    setAll(other.text(0), other.text(1), other.text(2), other.text(3));
    return *this;
}

MessageTexts &MessageTexts::operator=(MessageTexts &&other) noexcept
{
    if (this != &other) {
        // The tag bit moves with the value, so a borrowed block stays borrowed in its new holder
        // and is still never freed.
        release();
        m_block = other.m_block;
        other.m_block = 0;
    }
    return *this;
}

void MessageTexts::release()
{
    // Borrowed blocks belong to the arena and are left alone; either way the object ends empty.
    if (m_block && !isBorrowed())
        std::free(reinterpret_cast<void *>(m_block));
    m_block = 0;
}

QByteArrayView MessageTexts::text(int index) const
{
    const char *b = data();
    if (!b || index < 0 || index > 3)
        return {};
    // The header walked once, for this text alone: the lookups by Message-ID ask one text at a time.
    int p = 0;
    qsizetype avant = 0, longueur = -1;
    QByteArrayView partage;
    // Shared texts have no bytes in the block, so they add nothing to avant, and only the
    // requested one keeps its pointer; when the requested text is shared, longueur stays -1 and
    // the shared view is returned.
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(b[p++]);
        qsizetype n = c;
        if (c >= kPartage) {
            uint16_t v;
            std::memcpy(&v, b + p, 2);
            p += 2;
            n = v;
            if (c == kPartage) {
                if (i == index) {
                    const char *ptr;
                    std::memcpy(&ptr, b + p, sizeof ptr);
                    partage = QByteArrayView(ptr, n);
                }
                p += int(sizeof(const char *));
                continue;
            }
        }
        if (i < index)
            avant += n;
        else if (i == index)
            longueur = n;
    }
    return longueur >= 0 ? QByteArrayView(b + p + avant, longueur) : partage;
}

void MessageTexts::texts(QByteArrayView (&out)[4]) const
{
    if (const char *b = data())
        lireEntete(b, out);
    else
        for (QByteArrayView &v : out)
            v = {};
}

qsizetype MessageTexts::blockSize(const QByteArrayView (&texts)[4], const bool (*partages)[4])
{
    qsizetype size = 0;
    for (int i = 0; i < 4; ++i)
        size += (partages && (*partages)[i]) ? 3 + qsizetype(sizeof(char *))
                                             : (texts[i].size() < kPartage ? 1 : 3) + texts[i].size();
    return size;
}

void MessageTexts::writeBlock(char *dest, const QByteArrayView (&texts)[4], const bool (*partages)[4])
{
    char *p = dest;
    for (int i = 0; i < 4; ++i) {
        const auto len = uint16_t(texts[i].size());
        const bool partage = partages && (*partages)[i];
        // A shared text takes the marker form even when short, since its bytes are elsewhere and
        // readers need the marker to find the pointer.
        if (len < kPartage && !partage) {
            *p++ = char(len);
            continue;
        }
        *p++ = char(partage ? kPartage : kLong);
        std::memcpy(p, &len, 2);
        p += 2;
        if (partage) {
            const char *ptr = texts[i].data();
            std::memcpy(p, &ptr, sizeof ptr);
            p += sizeof ptr;
        }
    }
    // Inline bytes follow in index order with shared texts skipped, the order text() and
    // lireEntete assume when they add up offsets.
    for (int i = 0; i < 4; ++i) {
        if (partages && (*partages)[i])
            continue;
        if (!texts[i].isEmpty())
            std::memcpy(p, texts[i].data(), size_t(texts[i].size()));
        p += texts[i].size();
    }
}

void MessageTexts::setAll(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur,
                          QByteArrayView references)
{
    const QByteArrayView t[4] = {octets::coupeUtf8(messageId, kMaxText), octets::coupeUtf8(sujet, kMaxText), octets::coupeUtf8(emetteur, kMaxText), octets::coupeUtf8(references, kMaxText)};
    const qsizetype size = blockSize(t);
    // 4 is the header of four empty inline texts, so a record with no texts keeps no block at all
    // and text() returns empty views.
    if (size == 4) {
        release();
        return;
    }
    auto *block = static_cast<char *>(std::malloc(size_t(size)));
    if (!block)
        throw std::bad_alloc();
    // The new block is filled before the old one is released because the views in t may point into
    // the current block; if malloc fails, the old texts stay in place.
    writeBlock(block, t);
    release();
    m_block = reinterpret_cast<uintptr_t>(block);
}

void MessageTexts::setText(int index, QByteArrayView value)
{
    if (index < 0 || index > 3)
        return;
    // The old texts may live in the block being replaced: copy them out first.
    QByteArray keep[4];
    for (int i = 0; i < 4; ++i)
        keep[i] = i == index ? value.toByteArray() : text(i).toByteArray();
    setAll(keep[0], keep[1], keep[2], keep[3]);
}

void TUnMessageMem::setMessageID(QByteArrayView id)
{
    Textes.setText(MessageTexts::iMessageID, id);
    // The hash is taken from the stored text, after the cut at kMaxText, so it matches what later
    // lookups compute from MessageID().
    CodeID = vostrel::CodeID(MessageID());
}

uint8_t TUnMessageMem::drapeaux1() const
{
    // The bit values must match setDrapeaux1 for a round trip; AEcrire and Repondu have no bit and
    // are never written.
    return uint8_t((Suivi ? 1 : 0) | (Charge ? 2 : 0) | (Lu ? 4 : 0) | (MultiForum ? 8 : 0) | (Supprime ? 16 : 0)
                   | (ToutLu ? 32 : 0) | (LuAuto ? 64 : 0) | (SujetModifie ? 128 : 0));
}

void TUnMessageMem::setDrapeaux1(uint8_t b)
{
    Suivi = b & 1;
    Charge = b & 2;
    Lu = b & 4;
    MultiForum = b & 8;
    Supprime = b & 16;
    ToutLu = b & 32;
    LuAuto = b & 64;
    SujetModifie = b & 128;
}

uint8_t TUnMessageMem::drapeaux2() const
{
    // Only five bits of the second byte are used; setDrapeaux2 ignores the upper three.
    return uint8_t((AvecPiecesJointes ? 1 : 0) | (Marque ? 2 : 0) | (Remplace ? 4 : 0) | (DrapeauSupplementaire ? 8 : 0)
                   | (Proprietaire ? 16 : 0));
}

void TUnMessageMem::setDrapeaux2(uint8_t b)
{
    AvecPiecesJointes = b & 1;
    Marque = b & 2;
    Remplace = b & 4;
    DrapeauSupplementaire = b & 8;
    Proprietaire = b & 16;
}

} // namespace vostrel
