// The thin layer between the program and the operating system.
//
// The files whose names end in -posix.cc implement it for Linux and other
// POSIX systems, their -win32.cc twins for the Windows console, a pair
// for each concern: console (the console and the standard streams),
// files (files and paths), charsets (the system's converter), replace
// (the crash-safe replace), hold (holding the record file), signals (the
// signals and console events held off during a save), threads (work at
// once) and dirs (directories). What the files of one system share is
// in platform-posix.h or platform-win32.h. Nothing else in the program
// includes a system header.
#ifndef ADDRESSBOOK_PLATFORM_H
#define ADDRESSBOOK_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "encoding.h"

// Prepares standard input and output for byte-exact use: on Windows,
// raw bytes in and CR LF line breaks out; on POSIX, nothing to do.
void platform_init();

// Makes sure that descriptors 0, 1 and 2 are open, each one that is
// closed opened on the null device, so that no file the program opens
// later takes the place of a standard stream, to receive its output or
// its messages. Reading or writing one that was closed still fails, as
// it would have (EBADF). Called first of all. Returns false when the
// null device cannot be opened: the program then ends at once.
bool platform_standard_streams();

// Makes *argv the program's arguments in the encoding file names are
// given to this layer in: on Windows the UTF-16 command line converted
// to UTF-8 (so that any name opens, whatever the code page); on POSIX
// the bytes as they are.
void platform_arguments(int *argc, char ***argv);

// The narrow encoding of the user's console: GBK or GB18030 when the
// console (the locale on POSIX, the code page on Windows) says so,
// otherwise UTF-8.
Encoding platform_console_encoding();

// True when the user asks for messages in Simplified Chinese: on POSIX
// the locale's name says zh_CN (LANGUAGE, then LC_ALL, LC_MESSAGES or
// LANG, whether that locale is installed or not); on Windows the console
// has code page 936 or 54936, or, with no console, the ANSI code page is
// one of them or the user's language is Simplified Chinese.
bool platform_wants_chinese();

// True when a console written to reads the program's bytes in
// current_encoding() and shows them as such (Windows); false when they
// reach the terminal as they are, in its own encoding (POSIX).
bool platform_console_reads_program_encoding();

// Opens the gettext catalogue of domain under dir (dir/LANG/LC_MESSAGES/
// domain.mo), its texts given in codeset, for the messages' locale of the
// environment: only LC_MESSAGES is set, the character type stays C.
// Returns false when the C library cannot (no such locale, no conversion
// to codeset, no gettext: always on Windows).
bool platform_catalogue_open(const char *domain, const char *dir, const char *codeset);

// The text of msgid in the catalogue of domain opened above; msgid
// itself when the catalogue has none.
const char *platform_catalogue_text(const char *domain, const char *msgid);

// Reads at most n bytes from fd into buf. Returns the number read, 0 at
// end of input, -1 on an error. Retries when interrupted by a signal.
long platform_read(int fd, char *buf, size_t n);

// Writes all n bytes of buf to fd. Returns false on an error.
bool platform_write(int fd, const char *buf, size_t n);

// True when fd is a terminal (a console on Windows).
bool platform_is_console(int fd);

// True when a read of fd would not wait now: it holds input, or its end
// (a pipe whose writer has gone), or is a file. False when it may wait:
// a pipe or a socket that holds nothing yet, a console on Windows; and
// when the system cannot tell. Asks without waiting (poll with no
// timeout; on Windows PeekNamedPipe).
bool platform_input_ready(int fd);

// Empties the console behind fd and homes the cursor, as "cls" does.
// Only called when platform_is_console(fd).
void platform_clear_console(int fd);

// ---- Files ----

// True when file names are given to this layer in UTF-8 whatever the
// console's encoding (Windows); false when they are bytes as typed.
bool platform_names_are_utf8();

// Room of n bytes (n > 0) for a large file read in by parts at once,
// its pages obtained from the system as they are first made ready or
// written. Returns null when there is none. Freed with platform_room_free.
char *platform_room(size_t n);

// Makes the pages of n bytes of room from p on present now, in one go,
// rather than one fault at a time as they are written: called by the
// thread that is about to read into them. Harmless when the system
// cannot: the pages then come as they are written.
void platform_room_ready(char *p, size_t n);

// Gives back room of n bytes that platform_room gave.
void platform_room_free(char *p, size_t n);

// Opens the file path for reading. Returns a descriptor, or -1 with the
// system's error number in *error.
int platform_open_read(const char *path, int *error);

// What an open descriptor is.
enum FileKind {
  kFileRegular,    // a regular file; its size is known
  kFileDirectory,  // a directory
  kFileOther,      // a device, a console, a pipe on Windows
  kFileFifo,       // a FIFO or a pipe (POSIX)
};

// Tells what fd is, and for a regular file puts its size in *size.
FileKind platform_file_kind(int fd, uint64_t *size);

// The time now, in nanoseconds since 1970 as the file system stamps files
// (FileIdentity's nanoseconds): a file written after this moment is never
// stamped before it.
int64_t platform_now_ns();

// The canonical path of the directory path names a file in, then "/" (or
// "\") and path's last name, into out (room for n): the file need not
// exist, its directory must. False when it cannot be told.
bool platform_canonical_path(const char *path, char *out, size_t n);

// Reads up to n bytes of the regular file fd from byte offset on into
// buf, without moving fd's position: threads may read parts of one file
// at once. Returns the bytes read (0 at the end of the file, which
// another program may have cut short meanwhile), or -1 on an error
// (platform_last_error says which).
long platform_read_at(int fd, char *buf, size_t n, uint64_t offset);

// Closes fd. Returns false on an error.
bool platform_close(int fd);

// ---- Work at once ----

// The processors this process may run on, at least 1.
int platform_processors();

// A job running on a thread of its own (platform_start_job).
struct PlatformJob;

// Starts job(arg) on a thread of its own. Returns null, with nothing
// started, when no thread can be: the caller then does the job itself.
PlatformJob *platform_start_job(void (*job)(void *), void *arg);

// Waits for the job j to end, and frees what it held.
void platform_wait_job(PlatformJob *j);

// The system's error number of the last call that failed.
int platform_last_error();

// True when the system's converter knows the character set named
// charset (as a card or the command line names it): iconv on POSIX
// (none in a fully static glibc build, which has no converter modules),
// the code page of that name on Windows.
bool platform_charset_known(const char *charset);

// Converts the n bytes at s, in the character set named charset, to
// UTF-8 in out (room for size bytes, NUL-terminated) with the system's
// converter: iconv on POSIX, MultiByteToWideChar with the charset's code
// page on Windows. Returns the length; -1 when s is not valid in it or
// the result does not fit; -2 when the system cannot convert charset.
long platform_charset_to_utf8(const char *charset, const char *s, size_t n, char *out,
                              size_t size);

// The system's words for an error number this layer gave: strerror's
// on POSIX; on Windows, the C runtime's for a positive number (errno)
// and FormatMessageW's for a negative one (a Windows error code,
// negated), both without a final full stop.
const char *platform_error_text(int error);

// True when the file at path is the one standard input (input null) or
// the file at input is: the same device and inode, on Windows the same
// volume serial number and file index, whatever path or link leads to
// either. False when either does not exist or cannot be looked at.
bool platform_same_file(const char *input, const char *path);

// True when the directory that path would be in exists ("." for a bare
// name).
bool platform_parent_exists(const char *path);

// Replacing a file while its new bytes are made: begin, write as often
// as needed, then commit, or abort. The new bytes go to a temporary file
// beside it, which the commit flushes to disk and puts in its place, so
// that the file holds either its old bytes or the new ones, never a
// mixture or nothing. A symbolic link is followed to the file it names.
// One replacement at a time; the signals that end the program wait
// until it is over. Each returns false on a failure, with the system's
// error number in *error (for platform_error_text); after a failure of
// begin or commit nothing is left to abort, after one of write the
// caller aborts. A failure leaves the old file unchanged and no
// temporary file behind.
bool platform_replace_begin(const char *name, int *error);
bool platform_replace_write(const char *data, size_t n, int *error);
bool platform_replace_commit(int *error);
void platform_replace_abort();

// Replaces the file `name` (relative to the working directory) with the
// n bytes of data, as the calls above do. Returns false on any failure.
bool platform_replace_file(const char *name, const char *data, size_t n);

// The same, with the system's error number of a failure in *error.
bool platform_replace_file_telling(const char *name, const char *data, size_t n, int *error);
// ---- Holding the record file against a second writer ----

// What platform_hold_file found at its path.
enum HoldResult {
  kHoldTaken,      // the file there is held by this process
  kHoldNothing,    // no regular file is there (yet) to hold
  kHoldElsewhere,  // another process holds the file there
  kHoldFailed,     // it could not be opened or locked: *error says why
};

// Holds the file at path against every other process that holds it so,
// until this process ends, however it ends: the system lets go of it
// then, and nothing is left on disk. Reading the file is not hindered.
// Called again for the same path (before a save), it checks that the
// file now there is the one held, and holds the new one if not. From the
// first call on, a replacement of that path (platform_replace_*) holds
// its new file before it takes the old one's place, so that the hold
// passes from file to file across saves without a moment unheld. A file
// system that keeps no locks gives kHoldTaken with nothing held.
HoldResult platform_hold_file(const char *path, int *error);

// Holds the file at path for reading only, until this process ends: other
// readers are not hindered, but no process holds it as platform_hold_file
// does meanwhile, and one that holds it so already gives kHoldElsewhere.
// For a run that only reads the file and must see it as it stays.
HoldResult platform_hold_file_reading(const char *path, int *error);

// ---- Directories and files, for the converter's card directory and
// workbook. Each returns false on a failure, platform_last_error() then
// telling why. ----

// Makes the directory path, which only its owner may enter, unless a
// directory is already there.
bool platform_make_dir(const char *path);

// The same for path and each missing directory above it, as mkdir -p
// does: every one made only its owner may enter.
bool platform_make_dirs(const char *path);

// Calls each(name, ctx) for every entry of the directory path but "."
// and "..", in no particular order, until it returns false. Names come
// in the encoding platform_names_are_utf8 tells.
bool platform_list_dir(const char *path, bool (*each)(const char *name, void *ctx),
                       void *ctx);

// Removes the file path.
bool platform_remove_file(const char *path);

// Makes a new empty file, which only its owner may read, beside the file
// name (".NAME.XXXXXX" in its directory), and writes its path to tmp,
// which has room for n bytes. One at a time. Until platform_scratch_remove
// removes it, the signals that end the program wait, as during a
// replacement, and a program ended by its input cut short removes it
// first (on Windows, a console event removes it).
bool platform_scratch_file(const char *name, char *tmp, size_t n);

// ---- A file named in a directory someone else may write to ----

// Opens the file path for reading only when it is a regular file itself:
// a symbolic link (a reparse point on Windows) is not followed, a FIFO
// does not block the open, and anything but a regular file is closed
// again. Returns a descriptor, or -1 with an error number in *error:
// the system's (ELOOP for a link on POSIX), EISDIR for a directory,
// EINVAL for anything else that is not a regular file.
int platform_open_regular(const char *path, int *error);
// Removes the scratch file tmp that platform_scratch_file made, and lets
// the signals it held back take effect.
bool platform_scratch_remove(const char *tmp);

// Replaces the file path with the n bytes of data as
// platform_replace_file does, but path itself: a link there (a reparse
// point on Windows) is never followed, and anything there but a regular
// file is refused (EINVAL; EISDIR for a directory).
bool platform_replace_entry(const char *path, const char *data, size_t n);

// ---- Card files: their identity, names nobody can guess, and puts that
// never write over a file someone else has just made or changed ----

// Fills the n bytes at p from the system's random source (getrandom, or
// /dev/urandom where it is missing; RtlGenRandom on Windows). Returns
// false when there is none to be had.
bool platform_random_bytes(void *p, size_t n);

// What tells one state of a file from the next: a file written, replaced
// or touched since shows another identity.
struct FileIdentity {
  uint64_t device;      // its device (on Windows the volume's serial number)
  uint64_t inode;       // its inode (on Windows its file index)
  uint64_t size;        // its size in bytes
  int64_t modified_ns;  // its last modification, in nanoseconds of the
                        // system's clock (platform_now_ns)
  int64_t changed_ns;   // the last change of its inode (on Windows its
                        // ChangeTime), in the same nanoseconds
};

// The identity of the open file fd. False with the system's error.
bool platform_fd_identity(int fd, FileIdentity *id);

// The identity of the entry path itself, a link not followed, and in
// *regular whether it is a regular file. False with the system's error
// (ENOENT when nothing is there).
bool platform_entry_identity(const char *path, FileIdentity *id, bool *regular);


// Puts the n bytes of data at path as a new file, as platform_replace_entry
// makes one (written in full under a temporary name first, then given
// its name), but only when nothing is at path: the name is given as
// O_EXCL gives it (by link(2) on POSIX, by MoveFileExW without
// MOVEFILE_REPLACE_EXISTING, as CREATE_NEW, on Windows), so that a file
// that appears there meanwhile is never replaced. False with EEXIST when
// something is there, which stays as it is.
bool platform_create_entry(const char *path, const char *data, size_t n);

// Replaces the regular file path with the n bytes of data as
// platform_replace_entry does, but, once the new bytes are on disk and
// just before they take the old ones' place, asks still(ctx) whether the
// file at path is still the one its caller read. When it says no,
// nothing is changed: the new bytes go, *declined is set, and it returns
// false. A program that writes path in the instant between that answer
// and the rename is not seen.
bool platform_replace_entry_if(const char *path, const char *data, size_t n,
                               bool (*still)(void *ctx), void *ctx, bool *declined);

#endif  // ADDRESSBOOK_PLATFORM_H
