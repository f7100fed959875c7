// What the converter needs from the system beyond platform.h: a GBK
// decoder, SHA-1 for name-based UUIDs, and standard streams that carry
// bytes as they are.
//
// convert-posix.cc implements it with glibc's iconv and libuuid,
// convert-win32.cc with the Win32 code page functions and BCrypt. They
// are kept apart from platform-*.cc so that the address book itself links
// none of these libraries.
#ifndef ADDRESSBOOK_CONVERT_PLATFORM_H
#define ADDRESSBOOK_CONVERT_PLATFORM_H

#include <cstddef>
#include <cstdio>

// Makes the standard streams carry bytes unchanged: binary mode on
// Windows, nothing to do on POSIX. Called once, first.
void convert_platform_init();

// Decodes the n bytes of GBK at src into UTF-8 at dst, which has room for
// size bytes, and NUL-terminates it. Returns the length of the result, or
// -1 when src is not valid GBK or the result does not fit.
long gbk_to_utf8(const char *src, size_t n, char *dst, size_t size);

// Sets out to the version 5 (SHA-1, name-based) UUID of the n bytes of
// name in the namespace ns, both in network byte order. Returns false
// when the system's SHA-1 fails.
bool name_uuid(const unsigned char ns[16], const char *name, size_t n,
               unsigned char out[16]);

// Sets *size to the size of the open file f when it is a regular file.
// Returns false for anything else (a pipe, a device) or on an error.
bool regular_file_size(FILE *f, unsigned long long *size);

// Writes the n bytes of data to standard output: to a console the way the
// address book writes to one, so that it is legible whatever the code
// page; to a file or a pipe as they are. Returns false on an error.
bool write_stdout(const char *data, size_t n);

#endif  // ADDRESSBOOK_CONVERT_PLATFORM_H
