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
// Copies 32 bytes at a time while they hold no "=", and goes byte by byte near one.
__attribute__((target("avx2"))) char *decodeAvx2(const char *p, const char *end, char *o, EndKind &kind,
                                                 bool &literalEquals)
{
    kind = EndKind::Normal;
    const __m256i eq = _mm256_set1_epi8('=');
    while (p < end) {
        if (end - p >= 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), v);
            if (!_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, eq))) {
                p += 32;
                o += 32;
                continue;
            }
        }
        const char *stop = end - p > 32 ? p + 32 : end;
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
