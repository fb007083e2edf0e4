#include "transport/OverviewLine.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VOSTREL_AVX2_DISPATCH 1
#endif

namespace vostrel {

namespace {

constexpr int kFields = 8;  // number .. lines; Xref and what follows are not kept

// Field bounds: bounds[0] = -1, bounds[j + 1] = the TAB ending field j, or the line's end for the
// last field present. Field j runs from bounds[j] + 1 to bounds[j + 1] (empty when missing).
struct Bounds {
    qsizetype at[kFields + 1 + 8];  // room past the eighth for a block's unchecked stores
};

// Records the TABs of one mask of up to 64 bytes found at offset i; true once the eighth is seen.
inline bool takeTabs(uint64_t m, qsizetype i, Bounds &b, int &k)
{
    for (; m; m &= m - 1) {
        b.at[++k] = i + std::countr_zero(m);
        if (k == kFields)
            return true;
    }
    return false;
}

inline void finish(Bounds &b, int k, qsizetype n)
{
    // k TABs found: fields 0..k are present, the last ends the line (or the eighth TAB ends field 7).
    // The missing ones are empty, just past the line's end, so reading a field needs no check.
    if (k < kFields) {
        b.at[k + 1] = n;
        for (int j = k + 2; j <= kFields; ++j)
            b.at[j] = b.at[j - 1] + 1;
    }
}

// The first eight TABs in one pass, 64 bytes per step: a usual line takes three or four.
inline void findTabs(const char *p, qsizetype n, Bounds &b)
{
    b.at[0] = -1;
    int k = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const auto mask16 = [&](qsizetype at) {
        return uint64_t(unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)), tab))));
    };
    for (; i + 64 <= n; i += 64)
        if (takeTabs(mask16(i) | mask16(i + 16) << 16 | mask16(i + 32) << 32 | mask16(i + 48) << 48, i, b, k))
            return finish(b, k, n);
    for (; i + 16 <= n; i += 16)
        if (takeTabs(mask16(i), i, b, k))
            return finish(b, k, n);
#endif
    for (; i < n; ++i)
        if (p[i] == '\t' && takeTabs(1, i, b, k))
            return finish(b, k, n);
    finish(b, k, n);
}

#if VOSTREL_AVX2_DISPATCH
// The positions of the first eight set bits of m, plus i, written from `to` on with no branch per
// bit (a mispredicted loop exit per block cost more than the stores): the slots past the mask's
// own bits get junk, which the next block's stores or finish() overwrite. Gives the bit count.
__attribute__((target("avx2,bmi,popcnt"), always_inline)) inline int takeEight(uint64_t m, qsizetype i, qsizetype *to)
{
    const int count = std::popcount(m);
    for (int j = 0; j < 4; ++j) {
        to[j] = i + qsizetype(_tzcnt_u64(m));
        m = _blsr_u64(m);
    }
    if (count > 4) [[unlikely]] {  // fields short enough for five TABs in 64 bytes
        for (int j = 4; j < 8; ++j) {
            to[j] = i + qsizetype(_tzcnt_u64(m));
            m = _blsr_u64(m);
        }
    }
    return count;
}

// The same with 32-byte compares and whole 64-byte blocks, the line's last block read by a load
// ending at the line's end, on processors that have them.
__attribute__((target("avx2,bmi,popcnt"))) void findTabsAvx2(const char *p, qsizetype n, Bounds &b)
{
    if (n < 64)
        return findTabs(p, n, b);
    b.at[0] = -1;
    const __m256i tab = _mm256_set1_epi8('\t');
    const auto mask64 = [&](const char *at) __attribute__((target("avx2"))) {
        const auto m32 = [&](const char *q) __attribute__((target("avx2"))) {
            return uint64_t(unsigned(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(q)), tab))));
        };
        return m32(at) | m32(at + 32) << 32;
    };
    int k = 0;
    for (qsizetype i = 0; i < n; i += 64) {
        const uint64_t m = i + 64 <= n ? mask64(p + i) : mask64(p + n - 64) >> (64 - (n - i));
        k += takeEight(m, i, &b.at[1 + k]);
        if (k >= kFields)
            return finish(b, kFields, n);
    }
    finish(b, k, n);
}

const bool kAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
#endif

inline uint64_t load64(const char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Every byte of x is an ASCII digit (the lowest byte out of range sets its own high bit, so no
// carry between bytes can hide it).
inline bool digits8(uint64_t x)
{
    return (((x + 0x4646464646464646ull) | (x - 0x3030303030303030ull)) & 0x8080808080808080ull) == 0;
}

// Leading blanks, then decimal digits up to the first other byte; false without a digit or
// past 2^31 - 1. `readable` is where the bytes the caller may read end (at least e).
inline bool number(const char *p, const char *e, const char *readable, int32_t &out)
{
    const qsizetype len = e - p;
    if (len >= 1 && len <= 8 && readable - p >= 8) {
        // The usual field, 1 to 8 digits alone, as one word: the places before them filled with
        // "0", then the eight digits combined pairwise.
        const unsigned shift = unsigned(8 * (8 - len));
        const uint64_t x = load64(p) << shift | (0x3030303030303030ull & ~(~0ull << shift));
        if (digits8(x)) {
            uint64_t v = x & 0x0F0F0F0F0F0F0F0Full;
            v = (v * 2561) >> 8;
            v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
            v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
            out = int32_t(v);
            return true;
        }
    }
    while (p < e && *p == ' ')
        ++p;
    const char *start = p;
    uint64_t v = 0;
    for (; p < e; ++p) {
        const unsigned d = unsigned(static_cast<unsigned char>(*p)) - '0';
        if (d > 9)
            break;
        v = v * 10 + d;
        if (v > 0x7fffffff)
            return false;
    }
    out = int32_t(v);
    return p > start;
}

inline QByteArrayView trimmed(const char *a, const char *b)
{
    if (a < b && uint8_t(*a) > ' ' && uint8_t(b[-1]) > ' ')
        return QByteArrayView(a, b - a);  // the usual field, "<...>" with nothing around it
    while (a < b && (*a == ' ' || *a == '\t'))
        ++a;
    while (b > a && (b[-1] == ' ' || b[-1] == '\t'))
        --b;
    return QByteArrayView(a, b - a);
}

} // namespace

bool parseOverviewLine(QByteArrayView line, TUnMessageMem &out, rfc822::ZoneOffsets &zones, TextArena *arena)
{
    const char *p = line.data();
    const qsizetype n = line.size();
    Bounds bounds;
#if VOSTREL_AVX2_DISPATCH
    if (kAvx2)
        findTabsAvx2(p, n, bounds);
    else
#endif
        findTabs(p, n, bounds);
    const auto field = [&](int j, const char *&a, const char *&b) {
        a = p + bounds.at[j] + 1;
        b = p + bounds.at[j + 1];
    };
    const char *a = p, *b = p;
    field(0, a, b);
    int32_t num = 0;
    const char *end = p + n;
    if (!number(a, b, end, num) || num < 1)
        return false;
    out.Numero = num;
    field(3, a, b);
    out.Date = rfc822::parseToDays(QByteArrayView(a, b - a), zones);  // 0 when empty
    QByteArrayView sujet, emetteur, id, refs;
    field(1, a, b);
    sujet = QByteArrayView(a, b - a);
    field(2, a, b);
    emetteur = QByteArrayView(a, b - a);
    field(4, a, b);
    id = trimmed(a, b);
    field(5, a, b);
    refs = trimmed(a, b);
    const char *r = refs.data() + refs.size();
    while (r > refs.data() && r[-1] != '>')
        --r;
    refs = refs.first(r - refs.data());  // up to its last ">"
    if (!arena)
        out.Textes.setAll(id, sujet, emetteur, refs);
    else if (const char *block = arena->store(id, sujet, emetteur, refs))
        out.Textes.borrow(block);
    else
        out.Textes = MessageTexts();
    out.CodeID = CodeID(id);
    int32_t v = 0;
    field(6, a, b);
    out.Taille = number(a, b, end, v) ? v : 0;
    v = 0;
    field(7, a, b);
    out.NbLigne = number(a, b, end, v) ? v : 0;
    return true;
}

QByteArrayView rootIdOf(QByteArrayView references)
{
    const qsizetype gt = references.indexOf('>');
    return gt >= 0 ? references.first(gt + 1) : QByteArrayView();
}

} // namespace vostrel
