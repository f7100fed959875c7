// The platform layer on the Windows console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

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

}  // namespace

void platform_init() {
  // Raw bytes both ways, so that GBK or UTF-8 is never converted and CR LF
  // on input is ordinary white space. platform_write adds the CRs itself.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
}

Encoding platform_console_encoding() {
  // The console's output code page when there is a console, otherwise
  // the ANSI code page: 936 and 54936 are GBK, anything else UTF-8.
  UINT cp = platform_is_console(1) ? GetConsoleOutputCP() : GetACP();
  return cp == 936 || cp == 54936 ? kGbk : kUtf8;
}

long platform_read(int fd, char *buf, size_t n) {
  unsigned int want = n > INT_MAX ? INT_MAX : static_cast<unsigned int>(n);
  int r = _read(fd, buf, want);
  return r < 0 ? -1 : r;
}

bool platform_write(int fd, const char *buf, size_t n) {
  // Every LF goes out as CR LF, as Windows console programs write it.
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

bool platform_is_console(int fd) {
  DWORD mode;
  return GetConsoleMode(handle_of(fd), &mode) != 0;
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
  if (!FillConsoleOutputCharacterA(h, ' ', cells, home, &done)) return;
  if (!FillConsoleOutputAttribute(h, info.wAttributes, cells, home, &done)) return;
  SetConsoleCursorPosition(h, home);
}

namespace {

// ---- Export ----

// The path of the file that name leads to, through any symbolic link,
// or name itself when no such file exists yet. Fails (returns false) when
// an existing file cannot be opened for writing: a read-only file, a
// directory, a file another program holds.
bool resolve_target(const std::wstring &name, std::wstring *target) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    *target = name;
    return true;
  }
  wchar_t path[32768];
  DWORD n = GetFinalPathNameByHandleW(h, path, sizeof path / sizeof path[0],
                                      FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= sizeof path / sizeof path[0]) return false;
  *target = path;
  return true;
}

// The directory part of path, "." when it has none.
std::wstring dir_of(const std::wstring &path) {
  size_t sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? L"." : path.substr(0, sep);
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

}  // namespace

bool platform_replace_file(const char *name, const char *data, size_t n) {
  std::wstring wide(name, name + strlen(name));  // the name is ASCII
  std::wstring target;
  if (!resolve_target(wide, &target)) return false;

  wchar_t tmp[MAX_PATH + 1];
  if (GetTempFileNameW(dir_of(target).c_str(), L"fil", 0, tmp) == 0) return false;
  HANDLE h = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) {
    ok = write_all(h, data, n) && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
  }
  ok = ok && MoveFileExW(tmp, target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(tmp);
  return ok;
}
