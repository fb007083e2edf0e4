#include "shell/SystemText.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vostrel {

namespace {
// Windows-1252 0x80..0x9F; the five undefined positions map to the C1 controls, like Python's
// "cp1252" with errors left to the caller would not: keeping them lossless matters for round trips.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

qsizetype asciiPrefix(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL)
            break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

qsizetype readUtf8(QByteArrayView bytes, qsizetype i, char32_t &cp)
{
    // Well-formed sequences per Unicode table 3-7 (no overlongs, surrogates or values past U+10FFFF).
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    const unsigned char c = p[i];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t v = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        v = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        v = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    }
    qsizetype k = 1;
    for (; k < len && i + k < n; ++k) {
        const unsigned char cc = p[i + k];
        if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF))
            break;
        v = (v << 6) | (cc & 0x3F);
    }
    cp = (len && k == len) ? v : char32_t(-1);
    return k;
}

bool isValidUtf8(QByteArrayView bytes)
{
    char32_t cp;
    for (qsizetype i = asciiPrefix(bytes); i < bytes.size(); i += asciiPrefix(bytes.sliced(i))) {
        i += readUtf8(bytes, i, cp);
        if (cp == char32_t(-1))
            return false;
    }
    return true;
}

QString decodeWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        d[i] = (c >= 0x80 && c < 0xA0) ? QChar(kCp1252High[c - 0x80]) : QChar(char16_t(c));
    }
    return out;
}

QByteArray encodeWindows1252(QStringView text, char replacement)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        char found = 0;
        for (int k = 0; k < 32; ++k) {
            if (kCp1252High[k] == u) {
                found = char(0x80 + k);
                break;
            }
        }
        out += found ? found : replacement;
    }
    return out;
}

bool ouvreMotCode(QByteArrayView v)
{
    const char *p = v.data();
    const char *fin = p + v.size();
    while (p < fin && (p = static_cast<const char *>(std::memchr(p, '=', size_t(fin - p))))) {
        if (++p < fin && *p == '?')
            return true;
    }
    return false;
}

FormeEntete formeEntete(QByteArrayView v)
{
    // Bytes from 0x80 and bytes below 0x20 or "=" flagged 16 at a time; the exact look only
    // when there are any.
    unsigned haut = 0, special = 0;
    qsizetype i = 0;
    const qsizetype n = v.size();
#if defined(__SSE2__)
    const __m128i biais = _mm_set1_epi8(char(0x80));
    const __m128i limite = _mm_set1_epi8(char(0x20 ^ 0x80));
    const __m128i egal = _mm_set1_epi8('=');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.data() + i));
        haut |= unsigned(_mm_movemask_epi8(x));
        // Signed compare after flipping the top bit: x < 0x20 unsigned.
        const __m128i bas = _mm_cmplt_epi8(_mm_xor_si128(x, biais), limite);
        special |= unsigned(_mm_movemask_epi8(_mm_or_si128(bas, _mm_cmpeq_epi8(x, egal))));
    }
    if (i < n && n >= 16) {
        // The rest in one window ending at the last byte: bytes looked at twice change nothing.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.data() + n - 16));
        haut |= unsigned(_mm_movemask_epi8(x));
        const __m128i bas = _mm_cmplt_epi8(_mm_xor_si128(x, biais), limite);
        special |= unsigned(_mm_movemask_epi8(_mm_or_si128(bas, _mm_cmpeq_epi8(x, egal))));
        i = n;
    }
#endif
    for (; i < n; ++i) {
        const auto c = uchar(v[i]);
        haut |= c & 0x80u;
        special |= unsigned(c < 0x20) | unsigned(c == '=');
    }
    FormeEntete f;
    f.ascii = haut == 0;
    f.utf8 = f.ascii || isValidUtf8(v);
    f.sansDecodage = f.utf8
                     && (!special
                         || (v.indexOf('\t') < 0 && v.indexOf('\r') < 0 && v.indexOf('\n') < 0 && !ouvreMotCode(v)));
    return f;
}

QString fromSystemBytes(QByteArrayView bytes)
{
    // Headers are mostly ASCII, which Latin-1 conversion copies at full speed.
    if (asciiPrefix(bytes) == bytes.size())
        return QString::fromLatin1(bytes);
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return decodeWindows1252(bytes);
}

QByteArray toSystemBytes(QStringView text)
{
    return text.toUtf8();
}

QByteArray utf8TruncateBytes(QByteArrayView bytes, qsizetype maxBytes)
{
    if (maxBytes < 0)
        maxBytes = 0;
    if (bytes.size() <= maxBytes)
        return bytes.toByteArray();
    qsizetype cut = maxBytes;
    // Step back over continuation bytes so the cut falls before a lead byte.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return bytes.first(cut).toByteArray();
}

QByteArray utf8Truncated(QStringView text, qsizetype maxBytes)
{
    return utf8TruncateBytes(text.toUtf8(), maxBytes);
}

int compareUtf8Order(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 units order like code points except that surrogates (D800-DFFF, standing for
        // code points above FFFF) must come after E000-FFFF: move them up, the others down.
        if (x >= 0xD800 && y >= 0xD800) {
            x = char16_t(x >= 0xE000 ? x - 0x800 : x + 0x2000);
            y = char16_t(y >= 0xE000 ? y - 0x800 : y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace vostrel
