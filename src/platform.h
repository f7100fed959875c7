// The thin layer between the program and the operating system.
//
// platform-posix.cc implements it for Linux and other POSIX systems,
// platform-win32.cc for the Windows console. Nothing else in the program
// includes a system header.
#ifndef ADDRESSBOOK_PLATFORM_H
#define ADDRESSBOOK_PLATFORM_H

#include <cstddef>

#include "texts.h"

// Prepares standard input and output for byte-exact use: on Windows,
// raw bytes in and CR LF line breaks out; on POSIX, nothing to do.
void platform_init();

// The narrow encoding of the user's console: GBK when the console (the
// locale on POSIX, the code page on Windows) says so, otherwise UTF-8.
Encoding platform_console_encoding();

// Reads at most n bytes from fd into buf. Returns the number read, 0 at
// end of input, -1 on an error. Retries when interrupted by a signal.
long platform_read(int fd, char *buf, size_t n);

// Writes all n bytes of buf to fd. Returns false on an error.
bool platform_write(int fd, const char *buf, size_t n);

// True when fd is a terminal (a console on Windows).
bool platform_is_console(int fd);

// Empties the console behind fd and homes the cursor, as "cls" does.
// Only called when platform_is_console(fd).
void platform_clear_console(int fd);

// Replaces the file `name` in the working directory with the n bytes of
// data, so that the file holds either its old bytes or the new ones,
// never a mixture or nothing. Follows a symbolic link to the file it
// names. Returns false on any failure, leaving the old file unchanged
// and no temporary file behind.
bool platform_replace_file(const char *name, const char *data, size_t n);

#endif  // ADDRESSBOOK_PLATFORM_H
