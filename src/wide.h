// What the faster AVX-512 forms of the pixel routines need: the instruction sets they are built
// for, whether the processor runs them, and lane masks. Building with -DREELMINT_NO_WIDE (the
// CMake option REELMINT_WIDE=OFF) leaves them out.
#pragma once

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(REELMINT_NO_WIDE)
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#define REELMINT_WIDE 1
// The instruction sets every wide form is built for (as [[gnu::target(REELMINT_WIDE_TARGET)]]),
// each of which wide_available checks.
#define REELMINT_WIDE_TARGET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt,lzcnt"
#endif

namespace reelmint {

#ifdef REELMINT_WIDE
// Whether the processor runs every instruction set of REELMINT_WIDE_TARGET. A processor without
// lzcnt reads its code as bsr, which gives other numbers, so it is checked as well; clang knows
// it by no name of __builtin_cpu_supports, so its CPUID bit is read.
inline bool wide_supported() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_LZCNT) != 0;
  return lzcnt && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

// Whether the faster forms of the pixel routines run: they are built, this processor runs them,
// and REELMINT_PORTABLE=1 is not in the environment. That setting runs the portable forms end
// to end on any machine, so that they are tested where the faster ones would otherwise always
// win.
inline bool wide_available() {
#ifdef REELMINT_WIDE
  static const bool has = [] {
    const char* portable = std::getenv("REELMINT_PORTABLE");
    if (portable != nullptr && std::strcmp(portable, "1") == 0) return false;
    return wide_supported();
  }();
  return has;
#else
  return false;
#endif
}

#ifdef REELMINT_WIDE
// Bits 0 to n - 1 set: none for n of 0 or less, all 64 for 64 or more.
[[gnu::target(REELMINT_WIDE_TARGET)]] inline __mmask64 first(int n) {
  return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(std::clamp(n, 0, 64)));
}

// f(n) for a count of 64-byte vectors from 1 to 4 (more taken as 4), n a constant the
// compiler knows, so that the loops over the vectors unroll and keep them all in registers.
template <typename F>
[[gnu::always_inline]] inline decltype(auto) by_blocks(int blocks, F&& f) {
  switch (blocks) {
    case 1:
      return f(std::integral_constant<int, 1>{});
    case 2:
      return f(std::integral_constant<int, 2>{});
    case 3:
      return f(std::integral_constant<int, 3>{});
    default:
      return f(std::integral_constant<int, 4>{});
  }
}
#endif

}  // namespace reelmint
