// The platform layer on the Windows console: the console and the
// standard streams, the console's code page and the user's language, and
// the command line in UTF-8.
//
// A console is spoken to in UTF-16 (WriteConsoleW, ReadConsoleW), so that
// every console shows the program's texts whatever its code page; the
// program itself keeps working in its narrow encoding, GBK or UTF-8.
// Pipes and files get bytes, as they are.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "codec.h"
#include "platform.h"
#include "platform-win32.h"
#include "texts.h"

using namespace platform_win32;

namespace {

// Whether each standard descriptor is a console, decided at its first
// use: 0 not yet known, 1 a console, 2 something else.
int console_kind[3];

bool is_console_fd(int fd) {
  if (fd < 0 || fd > 2) return platform_is_console(fd);
  if (console_kind[fd] == 0) console_kind[fd] = platform_is_console(fd) ? 1 : 2;
  return console_kind[fd] == 1;
}

// ---- Bytes ----

// Writes all n bytes of buf to fd, as they are.
bool write_raw(int fd, const char *buf, size_t n) {
  while (n > 0) {
    unsigned int chunk = n > INT_MAX ? INT_MAX : static_cast<unsigned int>(n);
    int r = _write(fd, buf, chunk);
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Writes buf to a pipe or file with every LF as CR LF, as Windows console
// programs write it.
bool write_bytes(int fd, const char *buf, size_t n) {
  char out[8192];
  size_t len = 0;
  for (size_t i = 0; i < n; i++) {
    if (buf[i] == '\n') out[len++] = '\r';
    out[len++] = buf[i];
    if (len >= sizeof out - 1) {
      if (!write_raw(fd, out, len)) return false;
      len = 0;
    }
  }
  return write_raw(fd, out, len);
}

// ---- Console output ----

const size_t kOutChunk = 4096;  // narrow bytes converted at once

// Output for the console screen that is not yet written: the start of a
// character whose last bytes have not come yet.
struct ConsoleOutput {
  char tail[4];        // the incomplete character's bytes
  size_t tail_len;     // how many of them there are, at most 3
  bool exit_hooked;    // an atexit handler writes out a tail left at exit
  HANDLE last;         // the console the tail is meant for
};

ConsoleOutput cout_state;

// Whether b can follow the first byte of a character of encoding e.
bool continues(Encoding e, unsigned char b) {
  if (e == kGbk) return b >= 0x40 && b <= 0xFE && b != 0x7F;
  return (b & 0xC0) == 0x80;
}

// The length of the character at the start of the n bytes at u: its
// first byte and the continuation bytes really there after it, at most
// as many as the first byte claims. *claimed gets the length the first
// byte claims; a result short of it is a character cut short by the end
// of the bytes, or an invalid one.
size_t char_length(Encoding e, const unsigned char *u, size_t n, size_t *claimed) {
  unsigned char b = u[0];
  size_t want = 1;
  if (e == kGbk) {
    if (b >= 0x81 && b <= 0xFE) want = 2;
  } else if (b >= 0xC2 && b <= 0xDF) {
    want = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    want = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    want = 4;
  }
  size_t len = 1;
  while (len < want && len < n && continues(e, u[len])) len++;
  *claimed = want;
  return len;
}

// The length of the longest prefix of the n bytes at s that holds whole
// characters of encoding e. What follows it is the start of a character
// cut short, at most 3 bytes. s must begin on a character boundary.
// Invalid bytes count as whole characters: the converter replaces them.
size_t whole_characters(Encoding e, const char *s, size_t n) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  size_t i = 0;
  while (i < n) {
    size_t claimed;
    size_t len = char_length(e, u + i, n - i, &claimed);
    if (len < claimed && i + len == n) return i;
    i += len;
  }
  return n;
}

// Converts the n narrow bytes at s, which hold whole characters, to
// UTF-16 in out, which has room for n units; returns how many there are.
// The program's own table decodes them, as it does everywhere else. An
// invalid byte becomes a character on its own, as Windows shows one (U+FFFD
// in UTF-8, '?' in GBK), so that the byte after it, a line break say, is
// never taken for its missing half.
int to_wide(const char *s, size_t n, wchar_t *out) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  Encoding e = current_encoding();
  int m = 0;
  size_t i = 0;
  while (i < n) {
    uint32_t cp;
    int len = decode_char(e, u + i, n - i, &cp);
    if (len == 0) {
      cp = e == kUtf8 ? 0xFFFD : '?';
      len = 1;
    }
    if (cp >= 0x10000) {
      out[m++] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[m++] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[m++] = static_cast<wchar_t>(cp);
    }
    i += static_cast<size_t>(len);
  }
  return m;
}

// Converts the n narrow bytes at s, which hold whole characters, to
// UTF-16 with each LF as CR LF, and writes them to the console h.
bool write_wide(HANDLE h, const char *s, size_t n) {
  static wchar_t wide[kOutChunk + 4];
  static wchar_t lines[2 * (kOutChunk + 4)];
  if (n == 0) return true;
  int m = to_wide(s, n, wide);
  if (m <= 0) return false;
  size_t len = 0;
  for (int i = 0; i < m; i++) {
    if (wide[i] == L'\n') lines[len++] = L'\r';
    lines[len++] = wide[i];
  }
  const wchar_t *p = lines;
  while (len > 0) {
    DWORD done;
    if (!WriteConsoleW(h, p, static_cast<DWORD>(len), &done, nullptr) || done == 0)
      return false;
    p += done;
    len -= done;
  }
  return true;
}

// At exit: a character left incomplete is written as what it is, an
// invalid one, rather than dropped.
void write_tail_at_exit() {
  ConsoleOutput *c = &cout_state;
  if (c->tail_len > 0) write_wide(c->last, c->tail, c->tail_len);
  c->tail_len = 0;
}

// Writes the n bytes of buf to the console h, keeping back the start of
// a character cut short for the next call.
bool write_console(HANDLE h, const char *buf, size_t n) {
  ConsoleOutput *c = &cout_state;
  if (!c->exit_hooked) c->exit_hooked = atexit(write_tail_at_exit) == 0;
  c->last = h;
  Encoding e = current_encoding();
  char chunk[kOutChunk + sizeof c->tail];
  while (n > 0) {
    memcpy(chunk, c->tail, c->tail_len);
    size_t take = n < kOutChunk ? n : kOutChunk;
    memcpy(chunk + c->tail_len, buf, take);
    size_t len = c->tail_len + take;
    buf += take;
    n -= take;
    size_t whole = whole_characters(e, chunk, len);
    c->tail_len = len - whole;
    memcpy(c->tail, chunk + whole, c->tail_len);
    if (!write_wide(h, chunk, whole)) return false;
  }
  return true;
}

// ---- Console input ----

const size_t kInUnits = 4096;  // UTF-16 units read from the console at once

// What carries over from one console read to the next.
struct ConsoleReader {
  wchar_t high;     // a high surrogate whose low half is still to come, or 0
  bool mid_line;    // the units so far did not end with a line feed
  bool ended;       // a line began with Ctrl-Z: the input is over
};

bool is_high_surrogate(wchar_t w) { return w >= 0xD800 && w <= 0xDBFF; }
bool is_low_surrogate(wchar_t w) { return w >= 0xDC00 && w <= 0xDFFF; }

// Turns n UTF-16 units read from the console into the narrow bytes of
// encoding cp, stored in out (room for 3 * n + 6 bytes); returns their
// number. A surrogate pair cut by the end of the units is kept whole for
// the next call. U+001A (Ctrl-Z) at the start of a line ends the input,
// as ReadFile has it on a console: r->ended is set, and that line and
// all after it are dropped.
size_t console_to_narrow(ConsoleReader *r, const wchar_t *units, size_t n, Encoding cp,
                         char *out) {
  size_t use = 0;  // units before the end of input
  while (use < n && !r->ended) {
    if (!r->mid_line && units[use] == 0x1A) {
      r->ended = true;
    } else {
      r->mid_line = units[use] != L'\n';
      use++;
    }
  }
  size_t len = 0;
  size_t start = 0;
  if (r->high != 0) {
    wchar_t pair[2] = {r->high, use > 0 ? units[0] : L'\0'};
    size_t k = use > 0 && is_low_surrogate(units[0]) ? 2 : 1;
    len = narrow_units(pair, k, cp, out);
    start = k - 1;
    r->high = 0;
  }
  if (use > start && !r->ended && is_high_surrogate(units[use - 1])) {
    r->high = units[use - 1];
    use--;
  }
  if (use > start) len += narrow_units(units + start, use - start, cp, out + len);
  return len;
}

// The console's input: units read and the bytes made of them.
struct ConsoleInput {
  ConsoleReader reader;           // state between reads
  wchar_t units[kInUnits];        // the last read
  char bytes[3 * kInUnits + 6];   // narrow bytes not yet handed out
  size_t pos;                     // first byte of bytes not handed out
  size_t len;                     // bytes of bytes in use
};

ConsoleInput cin_state;

long read_console(HANDLE h, char *buf, size_t n) {
  ConsoleInput *c = &cin_state;
  while (c->pos == c->len) {
    if (c->reader.ended) return 0;
    DWORD got;
    if (!ReadConsoleW(h, c->units, kInUnits, &got, nullptr)) return -1;
    // No units at all: Ctrl-C cut the read short, and its handler is
    // ending the process. Read again meanwhile.
    c->len = console_to_narrow(&c->reader, c->units, got, current_encoding(), c->bytes);
    c->pos = 0;
  }
  size_t k = c->len - c->pos < n ? c->len - c->pos : n;
  memcpy(buf, c->bytes + c->pos, k);
  c->pos += k;
  return static_cast<long>(k);
}

}  // namespace

namespace platform_win32 {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

size_t narrow_units(const wchar_t *w, size_t n, Encoding e, char *out) {
  size_t len = 0;
  size_t i = 0;
  while (i < n) {
    uint32_t cp = w[i];
    size_t k = 1;
    if (is_high_surrogate(w[i]) && i + 1 < n && is_low_surrogate(w[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(w[i + 1]) - 0xDC00);
      k = 2;
    } else if (is_high_surrogate(w[i]) || is_low_surrogate(w[i])) {
      cp = 0xFFFD;
    }
    int r = encode_char(e, cp, reinterpret_cast<unsigned char *>(out + len));
    if (r > 0) {
      len += static_cast<size_t>(r);
    } else {
      out[len++] = '?';
    }
    i += k;
  }
  return len;
}

}  // namespace platform_win32

void platform_init() {
  // Raw bytes both ways on pipes and files, so that GBK or UTF-8 is never
  // converted and CR LF on input is ordinary white space. platform_write
  // adds the CRs itself.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);  // messages: platform_write adds the CRs
}

bool platform_standard_streams() {
  // Nothing to do: the C runtime keeps descriptors 0, 1 and 2 for the
  // standard streams even when the process has none (they are then
  // invalid, and reading or writing them fails), so a file opened later
  // never takes their place; and the files this layer writes are opened
  // as handles, never as descriptors.
  return true;
}

Encoding platform_console_encoding() {
  // The console's output code page when there is a console, otherwise
  // the ANSI code page: 936 and 54936 are GBK, anything else UTF-8.
  UINT cp = platform_is_console(1) ? GetConsoleOutputCP() : GetACP();
  return cp == 936 || cp == 54936 ? kGbk : kUtf8;
}

bool platform_wants_chinese() {
  if (platform_is_console(1) || platform_is_console(2)) {
    UINT cp = GetConsoleOutputCP();
    return cp == 936 || cp == 54936;
  }
  UINT cp = GetACP();
  return cp == 936 || cp == 54936 ||
         GetUserDefaultUILanguage() == MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
}

bool platform_console_reads_program_encoding() { return true; }

// Windows has no gettext: the converter's own table of the catalogue
// answers.
bool platform_catalogue_open(const char *, const char *, const char *) { return false; }

const char *platform_catalogue_text(const char *, const char *msgid) { return msgid; }

long platform_read(int fd, char *buf, size_t n) {
  if (is_console_fd(fd)) return read_console(handle_of(fd), buf, n);
  unsigned int want = n > INT_MAX ? INT_MAX : static_cast<unsigned int>(n);
  int r = _read(fd, buf, want);
  return r < 0 ? -1 : r;
}

bool platform_write(int fd, const char *buf, size_t n) {
  if (is_console_fd(fd)) return write_console(handle_of(fd), buf, n);
  return write_bytes(fd, buf, n);
}

bool platform_is_console(int fd) {
  DWORD mode;
  return GetConsoleMode(handle_of(fd), &mode) != 0;
}

bool platform_input_ready(int fd) {
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return true;  // its read fails at once
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return available > 0;
      // The writer has gone: the read finds the end at once.
      return GetLastError() == ERROR_BROKEN_PIPE;
    }
    default:
      // A console waits for its user; another device may wait too.
      return false;
  }
}

void platform_clear_console(int fd) {
  // What "cls" does: blank every cell of the screen buffer with the
  // current colours and put the cursor home.
  HANDLE h = handle_of(fd);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD home = {0, 0};
  DWORD done;
  if (!FillConsoleOutputCharacterW(h, L' ', cells, home, &done)) return;
  if (!FillConsoleOutputAttribute(h, info.wAttributes, cells, home, &done)) return;
  SetConsoleCursorPosition(h, home);
}

void platform_arguments(int *argc, char ***argv) {
  // The UTF-16 command line, converted once: a name in any script opens,
  // whatever the ANSI code page. Should anything fail, the arguments the
  // runtime made stay.
  int n = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return;
  char **out = static_cast<char **>(calloc(static_cast<size_t>(n) + 1, sizeof *out));
  bool ok = out != nullptr;
  for (int i = 0; ok && i < n; i++) {
    int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    out[i] = len > 0 ? static_cast<char *>(malloc(static_cast<size_t>(len))) : nullptr;
    ok = out[i] != nullptr &&
         WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, out[i], len, nullptr, nullptr) == len;
  }
  LocalFree(wide);
  if (!ok) return;  // a few bytes lost for the run, the runtime's arguments kept
  *argc = n;
  *argv = out;
}
