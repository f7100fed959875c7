// The converter's system layer on POSIX: the standard streams carry bytes
// as they are already.
#include "convert_platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform.h"

void convert_platform_init() {}

bool write_stdout(const char *data, size_t n) { return platform_write(1, data, n); }

void widen_stdout_pipe() {
#ifdef F_SETPIPE_SZ
  struct stat st;
  // Refused past the system's limit for one pipe or for the user's
  // pipes (EPERM): the pipe keeps its size.
  if (fstat(1, &st) == 0 && S_ISFIFO(st.st_mode)) (void)fcntl(1, F_SETPIPE_SZ, 1 << 20);
#endif
}

Encoding arguments_encoding() { return platform_console_encoding(); }
