// The platform layer on Windows: the crash-safe replace. The new bytes
// go to a temporary file beside the file they replace, which the commit
// flushes and puts in its place, by ReplaceFileW over an existing file
// (which keeps its access control list and attributes; under Wine a
// rename, the list copied first) and by a rename for a new one; the
// console event handler removes the temporary file of a save cut short.
// Also the replace of a card directory's entry as it is, its creation
// only where nothing has the name, the replace that asks its caller once
// more, and scratch files.
#include <errno.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform.h"
#include "platform-win32.h"

using namespace platform_win32;

namespace platform_win32 {

// Zero-initialised, as SRWLOCK_INIT is.
Export exporting;

void release_temporary() {
  if (exporting.pending) {
    BOOL removed = DeleteFileW(exporting.tmp);
    (void)removed;
  }
  exporting.pending = false;
}

}  // namespace platform_win32

namespace {

// A path buffer, too large for the stack: the file the name leads to.
wchar_t target[kPathUnits];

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
