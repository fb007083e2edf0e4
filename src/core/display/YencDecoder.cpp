/*
 * Decodes a yEnc body that arrives in chunks: feed follows line starts, dot-unstuffs when asked,
 * reads =ybegin, =ypart and =yend lines into YencParams through keywordLine, and passes data lines
 * to decodeRun, which picks the AVX2 or the scalar loop. A line start that cannot yet be judged
 * waits in m_carry for the next chunk, m_escape carries an open "=" across chunks, and decoded
 * bytes go into m_data up to m_len. finish must come after the last feed: it completes the carried
 * line, trims m_data, computes the CRC and sets m_problems from the =yend values.
 */
#include "display/YencDecoder.h"

#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrel {

namespace {

// Decodes from in[i] up to and including the next LF or to n. Returns true at the LF.
// Writes may run up to 32 bytes past the decoded end (callers leave room).
inline bool scalarRun(const uchar *in, qsizetype &i, qsizetype n, char *out, qsizetype &o, bool &escape)
{
    while (i < n) {
        const uchar c = in[i++];
        if (escape) {
            if (c == '\r')
                continue;  // "=" ending a line: the caller sees the escape still open at the LF
            if (c == '\n')
                return true;
            escape = false;
            // An escaped byte loses 64 more than the usual 42: "=" then "}" (125) gives 19.
            out[o++] = char(c - 106);
            continue;
        }
        switch (c) {
        case '=':
            escape = true;
            break;
        case '\r':
            break;
        case '\n':
            return true;
        default:
            out[o++] = char(c - 42);
        }
    }
    return false;
}

#if defined(__x86_64__)
// The whole 32-byte block is stored already shifted by 42; when it holds "=", CR or LF, only the
// bytes before the first of them count and the rest are redone on the next step. This store is the
// overrun that callers leave room for.
__attribute__((target("avx2,bmi"))) bool avx2Run(const uchar *in, qsizetype &i, qsizetype n, char *out,
                                                   qsizetype &o, bool &escape)
{
    const __m256i eq = _mm256_set1_epi8('=');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i off = _mm256_set1_epi8(42);
    while (true) {
        if (escape) {
            if (i >= n)
                return false;
            // CR or LF after an open escape goes to scalarRun, which keeps the escape open up to
            // the LF.
            if (in[i] == '\r' || in[i] == '\n')
                return scalarRun(in, i, n, out, o, escape);
            escape = false;
            out[o++] = char(in[i++] - 106);
        }
        // Fewer than 32 bytes are left, so a full load would read past n.
        if (i + 32 > n)
            return scalarRun(in, i, n, out, o, escape);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i special = _mm256_or_si256(_mm256_cmpeq_epi8(v, eq),
                                                _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)));
        const unsigned mask = unsigned(_mm256_movemask_epi8(special));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + o), _mm256_sub_epi8(v, off));
        if (mask == 0) {
            i += 32;
            o += 32;
            continue;
        }
        // Example: mask 0b1000 gives k = 3, and bytes 0 to 2 already stand decoded in the output.
        const unsigned k = unsigned(__builtin_ctz(mask));
        i += k;
        o += k;
        const uchar c = in[i++];
        if (c == '=')
            escape = true;
        else if (c == '\n')
            return true;
        // CR: dropped
    }
}
#endif

inline bool decodeRun(const uchar *in, qsizetype &i, qsizetype n, char *out, qsizetype &o, bool &escape)
{
#if defined(__x86_64__)
    if (cpuHasAvx2())
        return avx2Run(in, i, n, out, o, escape);
#endif
    return scalarRun(in, i, n, out, o, escape);
}

// Reads the leading decimal digits and ignores the rest ("123abc" gives 123); no digit at all, or
// a value near the qint64 limit, returns false with out untouched.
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

// Reads at most eight hex digits in either case and ignores the rest: "1a2B3c4d9" gives
// 0x1A2B3C4D.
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
    // Parameters follow the first space, which skips the keyword; a line without a space yields
    // the defaults.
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
        // name takes the rest of the line, trimmed, so it may hold blanks or "="; no key after it
        // is read.
        if (key == "name") {
            p.name = line.sliced(eqPos + 1).trimmed().toByteArray();
            break;
        }
        qsizetype e = eqPos + 1;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t')
            ++e;
        const QByteArrayView val = line.sliced(eqPos + 1, e - eqPos - 1);
        // Unknown keys are skipped. A bad number leaves its field as it was, while hasCrc and
        // hasPartCrc record whether the hex value could be read.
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

// An LF inside the line only ends one run. dangling is only ever set to true, never cleared.
qsizetype YencDecoder::decodeLine(QByteArrayView line, char *out, bool &dangling)
{
    qsizetype i = 0, o = 0;
    bool escape = false;
    const uchar *in = reinterpret_cast<const uchar *>(line.data());
    while (i < line.size())
        decodeRun(in, i, line.size(), out, o, escape);  // an LF inside just ends a run
    if (escape)
        dangling = true;
    return o;
}

YencDecoder::YencDecoder(bool dotUnstuff) : m_dotUnstuff(dotUnstuff) {}

void YencDecoder::ensureRoom(qsizetype n)
{
    // Each input byte gives at most one output byte, and the 64 spare bytes cover avx2Run's
    // 32-byte overrun. Growing to as much as twice the size within the capacity uses reserved room
    // ahead of need.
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
        // Reserves only for a positive size and a negative part, capped at 64 MiB.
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
    // A "." alone on its line ends the body; any other leading "." is the stuffed one and is
    // skipped.
    if (m_dotUnstuff && in[i] == '.') {
        const bool terminator = (i + 1 < n && in[i + 1] == '\n') || (i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n');
        if (terminator) {
            m_stopped = true;
            i = n;
            return;
        }
        ++i;  // the stuffed dot
    }
    // A keyword line is consumed through its LF, and the next byte is again a line start;
    // otherwise m_lineStart stays false and feed decodes from i.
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
            // When this chunk holds no LF, the rest is kept in m_carry for the next feed or for
            // finish.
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
        // A false result means the chunk ended mid-line; m_escape then holds any open "=" for the
        // next chunk.
        if (decodeRun(in, i, n, m_data.data(), m_len, m_escape)) {
            if (m_escape)  // "=" then LF: the escaped byte is missing
                m_problems |= DanglingEscape;
            m_escape = false;
            m_lineStart = true;
        }
    }
}

void YencDecoder::finish()
{
    // Repeated calls do nothing. A carried line start gets an LF so that it is judged as a whole
    // line.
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
    // Drops the slack kept for the vector stores before the CRC and size checks.
    m_data.truncate(m_len);
    m_crc = crc32Update(0, m_data.constData(), m_data.size());
    if (!m_sawEnd) {
        m_problems |= MissingEnd;
        return;
    }
    if (m_end.size >= 0 && m_end.size != m_data.size())
        m_problems |= SizeMismatch;
    // A part CRC takes precedence; crc32 is compared only when neither =ybegin nor =yend has a
    // non-negative part.
    if (m_end.hasPartCrc) {
        if (m_end.pcrc32 != m_crc)
            m_problems |= CrcMismatch;
    } else if (m_end.hasCrc && m_begin.part < 0 && m_end.part < 0 && m_end.crc32 != m_crc) {
        m_problems |= CrcMismatch;
    }
}

} // namespace vostrel
