#include "display/mime/YencDecoder.h"

#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrel {

namespace {

// State of the decoding loops between calls.
struct RunState {
    bool escape = false;     // the last byte was an "=" still waiting for its byte
    bool lineStart = false;  // the next byte begins a line
    bool dotUnstuff = false;
    bool dangling = false;   // some line ended on "=" (its escaped byte is missing)
};

// A decoding loop: decodes in[i, n) to w, across lines (CR and LF dropped, a stuffed ".." at a
// line start taken as "."), and returns where it stopped: n, or a line start the caller must
// judge (lineStart set there). Writes may run up to 64 bytes past the decoded end.
using RunFn = qsizetype (*)(const uchar *in, qsizetype i, qsizetype n, char *&w, RunState &st);

// Whether the line beginning at in[i] decodes as plain data: not a keyword line ("=y"), and with
// dot-unstuffing no dot line but a stuffed ".." (the terminator and stuffed keywords are the
// caller's). False too while the byte that tells is not there yet.
inline bool plainLineStart(const uchar *in, qsizetype i, qsizetype n, bool dots)
{
    if (in[i] == '=')
        return i + 1 < n && in[i + 1] != 'y';
    if (in[i] == '.' && dots)
        return i + 1 < n && in[i + 1] == '.';
    return true;
}

// The portable loop over in[i, limit) (the line-start test may look on to n); the vector loops
// also hand it the blocks they cannot take whole.
inline qsizetype portableRun(const uchar *in, qsizetype i, qsizetype limit, qsizetype n, char *&w, RunState &st)
{
    char *o = w;
    bool escape = st.escape, lineStart = st.lineStart;
    while (i < limit) {
        if (lineStart) {
            if (!plainLineStart(in, i, n, st.dotUnstuff))
                break;
            lineStart = false;
            if (st.dotUnstuff && in[i] == '.') {
                ++i;  // the stuffed dot
                continue;
            }
        }
        const uchar c = in[i++];
        if (escape) {
            if (c == '\r')
                continue;  // "=" CR LF: the escape is still open at the LF
            escape = false;
            if (c == '\n') {
                st.dangling = true;
                lineStart = true;
                continue;
            }
            *o++ = char(c - 106);
            continue;
        }
        switch (c) {
        case '=':
            escape = true;
            break;
        case '\r':
            break;
        case '\n':
            lineStart = true;
            break;
        default:
            *o++ = char(c - 42);
        }
    }
    st.escape = escape;
    st.lineStart = lineStart;
    w = o;
    return i;
}

qsizetype portableAll(const uchar *in, qsizetype i, qsizetype n, char *&w, RunState &st)
{
    return portableRun(in, i, n, n, w, st);
}

#if defined(__x86_64__)
// Both vector loops work on bit masks of a block (bit k: byte k), with the state of the byte
// before the block in bit 0. A block is taken whole when every "=" in it escapes a plain byte and
// every line start in it is plain data; the rest (never met in a well-formed post but for its
// "=yend" line) goes to portableRun.

#define VOSTREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

// One block of 64 bytes from in + i, with its kept bytes packed by vpcompressb, when the whole
// block can be taken (false leaves everything as it was). What a byte needs to know of the one
// after it comes from the block's own masks moved down one place, the block's last byte looking
// at in[i + 64] alone; the tests that only a line start needs are made only when a line begins
// with "=" or ".". Last: the final block of the input, up to 64 bytes, read with a masked load
// that touches nothing past n; an "=" as its last byte is left to the portable loop, which knows
// how to wait for the byte after it.
template <bool Last>
VOSTREL_AVX512 inline bool block512(const uchar *in, qsizetype i, qsizetype len, bool unstuff, uint64_t &escape,
                                    uint64_t &lineStart, char *&o)
{
    const uint64_t valid = Last ? ~0ull >> (64 - len) : ~0ull;
    const unsigned top = Last ? unsigned(len - 1) : 63;
    const uchar after = Last ? 0 : in[i + 64];
    const __m512i v = Last ? _mm512_maskz_loadu_epi8(valid, in + i) : _mm512_loadu_si512(in + i);
    const uint64_t eq = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('='));
    const uint64_t lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    const uint64_t special = eq | lf | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    const uint64_t starts = lf << 1 | lineStart;
    uint64_t drop = special;
    // an "=" before a special byte; at the block's end, the next block sees it as an open escape
    uint64_t bad = (eq & (special >> 1 | uint64_t(Last) << top)) | (escape & special);
    if (const uint64_t startEq = starts & eq) {  // "=y" begins a keyword line
        const uint64_t y = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('y')) >> 1 | uint64_t(after == 'y') << top;
        bad |= startEq & y;
    }
    if (unstuff) {
        const uint64_t dot = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('.'));
        if (const uint64_t startDots = starts & dot) {  // only ".." is plain
            bad |= startDots & ~(dot >> 1 | uint64_t(!Last && after == '.') << top);
            drop |= startDots;
        }
    }
    if (bad)
        return false;
    __m512i t = _mm512_sub_epi8(v, _mm512_set1_epi8(42));
    t = _mm512_mask_sub_epi8(t, eq << 1 | escape, t, _mm512_set1_epi8(64));
    const uint64_t keep = ~drop & valid;
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, t));
    o += _mm_popcnt_u64(keep);
    escape = eq >> top & 1;
    lineStart = lf >> top & 1;
    return true;
}

VOSTREL_AVX512 qsizetype avx512Run(const uchar *in, qsizetype i, qsizetype n, char *&w, RunState &st)
{
    const bool unstuff = st.dotUnstuff;
    char *o = w;
    // the state in locals: the output stores could otherwise alias it
    uint64_t escape = st.escape, lineStart = st.lineStart;
    // a block the vector step cannot take goes through the portable loop
    auto portable = [&](qsizetype len) {
        w = o;
        st.escape = escape;
        st.lineStart = lineStart;
        const qsizetype e = portableRun(in, i, i + len, n, w, st);
        o = w;
        escape = st.escape;
        lineStart = st.lineStart;
        return e;
    };
    while (i + 65 <= n) {
        if (block512<false>(in, i, 64, unstuff, escape, lineStart, o)) {
            i += 64;
            continue;
        }
        const qsizetype e = portable(64);
        if (e < i + 64)
            return e;  // a line start for the caller
        i = e;
    }
    if (i < n) {
        if (block512<true>(in, i, n - i, unstuff, escape, lineStart, o))
            i = n;
        else
            i = portable(n - i);
    }
    st.escape = escape;
    st.lineStart = lineStart;
    w = o;
    return i;
}
#undef VOSTREL_AVX512

// For each 8-bit mask of bytes kept, the shuffle that packs them to the front.
constexpr auto kPack = [] {
    struct {
        uint64_t v[256];
    } t{};
    for (unsigned m = 0; m < 256; ++m) {
        uint64_t r = 0;
        int k = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (m >> b & 1)
                r |= uint64_t(b) << (8 * k++);
        t.v[m] = r;
    }
    return t;
}();

__attribute__((target("avx2"))) inline uint32_t mask(__m256i a, __m256i b)
{
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}

// 32 bytes a step, the byte after each one read by a second load one byte on: each group of eight
// is packed by a table shuffle and stored whole, the next group's store starting where the kept
// bytes end.
__attribute__((target("avx2,popcnt"))) qsizetype avx2Run(const uchar *in, qsizetype i, qsizetype n, char *&w,
                                                         RunState &st)
{
    const __m256i eqs = _mm256_set1_epi8('='), crs = _mm256_set1_epi8('\r'), lfs = _mm256_set1_epi8('\n');
    const __m256i ys = _mm256_set1_epi8('y'), dots = _mm256_set1_epi8('.');
    const __m256i k42 = _mm256_set1_epi8(42), k64 = _mm256_set1_epi8(64);
    // a 32-bit mask spread to bytes: byte k of the result is all ones when bit k is set
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                            3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
    const bool unstuff = st.dotUnstuff;
    char *o = w;
    uint32_t escape = st.escape, lineStart = st.lineStart;
    while (i + 33 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 1));
        const __m256i eqv = _mm256_cmpeq_epi8(v, eqs);
        const uint32_t eq = uint32_t(_mm256_movemask_epi8(eqv));
        const uint32_t lf = mask(v, lfs);
        const uint32_t special = eq | lf | mask(v, crs);
        const uint32_t specialNext = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(next, eqs), _mm256_cmpeq_epi8(next, crs)), _mm256_cmpeq_epi8(next, lfs))));
        const uint32_t starts = lf << 1 | lineStart;
        uint32_t drop = special;
        uint32_t bad = (eq & specialNext) | (escape & special) | (starts & eq & mask(next, ys));
        if (unstuff) {
            const uint32_t startDots = starts & mask(v, dots);
            bad |= startDots & ~mask(next, dots);
            drop |= startDots;
        }
        if (bad) {
            w = o;
            st.escape = escape;
            st.lineStart = lineStart;
            const qsizetype e = portableRun(in, i, i + 32, n, w, st);
            o = w;
            if (e < i + 32)
                return e;
            escape = st.escape;
            lineStart = st.lineStart;
            i = e;
            continue;
        }
        const uint32_t esc = eq << 1 | escape;
        const __m256i escv = _mm256_cmpeq_epi8(
            _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(int(esc)), spread), bits), bits);
        const __m256i t = _mm256_sub_epi8(_mm256_sub_epi8(v, k42), _mm256_and_si256(escv, k64));
        const uint32_t keep = ~drop;
        const __m128i halves[2] = {_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)};
        for (int h = 0; h < 2; ++h) {
            const unsigned m0 = keep >> (16 * h) & 0xFF, m1 = keep >> (16 * h + 8) & 0xFF;
            const __m128i order =
                _mm_set_epi64x(int64_t(kPack.v[m1] + 0x0808080808080808ull), int64_t(kPack.v[m0]));
            const __m128i packed = _mm_shuffle_epi8(halves[h], order);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), packed);
            o += _mm_popcnt_u32(m0);
            _mm_storeh_pd(reinterpret_cast<double *>(o), _mm_castsi128_pd(packed));
            o += _mm_popcnt_u32(m1);
        }
        escape = eq >> 31;
        lineStart = lf >> 31;
        i += 32;
    }
    st.escape = escape;
    st.lineStart = lineStart;
    w = o;
    return portableRun(in, i, n, n, w, st);
}
#endif

struct Loop {
    YencDecoder::Path path;
    RunFn run;
};

Loop bestLoop()
{
#if defined(__x86_64__)
    if (cpuHasAvx2()) {  // false under VOSTREL_NO_SIMD
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"))
            return {YencDecoder::Path::Avx512, avx512Run};
        return {YencDecoder::Path::Avx2, avx2Run};
    }
#endif
    return {YencDecoder::Path::Portable, portableAll};
}

// Chosen once, at start-up.
const Loop g_best = bestLoop();
Loop g_loop = g_best;

bool readNumber(QByteArrayView v, qint64 &out)
{
    qint64 r = 0;
    qsizetype k = 0;
    for (; k < v.size() && v[k] >= '0' && v[k] <= '9'; ++k) {
        if (r > (std::numeric_limits<qint64>::max() - 9) / 10)
            return false;
        r = r * 10 + (v[k] - '0');
    }
    if (k == 0)
        return false;
    out = r;
    return true;
}

bool readHex32(QByteArrayView v, quint32 &out)
{
    quint32 r = 0;
    qsizetype k = 0;
    for (; k < v.size() && k < 8; ++k) {
        const char c = v[k];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            d = (c | 0x20) - 'a' + 10;
        else
            break;
        r = r << 4 | quint32(d);
    }
    if (k == 0)
        return false;
    out = r;
    return true;
}

} // namespace

YencParams YencParams::parse(QByteArrayView line)
{
    YencParams p;
    qsizetype i = line.indexOf(' ');
    if (i < 0)
        return p;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype eqPos = line.indexOf('=', i);
        if (eqPos < 0)
            break;
        const QByteArrayView key = line.sliced(i, eqPos - i);
        if (key == "name") {
            p.name = line.sliced(eqPos + 1).trimmed().toByteArray();
            break;
        }
        qsizetype e = eqPos + 1;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t')
            ++e;
        const QByteArrayView val = line.sliced(eqPos + 1, e - eqPos - 1);
        if (key == "line")
            readNumber(val, p.line);
        else if (key == "size")
            readNumber(val, p.size);
        else if (key == "part")
            readNumber(val, p.part);
        else if (key == "total")
            readNumber(val, p.total);
        else if (key == "begin")
            readNumber(val, p.begin);
        else if (key == "end")
            readNumber(val, p.end);
        else if (key == "crc32")
            p.hasCrc = readHex32(val, p.crc32);
        else if (key == "pcrc32")
            p.hasPartCrc = readHex32(val, p.pcrc32);
        i = e;
    }
    return p;
}

qsizetype YencDecoder::decodeLine(QByteArrayView line, char *out, bool &dangling)
{
    RunState st;
    char *w = out;
    const uchar *in = reinterpret_cast<const uchar *>(line.data());
    qsizetype i = 0;
    while (i < line.size()) {
        i = g_loop.run(in, i, line.size(), w, st);
        st.lineStart = false;  // an LF inside a line starts nothing here
    }
    if (st.escape || st.dangling)
        dangling = true;
    return w - out;
}

YencDecoder::Path YencDecoder::path()
{
    return g_loop.path;
}

bool YencDecoder::setPath(Path p)
{
    if (p > g_best.path)
        return false;
#if defined(__x86_64__)
    g_loop = p == Path::Portable ? Loop{p, portableAll} : p == Path::Avx2 ? Loop{p, avx2Run} : Loop{p, avx512Run};
#else
    g_loop = g_best;
#endif
    return true;
}

YencDecoder::YencDecoder(bool dotUnstuff) : m_dotUnstuff(dotUnstuff) {}

void YencDecoder::ensureRoom(qsizetype n)
{
    const qsizetype need = m_len + n + 64;
    if (m_data.size() < need)
        m_data.resize(qMax(need, qMin(m_data.capacity(), m_data.size() * 2)));
}

void YencDecoder::keywordLine(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n'))
        line.chop(1);
    if (line.startsWith("=ybegin ")) {
        if (m_sawBegin) {  // a second file in the same body: not ours to join
            m_stopped = true;
            return;
        }
        m_sawBegin = true;
        m_begin = YencParams::parse(line);
        if (m_begin.size > 0 && m_begin.part < 0)
            m_data.reserve(qMin<qint64>(m_begin.size, 64 << 20) + 64);
    } else if (line.startsWith("=ypart ")) {
        m_part = YencParams::parse(line);
        if (m_part.begin > 0 && m_part.end >= m_part.begin)  // room for the whole part at once
            m_data.reserve(qMin<qint64>(m_part.end - m_part.begin + 1, 64 << 20) + 64);
    } else if (line.startsWith("=yend")) {
        m_sawEnd = true;
        m_end = YencParams::parse(line);
        m_stopped = true;
    }
}

void YencDecoder::processLineStart(const uchar *in, qsizetype n, qsizetype &i)
{
    // Called with m_lineStart set and at least the whole line (or 3 bytes of it) available.
    m_lineStart = false;
    if (m_dotUnstuff && in[i] == '.') {
        const bool terminator = (i + 1 < n && in[i + 1] == '\n') || (i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n');
        if (terminator) {
            m_stopped = true;
            i = n;
            return;
        }
        ++i;  // the stuffed dot
    }
    if (i + 1 < n && in[i] == '=' && in[i + 1] == 'y') {
        const uchar *lfp = static_cast<const uchar *>(std::memchr(in + i, '\n', size_t(n - i)));
        const qsizetype lineEnd = lfp ? (lfp - in) + 1 : n;
        keywordLine(QByteArrayView(reinterpret_cast<const char *>(in + i), lineEnd - i));
        i = lineEnd;
        m_lineStart = true;
    }
}

void YencDecoder::feed(QByteArrayView chunk)
{
    const uchar *in = reinterpret_cast<const uchar *>(chunk.data());
    const qsizetype n = chunk.size();
    qsizetype i = 0;
    // Finish a carried line start first: take bytes up to the end of that line.
    if (!m_carry.isEmpty()) {
        const char *lfp = static_cast<const char *>(std::memchr(chunk.data(), '\n', size_t(n)));
        const qsizetype take = lfp ? (lfp - chunk.data()) + 1 : n;
        m_carry.append(chunk.first(take));
        i = take;
        if (!lfp && !m_stopped)
            return;  // still no whole line
        QByteArray line;
        line.swap(m_carry);
        m_lineStart = true;
        feed(line);  // a whole line now: no carry can result
    }
    while (i < n && !m_stopped) {
        if (m_lineStart) {
            // keyword lines are read whole; other line starts need three bytes to be judged
            const bool keyword = n - i >= 3 && (in[i] == '=' && in[i + 1] == 'y');
            const bool stuffedKeyword = n - i >= 3 && m_dotUnstuff && in[i] == '.' && in[i + 1] == '=' && in[i + 2] == 'y';
            if (n - i < 3 || keyword || stuffedKeyword) {
                const uchar *lfp = static_cast<const uchar *>(std::memchr(in + i, '\n', size_t(n - i)));
                if (!lfp) {
                    m_carry = QByteArray(reinterpret_cast<const char *>(in + i), n - i);
                    return;
                }
            }
            processLineStart(in, n, i);
            if (m_lineStart || m_stopped || i >= n)
                continue;
        }
        if (!m_sawBegin)
            m_problems |= MissingBegin;
        ensureRoom(n - i);
        // Whole lines at a time, up to the end of the chunk or a line start to judge here.
        RunState st;
        st.escape = m_escape;
        st.dotUnstuff = m_dotUnstuff;
        char *w = m_data.data() + m_len;
        i = g_loop.run(in, i, n, w, st);
        m_len = w - m_data.constData();
        m_escape = st.escape;
        m_lineStart = st.lineStart;
        if (st.dangling)  // "=" then LF: the escaped byte is missing
            m_problems |= DanglingEscape;
    }
}

void YencDecoder::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_carry.isEmpty()) {
        QByteArray line;
        line.swap(m_carry);
        line.append('\n');
        m_lineStart = true;
        feed(line);
    }
    if (m_escape)
        m_problems |= DanglingEscape;
    m_data.truncate(m_len);
    m_crc = crc32Update(0, m_data.constData(), m_data.size());
    if (!m_sawEnd) {
        m_problems |= MissingEnd;
        return;
    }
    if (m_end.size >= 0 && m_end.size != m_data.size())
        m_problems |= SizeMismatch;
    if (m_end.hasPartCrc) {
        if (m_end.pcrc32 != m_crc)
            m_problems |= CrcMismatch;
    } else if (m_end.hasCrc && m_begin.part < 0 && m_end.part < 0 && m_end.crc32 != m_crc) {
        m_problems |= CrcMismatch;
    }
}

} // namespace vostrel
