// lanes.h: vector values of a few phenotypes and the loops that run the regression scan's
// kernels on the widest vector instructions the processor has.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/cpu.h"
#include "scan/regscan/run.h"

namespace scan {

// A few phenotypes of one individual as one vector value, for the analyses' inner loops: W
// lanes of doubles (D), of their bits (U) or of floats (F), W = 2, 4 or 8 as the processor's
// vector registers hold. Every lane is computed as the scalar code would compute it, so the
// width changes no digit. Vectors are passed by reference: the widest ones have no common
// calling convention.
template <size_t W>
struct LanesOf;
template <>
struct LanesOf<2> {
    typedef double D __attribute__((vector_size(16)));
    typedef uint64_t U __attribute__((vector_size(16)));
    typedef float F __attribute__((vector_size(8)));
};
template <>
struct LanesOf<4> {
    typedef double D __attribute__((vector_size(32)));
    typedef uint64_t U __attribute__((vector_size(32)));
    typedef float F __attribute__((vector_size(16)));
};
template <>
struct LanesOf<8> {
    typedef double D __attribute__((vector_size(64)));
    typedef uint64_t U __attribute__((vector_size(64)));
    typedef float F __attribute__((vector_size(32)));
};
template <class V>
inline void load(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}
template <class V>
inline void store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}
// The lanes of phenotype values from p: use gets all bits set where the value is usable and 0
// where it is missing, v the value where usable and +0 where missing, so that missing values
// add nothing to a sum.
template <class V, class U>
inline void loadValues(V& v, U& use, const double* p) {
    static_assert(sizeof(V) == sizeof(U) && sizeof(V) > sizeof(double));
    load(v, p);
    use = ~(U)((U)v == kMissingBits);  // "==" has vector forms everywhere, "!=" not
    v = (V)((U)v & use);
}
// In the loops, x - V{} is x in every lane (x - 0 is x, negative zero included).

namespace lanes_detail {
template <size_t kK, size_t kW>
using Shape = std::pair<std::integral_constant<size_t, kK>, std::integral_constant<size_t, kW>>;
template <size_t kK, size_t kW, size_t kAll, class Kernel>
[[gnu::flatten]] inline void runBase(Kernel& kernel, size_t stride) {
    for (size_t first = 0; first < stride; first += kW)
        for (size_t k0 = 0; k0 < kAll; k0 += kK) kernel(k0, first, Shape<kK, kW>{});
}
#if defined(__x86_64__)
template <size_t kK, size_t kW, size_t kAll, class Kernel>
[[gnu::target("avx2"), gnu::flatten]] inline void runAvx2(Kernel& kernel, size_t stride) {
    for (size_t first = 0; first < stride; first += kW)
        for (size_t k0 = 0; k0 < kAll; k0 += kK) kernel(k0, first, Shape<kK, kW>{});
}
template <size_t kK, size_t kW, size_t kAll, class Kernel>
[[gnu::target("avx512f"), gnu::flatten]] inline void runAvx512(Kernel& kernel, size_t stride) {
    for (size_t first = 0; first < stride; first += kW)
        for (size_t k0 = 0; k0 < kAll; k0 += kK) kernel(k0, first, Shape<kK, kW>{});
}
#endif
}  // namespace lanes_detail

// Runs kernel(k0, first, shape) for the markers k0 = 0, K, 2K, ... below kAll and the
// phenotypes first = 0, W, 2W, ... below stride (a multiple of 8), compiled for the widest vector
// instructions the processor has; decltype(shape)::first_type::value is K, second_type W:
// W = 8 and K = kK8 with AVX-512, W = 4 and K = kK4 with AVX2, W = 2 and K = kK2 otherwise.
// Each K is what keeps the kernel's sums in registers.
template <size_t kAll, size_t kK8, size_t kK4, size_t kK2, class Kernel>
void forLaneBlocks(size_t stride, Kernel&& kernel) {
    static_assert(kAll % kK8 == 0 && kAll % kK4 == 0 && kAll % kK2 == 0);
#if defined(__x86_64__)
    switch (activeIsa()) {
        case Isa::Avx512:
            lanes_detail::runAvx512<kK8, 8, kAll>(kernel, stride);
            return;
        case Isa::Avx2:
            lanes_detail::runAvx2<kK4, 4, kAll>(kernel, stride);
            return;
        case Isa::Base:
            break;
    }
#endif
    lanes_detail::runBase<kK2, 2, kAll>(kernel, stride);
}

}  // namespace scan
