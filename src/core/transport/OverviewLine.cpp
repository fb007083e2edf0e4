#include "transport/OverviewLine.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vostrel {

namespace {

struct Fields {
    QByteArrayView f[8];
    int count = 0;
};

// Finds the first eight TABs in one pass, 16 bytes at a time where SSE2 is there: a few short
// memchr calls per line cost more than the scan.
inline void split(QByteArrayView line, Fields &out)
{
    const char *base = line.data();
    const qsizetype n = line.size();
    qsizetype tabs[8];
    int k = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= n && k < 8; i += 16) {
        auto mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i)), tab)));
        while (mask && k < 8) {
            tabs[k++] = i + std::countr_zero(mask);
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n && k < 8; ++i)
        if (base[i] == '\t')
            tabs[k++] = i;
    out.count = k < 8 ? k + 1 : 8;
    qsizetype start = 0;
    for (int j = 0; j < out.count; ++j) {
        const qsizetype stop = j < k ? tabs[j] : n;
        out.f[j] = QByteArrayView(base + start, stop - start);
        start = stop + 1;
    }
}

inline qint64 number(QByteArrayView t, bool &ok)
{
    qint64 v = 0;
    qsizetype i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    const qsizetype start = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > 0x7fffffff) {
            ok = false;
            return 0;
        }
    }
    ok = i > start;
    return v;
}

inline QByteArrayView trimmed(QByteArrayView t)
{
    qsizetype a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\t'))
        ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t'))
        --b;
    return t.sliced(a, b - a);
}

} // namespace

bool parseOverviewLine(QByteArrayView line, TUnMessageMem &out, rfc822::ZoneOffsets &zones, TextArena *arena)
{
    Fields fs;
    split(line, fs);
    bool ok = false;
    const qint64 num = number(fs.f[0], ok);
    if (!ok || num < 1)
        return false;
    out.Numero = std::int32_t(num);
    out.Date = fs.count > 3 ? rfc822::parseToDays(fs.f[3], zones) : 0.0;
    QByteArrayView refs = fs.count > 5 ? trimmed(fs.f[5]) : QByteArrayView();
    const qsizetype lastGt = refs.lastIndexOf('>');
    refs = lastGt >= 0 ? refs.first(lastGt + 1) : QByteArrayView();
    const QByteArrayView id = fs.count > 4 ? trimmed(fs.f[4]) : QByteArrayView();
    const QByteArrayView sujet = fs.count > 1 ? fs.f[1] : QByteArrayView();
    const QByteArrayView emetteur = fs.count > 2 ? fs.f[2] : QByteArrayView();
    if (!arena)
        out.Textes.setAll(id, sujet, emetteur, refs);
    else if (const char *block = arena->store(id, sujet, emetteur, refs))
        out.Textes.borrow(block);
    else
        out.Textes = MessageTexts();
    out.CodeID = CodeID(id);
    bool okN = false;
    out.Taille = fs.count > 6 ? std::int32_t(number(fs.f[6], okN)) : 0;
    out.NbLigne = fs.count > 7 ? std::int32_t(number(fs.f[7], okN)) : 0;
    return true;
}

QByteArrayView rootIdOf(QByteArrayView references)
{
    const qsizetype gt = references.indexOf('>');
    return gt >= 0 ? references.first(gt + 1) : QByteArrayView();
}

} // namespace vostrel
