// The platform layer on the Windows console.
//
// A console is spoken to in UTF-16 (WriteConsoleW, ReadConsoleW), so that
// every console shows the program's texts whatever its code page; the
// program itself keeps working in its narrow encoding, GBK or UTF-8.
// Pipes and files get bytes, as they are.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "codec.h"
#include "platform.h"
#include "texts.h"

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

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

// Converts n UTF-16 units to encoding e into out, which has room for
// 3 * n + 3 bytes, with the program's own table. A character e cannot
// hold becomes '?', never a look-alike: a surrogate pair, which GBK
// cannot hold, is a single '?'. Half a pair is U+FFFD in UTF-8, '?' in
// GBK.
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

namespace {

// ---- Export ----

// The longest path Windows handles, in UTF-16 units with the terminator.
const size_t kPathUnits = 32768;

// An export under way, shared with the console event handler, which runs
// in a thread of its own.
struct Export {
  SRWLOCK lock;               // held while the fields change or are used
  bool handler_set;           // the console event handler is installed
  bool pending;               // tmp exists and belongs to this export
  bool ending;                // the handler has run: the process is ending,
                              // no temporary may be made or renamed
  wchar_t tmp[kPathUnits];    // the temporary file's \\?\ path
  bool scratch_pending;       // scratch exists: platform_scratch_file made
                              // it, platform_scratch_remove has not removed it
  wchar_t scratch[kPathUnits];  // that scratch file's \\?\ path
};

// Zero-initialised, as SRWLOCK_INIT is.
Export exporting;

// Done with the temporary file: deletes it if the export still owns it,
// that is when it was not renamed and does not hold the only copy of the
// records. Should the delete fail, it stays: the export has failed all
// the same. Called with exporting.lock held.
void release_temporary() {
  if (exporting.pending) {
    BOOL removed = DeleteFileW(exporting.tmp);
    (void)removed;
  }
  exporting.pending = false;
}

// Ctrl-C, Ctrl-Break, a closed console: remove the temporary file of an
// export under way, then let the default action end the process. An
// export that is renaming holds the lock, so that the handler waits for
// it; afterwards there is no temporary any more. Ending stays set, so
// that no export makes a new temporary while the process ends, which
// ExitProcess would leave behind.
BOOL WINAPI on_console_event(DWORD event) {
  (void)event;
  AcquireSRWLockExclusive(&exporting.lock);
  exporting.ending = true;
  release_temporary();
  // A scratch file still open for writing cannot be deleted: it stays.
  if (exporting.scratch_pending) {
    BOOL removed = DeleteFileW(exporting.scratch);
    (void)removed;
    exporting.scratch_pending = false;
  }
  ReleaseSRWLockExclusive(&exporting.lock);
  return FALSE;
}

// Path buffers, too large for the stack: the name as given, absolute,
// and the file it leads to.
wchar_t given[kPathUnits];
wchar_t full[kPathUnits];
wchar_t target[kPathUnits];

// Converts name, in UTF-8 as platform_arguments gives it, to UTF-16 in
// out (room for kPathUnits units).
bool widen(const char *name, wchar_t *out) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out,
                              static_cast<int>(kPathUnits));
  return n > 1;
}

// The name made absolute in the \\?\ form, which lifts the MAX_PATH limit:
// \\?\C:\dir\name, or \\?\UNC\server\share\name for a network path.
bool long_form(const wchar_t *name, wchar_t *out) {
  const size_t kPrefix = 8;  // room for \\?\UNC\ before the path
  if (wcsncmp(name, L"\\\\?\\", 4) == 0) {
    if (wcslen(name) >= kPathUnits) return false;
    wcscpy(out, name);
    return true;
  }
  DWORD n = GetFullPathNameW(name, static_cast<DWORD>(kPathUnits - kPrefix), out + kPrefix,
                             nullptr);
  if (n == 0 || n >= kPathUnits - kPrefix) return false;
  wchar_t *path = out + kPrefix;
  if (wcsncmp(path, L"\\\\.\\", 4) == 0) return false;  // a device, not a file
  if (wcsncmp(path, L"\\\\", 2) == 0) {
    memcpy(out + 2, L"\\\\?\\UNC", 7 * sizeof(wchar_t));  // keeps one '\' of "\\server"
    memmove(out, out + 2, (wcslen(out + 2) + 1) * sizeof(wchar_t));
  } else {
    memcpy(out + 4, L"\\\\?\\", 4 * sizeof(wchar_t));
    memmove(out, out + 4, (wcslen(out + 4) + 1) * sizeof(wchar_t));
  }
  return true;
}

// The signature of ntdll's NtQueryObject, looked up at run time.
typedef LONG(WINAPI *QueryObject)(HANDLE, int, void *, ULONG, ULONG *);

// The \\?\ path of the file open as h, wherever a link led. Wine's
// GetFinalPathNameByHandleW holds no more than about MAX_PATH characters
// (ERROR_MORE_DATA past that, whatever the buffer); then ask for the
// object's name itself, "\??\C:\..." or "\Device\...".
bool final_path(HANDLE h, wchar_t *out) {
  DWORD n = GetFinalPathNameByHandleW(h, out, static_cast<DWORD>(kPathUnits),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n > 0 && n < kPathUnits) return true;
  if (n != 0 || GetLastError() != ERROR_MORE_DATA) return false;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  QueryObject query =
      ntdll == nullptr
          ? nullptr
          : reinterpret_cast<QueryObject>(
                reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryObject")));
  if (query == nullptr) return false;
  // An OBJECT_NAME_INFORMATION: a UNICODE_STRING and the name after it.
  struct Name {
    USHORT length;           // bytes of the name
    USHORT capacity;         // bytes the buffer holds
    wchar_t *buffer;         // the name, not NUL-terminated
    wchar_t room[kPathUnits];  // where the name goes
  };
  static Name name;
  const int kObjectNameInformation = 1;
  ULONG got;
  if (query(h, kObjectNameInformation, &name, sizeof name, &got) != 0) return false;
  size_t len = name.length / sizeof(wchar_t);
  const wchar_t *prefix;
  size_t skip = 0;
  if (len >= 4 && wcsncmp(name.buffer, L"\\??\\", 4) == 0) {
    prefix = L"\\\\?\\";  // the same namespace, in its Win32 spelling
    skip = 4;
  } else {
    prefix = L"\\\\?\\GLOBALROOT";
  }
  size_t plen = wcslen(prefix);
  if (plen + len - skip >= kPathUnits) return false;
  memcpy(out, prefix, plen * sizeof(wchar_t));
  memcpy(out + plen, name.buffer + skip, (len - skip) * sizeof(wchar_t));
  out[plen + len - skip] = L'\0';
  return true;
}

// True under Wine, whose ntdll says so.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// What is at the path: nothing yet, or a file that may be replaced.
struct TargetInfo {
  bool exists;      // a file is there
  DWORD attributes; // its attributes, when it exists
};

// Follows path through any symbolic link to the file it leads to, whose
// \\?\ path goes to out, and says what is there. Fails on anything that
// may not be replaced: a read-only file (refused even where the access
// check would let an administrator write it), a directory, a device, a
// file another program holds, a symbolic link that leads nowhere.
bool resolve_target(const wchar_t *path, wchar_t *out, TargetInfo *info) {
  info->exists = false;
  info->attributes = 0;
  HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    // Nothing there, unless a link is there whose target is missing,
    // which is refused. Windows shows the link's own attributes. Wine
    // shows nothing, but will not create a file in the link's place:
    // there alone the name is tried, by a file that is gone again when
    // closed (an empty file at the name for that moment).
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
    if (under_wine()) {
      HANDLE probe = CreateFileW(path, DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (probe == INVALID_HANDLE_VALUE || !CloseHandle(probe)) return false;
    }
    if (wcslen(path) >= kPathUnits) return false;
    wcscpy(out, path);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION bh;
  bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &bh) != 0;
  ok = ok && final_path(h, out);
  if (!CloseHandle(h) || !ok) return false;
  info->attributes = bh.dwFileAttributes;  // also for a refusal to tell a directory
  if (bh.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Writing must be allowed now, as opening it for writing would demand.
  HANDLE w = CreateFileW(out, GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (w == INVALID_HANDLE_VALUE || !CloseHandle(w)) return false;
  info->exists = true;
  return true;
}

// Creates the temporary file beside target, named ".NAME.XXXXXX" after
// the target's own name, and makes it known to the console event handler.
// Returns its handle, or INVALID_HANDLE_VALUE.
HANDLE create_temporary(const wchar_t *target) {
  const wchar_t *sep = wcsrchr(target, L'\\');
  size_t dir_len = sep == nullptr ? 0 : static_cast<size_t>(sep - target + 1);
  size_t name_len = wcslen(target + dir_len);
  if (name_len > 240) name_len = 240;  // a file name has at most 255 units
  if (dir_len + 1 + name_len + 8 >= kPathUnits) return INVALID_HANDLE_VALUE;
  static unsigned int counter;
  unsigned int seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned int v = seed + counter++ * 2246822519u;
    AcquireSRWLockExclusive(&exporting.lock);
    if (exporting.ending) {
      ReleaseSRWLockExclusive(&exporting.lock);
      return INVALID_HANDLE_VALUE;
    }
    wchar_t *p = exporting.tmp;
    memcpy(p, target, dir_len * sizeof(wchar_t));
    p += dir_len;
    *p++ = L'.';
    memcpy(p, target + dir_len, name_len * sizeof(wchar_t));
    p += name_len;
    *p++ = L'.';
    for (int i = 0; i < 6; i++, v /= 36) *p++ = L"0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    *p = L'\0';
    // Shared for deletion, so that the event handler can remove it.
    HANDLE h = CreateFileW(exporting.tmp, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD err = GetLastError();
    exporting.pending = h != INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&exporting.lock);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool write_all(HANDLE h, const char *data, size_t n) {
  while (n > 0) {
    DWORD chunk = n > 1u << 30 ? 1u << 30 : static_cast<DWORD>(n);
    DWORD done;
    if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    n -= done;
  }
  return true;
}

// The attributes a replaced file gets back, as SetFileAttributesW takes
// them. The archive bit always: the content has changed, and backup
// tools go by it.
DWORD settable(DWORD attributes) {
  return FILE_ATTRIBUTE_ARCHIVE |
         (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                        FILE_ATTRIBUTE_TEMPORARY));
}

// Gives a replaced file its attributes back, which a rename, or Wine,
// does not keep. The save has happened by then: should this fail, the
// file holds the new records and merely lacks an attribute, so the
// failure is not reported as a failed save.
void restore_attributes(const wchar_t *target, const TargetInfo &info) {
  BOOL set = SetFileAttributesW(target, settable(info.attributes));
  (void)set;
}

// Renames the temporary file to target, written through to the disk.
bool rename_temporary(const wchar_t *target, DWORD flags) {
  if (!MoveFileExW(exporting.tmp, target, flags | MOVEFILE_WRITE_THROUGH)) return false;
  exporting.pending = false;  // the temporary's name is gone
  return true;
}

// After ReplaceFileW failed with err. ERROR_UNABLE_TO_MOVE_REPLACEMENT
// and ..._2 mean that its last step failed: the old file is gone from
// target's name (deleted, or renamed to a name of its own), and ours is
// still under the temporary name, the only copy of the records. It is
// then no longer ours to delete, whatever happens, and a rename puts it
// in place. Any other failure leaves target as it was. Returns whether
// the records are at target.
bool after_failed_replace(DWORD err, const wchar_t *target) {
  if (err != ERROR_UNABLE_TO_MOVE_REPLACEMENT && err != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
    return false;
  exporting.pending = false;
  return MoveFileExW(exporting.tmp, target,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Flushes the file at path to the disk, with its directory entry.
bool flush_file(const wchar_t *path) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = FlushFileBuffers(h) != 0;
  return CloseHandle(h) && ok;
}

// Gives the temporary file the access control list of target, the file
// it replaces, which a rename does not carry over (ReplaceFileW does;
// the save renames under Wine, and after a failed ReplaceFileW). A list
// we may not read is left to ReplaceFileW; one read and not set fails
// the save: the new file would let in whom its directory lets in.
// Called with exporting.lock held.
bool copy_security(const wchar_t *target) {
  const SECURITY_INFORMATION kWhat = DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  BOOL got = GetFileSecurityW(target, kWhat, nullptr, 0, &needed);
  if (!got && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_NOT_SUPPORTED;
  if (got || needed == 0) return true;
  void *sd = malloc(needed);
  if (sd == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  bool ok = GetFileSecurityW(target, kWhat, sd, needed, &needed) &&
            SetFileSecurityW(exporting.tmp, kWhat, sd);
  DWORD err = GetLastError();
  free(sd);
  SetLastError(err);
  return ok;
}

// Puts the temporary file in target's place: ReplaceFileW over an
// existing file, which keeps its ACL and attributes on Windows, then the
// attributes once more; a plain rename for a new one. Under Wine always
// a rename: Wine's ReplaceFileW renames the old file away and deletes it
// before moving ours in, so that for a moment there is no file at all,
// and it keeps neither mode nor attributes anyway (it also overruns a
// MAX_PATH buffer of its own on long directories). Called with
// exporting.lock held.
bool put_in_place(const wchar_t *target, const TargetInfo &info) {
  if (!info.exists) return rename_temporary(target, 0);
  if (!copy_security(target)) return false;
  if (under_wine()) {
    if (!rename_temporary(target, MOVEFILE_REPLACE_EXISTING)) return false;
  } else if (ReplaceFileW(target, exporting.tmp, nullptr, 0, nullptr, nullptr)) {
    exporting.pending = false;
    restore_attributes(target, info);
    // ReplaceFileW does not wait for the disk, as MOVEFILE_WRITE_THROUGH
    // does: flush the file once more.
    return flush_file(target);
  } else if (!after_failed_replace(GetLastError(), target)) {
    return false;
  }
  restore_attributes(target, info);
  return true;
}


// The one replacement under way, from platform_replace_begin to its
// commit or abort.
struct Replacement {
  bool active;      // begun, and neither committed nor aborted
  bool held;        // the file replaced is the one held
  HANDLE h;         // the temporary file, open for writing
  TargetInfo info;  // what was at the target when it began
};

Replacement replacing;

// True while platform_create_entry runs: the name is given only when
// nothing has it.
bool creating_entry = false;

// While platform_replace_entry_if runs: what the commit asks, just before
// the new file takes the old one's place, and whether it said no.
bool (*replace_still)(void *ctx) = nullptr;
void *replace_still_ctx = nullptr;
bool replace_declined = false;

// The error of the Windows call that failed last, as this layer gives
// it: negated, and never 0.
int last_windows_error() {
  DWORD e = GetLastError();
  return e == 0 ? -static_cast<int>(ERROR_GEN_FAILURE) : -static_cast<int>(e);
}

// ---- Holding the record file ----

// The file this process holds against a second writer (platform_hold_file).
struct Hold {
  char *path;                     // the path held, as given; null when none
  HANDLE h;                       // the file held there, INVALID_HANDLE_VALUE
                                  // when none
  BY_HANDLE_FILE_INFORMATION id;  // that file's volume and index, as seen
                                  // through the path (Wine gives a file
                                  // opened by its \\?\ name no volume)
  wchar_t wide[kPathUnits];       // the path, for opening
};

Hold holding = {nullptr, INVALID_HANDLE_VALUE, {}, {0}};

// Locks one byte far past any end a file may come to have, so that the
// lock hinders no reading, writing or mapping of the file itself, only a
// second lock. Returns false with the Windows error left to tell why:
// ERROR_LOCK_VIOLATION when another holds it.
bool lock_far_byte(HANDLE h) {
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Opens the file at path for holding, with the access asked for; shared
// for reading, writing and deletion, so that others read it and a
// replace puts a new file in its place.
HANDLE open_for_hold(const wchar_t *path, DWORD access) {
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION &x, const BY_HANDLE_FILE_INFORMATION &y) {
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Makes h, the file of identity id, the file held, letting go of the one
// held before.
void hold_handle(HANDLE h, const BY_HANDLE_FILE_INFORMATION &id) {
  if (holding.h != INVALID_HANDLE_VALUE) CloseHandle(holding.h);
  holding.h = h;
  holding.id = id;
}

// The identity of the file now at the held path; false when there is
// none to be had.
bool identity_at_path(BY_HANDLE_FILE_INFORMATION *id) {
  HANDLE now = open_for_hold(holding.wide, FILE_READ_ATTRIBUTES);
  if (now == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(now, id) != 0;
  return CloseHandle(now) && ok;
}

// One attempt at holding the file at holding.wide. Returns false, with
// nothing done, when the file there changed meanwhile and the attempt is
// to be made again.
bool try_hold(HoldResult *result, int *error) {
  HANDLE h = open_for_hold(holding.wide, GENERIC_READ | GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = open_for_hold(holding.wide, GENERIC_READ);  // held, though not to be saved to
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    *error = last_windows_error();
    *result = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? kHoldNothing : kHoldFailed;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION opened, now;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &opened)) {
    CloseHandle(h);
    *result = kHoldNothing;
    return true;
  }
  if (holding.h != INVALID_HANDLE_VALUE && same_identity(opened, holding.id)) {
    CloseHandle(h);
    *result = kHoldTaken;
    return true;
  }
  if (!lock_far_byte(h)) {
    DWORD e = GetLastError();
    *error = last_windows_error();
    CloseHandle(h);
    *result = e == ERROR_LOCK_VIOLATION ? kHoldElsewhere : kHoldFailed;
    return true;
  }
  // A file opened just before another program put a new one at the path
  // is locked in vain: only the file still there counts.
  if (!identity_at_path(&now) || !same_identity(now, opened)) {
    CloseHandle(h);
    return false;
  }
  hold_handle(h, opened);
  *result = kHoldTaken;
  return true;
}

// Before a replacement of the file held is put in place: opens its
// temporary file and locks it, so that the new file is held from the
// moment it has the name. Returns the handle, or INVALID_HANDLE_VALUE
// with the Windows error set.
HANDLE hold_temporary() {
  HANDLE h = open_for_hold(exporting.tmp, GENERIC_READ);
  if (h != INVALID_HANDLE_VALUE && !lock_far_byte(h)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

bool platform_replace_begin(const char *name, int *error) {
  if (replacing.active) {
    *error = -static_cast<int>(ERROR_BUSY);
    return false;
  }
  if (!exporting.handler_set) exporting.handler_set = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  SetLastError(0);
  if (!widen(name, given)) {
    *error = -static_cast<int>(ERROR_INVALID_NAME);
    return false;
  }
  if (!long_form(given, full)) {
    *error = -static_cast<int>(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  SetLastError(0);
  if (!resolve_target(full, target, &replacing.info)) {
    // What resolve_target refuses by itself (a read-only file, a
    // directory, a link that leads nowhere) may not be written.
    *error = GetLastError() == 0 ? -static_cast<int>(ERROR_ACCESS_DENIED) : last_windows_error();
    // A directory is said to be one, as the other systems say.
    if ((replacing.info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) *error = EISDIR;
    return false;
  }
  if (creating_entry && replacing.info.exists) {
    errno = EEXIST;
    *error = EEXIST;
    return false;
  }
  replacing.h = create_temporary(target);
  if (replacing.h == INVALID_HANDLE_VALUE) {
    *error = last_windows_error();
    return false;
  }
  replacing.active = true;
  replacing.held = holding.path != nullptr && strcmp(name, holding.path) == 0;
  return true;
}

bool platform_replace_write(const char *data, size_t n, int *error) {
  if (write_all(replacing.h, data, n)) return true;
  *error = last_windows_error();
  return false;
}

bool platform_replace_commit(int *error) {
  bool ok = FlushFileBuffers(replacing.h) != 0;
  if (!ok) *error = last_windows_error();
  if (!CloseHandle(replacing.h) && ok) {
    *error = last_windows_error();
    ok = false;
  }
  replacing.active = false;
  AcquireSRWLockExclusive(&exporting.lock);
  // When ending, the handler has removed the file.
  if (ok && exporting.ending) {
    *error = -static_cast<int>(ERROR_OPERATION_ABORTED);
    ok = false;
  }
  // Where the new file takes the old one's place by a rename, it is held
  // before. ReplaceFileW opens the new file for itself alone, not shared,
  // so that there it is held just after, the old one held until then.
  // Wine renames over a file only when no handle at all is open on it:
  // there the old one is let go of just before.
  bool renamed = !replacing.info.exists || under_wine();
  HANDLE hold = INVALID_HANDLE_VALUE;
  if (ok && replacing.held && renamed) {
    hold = hold_temporary();
    if (hold == INVALID_HANDLE_VALUE) {
      *error = last_windows_error();
      ok = false;
    }
  }
  bool let_go = hold != INVALID_HANDLE_VALUE && replacing.info.exists;
  if (let_go) hold_handle(INVALID_HANDLE_VALUE, holding.id);
  if (ok && replace_still != nullptr && !replace_still(replace_still_ctx)) {
    replace_declined = true;
    *error = -static_cast<int>(ERROR_OPERATION_ABORTED);
    ok = false;
  }
  if (ok && creating_entry) {
    // A rename that replaces nothing, as CREATE_NEW makes a file: one
    // that appeared meanwhile stays.
    if (!rename_temporary(target, 0)) {
      DWORD err = GetLastError();
      *error = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? EEXIST
                                                                       : last_windows_error();
      if (*error == EEXIST) errno = EEXIST;
      ok = false;
    }
  } else if (ok && !put_in_place(target, replacing.info)) {
    *error = last_windows_error();
    ok = false;
  }
  BY_HANDLE_FILE_INFORMATION id;
  if (ok && hold != INVALID_HANDLE_VALUE) {
    // Known from now on by what the path shows of it.
    if (!identity_at_path(&id) && !GetFileInformationByHandle(hold, &id)) memset(&id, 0, sizeof id);
    hold_handle(hold, id);
  } else if (hold != INVALID_HANDLE_VALUE) {
    CloseHandle(hold);
  }
  release_temporary();
  ReleaseSRWLockExclusive(&exporting.lock);
  if ((ok && replacing.held && !renamed) || (!ok && let_go)) {
    // The file now at the name, new or old, to be held again.
    HoldResult again;
    int ignored;
    int attempts = 0;
    while (attempts++ < 100 && !try_hold(&again, &ignored)) continue;
  }
  return ok;
}

void platform_replace_abort() {
  if (!replacing.active) return;
  CloseHandle(replacing.h);
  replacing.active = false;
  AcquireSRWLockExclusive(&exporting.lock);
  release_temporary();
  ReleaseSRWLockExclusive(&exporting.lock);
}

// ---- Arguments and files ----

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

bool platform_names_are_utf8() { return true; }

int platform_open_read(const char *path, int *error) {
  if (!widen(path, given)) {
    *error = ENOENT;
    return -1;
  }
  int fd = _wopen(given, _O_RDONLY | _O_BINARY);
  if (fd >= 0) return fd;
  *error = errno;
  // Windows cannot open a directory as a file at all: say what it is.
  DWORD attributes = GetFileAttributesW(given);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    *error = EISDIR;
  return -1;
}

FileKind platform_file_kind(int fd, uint64_t *size) {
  // The 64-bit form: the plain one holds no size past 2 GiB.
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return kFileOther;
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return kFileDirectory;
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return kFileOther;
  *size = static_cast<uint64_t>(st.st_size);
  return kFileRegular;
}



bool platform_canonical_path(const char *path, char *out, size_t n) {
  wchar_t wide[kPathUnits];
  if (!widen(path, wide)) return false;
  static wchar_t whole[kPathUnits];
  DWORD len = GetFullPathNameW(wide, static_cast<DWORD>(kPathUnits), whole, nullptr);
  if (len == 0 || len >= kPathUnits) return false;
  return WideCharToMultiByte(CP_UTF8, 0, whole, -1, out, static_cast<int>(n), nullptr,
                             nullptr) > 0;
}

char *platform_room(size_t n) {
  return static_cast<char *>(VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

// The pages come as the read writes them.
void platform_room_ready(char *, size_t) {}

void platform_room_free(char *p, size_t) {
  // Only ever freeing what platform_room allocated: nothing to say on failure.
  (void)VirtualFree(p, 0, MEM_RELEASE);
}

long platform_read_at(int fd, char *buf, size_t n, uint64_t offset) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return -1;
  // The offset given with the read: the handle's own position is not used.
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  DWORD got = 0;
  if (ReadFile(file, buf, want, &got, &at)) return static_cast<long>(got);
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

bool platform_close(int fd) { return _close(fd) == 0; }

// ---- Work at once ----

int platform_processors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// The thread of a job, and the job.
struct PlatformJob {
  HANDLE thread;        // that runs it
  void (*job)(void *);  // what to do
  void *arg;            // what with
};

namespace {

DWORD WINAPI run_job(LPVOID p) {
  PlatformJob *j = static_cast<PlatformJob *>(p);
  j->job(j->arg);
  return 0;
}

}  // namespace

PlatformJob *platform_start_job(void (*job)(void *), void *arg) {
  PlatformJob *j = static_cast<PlatformJob *>(malloc(sizeof *j));
  if (j == nullptr) return nullptr;
  j->job = job;
  j->arg = arg;
  j->thread = CreateThread(nullptr, 0, run_job, j, 0, nullptr);
  if (j->thread == nullptr) {
    free(j);
    return nullptr;
  }
  return j;
}

void platform_wait_job(PlatformJob *j) {
  // Fails only for a handle that is not a thread's.
  WaitForSingleObject(j->thread, INFINITE);
  CloseHandle(j->thread);
  free(j);
}

int platform_last_error() { return errno; }

const char *platform_error_text(int error) {
  if (error >= 0) return strerror(error);
  // A Windows error: the system's words, in the program's narrow
  // encoding, without the line break and full stop at their end.
  static wchar_t wide[512];
  static char narrow[3 * 512 + 4];  // what narrow_units needs for wide
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(-error), 0, wide, sizeof wide / sizeof *wide,
                           nullptr);
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' ||
                   wide[n - 1] == L'.'))
    n--;
  size_t len = narrow_units(wide, n, current_encoding(), narrow);
  if (len == 0) {
    snprintf(narrow, sizeof narrow, "Windows error %lu", static_cast<unsigned long>(-error));
    return narrow;
  }
  narrow[len] = '\0';
  return narrow;
}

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

bool platform_same_file(const char *input, const char *path) {
  // The identity of a file: its volume's serial number and its index.
  BY_HANDLE_FILE_INFORMATION a, b;
  HANDLE ha = handle_of(0);
  bool opened = false;
  if (input != nullptr) {
    if (!widen(input, given)) return false;
    ha = CreateFileW(given, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    opened = true;
  }
  if (ha == INVALID_HANDLE_VALUE || ha == nullptr) return false;
  bool ok = GetFileInformationByHandle(ha, &a) != 0;
  if (opened) CloseHandle(ha);
  if (!ok || !widen(path, given)) return false;
  HANDLE hb = CreateFileW(given, FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hb == INVALID_HANDLE_VALUE) return false;
  ok = GetFileInformationByHandle(hb, &b) != 0;
  CloseHandle(hb);
  return ok && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool platform_parent_exists(const char *path) {
  if (!widen(path, given)) return false;
  wchar_t *slash = nullptr;
  for (wchar_t *p = given; *p != L'\0'; p++)
    if (*p == L'\\' || *p == L'/') slash = p;
  if (slash == nullptr) return true;  // a bare name: the working directory
  slash[1] = L'\0';                   // keep the separator: "C:\\" and "\\" stay roots
  DWORD attributes = GetFileAttributesW(given);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// ---- Directories ----

namespace {

// Sets errno from the last Windows error, for platform_last_error.
bool failed_with_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: errno = EACCES; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL: errno = ENOSPC; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    default: errno = EIO; break;
  }
  return false;
}

// A path in UTF-8 as the \\?\ form of it, in given and full.
bool long_path(const char *path) {
  if (!widen(path, given) || !long_form(given, full)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace

bool platform_make_dir(const char *path) {
  if (!long_path(path)) return false;
  // A new directory inherits its parent's ACL, as every file of the
  // user's does; Windows has no mode bits to narrow.
  if (CreateDirectoryW(full, nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return failed_with_last_error();
  DWORD attributes = GetFileAttributesW(full);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return true;
  errno = ENOTDIR;
  return false;
}

bool platform_make_dirs(const char *path) {
  char prefix[kPathUnits * 3];
  size_t n = strlen(path);
  if (n >= sizeof prefix) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Each directory above path, from the top, at every separator that
  // follows a part of the name; not a drive (C:) or the server and share
  // of a network path (\\server\share), which no one makes.
  size_t first = 1;
  if ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    int parts = 0;
    for (first = 2; first < n && parts < 2; first++)
      if (path[first] == '\\' || path[first] == '/') parts++;
  }
  for (size_t at = first; at < n; at++) {
    bool separator = path[at] == '\\' || path[at] == '/';
    if (!separator || path[at - 1] == '\\' || path[at - 1] == '/' || path[at - 1] == ':') continue;
    memcpy(prefix, path, at);
    prefix[at] = '\0';
    if (!platform_make_dir(prefix)) return false;
  }
  return platform_make_dir(path);
}

bool platform_list_dir(const char *path, bool (*each)(const char *name, void *ctx),
                       void *ctx) {
  if (!long_path(path)) return false;
  size_t len = wcslen(full);
  if (len + 3 >= kPathUnits) {
    errno = ENAMETOOLONG;
    return false;
  }
  wcscpy(full + len, full[len - 1] == L'\\' ? L"*" : L"\\*");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(full, &found);
  if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
  bool ok = true;
  do {
    const wchar_t *w = found.cFileName;
    if (wcscmp(w, L".") == 0 || wcscmp(w, L"..") == 0) continue;
    char name[MAX_PATH * 3 + 1];  // a name has at most MAX_PATH units
    if (WideCharToMultiByte(CP_UTF8, 0, w, -1, name, sizeof name, nullptr, nullptr) == 0)
      continue;  // not a name this program could have made
    if (!each(name, ctx)) break;
  } while (FindNextFileW(h, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES && GetLastError() != ERROR_SUCCESS)
    ok = failed_with_last_error();
  FindClose(h);
  return ok;
}

bool platform_remove_file(const char *path) {
  if (!long_path(path)) return false;
  return DeleteFileW(full) != 0 || failed_with_last_error();
}

bool platform_scratch_file(const char *name, char *tmp, size_t n) {
  if (!long_path(name)) return false;
  if (exporting.scratch_pending) {
    errno = EBUSY;
    return false;
  }
  if (!exporting.handler_set) exporting.handler_set = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  // ".NAME.XXXXXX" in the name's own directory, as given.
  size_t at = strlen(name);
  while (at > 0 && name[at - 1] != '/' && name[at - 1] != '\\' && name[at - 1] != ':') at--;
  size_t base_len = strlen(name + at);
  if (base_len > 200) base_len = 200;
  while (base_len > 0 && (name[at + base_len] & 0xc0) == 0x80) base_len--;  // whole characters
  if (at + 1 + base_len + 8 > n) {
    errno = ENAMETOOLONG;
    return false;
  }
  static unsigned int counter;
  unsigned int seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned int v = seed + counter++ * 2246822519u;
    char *p = tmp;
    memcpy(p, name, at);
    p += at;
    *p++ = '.';
    memcpy(p, name + at, base_len);
    p += base_len;
    *p++ = '.';
    for (int i = 0; i < 6; i++, v /= 36) *p++ = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    *p = '\0';
    if (!long_path(tmp)) return false;
    HANDLE h = CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      if (!CloseHandle(h)) {
        failed_with_last_error();
        int error = errno;
        BOOL removed = DeleteFileW(full);
        (void)removed;
        errno = error;
        return false;
      }
      // Registered for the console event handler, unless the process is
      // ending already.
      AcquireSRWLockExclusive(&exporting.lock);
      bool ending = exporting.ending;
      if (!ending) {
        wcscpy(exporting.scratch, full);
        exporting.scratch_pending = true;
      }
      ReleaseSRWLockExclusive(&exporting.lock);
      if (!ending) return true;
      BOOL removed = DeleteFileW(full);
      (void)removed;
      errno = EINTR;
      return false;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
      return failed_with_last_error();
  }
  return failed_with_last_error();
}

namespace {

// True when attributes are those of a file itself: not a directory, not
// a reparse point (a symbolic link, a junction), not a device.
bool plain_file_attributes(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

int platform_open_regular(const char *path, int *error) {
  if (!long_path(path)) {
    *error = errno;
    return -1;
  }
  // The reparse point itself, not what it leads to; a directory does
  // not open without backup semantics.
  HANDLE h = CreateFileW(full, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD attributes = GetFileAttributesW(full);
    failed_with_last_error();
    *error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? EISDIR
                 : errno;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    failed_with_last_error();
    *error = errno;
  } else if (GetFileType(h) != FILE_TYPE_DISK ||
             (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    *error = EINVAL;
  } else {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd >= 0) return fd;
    *error = errno;
  }
  // Already failing: the reason given is the one above.
  if (!CloseHandle(h)) return -1;
  return -1;
}

bool platform_scratch_remove(const char *tmp) {
  bool ok = platform_remove_file(tmp);
  AcquireSRWLockExclusive(&exporting.lock);
  exporting.scratch_pending = false;
  ReleaseSRWLockExclusive(&exporting.lock);
  return ok;
}

bool platform_replace_entry(const char *path, const char *data, size_t n) {
  if (!long_path(path)) return false;
  DWORD attributes = GetFileAttributesW(full);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return failed_with_last_error();
  } else if (!plain_file_attributes(attributes)) {
    errno = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EINVAL;
    return false;
  }
  return platform_replace_file(path, data, n);
}

bool platform_create_entry(const char *path, const char *data, size_t n) {
  // Anything at the name, a reparse point leading nowhere too, has it.
  if (!long_path(path)) return false;
  if (GetFileAttributesW(full) != INVALID_FILE_ATTRIBUTES) {
    errno = EEXIST;
    return false;
  }
  creating_entry = true;
  bool ok = platform_replace_entry(path, data, n);
  creating_entry = false;
  return ok;
}

bool platform_replace_entry_if(const char *path, const char *data, size_t n,
                               bool (*still)(void *ctx), void *ctx, bool *declined) {
  replace_still = still;
  replace_still_ctx = ctx;
  replace_declined = false;
  bool ok = platform_replace_entry(path, data, n);
  *declined = replace_declined;
  replace_still = nullptr;
  replace_still_ctx = nullptr;
  return ok;
}

// RtlGenRandom, exported by advapi32 under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

bool platform_random_bytes(void *p, size_t n) {
  unsigned char *out = static_cast<unsigned char *>(p);
  while (n > 0) {
    ULONG part = n > 65536 ? 65536 : static_cast<ULONG>(n);
    if (!SystemFunction036(out, part)) return false;
    out += part;
    n -= part;
  }
  return true;
}

namespace {

// A FILETIME's 100-nanosecond ticks as nanoseconds, from its epoch.
int64_t filetime_ns(LARGE_INTEGER t) { return static_cast<int64_t>(t.QuadPart) * 100; }

// The identity of the open handle h.
bool handle_identity(HANDLE h, FileIdentity *id) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(h, &info) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return failed_with_last_error();
  id->device = info.dwVolumeSerialNumber;
  id->inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  id->size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  id->modified_ns = filetime_ns(basic.LastWriteTime);
  id->changed_ns = filetime_ns(basic.ChangeTime);
  return true;
}

}  // namespace

bool platform_fd_identity(int fd, FileIdentity *id) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return handle_identity(h, id);
}

bool platform_entry_identity(const char *path, FileIdentity *id, bool *regular) {
  if (!long_path(path)) return false;
  // The reparse point itself, not what it leads to.
  HANDLE h = CreateFileW(full, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) && handle_identity(h, id);
  if (ok) *regular = GetFileType(h) == FILE_TYPE_DISK && plain_file_attributes(info.dwFileAttributes);
  if (!ok) failed_with_last_error();
  int error = errno;
  CloseHandle(h);  // only looked at: nothing to lose
  errno = error;
  return ok;
}

int64_t platform_now_ns() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = static_cast<LONG>(now.dwHighDateTime);
  return filetime_ns(t);
}

HoldResult platform_hold_file(const char *path, int *error) {
  *error = 0;
  // In the \\?\ form, as a replacement names its files: any length.
  if (!widen(path, given) || !long_form(given, holding.wide)) {
    *error = -static_cast<int>(ERROR_INVALID_NAME);
    return kHoldFailed;
  }
  if (holding.path == nullptr || strcmp(holding.path, path) != 0) {
    char *copy = _strdup(path);
    if (copy == nullptr) {
      *error = ENOMEM;
      return kHoldFailed;
    }
    free(holding.path);
    holding.path = copy;
  }
  HoldResult result;
  for (int attempt = 0; attempt < 100; attempt++)
    if (try_hold(&result, error)) return result;
  *error = -static_cast<int>(ERROR_BUSY);  // replaced again and again while we tried
  return kHoldFailed;
}
