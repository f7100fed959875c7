// What the converter says, in English, on standard error.
#ifndef ADDRESSBOOK_CONVERT_MESSAGES_H
#define ADDRESSBOOK_CONVERT_MESSAGES_H

#include <stddef.h>

#include "export_kind.h"
#include "records.h"

// Puts the reason for e, as a phrase, in out (n bytes): "record 2,
// phone 1, at byte 90: no NUL ends it within its 15 bytes".
void describe_problem(const RecordError *e, char *out, size_t n);

// A field as a message names it: "name", "phone 1", "phone 2", "e-mail".
const char *field_name(Field k);

// Writes "addressbook-convert: WHERE: WHAT" to standard error, or
// "addressbook-convert: WHAT" when where is null. WHERE is a file name
// as the command line gave it.
void say_problem(const char *where, const char *what);

// The system's words for the error number error, but for EINVAL, which
// the platform layer gives for a file that is not a regular one (a
// device, a FIFO, a socket): said so.
const char *file_error_text(int error);

// Writes the line text (with its control characters shown on a
// terminal) to fd: standard error for a note, standard output for a
// listing.
void say_line(int fd, const char *text);

// snprintf for a message's words: out (n > 0 bytes) filled from the
// format fmt, whose %s, %d, %zu, %ld and %% are put in by hand, faster
// than the C library does it; a format with anything else goes to
// vsnprintf whole. Always
// NUL-terminated, cut where it would not fit.
#ifdef __MINGW32__
// MinGW's own snprintf is C99's (%zu), not the system's that printf names.
#define ADDRESSBOOK_PRINTF_FORMAT gnu_printf
#else
#define ADDRESSBOOK_PRINTF_FORMAT printf
#endif
void format_message(char *out, size_t n, const char *fmt, ...)
    __attribute__((format(ADDRESSBOOK_PRINTF_FORMAT, 3, 4)));

// From messages_hold on, say_problem's lines are gathered and written
// together, in their order, 64 KiB at a time, until messages_release
// writes the rest out.
void messages_hold();
void messages_release();

// Says that file, which was to be a record file, is another program's
// export of that kind, and the command that brings it in.
void say_export_file(const char *file, ExportKind kind);

#endif  // ADDRESSBOOK_CONVERT_MESSAGES_H
