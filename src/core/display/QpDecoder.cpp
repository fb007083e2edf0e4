#include "display/QpDecoder.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrel {

namespace {

constexpr std::array<signed char, 256> makeHex()
{
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = char(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = t[c - 32] = char(c - 'a' + 10);
    return t;
}
constexpr auto kHex = makeHex();

enum class EndKind { Normal, Soft, Dropped };

// Decodes bytes from p up to stop (the line ends at end); returns true when the line's
// decoding is over early (a soft break, or "=" with one character left).
inline bool scalarSpan(const char *&p, const char *stop, const char *end, char *&o, EndKind &kind,
                       bool &literalEquals)
{
    while (p < stop) {
        const char c = *p++;
        if (c != '=') {
            *o++ = c;
            continue;
        }
        const qsizetype left = end - p;
        if (left >= 2) {
            const int hi = kHex[uchar(p[0])], lo = kHex[uchar(p[1])];
            if ((hi | lo) >= 0) {
                *o++ = char(hi << 4 | lo);
                p += 2;
                continue;
            }
        }
        // "=" followed only by blanks: a soft break whose blanks a transport added
        const char *q = p;
        while (q < end && (*q == ' ' || *q == '\t'))
            ++q;
        if (q == end) {
            kind = EndKind::Soft;
            return true;
        }
        if (left == 1) {  // "=" and one character at the end: both go
            kind = EndKind::Dropped;
            return true;
        }
        literalEquals = true;
        *o++ = '=';
    }
    return false;
}

char *decodeScalar(const char *p, const char *end, char *o, EndKind &kind, bool &literalEquals)
{
    kind = EndKind::Normal;
    scalarSpan(p, end, end, o, kind, literalEquals);
    return o;
}

#if defined(__x86_64__)
// For each 8-bit mask, the positions of its set bits, then "nothing" (0x80): a byte shuffle
// that packs the kept bytes of an 8-byte half.
struct PackTable {
    alignas(8) uchar idx[256][8];
};
constexpr PackTable makePack()
{
    PackTable t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int b = 0; b < 8; ++b)
            if (m & (1 << b))
                t.idx[m][n++] = uchar(b);
        while (n < 8)
            t.idx[m][n++] = 0x80;
    }
    return t;
}
constexpr PackTable kPack = makePack();

// Hex value of each byte and whether it is a hex digit.
__attribute__((target("avx2"))) inline __m128i hexLanes(__m128i x, __m128i &ok)
{
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    ok = _mm_or_si128(isDigit, isLetter);
    return _mm_blendv_epi8(_mm_add_epi8(l, _mm_set1_epi8(10)), d, isDigit);
}

// Decodes 16-byte blocks whose every "=" starts a valid escape, without a branch per byte:
// escapes are decoded in place, then the two digit bytes of each are squeezed out. Needs 18
// bytes (an escape at the last place reads two more). Returns false at a block it cannot take.
__attribute__((target("avx2,popcnt"))) bool qpBlocks(const char *&p, const char *end, char *&o)
{
    const __m128i eqc = _mm_set1_epi8('=');
    while (end - p >= 18) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i eq = _mm_cmpeq_epi8(v, eqc);
        const unsigned em = unsigned(_mm_movemask_epi8(eq));
        if (em == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
            p += 16;
            o += 16;
            continue;
        }
        __m128i ok1, ok2;
        const __m128i h1 = hexLanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1)), ok1);
        const __m128i h2 = hexLanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2)), ok2);
        const unsigned okm = unsigned(_mm_movemask_epi8(_mm_and_si128(ok1, ok2)));
        if ((em & okm) != em)
            return false;
        const __m128i dec = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(h1, 4), _mm_set1_epi8(char(0xF0))), h2);
        const __m128i res = _mm_blendv_epi8(v, dec, eq);
        const unsigned removed = (em << 1) | (em << 2);  // the digits, up to two places past the block
        const unsigned keep = ~removed & 0xFFFF;
        const __m128i lo = _mm_shuffle_epi8(res, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPack.idx[keep & 0xFF])));
        const __m128i hi = _mm_shuffle_epi8(_mm_srli_si128(res, 8),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPack.idx[keep >> 8])));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), lo);
        o += _mm_popcnt_u32(keep & 0xFF);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), hi);
        o += _mm_popcnt_u32(keep >> 8);
        p += 16 + _mm_popcnt_u32(removed >> 16);
    }
    return true;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2,popcnt"))) char *decodeAvx2(const char *p, const char *end, char *o, EndKind &kind,
                                                        bool &literalEquals)
{
    kind = EndKind::Normal;
    while (p < end) {
        if (qpBlocks(p, end, o)) {  // fewer than 18 bytes left
            scalarSpan(p, end, end, o, kind, literalEquals);
            break;
        }
        const char *stop = p + 16;  // a block with an odd "=": byte by byte
        if (scalarSpan(p, stop, end, o, kind, literalEquals))
            break;
    }
    return o;
}
#endif

} // namespace

qsizetype QpDecoder::decodeLine(QByteArrayView line, char *out)
{
    EndKind kind;
    bool literal = false;
    char *o;
#if defined(__x86_64__)
    if (cpuHasAvx2())
        o = decodeAvx2(line.data(), line.data() + line.size(), out, kind, literal);
    else
#endif
        o = decodeScalar(line.data(), line.data() + line.size(), out, kind, literal);
    m_soft = kind == EndKind::Soft;
    if (m_mode == DecodeMode::Strict && (literal || kind == EndKind::Dropped))
        m_error = true;
    if (!m_soft) {
        *o++ = '\r';
        *o++ = '\n';
    }
    return o - out;
}

void QpDecoder::decodeLineTo(QByteArrayView line, QByteArray &out)
{
    const qsizetype old = out.size();
    out.resize(old + maxOutput(line.size()));
    out.resize(old + decodeLine(line, out.data() + old));
}

} // namespace vostrel
