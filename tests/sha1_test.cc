// SHA-1, both ways of compressing: the published digests, every length
// about the block edges where the padding changes, and the processor's
// SHA instructions against the portable code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "write/sha1.h"

namespace {

std::string hex(const unsigned char *d, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t k = 0; k < n; k++) {
    s += kHex[d[k] >> 4];
    s += kHex[d[k] & 15];
  }
  return s;
}

std::string digest_with(Sha1Blocks blocks, const std::string &m) {
  unsigned char d[20];
  sha1_with(blocks, m.data(), m.size(), d);
  return hex(d, sizeof d);
}

// Byte k is 7k + 3: no two blocks alike.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; k++) s[k] = static_cast<char>(k * 7 + 3);
  return s;
}

// The ways this machine has: the portable one, and the hardware one
// where the processor has it.
std::vector<Sha1Blocks> ways() {
  std::vector<Sha1Blocks> v = {sha1_blocks_portable};
  if (sha1_blocks_hardware() != nullptr) v.push_back(sha1_blocks_hardware());
  return v;
}

TEST(Sha1, GivesTheKnownDigests) {
  // FIPS 180 and RFC 3174's messages; then lengths on either side of 56
  // (the last that leaves room for the length in one block) and of 64
  // and 120, digests from Python's hashlib.
  struct Case {
    std::string message;
    const char *digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {pattern(55), "ddf57317ef34bfee3b6df83d359098930eb278bc"},
      {pattern(56), "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
      {pattern(63), "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
      {pattern(64), "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {pattern(65), "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
      {pattern(119), "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
      {pattern(120), "82134b02fb3f702491be9bed581eeab59334acb2"},
      {pattern(128), "a09133e6730ffe899efb70204cb5646cd5dc24ee"},
  };
  for (Sha1Blocks blocks : ways())
    for (const Case &c : cases)
      EXPECT_EQ(digest_with(blocks, c.message), c.digest)
          << "length " << c.message.size()
          << (blocks == sha1_blocks_portable ? ", portable" : ", hardware");
  unsigned char d[20];
  sha1("abc", 3, d);
  EXPECT_EQ(hex(d, sizeof d), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, TheProcessorsInstructionsAgreeWithThePortableCode) {
  Sha1Blocks hardware = sha1_blocks_hardware();
  if (hardware == nullptr) GTEST_SKIP() << "this processor has no SHA instructions";
  std::string m = pattern(700);
  for (size_t n = 0; n <= m.size(); n++)
    ASSERT_EQ(digest_with(hardware, m.substr(0, n)), digest_with(sha1_blocks_portable, m.substr(0, n)))
        << "length " << n;
}

}  // namespace
