// cpu.cpp: the processor's vector level, found once.
#include "core/cpu.h"

namespace {
Isa detect() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    if (avx2 && __builtin_cpu_supports("avx512f")) return Isa::Avx512;
    if (avx2) return Isa::Avx2;
#endif
    return Isa::Base;
}

// Made on first use, so that code run before main can ask too.
Isa& active() {
    static Isa level = widestIsa();
    return level;
}
}  // namespace

Isa widestIsa() {
    static const Isa widest = detect();
    return widest;
}

Isa activeIsa() { return active(); }

bool useIsa(Isa isa) {
    if (int(isa) > int(widestIsa())) return false;
    active() = isa;
    return true;
}
