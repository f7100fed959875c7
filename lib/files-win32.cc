// The platform layer on Windows: files and paths. Names in UTF-8 made
// UTF-16 and absolute in the \\?\ form, which lifts the MAX_PATH limit;
// opening a file to read it (a regular one alone, where someone else may
// write the directory), what a descriptor is, its identity, reads at an
// offset, the room a large input is read into, canonical paths and the
// directory a path is in, random bytes, and the words for an error, the C
// runtime's or Windows' own.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform.h"
#include "platform-win32.h"
#include "texts.h"

using namespace platform_win32;

namespace platform_win32 {

wchar_t given[kPathUnits];
wchar_t full[kPathUnits];

bool widen(const char *name, wchar_t *out) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out,
                              static_cast<int>(kPathUnits));
  return n > 1;
}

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

int last_windows_error() {
  DWORD e = GetLastError();
  return e == 0 ? -static_cast<int>(ERROR_GEN_FAILURE) : -static_cast<int>(e);
}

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

bool long_path(const char *path) {
  if (!widen(path, given) || !long_form(given, full)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool plain_file_attributes(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace platform_win32

// ---- Files ----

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

// A FILETIME's count of 100 ns since 1601 as nanoseconds since 1970:
// counted from 1601, nanoseconds overflow 64 bits in 1893.
int64_t filetime_ns(LARGE_INTEGER t) {
  const int64_t k1601To1970 = 116444736000000000LL;  // in 100 ns
  return (static_cast<int64_t>(t.QuadPart) - k1601To1970) * 100;
}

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
