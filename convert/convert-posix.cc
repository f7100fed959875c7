// The converter's system layer on POSIX: the standard streams carry bytes
// as they are already.
#include "convert_platform.h"

#include <fcntl.h>
#include <stdint.h>

#include "platform.h"

void convert_platform_init() {}

bool write_stdout(const char *data, size_t n) { return platform_write(1, data, n); }

void widen_stdout_pipe() {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  const int kWide = 1 << 20;
  uint64_t unused;
  // Only ever larger: a pipe that its maker made larger still keeps its
  // size. Refused past the system's limit for one pipe or for the user's
  // pipes (EPERM), the pipe keeps its size as well.
  if (platform_file_kind(1, &unused) != kFileFifo) return;
  int size = fcntl(1, F_GETPIPE_SZ);
  if (size >= 0 && size < kWide) (void)fcntl(1, F_SETPIPE_SZ, kWide);
#endif
}

Encoding arguments_encoding() { return platform_console_encoding(); }
