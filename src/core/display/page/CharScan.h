#pragma once
// Skipping ordinary text quickly: the article conversion looks for a few characters (marks, the
// characters links hang on, what needs escaping) in long runs of text that hold none of them.
// With AVX2 (when the processor has it) thirty-two UTF-16 units are tested at a time (sixteen for
// the double-blank check), with SSE2 (every x86-64 processor) eight; elsewhere, one.
// TextWriter appends to a string through a pointer, growing it only when it is full.
// Header only; used by the article-to-HTML conversion.
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VOSTREL_CHARSCAN_SSE2 1
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VOSTREL_CHARSCAN_AVX2 1
#endif

namespace vostrel {

class CharSet {
public:
    CharSet() = default;
    CharSet(std::initializer_list<char16_t> chars)
    {
        for (char16_t c : chars)
            add(c);
    }

    // A character above 127 stands for all of them.
    void add(char16_t c)
    {
        if (c >= 128) {
            m_nonAscii = true;
            return;
        }
        if (m_table[c])
            return;
        m_table[c] = true;
        m_low[c & 15] |= uint8_t(1u << (c >> 4));
        if (m_count < MaxVector) {
            m_chars[size_t(m_count)] = c;
#ifdef VOSTREL_CHARSCAN_SSE2
            // Unused slots repeat the first member, so every block makes the same eight tests.
            for (int k = m_count; k < MaxVector; ++k)
                m_vec[k] = _mm_set1_epi16(short(m_count == 0 || k == m_count ? c : m_chars[0]));
            if (m_count > 0)
                m_vec[m_count] = _mm_set1_epi16(short(c));
#endif
        }
        ++m_count;
    }

    bool contains(char16_t c) const { return c < 128 ? m_table[c] : m_nonAscii; }

    // The hits of the last block tested, so that the next call in that block tests nothing again.
    struct Block {
        qsizetype start = -1;
        qsizetype end = -1;
        unsigned mask = 0;  // one bit per character
    };

    // First position in [from, n) holding a member; n when there is none. Calls that go on
    // through the same text may share a Block.
    qsizetype next(const char16_t *s, qsizetype from, qsizetype n, Block &block) const
    {
        if (block.start >= 0 && from >= block.start && from < block.end) {
            const unsigned rest = block.mask & (~0u << (from - block.start));
            if (rest)
                return block.start + qsizetype(std::countr_zero(rest));
            from = block.end;
        }
        return scan(s, from, n, &block);
    }
    qsizetype next(const char16_t *s, qsizetype from, qsizetype n) const { return scan(s, from, n, nullptr); }

    // Tests only: take the eight-unit path even where the wider one is possible.
    static bool &avx2Allowed()
    {
        static bool allowed = true;
        return allowed;
    }

#ifdef VOSTREL_CHARSCAN_AVX2
    static bool hasAvx2()
    {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }
#endif

private:
#ifdef VOSTREL_CHARSCAN_AVX2

    // The first hit in whole blocks of thirty-two from i (found set), or where the blocks end.
    // Each unit is narrowed to a byte (anything above 255 becomes 255) and looked up by its two
    // halves: the low half's entry has a bit for each high half a member has with it. This costs
    // the same for any number of members.
    __attribute__((target("avx2"))) qsizetype scanAvx2(const char16_t *s, qsizetype i, qsizetype n, Block *block,
                                                       bool &found) const
    {
        const __m256i lowTable =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m_low.data())));
        const __m256i highTable = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16,
                                                   32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i top = _mm256_set1_epi16(0xFF);
        const __m256i zero = _mm256_setzero_si256();
        const bool wide = m_nonAscii;
        for (; i + 32 <= n; i += 32) {
            const __m256i a = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i)), top);
            const __m256i b = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 16)), top);
            // The pack works per half: put the four quarters back in text order.
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
            const __m256i lo = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(bytes, nibble));
            const __m256i hi = _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
            unsigned mask = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), zero)));
            if (wide)
                mask |= unsigned(_mm256_movemask_epi8(bytes));  // above 127
            if (mask) {
                if (block)
                    *block = {i, i + 32, mask};
                found = true;
                return i + qsizetype(std::countr_zero(mask));
            }
        }
        return i;
    }
#endif

    qsizetype scan(const char16_t *s, qsizetype from, qsizetype n, Block *block) const
    {
        qsizetype i = from;
#ifdef VOSTREL_CHARSCAN_AVX2
        if ((m_count > 0 || m_nonAscii) && n - i >= 32 && avx2Allowed() && hasAvx2()) {
            bool found = false;
            i = scanAvx2(s, i, n, block, found);
            if (found)
                return i;
        }
#endif
#ifdef VOSTREL_CHARSCAN_SSE2
        if (m_count > 0 && m_count <= MaxVector) {
            const __m128i high = _mm_set1_epi16(short(0xFF80));
            const __m128i zero = _mm_setzero_si128();
            // Above 127: some bit above the low seven is set.
            const __m128i wide = m_nonAscii ? high : _mm_setzero_si128();
            const __m128i c0 = m_vec[0], c1 = m_vec[1], c2 = m_vec[2], c3 = m_vec[3];
            const __m128i c4 = m_vec[4], c5 = m_vec[5], c6 = m_vec[6], c7 = m_vec[7];
            const bool eight = m_count > 4;
            for (; i + 8 <= n; i += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
                __m128i hit = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(v, wide), zero), _mm_set1_epi16(-1));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(v, c0), _mm_cmpeq_epi16(v, c1)));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(v, c2), _mm_cmpeq_epi16(v, c3)));
                if (eight) {
                    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(v, c4), _mm_cmpeq_epi16(v, c5)));
                    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(v, c6), _mm_cmpeq_epi16(v, c7)));
                }
                const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(hit, zero)));
                if (mask) {
                    if (block)
                        *block = {i, i + 8, mask};
                    return i + qsizetype(std::countr_zero(mask));
                }
            }
        }
#endif
        if (block)
            block->start = -1;
        for (; i < n; ++i)
            if (contains(s[i]))
                return i;
        return n;
    }

    static constexpr int MaxVector = 8;
    std::array<bool, 128> m_table{};
    std::array<uint8_t, 16> m_low{};  // by low four bits: a bit for each high three bits of a member
    bool m_nonAscii = false;
    int m_count = 0;
    std::array<char16_t, MaxVector> m_chars{};
#ifdef VOSTREL_CHARSCAN_SSE2
    __m128i m_vec[MaxVector] = {};
#endif
};

#ifdef VOSTREL_CHARSCAN_AVX2
// n when the sixteen-unit blocks of hasTabOrDoubleBlank (at least two) find nothing; -1 for a hit.
__attribute__((target("avx2"))) inline qsizetype tabOrDoubleBlankAvx2(const char16_t *s, qsizetype i, qsizetype n)
{
    const __m256i blank = _mm256_set1_epi16(' ');
    const __m256i tab = _mm256_set1_epi16('\t');
    for (; i + 17 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 1));
        const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi16(v, tab),
                                            _mm256_and_si256(_mm256_cmpeq_epi16(v, blank), _mm256_cmpeq_epi16(w, blank)));
        if (_mm256_movemask_epi8(hit))
            return -1;
    }
    // The rest as one last block ending at n, over units already found clean.
    if (i < n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + n - 16));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + n - 15));
        const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi16(v, tab),
                                            _mm256_and_si256(_mm256_cmpeq_epi16(v, blank), _mm256_cmpeq_epi16(w, blank)));
        if (_mm256_movemask_epi8(hit))
            return -1;
    }
    return n;
}
#endif

// Whether some i in [from, n) holds a tab, or a blank followed by another; s[n] must be readable.
inline bool hasTabOrDoubleBlank(const char16_t *s, qsizetype from, qsizetype n)
{
    qsizetype i = from;
#ifdef VOSTREL_CHARSCAN_AVX2
    if (n - i >= 33 && CharSet::avx2Allowed() && CharSet::hasAvx2()) {
        i = tabOrDoubleBlankAvx2(s, i, n);
        if (i < 0)
            return true;
    }
#endif
#ifdef VOSTREL_CHARSCAN_SSE2
    const __m128i blank = _mm_set1_epi16(' ');
    const __m128i tab = _mm_set1_epi16('\t');
    if (n - i >= 8) {
        for (; i + 9 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, tab),
                                             _mm_and_si128(_mm_cmpeq_epi16(v, blank), _mm_cmpeq_epi16(w, blank)));
            if (_mm_movemask_epi8(hit))
                return true;
        }
        // The rest as one last block ending at n, over units already found clean.
        if (i < n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 8));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 7));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, tab),
                                             _mm_and_si128(_mm_cmpeq_epi16(v, blank), _mm_cmpeq_epi16(w, blank)));
            return _mm_movemask_epi8(hit) != 0;
        }
        return false;
    }
#endif
    for (; i < n; ++i)
        if (s[i] == '\t' || (s[i] == ' ' && s[i + 1] == ' '))
            return true;
    return false;
}

class TextWriter {
public:
    explicit TextWriter(qsizetype capacity) : m_s(std::max<qsizetype>(capacity, 16), Qt::Uninitialized)
    {
        attach(0);
    }

    void append(const char16_t *s, qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
        m_p = std::copy(s, s + n, m_p);
    }
    void append(QStringView v) { append(reinterpret_cast<const char16_t *>(v.utf16()), v.size()); }
    void append(const QString &v) { append(reinterpret_cast<const char16_t *>(v.constData()), v.size()); }
    template <size_t N>
    void append(const char16_t (&literal)[N])
    {
        append(literal, qsizetype(N - 1));
    }
    void append(char16_t c)
    {
        if (m_p == m_end)
            grow(1);
        *m_p++ = c;
    }

    // Room for n more units: write them through the pointer, then pass the end to advance().
    char16_t *reserve(qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
        return m_p;
    }
    void advance(char16_t *end) { m_p = end; }
    template <size_t N>
    static char16_t *put(char16_t *w, const char16_t (&literal)[N])
    {
        return std::copy(literal, literal + N - 1, w);
    }

    qsizetype size() const { return m_p - m_begin; }
    QString take()
    {
        if (size() != m_s.size())
            m_s.truncate(size());
        m_begin = m_end = m_p = nullptr;
        return std::move(m_s);
    }

private:
    // The string's buffer is held by pointers, so that no append asks the string again.
    void attach(qsizetype used)
    {
        m_begin = reinterpret_cast<char16_t *>(m_s.data());
        m_end = m_begin + m_s.size();
        m_p = m_begin + used;
    }
    void grow(qsizetype n)
    {
        const qsizetype used = size();
        m_s.resize(std::max(m_s.size() * 2, used + n));
        attach(used);
    }

    QString m_s;
    char16_t *m_begin = nullptr;
    char16_t *m_end = nullptr;
    char16_t *m_p = nullptr;
};

} // namespace vostrel
