// Prints what Windows makes of every byte and every two-byte sequence in
// code page 936, for the Wine codec test to hold against our GBK table.
// Each line is the bytes in hex, a space, then the UTF-16 units that
// MultiByteToWideChar(936, MB_ERR_INVALID_CHARS) gave, or "-" when it
// refused them: "41 0041", "8140 4E02", "817F -". Single bytes 00-FF
// come first, then leads 81-FE with every trail 00-FF.
#include <windows.h>
#include <stdio.h>

static void dump(const char *bytes, int n) {
  WCHAR wide[4];
  int got = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, n, wide, 4);
  for (int i = 0; i < n; i++) printf("%02X", (unsigned char)bytes[i]);
  if (got <= 0) {
    printf(" -\n");
    return;
  }
  for (int i = 0; i < got; i++) printf(" %04X", (unsigned)wide[i]);
  printf("\n");
}

int main() {
  for (int b = 0; b < 0x100; b++) {
    char one[1] = {(char)b};
    dump(one, 1);
  }
  for (int lead = 0x81; lead < 0xff; lead++) {
    for (int trail = 0; trail < 0x100; trail++) {
      char two[2] = {(char)lead, (char)trail};
      dump(two, 2);
    }
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
