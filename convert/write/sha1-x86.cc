// SHA-1's compression function on the SHA extensions of x86 processors
// (most since 2017), chosen at run time: the program is built for any
// x86, and a processor without them gets the portable function. On every
// other processor there is no such function here.
#include "write/sha1.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace {

// SHA, and the SSSE3 and SSE4.1 byte shuffle and lane extraction used
// beside it.
bool has_sha_extensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// The 80 rounds, four at a time (a group), over each block. The lanes
// hold words from the highest down: A in the highest lane of abcd, E in
// the highest of e, and message word 4g in the highest of group g.
__attribute__((target("sha,ssse3,sse4.1"))) void sha1_blocks_sha_ni(
    uint32_t state[5], const unsigned char *blocks, size_t count) {
  // Reverses the sixteen bytes: four big-endian words, the first highest.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)),
                                   0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; count--, blocks += 64) {
    const __m128i abcd_before = abcd, e_before = e0;
    // The schedule: w[g % 4] is group g, made from the four before it.
    __m128i w[4];
#pragma GCC unroll 4
    for (int g = 0; g < 4; g++)
      w[g] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * g)), reverse);
    __m128i e = _mm_add_epi32(e0, w[0]);  // E and the group's words
    __m128i abcd_last = abcd;             // abcd before the last group
    // Unrolled whole, so that every index and operand is a constant and
    // the groups stay in registers.
#pragma GCC unroll 20
    for (int g = 0; g < 20; g++) {
      abcd_last = abcd;
      // The round function and constant of rounds 4g to 4g+3 (an
      // immediate operand, hence the cases).
      switch (g / 5) {
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, e, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, e, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, e, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, e, 3); break;
      }
      if (g == 19) break;
      if (g >= 3) {
        __m128i &next = w[(g + 1) % 4];  // group g-3 until now
        next = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(next, w[(g + 2) % 4]), w[(g + 3) % 4]), w[g % 4]);
      }
      e = _mm_sha1nexte_epu32(abcd_last, w[(g + 1) % 4]);
    }
    e0 = _mm_sha1nexte_epu32(abcd_last, e_before);
    abcd = _mm_add_epi32(abcd, abcd_before);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace

Sha1Blocks sha1_blocks_hardware() { return has_sha_extensions() ? sha1_blocks_sha_ni : nullptr; }

#else

Sha1Blocks sha1_blocks_hardware() { return nullptr; }

#endif
