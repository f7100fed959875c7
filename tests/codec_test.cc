// The codec of UTF-8, GBK and GB18030: its edge cases one by one, then
// every sequence against glibc's converter and, under Wine, against
// Windows code page 936. Our tables come from Python's codecs (GBK with
// the euro sign at 80 added); wherever glibc or Windows reads a sequence
// otherwise, the difference is listed below with its reason, and any
// difference not listed fails.
#include "codec.h"

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What a sequence or a code point comes out as when it has no form.
const uint32_t kNone = 0xffffffff;

const char *name_of(Encoding e) {
  switch (e) {
    case kUtf8:
      return "UTF-8";
    case kGbk:
      return "GBK";
    case kGb18030:
      return "GB18030";
  }
  return "?";
}

std::string hex(const unsigned char *s, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02X", s[i]);
    out += b;
  }
  return out;
}

std::string hex(const std::string &s) {
  return hex(reinterpret_cast<const unsigned char *>(s.data()), s.size());
}

std::string code_point(uint32_t cp) {
  if (cp == kNone) return "none";
  char b[16];
  snprintf(b, sizeof b, "U+%04X", cp);
  return b;
}

// The code point our codec reads the whole of s as, or kNone when s is not
// exactly one character.
uint32_t our_decode(Encoding e, const unsigned char *s, size_t n) {
  uint32_t cp = 0;
  int len = decode_char(e, s, n, &cp);
  return len == (int)n ? cp : kNone;
}

// The bytes our codec writes for cp; empty when it has none.
std::string our_encode(Encoding e, uint32_t cp) {
  unsigned char out[4];
  int n = encode_char(e, cp, out);
  return std::string(reinterpret_cast<char *>(out), n);
}

// The four bytes of a GB18030 four-byte sequence, from its number as
// written in hex (0x8135F437).
std::string four(uint32_t bytes) {
  return std::string{char(bytes >> 24), char(bytes >> 16 & 0xff), char(bytes >> 8 & 0xff),
                     char(bytes & 0xff)};
}

// The four-byte GB18030 sequence at linear index i from 81308130.
std::string four_at(uint32_t i) {
  std::string s(4, '\0');
  s[3] = char(0x30 + i % 10);
  i /= 10;
  s[2] = char(0x81 + i % 126);
  i /= 126;
  s[1] = char(0x30 + i % 10);
  s[0] = char(0x81 + i / 10);
  return s;
}

// ---------------------------------------------------------------------
// Single characters.

struct DecodeCase {
  Encoding e;          // the encoding read
  std::string bytes;   // all the bytes there are
  int length;          // what decode_char should return
  uint32_t cp;         // and the code point it should give, when length > 0
  const char *what;    // what the case is about
};

const DecodeCase kDecodeCases[] = {
    {kGbk, "A", 1, 'A', "ASCII is itself"},
    {kGbk, std::string("\0", 1), 1, 0, "NUL is a character"},
    {kGbk, "\x81\x40", 2, 0x4e02, "first lead, first trail"},
    {kGbk, "\x81\x7e", 2, 0x4e8a, "last trail below 7F"},
    {kGbk, "\x81\x80", 2, 0x4e90, "first trail above 7F"},
    {kGbk, "\x81\xfe", 2, 0x4fa2, "last trail"},
    {kGbk, "\xfe\x40", 2, 0xfa0c, "last lead"},
    {kGbk, "\xfe\x4f", 2, 0xfa29, "last lead, the last cell GBK has in it"},
    {kGbk, "\xfe\xfe", 0, 0, "a private-use cell of GB18030 that GBK lacks"},
    {kGbk, "\x81\x7f", 0, 0, "7F is never a trail"},
    {kGbk, "\x81\xff", 0, 0, "FF is never a trail"},
    {kGbk, "\x81\x3f", 0, 0, "a trail below 40"},
    {kGbk, "\x81", 0, 0, "a lead cut off at the end"},
    {kGbk, "\xfe", 0, 0, "the last lead cut off at the end"},
    {kGbk, "\x80", 1, 0x20ac, "80 alone is the euro sign"},
    {kGbk, "\x80\x40", 1, 0x20ac, "80 is one byte, whatever follows"},
    {kGbk, "\xff", 0, 0, "FF is no character"},
    {kGbk, "\x81\x30\x81\x30", 0, 0, "GBK has no four-byte sequences"},
    {kGbk, "\xc2\xb3", 2, 0x9c81, "鲁"},
    {kGbk, "\xd1\xb8", 2, 0x8fc5, "迅"},
    {kGbk, "\xc1\xd6", 2, 0x6797, "林"},
    {kGbk, "\x88\x40", 2, 0x5712, "園, a traditional character of GBK's own"},
    {kGbk, "\x81\x40\x41", 2, 0x4e02, "only the first character is read"},

    {kGb18030, "\x80", 0, 0, "80 alone is no character"},
    {kGb18030, "\xff", 0, 0, "FF alone is no character"},
    {kGb18030, "\x80\x40", 0, 0, "80 is no lead"},
    {kGb18030, "\xff\x40", 0, 0, "FF is no lead"},
    {kGb18030, "\x80\x30\x81\x30", 0, 0, "80 starts no four-byte sequence"},
    {kGb18030, "\x81\x40", 2, 0x4e02, "two-byte: as in GBK"},
    {kGb18030, "\xfe\xfe", 2, 0xe4c5, "two-byte: the last cell, private use"},
    {kGb18030, "\xa2\xe3", 2, 0x20ac, "two-byte: the euro sign"},
    {kGb18030, "\xa8\xbc", 2, 0xe7c7, "two-byte: ḿ's old cell, private use"},
    {kGb18030, "\x81\x7f", 0, 0, "7F is never a trail"},
    {kGb18030, "\x81\xff", 0, 0, "FF is never a trail"},
    {kGb18030, "\x81", 0, 0, "a lead cut off at the end"},
    {kGb18030, "\x81\x30", 0, 0, "a four-byte sequence cut off after two"},
    {kGb18030, "\x81\x30\x81", 0, 0, "a four-byte sequence cut off after three"},
    {kGb18030, "\x81\x30\x81\x30", 4, 0x80, "the first four-byte sequence"},
    {kGb18030, "\x81\x35\xf4\x37", 4, 0x1e3f, "ḿ"},
    {kGb18030, "\x84\x31\xa4\x39", 4, 0xffff, "the last four-byte sequence of the BMP"},
    {kGb18030, "\x84\x31\xa5\x30", 0, 0, "just past the BMP's sequences"},
    {kGb18030, "\x85\x30\x81\x30", 0, 0, "between the BMP and the other planes"},
    {kGb18030, "\x8f\x39\xfe\x39", 0, 0, "just before the other planes"},
    {kGb18030, "\x90\x30\x81\x30", 4, 0x10000, "the first supplementary character"},
    {kGb18030, "\x94\x39\xfc\x36", 4, 0x1f600, "an emoji"},
    {kGb18030, "\xe3\x32\x9a\x35", 4, 0x10ffff, "the last code point"},
    {kGb18030, "\xe3\x32\x9a\x36", 0, 0, "past U+10FFFF"},
    {kGb18030, "\xfe\x39\xfe\x39", 0, 0, "the last four-byte shape"},
    {kGb18030, "\x81\x30\x80\x30", 0, 0, "a third byte below 81"},
    {kGb18030, "\x81\x30\xff\x30", 0, 0, "a third byte of FF"},
    {kGb18030, "\x81\x30\x81\x2f", 0, 0, "a fourth byte below 30"},
    {kGb18030, "\x81\x30\x81\x3a", 0, 0, "a fourth byte above 39"},

    {kUtf8, "A", 1, 'A', "ASCII"},
    {kUtf8, "\xc2\x80", 2, 0x80, "the first two-byte character"},
    {kUtf8, "\xdf\xbf", 2, 0x7ff, "the last two-byte character"},
    {kUtf8, "\xe0\xa0\x80", 3, 0x800, "the first three-byte character"},
    {kUtf8, "\xed\x9f\xbf", 3, 0xd7ff, "just below the surrogates"},
    {kUtf8, "\xee\x80\x80", 3, 0xe000, "just above the surrogates"},
    {kUtf8, "\xf0\x90\x80\x80", 4, 0x10000, "the first four-byte character"},
    {kUtf8, "\xf4\x8f\xbf\xbf", 4, 0x10ffff, "the last code point"},
    {kUtf8, "\xc0\x80", 0, 0, "an overlong NUL"},
    {kUtf8, "\xc1\xbf", 0, 0, "an overlong two-byte form"},
    {kUtf8, "\xe0\x9f\xbf", 0, 0, "an overlong three-byte form"},
    {kUtf8, "\xf0\x8f\xbf\xbf", 0, 0, "an overlong four-byte form"},
    {kUtf8, "\xed\xa0\x80", 0, 0, "the first surrogate"},
    {kUtf8, "\xed\xbf\xbf", 0, 0, "the last surrogate"},
    {kUtf8, "\xf4\x90\x80\x80", 0, 0, "past U+10FFFF"},
    {kUtf8, "\xf5\x80\x80\x80", 0, 0, "a lead byte past F4"},
    {kUtf8, "\x80", 0, 0, "a continuation byte first"},
    {kUtf8, "\xff", 0, 0, "a byte UTF-8 never uses"},
    {kUtf8, "\xe4\xb8", 0, 0, "cut off at the end"},
    {kUtf8, "\xf0\x90\x80", 0, 0, "a four-byte form cut off"},
    {kUtf8, "\xe4\xb8\x41", 0, 0, "ASCII where a continuation byte belongs"},
};

TEST(Codec, DecodesTheEdgeCases) {
  for (const DecodeCase &c : kDecodeCases) {
    uint32_t cp = 0x12345678;
    int got = decode_char(c.e, reinterpret_cast<const unsigned char *>(c.bytes.data()),
                          c.bytes.size(), &cp);
    EXPECT_EQ(got, c.length) << name_of(c.e) << " " << hex(c.bytes) << ": " << c.what;
    if (got > 0 && c.length > 0) {
      EXPECT_EQ(code_point(cp), code_point(c.cp))
          << name_of(c.e) << " " << hex(c.bytes) << ": " << c.what;
    }
  }
}

struct EncodeCase {
  Encoding e;         // the encoding written
  uint32_t cp;        // the code point
  std::string bytes;  // what encode_char should write; empty for none
  const char *what;   // what the case is about
};

const EncodeCase kEncodeCases[] = {
    {kGbk, 0x41, "A", "ASCII"},
    {kGbk, 0x20ac, "\x80", "the euro sign is the single byte 80"},
    {kGbk, 0x4e02, "\x81\x40", "the first cell"},
    {kGbk, 0x9c81, "\xc2\xb3", "鲁"},
    {kGbk, 0x5712, "\x88\x40", "園"},
    {kGbk, 0x80, "", "U+0080 is only in GB18030's four-byte sequences"},
    {kGbk, 0xe4c5, "", "a private-use code point of GB18030's two-byte table"},
    {kGbk, 0x1f600, "", "an emoji"},
    {kGbk, 0x110000, "", "past U+10FFFF"},

    {kGb18030, 0x20ac, "\xa2\xe3", "the euro sign is two bytes"},
    {kGb18030, 0x80, "\x81\x30\x81\x30", "the first four-byte sequence"},
    {kGb18030, 0x1e3f, "\x81\x35\xf4\x37", "ḿ"},
    {kGb18030, 0xe7c7, "\xa8\xbc", "ḿ's old cell"},
    {kGb18030, 0xe5e5, "\xa3\xa0", "a private-use cell"},
    {kGb18030, 0xffff, "\x84\x31\xa4\x39", "the last of the BMP"},
    {kGb18030, 0x10000, "\x90\x30\x81\x30", "the first supplementary character"},
    {kGb18030, 0x1f600, "\x94\x39\xfc\x36", "an emoji"},
    {kGb18030, 0x10ffff, "\xe3\x32\x9a\x35", "the last code point"},
    {kGb18030, 0xd800, "", "a surrogate"},
    {kGb18030, 0xdfff, "", "a surrogate"},
    {kGb18030, 0x110000, "", "past U+10FFFF"},

    {kUtf8, 0x7f, "\x7f", "the last one-byte character"},
    {kUtf8, 0x80, "\xc2\x80", "the first two-byte character"},
    {kUtf8, 0x7ff, "\xdf\xbf", "the last two-byte character"},
    {kUtf8, 0x800, "\xe0\xa0\x80", "the first three-byte character"},
    {kUtf8, 0xffff, "\xef\xbf\xbf", "the last three-byte character"},
    {kUtf8, 0x10000, "\xf0\x90\x80\x80", "the first four-byte character"},
    {kUtf8, 0x10ffff, "\xf4\x8f\xbf\xbf", "the last code point"},
    {kUtf8, 0xd800, "", "a surrogate"},
    {kUtf8, 0xdfff, "", "a surrogate"},
    {kUtf8, 0x110000, "", "past U+10FFFF"},
};

TEST(Codec, EncodesTheEdgeCases) {
  for (const EncodeCase &c : kEncodeCases) {
    EXPECT_EQ(hex(our_encode(c.e, c.cp)), hex(c.bytes))
        << name_of(c.e) << " " << code_point(c.cp) << ": " << c.what;
  }
}

// Every code point each encoding can write reads back as itself, from its
// bytes alone and with more bytes after them; and every sequence that
// reads as a character is the one its code point is written as.
TEST(Codec, EveryCharacterReadsBackAsItself) {
  const Encoding all[] = {kUtf8, kGbk, kGb18030};
  for (Encoding e : all) {
    size_t failures = 0;
    for (uint32_t cp = 0; cp <= 0x10ffff && failures < 10; cp++) {
      unsigned char b[8];
      int n = encode_char(e, cp, b);
      if (n == 0) continue;
      memcpy(b + n, "\x81\x30\x81\x30", 4);
      uint32_t back = kNone;
      int len = decode_char(e, b, (size_t)n + 4, &back);
      if (len != n || back != cp) {
        ADD_FAILURE() << name_of(e) << " " << code_point(cp) << " is written " << hex(b, n)
                      << " and reads back as " << code_point(back) << " in " << len;
        failures++;
      }
    }
  }
  // Every two-byte and four-byte BMP sequence of GB18030 and GBK.
  size_t failures = 0;
  for (unsigned lead = 0x81; lead <= 0xfe; lead++) {
    for (unsigned trail = 0x40; trail <= 0xfe; trail++) {
      unsigned char b[2] = {(unsigned char)lead, (unsigned char)trail};
      for (Encoding e : {kGbk, kGb18030}) {
        uint32_t cp = our_decode(e, b, 2);
        if (cp == kNone) continue;
        if (our_encode(e, cp) != std::string(reinterpret_cast<char *>(b), 2) &&
            failures++ < 10) {
          ADD_FAILURE() << name_of(e) << " " << hex(b, 2) << " reads as " << code_point(cp)
                        << ", which is written " << hex(our_encode(e, cp));
        }
      }
    }
  }
  for (uint32_t i = 0; i < 39420; i++) {
    std::string s = four_at(i);
    uint32_t cp = our_decode(kGb18030, reinterpret_cast<const unsigned char *>(s.data()), 4);
    if ((cp == kNone || our_encode(kGb18030, cp) != s) && failures++ < 10) {
      ADD_FAILURE() << "GB18030 " << hex(s) << " reads as " << code_point(cp)
                    << ", which is written " << hex(our_encode(kGb18030, cp));
    }
  }
}

struct ValidCase {
  Encoding e;         // the encoding checked
  std::string bytes;  // the text
  bool valid;         // what valid_in should say
  const char *what;   // what the case is about
};

const ValidCase kValidCases[] = {
    {kGbk, "", true, "nothing at all"},
    {kGbk, std::string("A\0B", 3), true, "NUL is ASCII too"},
    {kGbk, "\xc2\xb3\xd1\xb8", true, "鲁迅"},
    {kGbk, "\xc2\xb3\xd1", false, "the last character cut off"},
    {kGbk, "\x80\x80\x80", true, "three euro signs"},
    {kGbk, "A\x81\x7f", false, "a bad trail after ASCII"},
    {kGb18030, "\x80", false, "80 alone"},
    {kGb18030, "\xc2\xb3\x81\x30\x81\x30\x90\x30\x81\x30", true, "two-, four- and four-byte"},
    {kGb18030, "\xc2\xb3\x81\x30\x81", false, "a four-byte sequence cut off"},
    {kUtf8, "\xe9\xb2\x81\xe8\xbf\x85", true, "鲁迅"},
    {kUtf8, "\xe9\xb2\x81\xe8\xbf", false, "the last character cut off"},
    {kUtf8, "a\xed\xa0\x80z", false, "a surrogate in the middle"},
};

TEST(Codec, TellsValidTextFromInvalid) {
  for (const ValidCase &c : kValidCases) {
    EXPECT_EQ(valid_in(c.e, c.bytes.data(), c.bytes.size()), c.valid)
        << name_of(c.e) << " " << hex(c.bytes) << ": " << c.what;
  }
}

// valid_in as decode_char reads the bytes: each character whole, one
// after the other to the end.
bool decodes_whole(Encoding e, const unsigned char *s, size_t n) {
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    int len = decode_char(e, s + i, n - i, &cp);
    if (len == 0) return false;
    i += (size_t)len;
  }
  return true;
}

// Calls f(bytes, n) for every sequence of one, two and three bytes, and
// for the four-byte ones whose first two bytes are anything and whose
// last two are each a byte where some range of the three encodings
// starts or ends (or one off it).
template <typename F>
void each_short_sequence(F f) {
  unsigned char b[4];
  for (unsigned x = 0; x < 0x100; x++) {
    b[0] = (unsigned char)x;
    f(b, 1);
    for (unsigned y = 0; y < 0x100; y++) {
      b[1] = (unsigned char)y;
      f(b, 2);
      for (unsigned z = 0; z < 0x100; z++) {
        b[2] = (unsigned char)z;
        f(b, 3);
      }
    }
  }
  const unsigned char edges[] = {0x00, 0x2f, 0x30, 0x39, 0x3a, 0x41, 0x7f, 0x80,
                                 0x81, 0x8f, 0x90, 0xa0, 0xbf, 0xc0, 0xfe, 0xff};
  for (unsigned x = 0; x < 0x100; x++)
    for (unsigned y = 0; y < 0x100; y++)
      for (unsigned char z : edges)
        for (unsigned char w : edges) {
          b[0] = (unsigned char)x;
          b[1] = (unsigned char)y;
          b[2] = z;
          b[3] = w;
          f(b, 4);
        }
}

// valid_in checks the bytes without reading the characters: what it says
// of every short sequence is what reading them says.
TEST(Codec, ValidInAgreesWithDecoding) {
  for (Encoding e : {kUtf8, kGbk, kGb18030}) {
    size_t failures = 0;
    each_short_sequence([&](const unsigned char *s, size_t n) {
      bool want = decodes_whole(e, s, n);
      if (valid_in(e, reinterpret_cast<const char *>(s), n) != want && failures++ < 10)
        ADD_FAILURE() << name_of(e) << " " << hex(s, n) << " should be "
                      << (want ? "valid" : "not valid");
    });
  }
}

// ---------------------------------------------------------------------
// Whole fields.

struct ConvertCase {
  Encoding from;       // the encoding of the input
  Encoding to;         // the encoding wanted
  std::string input;   // the text converted
  size_t size;         // room given for the result, its NUL included
  long result;         // what convert_text should return
  std::string output;  // what dst should hold, up to its NUL
  size_t bad_at;       // where the failure is, when result < 0
  const char *what;    // what the case is about
};

const ConvertCase kConvertCases[] = {
    {kGbk, kUtf8, "\xc2\xb3\xd1\xb8", 64, 6, "\xe9\xb2\x81\xe8\xbf\x85", 0, "鲁迅 into UTF-8"},
    {kUtf8, kGbk, "\xe9\xb2\x81\xe8\xbf\x85", 64, 4, "\xc2\xb3\xd1\xb8", 0, "鲁迅 into GBK"},
    {kGbk, kUtf8, "\xc1\xd6\x88\x40", 64, 6, "\xe6\x9e\x97\xe5\x9c\x92", 0, "林園 into UTF-8"},
    {kUtf8, kGb18030, "\xe6\x9e\x97\xe5\x9c\x92", 64, 4, "\xc1\xd6\x88\x40", 0,
     "林園 into GB18030"},
    {kGb18030, kGbk, "\xc1\xd6\x88\x40", 64, 4, "\xc1\xd6\x88\x40", 0, "林園 into GBK"},
    {kGbk, kGb18030, "5\x80", 64, 3, "5\xa2\xe3", 0, "GBK's euro sign into GB18030"},
    {kGb18030, kGbk, "5\xa2\xe3", 64, 2, "5\x80", 0, "GB18030's euro sign into GBK"},
    {kUtf8, kGb18030, "a\xf0\x9f\x98\x80", 64, 5, "a\x94\x39\xfc\x36", 0,
     "an emoji into GB18030"},
    {kGb18030, kUtf8, "\x81\x35\xf4\x37\x84\x31\xa4\x39", 64, 6, "\xe1\xb8\xbf\xef\xbf\xbf", 0,
     "four-byte sequences of the BMP into UTF-8"},
    {kUtf8, kUtf8, "\xe9\xb2\x81", 64, 3, "\xe9\xb2\x81", 0, "UTF-8 into itself"},
    {kGbk, kUtf8, "", 1, 0, "", 0, "nothing, with room for the NUL alone"},
    {kUtf8, kGbk, std::string("a\0b", 3), 64, 3, std::string("a\0b", 3), 0,
     "a NUL inside the text is converted like any character"},

    {kGbk, kUtf8, "\xc2\xb3\xd1\xb8", 7, 6, "\xe9\xb2\x81\xe8\xbf\x85", 0,
     "a result that exactly fills the room"},
    {kGbk, kUtf8, "\xc2\xb3\xd1\xb8", 6, kTooLong, "", 2, "one byte short: 迅 does not fit"},
    {kGbk, kUtf8, "\xc2\xb3\xd1\xb8", 4, kTooLong, "", 2, "迅 does not fit, 鲁 does"},
    {kGbk, kUtf8, "\xc2\xb3\xd1\xb8", 3, kTooLong, "", 0, "not even 鲁 fits"},
    {kGbk, kUtf8, "A", 1, kTooLong, "", 0, "no room but for the NUL"},
    {kGbk, kUtf8, "\xc2\xb3\xd1\xb8\x81", 4, kNotValid, "", 4,
     "too long, but a broken character after is the failure told"},

    {kUtf8, kGbk, "\xe5\xbc\xa0\xe4\xb8\x89\xf0\x9f\x98\x80", 64, kCannotHold, "", 6,
     "张三 and an emoji: GBK cannot hold the emoji"},
    {kGb18030, kGbk, "\x81\x30\x81\x30", 64, kCannotHold, "", 0, "U+0080 is not in GBK"},
    {kUtf8, kGbk, "\xe2\x82\xac\xe1\xb8\xbf", 64, kCannotHold, "", 3,
     "the euro sign goes, ḿ cannot"},
    {kGbk, kUtf8, "ab\x81", 64, kNotValid, "", 2, "a lead cut off at the end"},
    {kGbk, kUtf8, "\xc2\xb3\xff", 64, kNotValid, "", 2, "FF after a character"},
    {kGb18030, kUtf8, "\x80", 64, kNotValid, "", 0, "80 alone in GB18030"},
    {kUtf8, kGbk, "ab\xc0\x80", 64, kNotValid, "", 2, "an overlong form"},
    {kUtf8, kGb18030, "\xed\xa0\x80", 64, kNotValid, "", 0, "a surrogate"},
    {kUtf8, kGbk, "\xe5\xbc\xa0\xff\xf0\x9f\x98\x80", 64, kNotValid, "", 3,
     "the first failure is the one told"},
};

TEST(Codec, ConvertsFields) {
  for (const ConvertCase &c : kConvertCases) {
    // dst sits in a larger buffer, to see that nothing past size is touched.
    char buf[80];
    memset(buf, '#', sizeof buf);
    char *dst = buf + 8;
    size_t bad_at = 999;
    long got = convert_text(c.from, c.to, c.input.data(), c.input.size(), dst, c.size, &bad_at);
    std::string where = std::string(name_of(c.from)) + " to " + name_of(c.to) + " " +
                        hex(c.input) + " in " + std::to_string(c.size) + ": " + c.what;
    EXPECT_EQ(got, c.result) << where;
    size_t len = got >= 0 ? (size_t)got : 0;
    ASSERT_LT(len, c.size) << where;
    EXPECT_EQ(hex(std::string(dst, len)), hex(c.output)) << where;
    EXPECT_EQ(dst[len], '\0') << where;
    if (c.result < 0) {
      EXPECT_EQ(bad_at, c.bad_at) << where;
    } else {
      EXPECT_EQ(bad_at, 999u) << where << ": bad_at is left alone";
    }
    for (size_t i = 0; i < sizeof buf; i++) {
      if (buf + i >= dst && buf + i < dst + c.size) continue;
      ASSERT_EQ(buf[i], '#') << where << ": byte " << (long)(buf + i - dst) << " written";
    }
    // bad_at may be null.
    EXPECT_EQ(convert_text(c.from, c.to, c.input.data(), c.input.size(), dst, c.size, nullptr),
              c.result)
        << where;
  }
}

// GBK and GB18030 into UTF-8 with room to spare, as a record's fields
// are converted, take a quicker way than one character at a time through
// decode_char and encode_char: every short sequence comes out as that
// way gives it, or fails where that way fails.
TEST(Codec, ConvertsIntoUtf8AsCharacterByCharacter) {
  for (Encoding from : {kGbk, kGb18030}) {
    size_t failures = 0;
    each_short_sequence([&](const unsigned char *s, size_t n) {
      char want[16];
      long want_result = 0;
      size_t want_bad_at = 0;
      for (size_t i = 0; i < n;) {
        uint32_t cp;
        int len = decode_char(from, s + i, n - i, &cp);
        if (len == 0) {
          want_result = kNotValid;
          want_bad_at = i;
          break;
        }
        want_result += encode_char(kUtf8, cp, reinterpret_cast<unsigned char *>(want) +
                                                  want_result);
        i += (size_t)len;
      }
      char got[16];
      size_t bad_at = 99;
      long result =
          convert_text(from, kUtf8, reinterpret_cast<const char *>(s), n, got, sizeof got, &bad_at);
      bool same = result == want_result &&
                  (result < 0 ? bad_at == want_bad_at && got[0] == '\0'
                              : memcmp(got, want, (size_t)result) == 0 && got[result] == '\0');
      if (!same && failures++ < 10)
        ADD_FAILURE() << name_of(from) << " " << hex(s, n) << " gives " << result << " "
                      << (result < 0 ? std::to_string(bad_at) : hex(std::string(got, result)))
                      << ", not " << want_result << " "
                      << (want_result < 0 ? std::to_string(want_bad_at)
                                          : hex(std::string(want, want_result)));
    });
  }
}

// ---------------------------------------------------------------------
// Against glibc's converter.

// One glibc converter from or to UTF-32LE, started afresh for each use.
struct Glibc {
  iconv_t decoder;  // from the encoding to UTF-32LE
  iconv_t encoder;  // from UTF-32LE to the encoding
};

Glibc open_glibc(const char *name) {
  Glibc g;
  g.decoder = iconv_open("UTF-32LE", name);
  g.encoder = iconv_open(name, "UTF-32LE");
  return g;
}

void close_glibc(Glibc *g) {
  if (g->decoder != (iconv_t)-1) iconv_close(g->decoder);
  if (g->encoder != (iconv_t)-1) iconv_close(g->encoder);
}

// The one code point glibc reads the whole of s as, or kNone.
uint32_t glibc_decode(const Glibc &g, const std::string &s) {
  iconv(g.decoder, nullptr, nullptr, nullptr, nullptr);
  std::string in = s;
  char *ip = &in[0];
  size_t il = in.size();
  uint32_t out[4];
  char *op = reinterpret_cast<char *>(out);
  size_t ol = sizeof out;
  if (iconv(g.decoder, &ip, &il, &op, &ol) == (size_t)-1 || il != 0) return kNone;
  if (iconv(g.decoder, nullptr, nullptr, &op, &ol) == (size_t)-1) return kNone;
  return sizeof out - ol == 4 ? out[0] : kNone;
}

// The bytes glibc writes for cp; empty when it has none.
std::string glibc_encode(const Glibc &g, uint32_t cp) {
  iconv(g.encoder, nullptr, nullptr, nullptr, nullptr);
  char *ip = reinterpret_cast<char *>(&cp);
  size_t il = 4;
  char out[16];
  char *op = out;
  size_t ol = sizeof out;
  if (iconv(g.encoder, &ip, &il, &op, &ol) == (size_t)-1) return "";
  if (iconv(g.encoder, nullptr, nullptr, &op, &ol) == (size_t)-1) return "";
  return std::string(out, sizeof out - ol);
}

// Where glibc's GB18030 reads a sequence otherwise than our table (Python's
// gb18030, which has the 2000 mappings). glibc has the 2005 mappings, and
// reads the private-use cells whose characters Unicode has since encoded
// as those characters. The rest follows from these by rule: a BMP code
// point glibc moved to a two-byte cell has no four-byte sequence in glibc
// any more (ours read as nothing there), while the supplementary ones
// still read by the formula; glibc writes each moved code point as its
// cell; and glibc cannot write the private-use code points it no longer
// reads.
struct GlibcDifference {
  uint32_t bytes;    // the sequence, its bytes as one hex number
  uint32_t ours;     // the code point our table reads it as
  uint32_t glibc;    // the code point glibc reads it as
  const char *why;   // the reason
};

const char kVertical[] = "glibc reads the vertical forms as U+FE10-FE19; Python, private use";
const char kCjk[] = "glibc reads these as the ideographs U+9FB4-9FBB; Python, private use";
const char kExtB[] = "glibc reads these as Extension B ideographs; Python, private use";

const GlibcDifference kGlibcGb18030Differences[] = {
    {0xa8bc, 0xe7c7, 0x1e3f, "GB18030-2005 moved A8BC to U+1E3F (ḿ)"},
    {0x8135f437, 0x1e3f, 0xe7c7, "and gave 8135F437 the private-use U+E7C7 A8BC had"},
    {0xa6d9, 0xe78d, 0xfe10, kVertical},
    {0xa6da, 0xe78e, 0xfe12, kVertical},
    {0xa6db, 0xe78f, 0xfe11, kVertical},
    {0xa6dc, 0xe790, 0xfe13, kVertical},
    {0xa6dd, 0xe791, 0xfe14, kVertical},
    {0xa6de, 0xe792, 0xfe15, kVertical},
    {0xa6df, 0xe793, 0xfe16, kVertical},
    {0xa6ec, 0xe794, 0xfe17, kVertical},
    {0xa6ed, 0xe795, 0xfe18, kVertical},
    {0xa6f3, 0xe796, 0xfe19, kVertical},
    {0xfe59, 0xe81e, 0x9fb4, kCjk},
    {0xfe61, 0xe826, 0x9fb5, kCjk},
    {0xfe66, 0xe82b, 0x9fb6, kCjk},
    {0xfe67, 0xe82c, 0x9fb7, kCjk},
    {0xfe6d, 0xe832, 0x9fb8, kCjk},
    {0xfe7e, 0xe843, 0x9fb9, kCjk},
    {0xfe90, 0xe854, 0x9fba, kCjk},
    {0xfea0, 0xe864, 0x9fbb, kCjk},
    {0xfe51, 0xe816, 0x20087, kExtB},
    {0xfe52, 0xe817, 0x20089, kExtB},
    {0xfe53, 0xe818, 0x200cc, kExtB},
    {0xfe6c, 0xe831, 0x215d7, kExtB},
    {0xfe76, 0xe83b, 0x2298f, kExtB},
    {0xfe91, 0xe855, 0x241fe, kExtB},
};

std::string bytes_of(uint32_t bytes) {
  if (bytes > 0xffff) return four(bytes);
  return std::string{char(bytes >> 8), char(bytes & 0xff)};
}

// What glibc should read s as, given what we read it as, in encoding e.
uint32_t glibc_should_decode(Encoding e, const std::string &s, uint32_t ours) {
  if (e != kGb18030) return ours;  // glibc's GBK is the same as ours
  for (const GlibcDifference &d : kGlibcGb18030Differences) {
    if (bytes_of(d.bytes) == s) return d.glibc;
  }
  if (s.size() == 4 && ours <= 0xffff) {
    for (const GlibcDifference &d : kGlibcGb18030Differences) {
      if (d.glibc == ours) return kNone;
    }
  }
  return ours;
}

// What glibc should write cp as, given what we write it as.
std::string glibc_should_encode(Encoding e, uint32_t cp, const std::string &ours) {
  if (e != kGb18030) return ours;
  for (const GlibcDifference &d : kGlibcGb18030Differences) {
    if (d.glibc == cp) return bytes_of(d.bytes);
  }
  for (const GlibcDifference &d : kGlibcGb18030Differences) {
    if (d.ours == cp) return "";
  }
  return ours;
}

// Reads s both ways and says so when glibc differs otherwise than listed.
void compare_decode(Encoding e, const Glibc &g, const std::string &s, size_t *failures) {
  uint32_t ours = our_decode(e, reinterpret_cast<const unsigned char *>(s.data()), s.size());
  uint32_t want = glibc_should_decode(e, s, ours);
  uint32_t theirs = glibc_decode(g, s);
  if (theirs != want && (*failures)++ < 20) {
    ADD_FAILURE() << name_of(e) << " " << hex(s) << ": ours " << code_point(ours) << ", glibc "
                  << code_point(theirs) << ", expected from glibc " << code_point(want);
  }
}

void compare_with_glibc(Encoding e, const char *name) {
  Glibc g = open_glibc(name);
  ASSERT_NE(g.decoder, (iconv_t)-1) << "glibc has no " << name;
  ASSERT_NE(g.encoder, (iconv_t)-1) << "glibc has no " << name;
  size_t failures = 0;
  for (unsigned b = 0; b < 0x100; b++) compare_decode(e, g, std::string(1, char(b)), &failures);
  // Every byte with every byte after it: the leads with their trails and
  // with the bytes that are no trail, and the bytes that are no lead.
  for (unsigned lead = 0; lead < 0x100; lead++) {
    for (unsigned trail = 0; trail < 0x100; trail++) {
      compare_decode(e, g, std::string{char(lead), char(trail)}, &failures);
    }
  }
  if (e == kGb18030) {
    // The four-byte sequences of the BMP and a little past them; then the
    // other planes, and a little past U+10FFFF.
    for (uint32_t i = 0; i < 39420 + 1260; i++) compare_decode(e, g, four_at(i), &failures);
    const uint32_t first = 189000;  // the linear index of 90308130
    for (uint32_t i = first - 10; i < first + 0x100000 + 1260; i++) {
      compare_decode(e, g, four_at(i), &failures);
    }
  }
  for (uint32_t cp = 0; cp <= 0x110000; cp++) {
    std::string ours = our_encode(e, cp);
    std::string want = glibc_should_encode(e, cp, ours);
    std::string theirs = glibc_encode(g, cp);
    if (theirs != want && failures++ < 20) {
      ADD_FAILURE() << name_of(e) << " " << code_point(cp) << ": ours " << hex(ours)
                    << ", glibc " << hex(theirs) << ", expected from glibc " << hex(want);
    }
  }
  close_glibc(&g);
}

// glibc's GBK agrees with our table everywhere, the euro sign at 80 too:
// no difference is expected.
TEST(GlibcCodec, GbkMatchesEverywhere) { compare_with_glibc(kGbk, "GBK"); }

TEST(GlibcCodec, Gb18030MatchesButForTheListedDifferences) {
  compare_with_glibc(kGb18030, "GB18030");
}

// ---------------------------------------------------------------------
// Against Windows code page 936, under Wine.

// What tests/win32_codepage_dump.exe printed: each sequence (as hex) and
// the UTF-16 units Windows read it as, empty when it refused it.
typedef std::map<std::string, std::vector<uint32_t>> CodePageDump;

// The private-use code point Windows gives a two-byte cell that our GBK
// lacks, by the rules below; kNone when no rule covers the cell.
//  - AAA1-AFFE and F8A1-FEFE, the user-defined areas of 94 cells a row,
//    are U+E000-E233 and U+E234-E4C5;
//  - A140-A7A0, the user-defined area below the symbol rows, is
//    U+E4C6-E765, 96 a row;
//  - every other cell our GBK lacks (in rows A2, A4-A9, D7 and FE) takes
//    the next of U+E766-E864 in byte order: Windows fills every cell of
//    the grid, where Python's gbk leaves the unassigned ones out.
// `next_other` is the code point the next cell of the last kind takes.
uint32_t windows_private_use(unsigned lead, unsigned trail, uint32_t *next_other) {
  unsigned in_row = trail - 0x40 - (trail > 0x7f ? 1 : 0);
  if (lead >= 0xaa && lead <= 0xaf && trail >= 0xa1) {
    return 0xe000 + (lead - 0xaa) * 94 + (trail - 0xa1);
  }
  if (lead >= 0xf8 && trail >= 0xa1) return 0xe234 + (lead - 0xf8) * 94 + (trail - 0xa1);
  if (lead >= 0xa1 && lead <= 0xa7 && trail <= 0xa0) {
    return 0xe4c6 + (lead - 0xa1) * 96 + in_row;
  }
  if (*next_other > 0xe864) return kNone;
  return (*next_other)++;
}

bool read_dump(const std::string &out, CodePageDump *dump, std::string *why) {
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t space = line.find(' ');
    if (space == std::string::npos) {
      *why = "a line with no space: " + line;
      return false;
    }
    std::vector<uint32_t> units;
    std::string rest = line.substr(space + 1);
    if (rest != "-") {
      char *p = &rest[0];
      while (*p != '\0') {
        char *e;
        units.push_back((uint32_t)strtoul(p, &e, 16));
        if (e == p) {
          *why = "a line that does not read: " + line;
          return false;
        }
        p = e;
      }
    }
    (*dump)[line.substr(0, space)] = units;
  }
  return true;
}

std::string units_text(const std::vector<uint32_t> &units) {
  if (units.empty()) return "none";
  std::string s;
  for (uint32_t u : units) s += (s.empty() ? "" : " ") + code_point(u);
  return s;
}

TEST(WineCodec, CodePage936MatchesTheTable) {
  const char *exe = getenv("ADDRESSBOOK_WINE_CODEPAGE_DUMP");
  if (exe == nullptr || *exe == '\0') {
    GTEST_SKIP() << "set ADDRESSBOOK_WINE_CODEPAGE_DUMP to win32_codepage_dump.exe to hold "
                    "Windows code page 936 under Wine against the table";
  }
  // A Wine prefix of our own, made for this run and removed after it.
  char prefix[] = "/tmp/addressbook-codec-wine-XXXXXX";
  ASSERT_NE(mkdtemp(prefix), nullptr);
  std::string cmd = std::string("WINEDEBUG=-all WINEPREFIX='") + prefix + "' wine '" + exe +
                    "' 2>/dev/null";
  auto start = std::chrono::steady_clock::now();
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  int status = pclose(p);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string rm = std::string("rm -rf '") + prefix + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
  ASSERT_EQ(status, 0) << cmd;
  printf("the code page dump took %.1f s under Wine\n", seconds);

  CodePageDump dump;
  std::string why;
  ASSERT_TRUE(read_dump(out, &dump, &why)) << why;

  size_t failures = 0;
  auto check = [&](const std::string &s, uint32_t want) {
    auto it = dump.find(hex(s));
    if (it == dump.end()) {
      if (failures++ < 20) ADD_FAILURE() << hex(s) << " is missing from the dump";
      return;
    }
    std::vector<uint32_t> expected;
    if (want != kNone) expected.push_back(want);
    if (it->second != expected && failures++ < 20) {
      ADD_FAILURE() << "code page 936 " << hex(s) << ": Windows " << units_text(it->second)
                    << ", expected " << units_text(expected);
    }
  };
  // Single bytes: the same as ours (80 the euro sign, FF and a lead alone
  // refused), no difference expected.
  for (unsigned b = 0; b < 0x100; b++) {
    std::string s(1, char(b));
    check(s, our_decode(kGbk, reinterpret_cast<const unsigned char *>(s.data()), 1));
  }
  uint32_t next_other = 0xe766;
  for (unsigned lead = 0x81; lead <= 0xfe; lead++) {
    for (unsigned trail = 0; trail < 0x100; trail++) {
      std::string s{char(lead), char(trail)};
      uint32_t ours = our_decode(kGbk, reinterpret_cast<const unsigned char *>(s.data()), 2);
      bool is_trail = trail >= 0x40 && trail != 0x7f && trail != 0xff;
      if (ours == kNone && is_trail) ours = windows_private_use(lead, trail, &next_other);
      check(s, ours);
    }
  }
  EXPECT_EQ(code_point(next_other), code_point(0xe865))
      << "the cells our GBK lacks outside the user-defined areas";
}

}  // namespace
