// lanes.cpp: the choice of the vector instructions the regression scan's kernels run on.
#include "scan/regscan/lanes.h"

namespace scan {

namespace {
VectorIsa widestIsa() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) return VectorIsa::Avx512;
    if (__builtin_cpu_supports("avx2")) return VectorIsa::Avx2;
#endif
    return VectorIsa::Base;
}
VectorIsa chosenIsa = widestIsa();
}  // namespace

VectorIsa vectorIsa() { return chosenIsa; }

bool useVectorIsa(VectorIsa isa) {
    if (int(isa) > int(widestIsa())) return false;
    chosenIsa = isa;
    return true;
}

}  // namespace scan
