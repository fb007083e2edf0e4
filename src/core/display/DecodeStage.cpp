#include "display/DecodeStage.h"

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
// finishes from them. Needs n >= 64.
__attribute__((target("pclmul,sse4.1"))) quint32 crcClmul(quint32 crc, const uchar *p, qsizetype n)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // x^(512+32), x^(512-32) mod P
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);  // x^(128+32), x^(128-32) mod P
    auto load = [](const uchar *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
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

} // namespace
#endif

quint32 crc32Update(quint32 crc, const char *data, qsizetype n)
{
#if defined(__x86_64__)
    static const bool clmul = [] {
        __builtin_cpu_init();
        return cpuHasAvx2() && __builtin_cpu_supports("pclmul");
    }();
    if (n >= 64 && clmul)
        return crcClmul(crc, reinterpret_cast<const uchar *>(data), n);
#endif
    return quint32(::crc32_z(crc, reinterpret_cast<const Bytef *>(data), size_t(n)));
}

} // namespace vostrel
