// What the POSIX files of the platform layer share: the room for a path
// and the helpers that take one apart (files-posix.cc), the ending
// signals held back while a file is replaced (signals-posix.cc), the file
// held against a second writer (hold-posix.cc), and the replacement and
// the scratch file under way (replace-posix.cc), which a fault signal
// removes before the program ends. Only those files include it; its
// names are in platform_posix, out of the way of the program's own.
#ifndef ADDRESSBOOK_PLATFORM_POSIX_H
#define ADDRESSBOOK_PLATFORM_POSIX_H

#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <sys/stat.h>

namespace platform_posix {

// ---- Paths (files-posix.cc) ----

// Room for any path the export works with; a longer one is an error.
const size_t kPathSize = PATH_MAX;

// Copies the n bytes of s and a NUL to out (kPathSize bytes) at offset
// at. Returns false when they do not fit.
bool put_path(char *out, size_t at, const char *s, size_t n);

// The offset of path's last component: just after its last slash, 0
// when it has none.
size_t base_offset(const char *path);

// Writes the directory part of path to dir (kPathSize bytes), "." when
// it has none.
void dir_of(const char *path, char *dir);

// ---- The ending signals (signals-posix.cc) ----

// The signals whose default action ends the program and that come from
// outside it: from the terminal, the system, a timer or another program.
// A replacement holds them back until it is done, so that they never
// leave a temporary file behind or a file half rewritten. The signals of
// a fault in the program itself (SIGSEGV, SIGBUS and the like) are not
// held: held back, they would end it at once all the same. SIGPIPE and
// SIGXFSZ are ignored meanwhile instead, so that the write they stand for
// fails and is reported.
void ending_signals(sigset_t *set);

// Holds the ending signals back and ignores SIGXFSZ and SIGPIPE, until
// release_signals: a write past the file-size limit or into a closed
// pipe then fails with EFBIG or EPIPE, to be cleaned up and reported,
// rather than end the program. Returns false with errno set.
bool hold_signals();

// Releases a hold. The last one gives back the signal mask and the two
// actions, which cannot fail with what they were given back; a signal
// that came meanwhile takes effect here, with the work it waited for
// over. errno stays as it was.
void release_signals();

// Sets the handler of SIGBUS, which removes the temporary file of a
// replacement and the scratch file before the signal ends the program.
// Returns false with errno set.
bool catch_faults();

// ---- Holding the record file (hold-posix.cc) ----

// The file this process holds against a second writer (platform_hold_file).
struct Hold {
  bool wanted;            // a path is to be held
  char path[kPathSize];   // that path, as given
  int fd;                 // the file held there, -1 when none
};

extern Hold holding;

// Locks the whole of the open file fd for as long as it stays open: a
// write lock when it is open for writing, else a read lock, which a
// write lock elsewhere still excludes. The lock belongs to the open file
// (an OFD lock on Linux, flock elsewhere), not to the process, so that
// closing another descriptor of the same file, as reading it does, keeps
// it. Returns false with errno set: EAGAIN (or EACCES, EWOULDBLOCK) when
// another holds it.
bool lock_open_file(int fd, bool writable);

// Makes fd the file held, letting go of the one held before.
void hold_fd(int fd);

// ---- The replacement and the scratch file under way (replace-posix.cc) ----

// The one replacement under way, from platform_replace_begin to its
// commit or abort.
struct Replacement {
  bool active;                   // begun, and neither committed nor aborted
  bool exists;                   // target existed when it began
  bool held;                     // the file replaced is the one held
  struct stat old;               // target's status then, when it existed
  char target[kPathSize];        // the file replaced, links followed
  char tmp[kPathSize];           // the temporary file beside it
  int fd;                        // the temporary file, -1 when there is none
  char *kept;                    // without a temporary file (the directory
                                 // refused one): the bytes, for the commit
                                 // to write in place
  size_t kept_len;               // bytes of kept in use
  size_t kept_cap;               // bytes allocated for kept
};

extern Replacement replacing;

// A scratch file made by platform_scratch_file, until
// platform_scratch_remove.
struct Scratch {
  bool active;           // made and not yet removed
  char path[kPathSize];  // its path
};

extern Scratch scratch;

}  // namespace platform_posix

#endif  // ADDRESSBOOK_PLATFORM_POSIX_H
