// The platform layer on Windows: holding the record file against a
// second writer, by a lock on one byte far past its end that Windows lets
// go of when the process ends, checked again before each save, since
// another program may have put a new file at the path meanwhile.
#include <errno.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "platform-win32.h"

using namespace platform_win32;

namespace {

// Locks one byte far past any end a file may come to have, so that the
// lock hinders no reading, writing or mapping of the file itself, only a
// second lock. Returns false with the Windows error left to tell why:
// ERROR_LOCK_VIOLATION when another holds it.
bool lock_far_byte(HANDLE h, bool exclusive = true) {
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  DWORD how = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  return LockFileEx(h, how, 0, 1, 0, &at) != 0;
}

// What a lock of h that failed just now means, its error in *error; h
// is closed.
HoldResult lock_failure(HANDLE h, int *error) {
  DWORD e = GetLastError();
  *error = last_windows_error();
  CloseHandle(h);  // nothing held through it
  return e == ERROR_LOCK_VIOLATION ? kHoldElsewhere : kHoldFailed;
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

}  // namespace

namespace platform_win32 {

Hold holding = {nullptr, INVALID_HANDLE_VALUE, {}, {0}};

void hold_handle(HANDLE h, const BY_HANDLE_FILE_INFORMATION &id) {
  if (holding.h != INVALID_HANDLE_VALUE) CloseHandle(holding.h);
  holding.h = h;
  holding.id = id;
}

bool identity_at_path(BY_HANDLE_FILE_INFORMATION *id) {
  HANDLE now = open_for_hold(holding.wide, FILE_READ_ATTRIBUTES);
  if (now == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(now, id) != 0;
  return CloseHandle(now) && ok;
}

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
    *result = lock_failure(h, error);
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

}  // namespace platform_win32

HoldResult platform_hold_file_reading(const char *path, int *error) {
  *error = 0;
  static wchar_t wide[kPathUnits];  // too large for the stack
  if (!widen(path, given) || !long_form(given, wide)) {
    *error = -static_cast<int>(ERROR_INVALID_NAME);
    return kHoldFailed;
  }
  HANDLE h = open_for_hold(wide, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    *error = last_windows_error();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? kHoldNothing : kHoldFailed;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);  // only looked at
    return kHoldNothing;
  }
  if (!lock_far_byte(h, false)) return lock_failure(h, error);
  // Kept open to the end: Windows lets go of the lock then.
  static HANDLE reading = INVALID_HANDLE_VALUE;
  if (reading != INVALID_HANDLE_VALUE) CloseHandle(reading);
  reading = h;
  return kHoldTaken;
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
