// cpu.h: the vector instructions this processor has, as the levels the program has kernels for.
//
// Every vector path asks activeIsa() which kernel to run; each kernel of a level gives the same
// digits as the base one, so the level changes the speed only. Tests run each level the
// processor has by useIsa and compare.
//     switch (activeIsa()) { case Isa::Avx512: ...; case Isa::Avx2: ...; case Isa::Base: ...; }
#pragma once

// Base: SSE2 (every x86-64) or no x86 at all; Avx2: AVX2 with BMI1 and POPCNT; Avx512: AVX-512F
// as well.
enum class Isa { Base, Avx2, Avx512 };

// The widest level this processor has.
Isa widestIsa();

// The level in use: the widest, unless a test chose another.
Isa activeIsa();

// Makes isa the level in use, if the processor has it; false (and no change) if it has not.
bool useIsa(Isa isa);
