// The platform layer on Windows: directories, for the converter's card
// directory and workbook. Directories made, one or a path of them, which
// inherit their parent's access control list; a directory's entries
// listed; a file removed.
#include <errno.h>
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform.h"
#include "platform-win32.h"

using namespace platform_win32;

// ---- Directories ----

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
