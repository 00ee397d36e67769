// The engine's AVX2 variants: where they are compiled, and the one switch that lets a walk
// take them.
#pragma once

#include <atomic>

// On x86-64 ELF targets a few hot passes are compiled twice, for the baseline and for AVX2,
// and a walk takes the AVX2 ones where the processor has it: the same products and sums on
// every double (no contraction: -ffp-contract=off; each sum still in order), four at a time.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define AMBER_AVX2 1
#endif

namespace odds {

/// Whether the passes with an AVX2 variant take it where the processor has it (the default);
/// off, they take the baseline ones, which the tests hold to the very same results.
extern std::atomic<bool> wide_passes;

/// Whether a pass is to take its AVX2 variant now: the switch is on and the processor has it.
inline bool take_wide() {
#ifdef AMBER_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has && wide_passes.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

/// Whether a pass is to take its AVX2 variant that also fuses a multiply and an add (FMA3,
/// a feature of its own, which processors with AVX2 have had alongside it so far).
inline bool take_wide_fma() {
#ifdef AMBER_AVX2
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has && wide_passes.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

/// Whether a pass is to take its faster variant that needs no AVX2 (the products that may
/// underflow taken apart, underflow.h): the switch alone.
inline bool take_fast() { return wide_passes.load(std::memory_order_relaxed); }

}  // namespace odds
