// The platform layer on Windows: the console's events during a save.
// Ctrl-C, Ctrl-Break or a closed console while a file is replaced, or a
// scratch file exists, remove the temporary file and the scratch file
// before the default action ends the process, and no new temporary file
// is made while it ends.
#include <windows.h>

#include "platform-win32.h"

namespace platform_win32 {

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

}  // namespace platform_win32

