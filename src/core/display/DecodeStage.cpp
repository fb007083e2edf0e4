#include "display/DecodeStage.h"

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

} // namespace vostrel
