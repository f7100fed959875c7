// One codec for UTF-8, GBK and GB18030. GBK and GB18030 read the tables in
// gb_tables.cc: GB18030's two-byte table, with a bit for each position
// that GBK has too, the four-byte runs of the BMP, and the positions by
// code point for encoding.
#include "codec.h"

#include <string.h>

#include "gb_tables.h"
#include "scan.h"

namespace {

// The code point of GBK's single byte 80, as Windows code page 936 has it.
const uint32_t kEuro = 0x20ac;

// Linear index of the four-byte sequence 90308130, which is U+10000.
const uint32_t kGbSupplementaryStart = ((0x90 - 0x81) * 10) * 1260;

// The position in the two-byte tables of lead byte `lead` (81-FE) and
// trail byte `trail`, or -1 when trail is no trail byte.
inline long two_byte_position(unsigned lead, unsigned trail) {
  if (trail < 0x40 || trail == 0x7f || trail == 0xff) return -1;
  return (long)(lead - 0x81) * (long)kGbTrailCount + (long)(trail - 0x40) -
         (trail > 0x7f ? 1 : 0);
}

inline bool gbk_has(size_t pos) { return (kGbkHas[pos / 8] >> (pos % 8)) & 1; }

// The two bytes of two-byte position pos.
inline void put_two_byte(size_t pos, unsigned char *out) {
  unsigned lead = (unsigned)(pos / kGbTrailCount);
  unsigned trail = (unsigned)(pos % kGbTrailCount) + 0x40;
  if (trail >= 0x7f) trail++;
  out[0] = (unsigned char)(0x81 + lead);
  out[1] = (unsigned char)trail;
}

// The two-byte position whose code point is cp, or -1 when there is none.
long two_byte_of(uint32_t cp) {
  size_t lo = 0, hi = kGbTwoBytePositions;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    uint32_t at = kGbTwoByte[kGbTwoByteByCodePoint[mid]];
    if (at == cp) return kGbTwoByteByCodePoint[mid];
    if (at < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

// The BMP code point at four-byte linear index i (< kGbFourByteBmpEnd).
uint32_t four_byte_bmp(uint32_t i) {
  // The last run whose first index is at most i; run 0 starts at index 0.
  size_t lo = 0, hi = kGbFourByteRunCount;
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (kGbFourByteRuns[mid].index <= i) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return kGbFourByteRuns[lo].code_point + (i - kGbFourByteRuns[lo].index);
}

// The four-byte linear index of BMP code point cp, or -1 when cp has no
// four-byte form (it has a two-byte one, or it is a surrogate).
long four_byte_index_of(uint32_t cp) {
  if (cp < kGbFourByteRuns[0].code_point) return -1;
  size_t lo = 0, hi = kGbFourByteRunCount;
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (kGbFourByteRuns[mid].code_point <= cp) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  uint32_t end = lo + 1 < kGbFourByteRunCount ? kGbFourByteRuns[lo + 1].index
                                              : (uint32_t)kGbFourByteBmpEnd;
  uint32_t offset = cp - kGbFourByteRuns[lo].code_point;
  if (offset >= end - kGbFourByteRuns[lo].index) return -1;
  return (long)(kGbFourByteRuns[lo].index + offset);
}

// True when the n bytes at s, whose first is a lead byte (81-FE) and
// second a digit, go on with the third and fourth bytes of a four-byte
// sequence of GB18030.
inline bool four_byte_form(const unsigned char *s, size_t n) {
  return n >= 4 && s[2] >= 0x81 && s[2] != 0xff && s[3] >= 0x30 && s[3] <= 0x39;
}

// The linear index of the four-byte sequence at s.
inline uint32_t four_byte_index(const unsigned char *s) {
  return (((s[0] - 0x81u) * 10 + (s[1] - 0x30u)) * 126 + (s[2] - 0x81u)) * 10 + (s[3] - 0x30u);
}

// True when linear index i, past the BMP's, is a character: between the
// BMP and 90308130, and past U+10FFFF, there is nothing.
inline bool four_byte_beyond_bmp(uint32_t i) {
  return i >= kGbSupplementaryStart && i - kGbSupplementaryStart <= 0x10ffff - 0x10000;
}

inline int decode_utf8(const unsigned char *s, size_t n, uint32_t *cp) {
  unsigned c = s[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // Three bytes, as every hanzi has, taken first: the rules below, for
  // this one length.
  if (c >= 0xe0 && c <= 0xef && n >= 3 && (s[1] & 0xc0) == 0x80 && (s[2] & 0xc0) == 0x80) {
    uint32_t v = (c & 0x0f) << 12 | (s[1] & 0x3fu) << 6 | (s[2] & 0x3fu);
    if (v < 0x800 || (v >= 0xd800 && v <= 0xdfff)) return 0;
    *cp = v;
    return 3;
  }
  // Bytes in this character, the smallest code point that needs them, and
  // the code point as its bytes come in.
  size_t len;
  uint32_t least, v;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
    least = 0x80;
    v = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    least = 0x800;
    v = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    least = 0x10000;
    v = c & 0x07;
  } else {
    return 0;  // a continuation byte first, or a byte UTF-8 never uses
  }
  if (n < len) return 0;
  for (size_t k = 1; k < len; k++) {
    if ((s[k] & 0xc0) != 0x80) return 0;
    v = v << 6 | (s[k] & 0x3f);
  }
  if (v < least || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return (int)len;
}

inline int decode_gbk(const unsigned char *s, size_t n, uint32_t *cp) {
  unsigned c = s[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  if (c == 0x80) {
    *cp = kEuro;
    return 1;
  }
  if (c == 0xff || n < 2) return 0;
  long pos = two_byte_position(c, s[1]);
  if (pos < 0 || !gbk_has((size_t)pos)) return 0;
  *cp = kGbTwoByte[pos];
  return 2;
}

inline int decode_gb18030(const unsigned char *s, size_t n, uint32_t *cp) {
  unsigned c = s[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  if (c == 0x80 || c == 0xff || n < 2) return 0;
  unsigned c2 = s[1];
  if (c2 < 0x30 || c2 > 0x39) {
    long pos = two_byte_position(c, c2);
    if (pos < 0) return 0;
    *cp = kGbTwoByte[pos];
    return 2;
  }
  if (!four_byte_form(s, n)) return 0;
  uint32_t i = four_byte_index(s);
  if (i < kGbFourByteBmpEnd) {
    *cp = four_byte_bmp(i);
    return 4;
  }
  if (!four_byte_beyond_bmp(i)) return 0;
  *cp = 0x10000 + (i - kGbSupplementaryStart);
  return 4;
}

inline int encode_utf8(uint32_t cp, unsigned char *out) {
  if (cp < 0x80) {
    out[0] = (unsigned char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (unsigned char)(0xc0 | cp >> 6);
    out[1] = (unsigned char)(0x80 | (cp & 0x3f));
    return 2;
  }
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;
  if (cp < 0x10000) {
    out[0] = (unsigned char)(0xe0 | cp >> 12);
    out[1] = (unsigned char)(0x80 | (cp >> 6 & 0x3f));
    out[2] = (unsigned char)(0x80 | (cp & 0x3f));
    return 3;
  }
  if (cp > 0x10ffff) return 0;
  out[0] = (unsigned char)(0xf0 | cp >> 18);
  out[1] = (unsigned char)(0x80 | (cp >> 12 & 0x3f));
  out[2] = (unsigned char)(0x80 | (cp >> 6 & 0x3f));
  out[3] = (unsigned char)(0x80 | (cp & 0x3f));
  return 4;
}

int encode_gbk(uint32_t cp, unsigned char *out) {
  if (cp < 0x80) {
    out[0] = (unsigned char)cp;
    return 1;
  }
  if (cp == kEuro) {
    out[0] = 0x80;
    return 1;
  }
  if (cp > 0xffff) return 0;
  long pos = two_byte_of(cp);
  if (pos < 0 || !gbk_has((size_t)pos)) return 0;
  put_two_byte((size_t)pos, out);
  return 2;
}

int encode_gb18030(uint32_t cp, unsigned char *out) {
  if (cp < 0x80) {
    out[0] = (unsigned char)cp;
    return 1;
  }
  uint32_t i;
  if (cp <= 0xffff) {
    long pos = two_byte_of(cp);
    if (pos >= 0) {
      put_two_byte((size_t)pos, out);
      return 2;
    }
    long index = four_byte_index_of(cp);
    if (index < 0) return 0;  // a surrogate
    i = (uint32_t)index;
  } else if (cp <= 0x10ffff) {
    i = kGbSupplementaryStart + (cp - 0x10000);
  } else {
    return 0;
  }
  out[3] = (unsigned char)(0x30 + i % 10);
  i /= 10;
  out[2] = (unsigned char)(0x81 + i % 126);
  i /= 126;
  out[1] = (unsigned char)(0x30 + i % 10);
  out[0] = (unsigned char)(0x81 + i / 10);
  return 4;
}

}  // namespace

namespace {

// decode_char and encode_char, which the loops below have the compiler
// put in place, so that a loop for one encoding tests none.
inline int decode_in(Encoding e, const unsigned char *s, size_t n, uint32_t *cp) {
  switch (e) {
    case kUtf8:
      return decode_utf8(s, n, cp);
    case kGbk:
      return decode_gbk(s, n, cp);
    case kGb18030:
      return decode_gb18030(s, n, cp);
  }
  return 0;
}

inline int encode_in(Encoding e, uint32_t cp, unsigned char *out) {
  switch (e) {
    case kUtf8:
      return encode_utf8(cp, out);
    case kGbk:
      return encode_gbk(cp, out);
    case kGb18030:
      return encode_gb18030(cp, out);
  }
  return 0;
}

}  // namespace

int decode_char(Encoding e, const unsigned char *s, size_t n, uint32_t *cp) {
  return decode_in(e, s, n, cp);
}

int encode_char(Encoding e, uint32_t cp, unsigned char *out) { return encode_in(e, cp, out); }

namespace {

// The length of the well-formed UTF-8 character at the start of the n
// bytes at s (n >= 1, s[0] 80 or more), or 0 when there is none. No code
// point is put together: Unicode's table of well-formed byte sequences
// says it all, a lead byte with its length and the range of its second
// byte, every later byte 80-BF:
//
//     C2-DF  80-BF
//     E0     A0-BF  80-BF          (E0 80-9F would be overlong)
//     E1-EC  80-BF  80-BF
//     ED     80-9F  80-BF          (ED A0-BF would be a surrogate)
//     EE-EF  80-BF  80-BF
//     F0     90-BF  80-BF  80-BF   (F0 80-8F would be overlong)
//     F1-F3  80-BF  80-BF  80-BF
//     F4     80-8F  80-BF  80-BF   (F4 90-BF would be past U+10FFFF)
inline int utf8_length(const unsigned char *s, size_t n) {
  unsigned c = s[0];
  unsigned low = 0x80, high = 0xbf;  // the range of the second byte
  size_t len;
  // Three bytes, as every hanzi has, taken first.
  if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;  // a continuation byte first, or a byte UTF-8 never uses
  }
  if (n < len || s[1] < low || s[1] > high) return 0;
  for (size_t k = 2; k < len; k++)
    if ((s[k] & 0xc0) != 0x80) return 0;
  return (int)len;
}

// The two-byte position of the character at the start of the n bytes at
// s (n >= 1, s[0] 80 or more) in GBK or GB18030 (from), or -1 when it is
// no two-byte character of from.
inline long gb_two_byte_at(Encoding from, const unsigned char *s, size_t n) {
  if (s[0] == 0x80 || s[0] == 0xff || n < 2) return -1;
  long pos = two_byte_position(s[0], s[1]);
  return pos >= 0 && (from == kGb18030 || gbk_has((size_t)pos)) ? pos : -1;
}

// The length of the GBK character at the start of the n bytes at s (n >=
// 1, s[0] 80 or more), or 0 when there is none: decode_gbk without its
// table of code points.
inline int gbk_length(const unsigned char *s, size_t n) {
  if (s[0] == 0x80) return 1;
  return gb_two_byte_at(kGbk, s, n) >= 0 ? 2 : 0;
}

// The same for GB18030: decode_gb18030 without its tables. Every
// four-byte sequence of the BMP is a character; past it, those from
// 90308130 (U+10000) to U+10FFFF are.
inline int gb18030_length(const unsigned char *s, size_t n) {
  unsigned c = s[0];
  if (c == 0x80 || c == 0xff || n < 2) return 0;
  unsigned c2 = s[1];
  if (c2 < 0x30 || c2 > 0x39) return two_byte_position(c, c2) >= 0 ? 2 : 0;
  if (!four_byte_form(s, n)) return 0;
  uint32_t i = four_byte_index(s);
  return i < kGbFourByteBmpEnd || four_byte_beyond_bmp(i) ? 4 : 0;
}

// valid_in, put in place by the compiler for each encoding.
inline bool valid_with(Encoding e, const char *s, size_t n) {
  const unsigned char *p = (const unsigned char *)s;
  size_t i = 0;
  while (i < n) {
    // ASCII is valid in all three: skipped eight bytes at a time.
    if (p[i] < 0x80) {
      i += ascii_length(s + i, n - i);
      continue;
    }
    int len = e == kUtf8  ? utf8_length(p + i, n - i)
              : e == kGbk ? gbk_length(p + i, n - i)
                          : gb18030_length(p + i, n - i);
    if (len == 0) return false;
    i += (size_t)len;
  }
  return true;
}

}  // namespace

bool valid_in(Encoding e, const char *s, size_t n) {
  switch (e) {
    case kUtf8:
      return valid_with(kUtf8, s, n);
    case kGbk:
      return valid_with(kGbk, s, n);
    case kGb18030:
      return valid_with(kGb18030, s, n);
  }
  return false;
}

namespace {

// convert_text, put in place by the compiler for each pair of encodings
// it is called with. A result too long for dst is found first, but the
// rest of s is still read: a character that is not valid or cannot be
// held is the truer failure, and it is the one returned.
inline long convert_between(Encoding from, Encoding to, const char *s, size_t n, char *dst,
                            size_t size, size_t *bad_at) {
  const unsigned char *p = (const unsigned char *)s;
  unsigned char *out = (unsigned char *)dst;
  size_t room = size - 1;  // bytes of result dst holds before its NUL
  size_t used = 0;         // bytes of result so far
  size_t i = 0;            // offset in s of the next character
  size_t too_long_at = 0;  // offset of the first character that did not fit
  bool too_long = false;   // some character did not fit
  long failure = 0;        // kNotValid or kCannotHold, once one is found
  while (i < n) {
    // ASCII is the same in all three and needs no table: a run of it is
    // copied as it is.
    if (p[i] < 0x80) {
      size_t run = ascii_length(s + i, n - i);
      if (!too_long) {
        if (run > room - used) {
          too_long = true;
          too_long_at = i + (room - used);
        } else {
          memcpy(out + used, p + i, run);
          used += run;
        }
      }
      i += run;
      continue;
    }
    // A two-byte character of GBK or GB18030, as every hanzi is, goes
    // from the table straight to its UTF-8 bytes, three at the most.
    if (from != kUtf8 && to == kUtf8 && !too_long && room - used >= 3) {
      long pos = gb_two_byte_at(from, p + i, n - i);
      if (pos >= 0) {
        used += (size_t)encode_utf8(kGbTwoByte[pos], out + used);
        i += 2;
        continue;
      }
    }
    uint32_t cp;
    int len = decode_in(from, p + i, n - i, &cp);
    if (len == 0) {
      failure = kNotValid;
      break;
    }
    // With room for any character the bytes go straight to dst.
    unsigned char bytes[4];
    bool in_place = !too_long && room - used >= 4;
    int out_len = encode_in(to, cp, in_place ? out + used : bytes);
    if (out_len == 0) {
      failure = kCannotHold;
      break;
    }
    if (in_place) {
      used += (size_t)out_len;
    } else if (!too_long) {
      if ((size_t)out_len > room - used) {
        too_long = true;
        too_long_at = i;
      } else {
        for (int b = 0; b < out_len; b++) out[used++] = bytes[b];
      }
    }
    i += (size_t)len;
  }
  if (failure != 0 || too_long) {
    dst[0] = '\0';
    if (bad_at != nullptr) *bad_at = failure != 0 ? i : too_long_at;
    return failure != 0 ? failure : kTooLong;
  }
  dst[used] = '\0';
  return (long)used;
}

}  // namespace

long convert_text(Encoding from, Encoding to, const char *s, size_t n, char *dst, size_t size,
                  size_t *bad_at) {
  // Every file format is UTF-8: its conversions from the other two have
  // loops of their own.
  if (from == kGbk && to == kUtf8) return convert_between(kGbk, kUtf8, s, n, dst, size, bad_at);
  if (from == kGb18030 && to == kUtf8)
    return convert_between(kGb18030, kUtf8, s, n, dst, size, bad_at);
  return convert_between(from, to, s, n, dst, size, bad_at);
}
