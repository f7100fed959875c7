// Every cell of the GBK and GB18030 tables as this build decodes and
// encodes them, as text: built for another architecture and run under
// qemu-user, its output must be byte for byte that of the native build.
//
//   gb_table_dump > cells.txt
#include <stdio.h>

#include "codec.h"

namespace {

const Encoding kEncodings[] = {kUtf8, kGbk, kGb18030};

// One line per decoded sequence: its bytes, then the code point and
// length each encoding gives (0 0 when it has no such character).
void dump_decode(const unsigned char *s, size_t n) {
  for (size_t i = 0; i < n; i++) printf("%02x", s[i]);
  for (Encoding e : kEncodings) {
    uint32_t cp = 0;
    int len = decode_char(e, s, n, &cp);
    printf(" %d %x", len, len > 0 ? cp : 0);
  }
  printf("\n");
}

}  // namespace

int main() {
  unsigned char s[4];
  for (unsigned a = 0; a < 0x100; a++) {
    s[0] = static_cast<unsigned char>(a);
    dump_decode(s, 1);
    if (a < 0x80) continue;
    for (unsigned b = 0; b < 0x100; b++) {
      s[1] = static_cast<unsigned char>(b);
      dump_decode(s, 2);
    }
  }
  // The four-byte sequences of the BMP and the first of each plane.
  for (unsigned a = 0x81; a <= 0x84; a++)
    for (unsigned b = 0x30; b <= 0x39; b++)
      for (unsigned c = 0x81; c <= 0xfe; c++)
        for (unsigned d = 0x30; d <= 0x39; d++) {
          unsigned char q[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
          dump_decode(q, 4);
        }
  // Every code point encoded: its bytes in each encoding, a line each.
  for (uint32_t cp = 0; cp < 0x110000; cp++) {
    printf("%x", cp);
    for (Encoding e : kEncodings) {
      unsigned char out[4];
      int len = encode_char(e, cp, out);
      printf(" ");
      for (int i = 0; i < len; i++) printf("%02x", out[i]);
      if (len == 0) printf("-");
    }
    printf("\n");
  }
  return 0;
}
