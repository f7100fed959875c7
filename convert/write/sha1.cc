// SHA-1: the padding of a message, and the compression function in plain
// C++ for processors without SHA instructions.
#include "write/sha1.h"

#include <string.h>

namespace {

inline uint32_t rotl(uint32_t v, int k) { return v << k | v >> (32 - k); }

// The four bytes at p as a big-endian word, whatever the machine.
inline uint32_t load_be32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void store_be32(uint32_t v, unsigned char *p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

const uint32_t kInitialState[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                   0xc3d2e1f0u};

// The blocks way this processor does fastest.
Sha1Blocks choose_blocks() {
  Sha1Blocks hardware = sha1_blocks_hardware();
  return hardware != nullptr ? hardware : sha1_blocks_portable;
}

}  // namespace

void sha1_blocks_portable(uint32_t state[5], const unsigned char *blocks, size_t count) {
  for (; count > 0; count--, blocks += 64) {
    // The message schedule, sixteen words at a time: w[t % 16] is word t.
    uint32_t w[16];
#pragma GCC unroll 16
    for (int t = 0; t < 16; t++) w[t] = load_be32(blocks + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // One round: f is the round's function of b, c and d, k its constant.
#define SHA1_ROUND(t, f, k)                                                                  \
  do {                                                                                       \
    if ((t) >= 16)                                                                           \
      w[(t)&15] =                                                                            \
          rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1);   \
    uint32_t temp = rotl(a, 5) + (f) + e + (k) + w[(t)&15];                                  \
    e = d;                                                                                   \
    d = c;                                                                                   \
    c = rotl(b, 30);                                                                         \
    b = a;                                                                                   \
    a = temp;                                                                                \
  } while (0)
#pragma GCC unroll 20
    for (int t = 0; t < 20; t++) SHA1_ROUND(t, d ^ (b & (c ^ d)), 0x5a827999u);
#pragma GCC unroll 20
    for (int t = 20; t < 40; t++) SHA1_ROUND(t, b ^ c ^ d, 0x6ed9eba1u);
#pragma GCC unroll 20
    for (int t = 40; t < 60; t++) SHA1_ROUND(t, (b & c) | (d & (b | c)), 0x8f1bbcdcu);
#pragma GCC unroll 20
    for (int t = 60; t < 80; t++) SHA1_ROUND(t, b ^ c ^ d, 0xca62c1d6u);
#undef SHA1_ROUND
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

void sha1_with(Sha1Blocks blocks, const void *data, size_t n, unsigned char digest[20]) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  uint32_t state[5];
  memcpy(state, kInitialState, sizeof state);
  size_t whole = n / 64;
  if (whole > 0) blocks(state, p, whole);
  // The rest, the 0x80 that ends the message, zeros, and the length in
  // bits as eight big-endian bytes: one block, or two when the rest
  // leaves no room for the length.
  unsigned char last[128] = {0};
  size_t rest = n % 64;
  memcpy(last, p + 64 * whole, rest);
  last[rest] = 0x80;
  size_t tail = rest + 1 + 8 <= 64 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(n) * 8;
  store_be32(static_cast<uint32_t>(bits >> 32), last + tail - 8);
  store_be32(static_cast<uint32_t>(bits), last + tail - 4);
  blocks(state, last, tail / 64);
  for (int k = 0; k < 5; k++) store_be32(state[k], digest + 4 * k);
}

void sha1(const void *data, size_t n, unsigned char digest[20]) {
  // Chosen once, on first use, whatever thread gets there first.
  static const Sha1Blocks fastest = choose_blocks();
  sha1_with(fastest, data, n, digest);
}
