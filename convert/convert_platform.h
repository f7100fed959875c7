// What the converter needs from the system beyond platform.h: SHA-1 for
// name-based UUIDs, and standard streams that carry bytes as they are.
//
// convert-posix.cc implements it with libuuid, convert-win32.cc with
// BCrypt. They are kept apart from platform-*.cc so that the address book
// itself links none of these libraries.
#ifndef ADDRESSBOOK_CONVERT_PLATFORM_H
#define ADDRESSBOOK_CONVERT_PLATFORM_H

#include <cstddef>

// Makes the standard streams carry bytes unchanged: binary mode on
// Windows, nothing to do on POSIX. Called once, first.
void convert_platform_init();

// Sets out to the version 5 (SHA-1, name-based) UUID of the n bytes of
// name in the namespace ns, both in network byte order. Returns false
// when the system's SHA-1 fails.
bool name_uuid(const unsigned char ns[16], const char *name, size_t n,
               unsigned char out[16]);

// Writes the n bytes of data to standard output: to a console the way the
// address book writes to one, so that it is legible whatever the code
// page; to a file or a pipe as they are. Returns false on an error.
bool write_stdout(const char *data, size_t n);

#endif  // ADDRESSBOOK_CONVERT_PLATFORM_H
