#include "display/mime/DecodeStage.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrel {

bool cpuHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = [] {
        if (qEnvironmentVariableIsSet("VOSTREL_NO_SIMD"))
            return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

#if defined(__x86_64__)
namespace {

// One 128-bit fold: x times the constant pair (the low half times k.lo, the high half times
// k.hi), plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds 64-byte blocks four lanes at a time, then the four lanes into one (Intel's "Fast CRC
// Computation Using PCLMULQDQ", reflected constants for polynomial 0x04C11DB7). The 16 bytes
// left in the register have the same remainder as everything folded so far, so the table code
// finishes from them. x0 to x3 hold the 64 bytes before p.
__attribute__((target("pclmul,sse4.1"))) quint32 crcLanes(__m128i x0, __m128i x1, __m128i x2, __m128i x3,
                                                          const uchar *p, qsizetype n)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // x^(512-32), x^(512+32) mod P
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);  // x^(128-32), x^(128+32) mod P
    auto load = [](const uchar *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); };
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, k1k2, load(p));
        x1 = fold(x1, k1k2, load(p + 16));
        x2 = fold(x2, k1k2, load(p + 32));
        x3 = fold(x3, k1k2, load(p + 48));
    }
    x0 = fold(fold(fold(x0, k3k4, x1), k3k4, x2), k3k4, x3);
    for (; n >= 16; p += 16, n -= 16)
        x0 = fold(x0, k3k4, load(p));
    alignas(16) uchar rest[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rest), x0);
    // zlib's crc32(c, ...) runs from ~c and returns the complement: start it from a zero state
    quint32 c = quint32(::crc32_z(0xFFFFFFFFu, rest, 16));
    return quint32(::crc32_z(c, p, size_t(n)));
}

// Needs n >= 64.
__attribute__((target("pclmul,sse4.1"))) quint32 crcClmul(quint32 crc, const uchar *p, qsizetype n)
{
    auto load = [](const uchar *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); };
    return crcLanes(_mm_xor_si128(load(p), _mm_cvtsi32_si128(int(~crc))), load(p + 16), load(p + 32), load(p + 48),
                    p + 64, n - 64);
}

// fold() on the four lanes of a 512-bit register at once.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold4(__m512i x, __m512i k, __m512i next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);
}

// The same folds on 512-bit registers, 256 bytes a step, where the processor has VPCLMULQDQ:
// the four registers fold into one, whose four lanes go on as above. Needs n >= 256.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) quint32 crcVpclmul(quint32 crc, const uchar *p,
                                                                               qsizetype n)
{
    const __m512i by256 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1322d1430, 0x11542778a));  // x^(2048-32), x^(2048+32) mod P
    const __m512i by64 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1c6e41596, 0x154442bd4));
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(int(~crc))));
    __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    for (; n >= 256; p += 256, n -= 256) {
        x0 = fold4(x0, by256, _mm512_loadu_si512(p));
        x1 = fold4(x1, by256, _mm512_loadu_si512(p + 64));
        x2 = fold4(x2, by256, _mm512_loadu_si512(p + 128));
        x3 = fold4(x3, by256, _mm512_loadu_si512(p + 192));
    }
    x0 = fold4(fold4(fold4(x0, by64, x1), by64, x2), by64, x3);
    return crcLanes(_mm512_extracti32x4_epi32(x0, 0), _mm512_extracti32x4_epi32(x0, 1),
                    _mm512_extracti32x4_epi32(x0, 2), _mm512_extracti32x4_epi32(x0, 3), p, n);
}

} // namespace
#endif

bool &forceNarrowCrc()
{
    static bool narrow = false;
    return narrow;
}

quint32 crc32Update(quint32 crc, const char *data, qsizetype n)
{
#if defined(__x86_64__)
    static const int clmul = [] {
        __builtin_cpu_init();
        if (!cpuHasAvx2() || !__builtin_cpu_supports("pclmul"))
            return 0;
        return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") ? 2 : 1;
    }();
    if (n >= 256 && clmul == 2 && !forceNarrowCrc())
        return crcVpclmul(crc, reinterpret_cast<const uchar *>(data), n);
    if (n >= 64 && clmul)
        return crcClmul(crc, reinterpret_cast<const uchar *>(data), n);
#endif
    return quint32(::crc32_z(crc, reinterpret_cast<const Bytef *>(data), size_t(n)));
}

} // namespace vostrel
