// The platform layer on Windows: the system's converter of character
// sets, MultiByteToWideChar with the code page a charset's name stands
// for, for the charsets a card or the command line names that the
// program's own codec does not read.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {

// The code page of a character set's name: CPnnn, WINDOWS-nnn and IBMnnn
// by their number, the ISO-8859 parts and the other names in common use
// by the table; 0 when none, or when Windows does not have it.
UINT code_page_of(const char *charset) {
  static const struct {
    const char *name;  // as cards and iconv name it
    UINT page;         // Windows' code page
  } kPages[] = {{"BIG5", 950},        {"BIG-5", 950},         {"BIG5-HKSCS", 951},
                {"EUC-KR", 949},      {"KS_C_5601-1987", 949}, {"UHC", 949},
                {"EUC-JP", 20932},    {"ISO-2022-JP", 50220}, {"KOI8-R", 20866},
                {"KOI8-U", 21866},    {"TIS-620", 874},       {"MACINTOSH", 10000},
                {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"UTF-7", 65000}};
  UINT page = 0;
  for (const auto &k : kPages)
    if (_stricmp(charset, k.name) == 0) page = k.page;
  const char *number = nullptr;
  if (_strnicmp(charset, "CP", 2) == 0) number = charset + 2;
  if (_strnicmp(charset, "WINDOWS-", 8) == 0) number = charset + 8;
  if (_strnicmp(charset, "IBM", 3) == 0) number = charset + 3;
  if (_strnicmp(charset, "ISO-8859-", 9) == 0 && page == 0) {
    char *end;
    unsigned long part = strtoul(charset + 9, &end, 10);
    if (*end == '\0' && part >= 1 && part <= 9) page = static_cast<UINT>(28590 + part);
  }
  if (number != nullptr && *number >= '0' && *number <= '9') {
    char *end;
    unsigned long k = strtoul(number, &end, 10);
    if (*end == '\0' && k > 0 && k < 65536) page = static_cast<UINT>(k);
  }
  // UTF-16 and UTF-32 (1200 to 12001) are no code pages MultiByteToWideChar takes.
  if (page == 0 || (page >= 1200 && page <= 12001) || !IsValidCodePage(page)) return 0;
  return page;
}

}  // namespace

bool platform_charset_known(const char *charset) { return code_page_of(charset) != 0; }

long platform_charset_to_utf8(const char *charset, const char *s, size_t n, char *out,
                              size_t size) {
  UINT page = code_page_of(charset);
  if (page == 0) return -2;
  if (n == 0) {
    out[0] = '\0';
    return 0;
  }
  if (n > 1 << 20) return -1;
  int len = static_cast<int>(n);
  // Some code pages (the ISO-2022 ones, UTF-7) take no flags.
  DWORD flags = MB_ERR_INVALID_CHARS;
  int units = MultiByteToWideChar(page, flags, s, len, nullptr, 0);
  if (units == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    units = MultiByteToWideChar(page, flags, s, len, nullptr, 0);
  }
  if (units <= 0) return -1;
  wchar_t *wide = static_cast<wchar_t *>(malloc(static_cast<size_t>(units) * sizeof *wide));
  if (wide == nullptr) return -1;
  long r = -1;
  if (MultiByteToWideChar(page, flags, s, len, wide, units) == units) {
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, out,
                                    static_cast<int>(size - 1 < 1 << 24 ? size - 1 : 1 << 24),
                                    nullptr, nullptr);
    if (bytes > 0) {
      out[bytes] = '\0';
      r = bytes;
    }
  }
  free(wide);
  return r;
}
