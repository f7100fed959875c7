// What the Windows files of the platform layer share: the handle of a
// descriptor and the console's own conversion to narrow bytes
// (console-win32.cc), the \\?\ form of a path and the errors of Windows
// calls (files-win32.cc), the export under way (replace-win32.cc), which
// the console event handler (signals-win32.cc) cleans up after, and the
// file held against a second writer (hold-win32.cc). Only those files
// include it; its names are in platform_win32, out of the way of the
// program's own.
#ifndef ADDRESSBOOK_PLATFORM_WIN32_H
#define ADDRESSBOOK_PLATFORM_WIN32_H

#include <stddef.h>
#include <windows.h>

#include "encoding.h"
#include "platform.h"

namespace platform_win32 {

// ---- The console (console-win32.cc) ----

// The Windows handle of the descriptor fd.
HANDLE handle_of(int fd);

// Converts n UTF-16 units to encoding e into out, which has room for
// 3 * n + 3 bytes, with the program's own table. A character e cannot
// hold becomes '?', never a look-alike: a surrogate pair, which GBK
// cannot hold, is a single '?'. Half a pair is U+FFFD in UTF-8, '?' in
// GBK.
size_t narrow_units(const wchar_t *w, size_t n, Encoding e, char *out);

// ---- Paths and errors (files-win32.cc) ----

// The longest path Windows handles, in UTF-16 units with the terminator.
const size_t kPathUnits = 32768;

// Path buffers, too large for the stack: the name as given, and
// absolute.
extern wchar_t given[kPathUnits];
extern wchar_t full[kPathUnits];

// Converts name, in UTF-8 as platform_arguments gives it, to UTF-16 in
// out (room for kPathUnits units).
bool widen(const char *name, wchar_t *out);

// The name made absolute in the \\?\ form, which lifts the MAX_PATH limit:
// \\?\C:\dir\name, or \\?\UNC\server\share\name for a network path.
bool long_form(const wchar_t *name, wchar_t *out);

// A path in UTF-8 as the \\?\ form of it, in given and full.
bool long_path(const char *path);

// The error of the Windows call that failed last, as this layer gives
// it: negated, and never 0.
int last_windows_error();

// Sets errno from the last Windows error, for platform_last_error.
bool failed_with_last_error();

// True when attributes are those of a file itself: not a directory, not
// a reparse point (a symbolic link, a junction), not a device.
bool plain_file_attributes(DWORD attributes);

// ---- The export under way (replace-win32.cc) ----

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

extern Export exporting;

// Done with the temporary file: deletes it if the export still owns it,
// that is when it was not renamed and does not hold the only copy of the
// records. Should the delete fail, it stays: the export has failed all
// the same. Called with exporting.lock held.
void release_temporary();

// ---- Console events (signals-win32.cc) ----

// Ctrl-C, Ctrl-Break, a closed console: remove the temporary file of an
// export under way, then let the default action end the process. An
// export that is renaming holds the lock, so that the handler waits for
// it; afterwards there is no temporary any more. Ending stays set, so
// that no export makes a new temporary while the process ends, which
// ExitProcess would leave behind.
BOOL WINAPI on_console_event(DWORD event);

// ---- Holding the record file (hold-win32.cc) ----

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

extern Hold holding;

// Makes h, the file of identity id, the file held, letting go of the one
// held before.
void hold_handle(HANDLE h, const BY_HANDLE_FILE_INFORMATION &id);

// The identity of the file now at the held path; false when there is
// none to be had.
bool identity_at_path(BY_HANDLE_FILE_INFORMATION *id);

// One attempt at holding the file at holding.wide. Returns false, with
// nothing done, when the file there changed meanwhile and the attempt is
// to be made again.
bool try_hold(HoldResult *result, int *error);

// Before a replacement of the file held is put in place: opens its
// temporary file and locks it, so that the new file is held from the
// moment it has the name. Returns the handle, or INVALID_HANDLE_VALUE
// with the Windows error set.
HANDLE hold_temporary();

}  // namespace platform_win32

#endif  // ADDRESSBOOK_PLATFORM_WIN32_H
