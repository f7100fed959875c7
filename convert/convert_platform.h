// What the converter needs from the system beyond platform.h: standard
// streams that carry bytes as they are.
//
// convert-posix.cc implements it for POSIX, convert-win32.cc for Windows.
#ifndef ADDRESSBOOK_CONVERT_PLATFORM_H
#define ADDRESSBOOK_CONVERT_PLATFORM_H

#include <cstddef>

#include "encoding.h"

// Makes the standard streams carry bytes unchanged: binary mode on
// Windows, nothing to do on POSIX. Called once, first.
void convert_platform_init();

// Writes the n bytes of data to standard output: to a console the way the
// address book writes to one, so that it is legible whatever the code
// page; to a file or a pipe as they are. Returns false on an error.
bool write_stdout(const char *data, size_t n);

// When standard output is a pipe, asks for a larger one (1 MiB), so that
// a large result flows with fewer waits between this program and the
// one reading it. Nothing to do, or not granted, otherwise: the result is
// the same bytes either way.
void widen_stdout_pipe();

// The encoding of the command line's words: the console's on POSIX,
// UTF-8 on Windows (platform_arguments made them so).
Encoding arguments_encoding();

#endif  // ADDRESSBOOK_CONVERT_PLATFORM_H
