#include "display/mime/Base64Decoder.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrel {

namespace {

constexpr uchar kInvalid = 0xFF;
constexpr uchar kPad = 0xFE;
constexpr uchar kSpace = 0xFD;

constexpr std::array<uchar, 256> makeRank()
{
    std::array<uchar, 256> t{};
    for (auto &v : t)
        v = kInvalid;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[uchar(alphabet[i])] = uchar(i);
    t['='] = kPad;
    for (uchar c : {uchar(' '), uchar('\t'), uchar('\r'), uchar('\n')})
        t[c] = kSpace;
    return t;
}
constexpr auto kRank = makeRank();

// Four tables giving each character's sextet already shifted into its place of the 24-bit group
// (stored byte-swapped so a little-endian store writes the bytes in order); an invalid character
// sets bit 24, so one test checks all four.
struct QuadTables {
    std::array<quint32, 256> d[4];
};
constexpr QuadTables makeQuad()
{
    QuadTables q{};
    for (int c = 0; c < 256; ++c) {
        const uchar r = kRank[c];
        for (int k = 0; k < 4; ++k) {
            if (r >= 64) {
                q.d[k][c] = 0x01000000u;
                continue;
            }
            const quint32 v = quint32(r) << (18 - 6 * k);  // big-endian 24-bit value
            // byte-swap the 24 bits: b0 (bits 16..23) goes to bits 0..7, and so on
            q.d[k][c] = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
        }
    }
    return q;
}
constexpr QuadTables kQuad = makeQuad();

inline qsizetype scalarGroups(const uchar *in, qsizetype n, char *out, qsizetype &consumed)
{
    qsizetype i = 0, o = 0;
    while (i + 4 <= n) {
        const quint32 x = kQuad.d[0][in[i]] | kQuad.d[1][in[i + 1]] | kQuad.d[2][in[i + 2]] | kQuad.d[3][in[i + 3]];
        if (x & 0x01000000u)
            break;
        out[o] = char(x);
        out[o + 1] = char(x >> 8);
        out[o + 2] = char(x >> 16);
        i += 4;
        o += 3;
    }
    consumed = i;
    return o;
}

#if defined(__x86_64__)
// Decodes one block of 32 characters to 24 bytes (stored as a whole 32-byte register) by the
// lookup-by-nibble method; returns the mask of characters outside the alphabet.
__attribute__((target("avx2"))) inline unsigned avx2Block(const uchar *in, char *out)
{
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i shuf = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                          10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i perm = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    const __m256i hiNib = _mm256_and_si256(_mm256_srli_epi32(s, 4), mask2F);
    const __m256i loNib = _mm256_and_si256(s, mask2F);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNib);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNib);
    // a character outside the alphabet (line end, "=", garbage) has bits in both lookups
    const unsigned bad = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256())));
    const __m256i eq2F = _mm256_cmpeq_epi8(s, mask2F);
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNib));
    s = _mm256_add_epi8(s, roll);
    const __m256i ab = _mm256_maddubs_epi16(s, _mm256_set1_epi32(0x01400140));
    __m256i r = _mm256_madd_epi16(ab, _mm256_set1_epi32(0x00011000));
    r = _mm256_shuffle_epi8(r, shuf);
    r = _mm256_permutevar8x32_epi32(r, perm);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), r);
    return bad;
}

// Vector decode of whole 32-character blocks of alphabet characters; stops at the first block
// holding anything else.
__attribute__((target("avx2"))) qsizetype avx2Groups(const uchar *in, qsizetype n, char *out, qsizetype &consumed)
{
    qsizetype i = 0, o = 0;
    while (i + 32 <= n) {
        const unsigned bad = avx2Block(in + i, out + o);
        if (bad) {
            // groups are decoded independently: keep the whole ones before the odd character
            const unsigned at = unsigned(__builtin_ctz(bad));
            const unsigned k = at & ~3u;
            i += k;
            o += k / 4 * 3;
            if (at != k)
                break;  // inside a group: the scalar path takes it
            // line ends between groups are skipped here, so a wrapped body stays in this loop
            const qsizetype before = i;
            while (i < n && (in[i] == '\r' || in[i] == '\n'))
                ++i;
            if (i == before)
                break;
            continue;
        }
        i += 32;
        o += 24;
    }
    consumed = i;
    return o;
}

// Decodes n characters (n a multiple of 4, at least 32) that are all expected in the alphabet;
// the last block overlaps the one before so a line needs no scalar tail. False when a character
// is not in the alphabet: the caller starts over on the careful path.
__attribute__((target("avx2"))) bool avx2Whole(const uchar *in, qsizetype n, char *out)
{
    unsigned bad = 0;
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32)
        bad |= avx2Block(in + i, out + i / 4 * 3);
    if (i < n)
        bad |= avx2Block(in + n - 32, out + (n - 32) / 4 * 3);
    return bad == 0;
}
#endif

} // namespace

void Base64Decoder::reset()
{
    m_acc = 0;
    m_count = 0;
    m_padded = false;
    m_error = false;
}

qsizetype Base64Decoder::slowChar(uchar c, char *out)
{
    const uchar r = kRank[c];
    if (r < 64) {
        m_padded = false;
        m_acc = (m_acc << 6) | r;
        if (++m_count == 4) {
            out[0] = char(m_acc >> 16);
            out[1] = char(m_acc >> 8);
            out[2] = char(m_acc);
            m_acc = 0;
            m_count = 0;
            return 3;
        }
        return 0;
    }
    if (r == kPad) {
        qsizetype n = 0;
        if (m_count == 2) {
            out[0] = char(m_acc >> 4);
            n = 1;
        } else if (m_count == 3) {
            out[0] = char(m_acc >> 10);
            out[1] = char(m_acc >> 2);
            n = 2;
        } else if (!m_padded && m_mode == DecodeMode::Strict) {
            m_error = true;
        }
        if (m_count == 1 && m_mode == DecodeMode::Strict)
            m_error = true;
        if (m_count > 0)
            m_padded = true;
        m_acc = 0;
        m_count = 0;
        return n;
    }
    if (r == kInvalid && m_mode == DecodeMode::Strict)
        m_error = true;
    return 0;
}

qsizetype Base64Decoder::step(QByteArrayView inView, char *out)
{
    const uchar *in = reinterpret_cast<const uchar *>(inView.data());
    const qsizetype n = inView.size();
#if defined(__x86_64__)
    if (cpuHasAvx2()) {
        // Line by line, so a line the quick path refuses costs only itself: a line of whole
        // groups of the alphabet decodes in overlapping blocks, its line end skipped.
        qsizetype i = 0, o = 0;
        while (i < n) {
            const void *lf = std::memchr(in + i, '\n', size_t(n - i));
            const qsizetype e = lf ? static_cast<const uchar *>(lf) - in + 1 : n;
            if (m_count == 0 && lf) {
                qsizetype be = e - 1;
                if (be > i && in[be - 1] == '\r')
                    --be;
                const qsizetype len = be - i;
                if (len >= 32 && (len & 3) == 0 && avx2Whole(in + i, len, out + o)) {
                    o += len / 4 * 3;
                    i = e;
                    continue;
                }
            }
            o += stepSpan(in + i, e - i, out + o);
            i = e;
        }
        return o;
    }
#endif
    return stepSpan(in, n, out);
}

qsizetype Base64Decoder::stepSpan(const uchar *in, qsizetype n, char *out)
{
    qsizetype i = 0, o = 0;
    while (i < n) {
        if (m_count == 0) {
            qsizetype used = 0;
#if defined(__x86_64__)
            if (n - i >= 32 && cpuHasAvx2()) {
                o += avx2Groups(in + i, n - i, out + o, used);
                i += used;
            }
#endif
            o += scalarGroups(in + i, n - i, out + o, used);
            i += used;
            if (i >= n)
                break;
            if (in[i] == '\r' || in[i] == '\n') {  // line ends between whole groups
                while (i < n && (in[i] == '\r' || in[i] == '\n'))
                    ++i;
                continue;
            }
        }
        o += slowChar(in[i++], out + o);
    }
    return o;
}

qsizetype Base64Decoder::finish(char *out)
{
    qsizetype n = 0;
    if (m_count > 0) {
        if (m_mode == DecodeMode::Strict)
            m_error = true;
        // missing characters count as "=": 1 or 2 sextets give one byte, 3 give two
        if (m_count == 1) {
            out[0] = char(m_acc << 2);
            n = 1;
        } else if (m_count == 2) {
            out[0] = char(m_acc >> 4);
            n = 1;
        } else {
            out[0] = char(m_acc >> 10);
            out[1] = char(m_acc >> 2);
            n = 2;
        }
    }
    m_acc = 0;
    m_count = 0;
    m_padded = false;
    return n;
}

QByteArray Base64Decoder::decode(QByteArrayView in, DecodeMode mode)
{
    Base64Decoder d(mode);
    QByteArray out(maxOutput(in.size()), Qt::Uninitialized);
    qsizetype n = d.step(in, out.data());
    n += d.finish(out.data() + n);
    out.truncate(n);
    return out;
}

qsizetype Base64Decoder::decodeLine(QByteArrayView line, char *out)
{
    const uchar *in = reinterpret_cast<const uchar *>(line.data());
    const qsizetype n = line.size();
    // The usual line: whole groups of the alphabet, then at most one short group and its
    // padding. Those groups decode in one go; the short group goes through the stage.
    qsizetype body = n;
    if (body > 0 && in[body - 1] == '=' && --body > 0 && in[body - 1] == '=')
        --body;
    const qsizetype whole = body & ~qsizetype(3);
    bool clean;
#if defined(__x86_64__)
    if (whole >= 32 && cpuHasAvx2()) {
        clean = avx2Whole(in, whole, out);
    } else
#endif
    {
        qsizetype used = 0;
        scalarGroups(in, whole, out, used);
        clean = used == whole;
    }
    Base64Decoder d;
    qsizetype o = 0, from = 0;
    if (clean) {
        if (whole == n)
            return whole / 4 * 3;
        o = whole / 4 * 3;
        from = whole;
    }
    o += d.step(line.sliced(from), out + o);
    return o + d.finish(out + o);
}

void Base64Decoder::decodeLineTo(QByteArrayView line, QByteArray &out)
{
    const qsizetype old = out.size();
    out.resize(old + maxOutput(line.size()));
    out.resize(old + decodeLine(line, out.data() + old));
}

} // namespace vostrel
