/*
 * Detects AVX2 support once, on first call, then returns the cached answer.
 */
#include "toolkit/base/cpu.h"

namespace tk {

bool cpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace tk
