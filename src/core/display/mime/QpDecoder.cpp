#include "display/mime/QpDecoder.h"

#include <array>
#include <bit>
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

// The portable path: eight bytes at a time up to the next "=" (a zero-byte test on the word
// XORed with "="), each escape decoded on its own, the odd ones and the last bytes by the rules
// above.
char *decodeScalar(const char *p, const char *end, char *o, EndKind &kind, bool &literalEquals)
{
    kind = EndKind::Normal;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        while (end - p >= 8) {
            quint64 x;
            std::memcpy(&x, p, 8);
            std::memcpy(o, &x, 8);
            const quint64 t = x ^ (ones * '=');
            const quint64 zero = (t - ones) & ~t & highs;  // the lowest flag is exact
            if (zero == 0) {
                p += 8;
                o += 8;
                continue;
            }
            const int k = std::countr_zero(zero) / 8;
            p += k;
            o += k;
            if (end - p >= 3) {
                const int hi = kHex[uchar(p[1])], lo = kHex[uchar(p[2])];
                if ((hi | lo) >= 0) {
                    *o++ = char(hi << 4 | lo);
                    p += 3;
                    continue;
                }
            }
            if (scalarSpan(p, p + 1, end, o, kind, literalEquals))
                return o;
        }
    }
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

// Packs the kept bytes of a 16-byte half and stores them at o.
__attribute__((target("avx2,popcnt"))) inline void packHalf(__m128i r, unsigned keep, char *&o)
{
    const __m128i lo = _mm_shuffle_epi8(r, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPack.idx[keep & 0xFF])));
    const __m128i hi = _mm_shuffle_epi8(_mm_srli_si128(r, 8),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPack.idx[(keep >> 8) & 0xFF])));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), lo);
    o += _mm_popcnt_u32(keep & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), hi);
    o += _mm_popcnt_u32((keep >> 8) & 0xFF);
}

// Decodes the first `lanes` bytes of block v (n1, n2: the block one and two bytes further on)
// without a branch per byte: escapes are decoded in place, then the two digit bytes of each are
// squeezed out. Returns how many line bytes it took (an escape may reach two bytes past the
// lanes), or 0 when an "=" among the lanes does not start a whole escape.
__attribute__((target("avx2,popcnt"))) inline unsigned qpBlock(__m128i v, __m128i n1, __m128i n2, unsigned lanes,
                                                               char *&o)
{
    const unsigned laneMask = (1u << lanes) - 1;
    const __m128i eq = _mm_cmpeq_epi8(v, _mm_set1_epi8('='));
    const unsigned em = unsigned(_mm_movemask_epi8(eq)) & laneMask;
    __m128i ok1, ok2;
    const __m128i h1 = hexLanes(n1, ok1);
    const __m128i h2 = hexLanes(n2, ok2);
    const unsigned okm = unsigned(_mm_movemask_epi8(_mm_and_si128(ok1, ok2)));
    if ((em & okm) != em)
        return 0;
    const __m128i dec = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(h1, 4), _mm_set1_epi8(char(0xF0))), h2);
    const __m128i res = _mm_blendv_epi8(v, dec, eq);
    const unsigned removed = (em << 1) | (em << 2);  // the digits, up to two places past the lanes
    packHalf(res, ~removed & laneMask, o);
    return lanes + _mm_popcnt_u32(removed >> lanes);
}

// hexLanes over 32 bytes.
__attribute__((target("avx2"))) inline __m256i hexLanes256(__m256i x, __m256i &ok)
{
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i l = _mm256_sub_epi8(_mm256_or_si256(x, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
    ok = _mm256_or_si256(isDigit, isLetter);
    return _mm256_blendv_epi8(_mm256_add_epi8(l, _mm256_set1_epi8(10)), d, isDigit);
}

// qpBlock over 32 bytes at p, which has at least 34 bytes of the line left.
__attribute__((target("avx2,popcnt"))) inline unsigned qpBlock32(const char *p, char *&o)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i eq = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('='));
    const quint64 em = quint32(_mm256_movemask_epi8(eq));
    __m256i ok1, ok2;
    const __m256i h1 = hexLanes256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1)), ok1);
    const __m256i h2 = hexLanes256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2)), ok2);
    const quint64 okm = quint32(_mm256_movemask_epi8(_mm256_and_si256(ok1, ok2)));
    if ((em & okm) != em)
        return 0;
    const __m256i dec = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(h1, 4), _mm256_set1_epi8(char(0xF0))), h2);
    const __m256i res = _mm256_blendv_epi8(v, dec, eq);
    const quint64 removed = (em << 1) | (em << 2);
    const quint32 keep = ~quint32(removed);
    packHalf(_mm256_castsi256_si128(res), keep & 0xFFFF, o);
    packHalf(_mm256_extracti128_si256(res, 1), keep >> 16, o);
    return 32 + unsigned(_mm_popcnt_u64(removed >> 32));
}

// Byte shuffles that move the last n bytes of a register to its front, zeros behind.
struct ShiftTable {
    alignas(16) uchar idx[32];
};
constexpr ShiftTable makeShift()
{
    ShiftTable t{};
    for (int i = 0; i < 32; ++i)
        t.idx[i] = i < 16 ? uchar(i) : 0x80;
    return t;
}
constexpr ShiftTable kShift = makeShift();
#endif

#if defined(__x86_64__)
// Every block goes through the same branch-free decoding; the last bytes of the line are taken
// from a load that ends at the line's end (or, for a line under 16 bytes, a padded copy), so no
// load passes the line and no byte-by-byte tail is needed. Zeros fill the lanes past the line: a
// zero is no hex digit, so an "=" too close to the end is left to the scalar path.
__attribute__((target("avx2,popcnt"))) char *decodeAvx2(const char *p, const char *end, char *o, EndKind &kind,
                                                        bool &literalEquals)
{
    kind = EndKind::Normal;
    const char *const begin = p;
    while (p < end) {
        const qsizetype left = end - p;
        unsigned used;
        if (left >= 34 && (used = qpBlock32(p, o)) != 0) {
            p += used;
            continue;
        }
        if (left >= 18) {
            used = qpBlock(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2)), 16, o);
        } else {
            __m128i v;
            unsigned lanes = 16;
            if (left >= 16) {
                v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            } else if (end - begin >= 16) {
                v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(kShift.idx + 16 - left)));
                lanes = unsigned(left);
            } else {
                alignas(16) char pad[16] = {};
                std::memcpy(pad, p, size_t(left));
                v = _mm_load_si128(reinterpret_cast<const __m128i *>(pad));
                lanes = unsigned(left);
            }
            // the usual soft break, a last "=": the block stops before it ("=" is no hex
            // digit, so it cannot end an escape)
            const bool soft = lanes == left && end[-1] == '=';
            used = qpBlock(v, _mm_srli_si128(v, 1), _mm_srli_si128(v, 2), lanes - soft, o);
            if (soft && used && p + used == end - 1) {
                kind = EndKind::Soft;
                break;
            }
        }
        if (used) {
            p += used;
            continue;
        }
        const char *stop = p + qMin<qsizetype>(left, 16);  // a block with an odd "=": byte by byte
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
