// The converter's system layer on Windows: standard streams in binary.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>

#include "convert_platform.h"
#include "platform.h"

void convert_platform_init() {
  // Bytes unchanged: a record file on standard input is binary, and a
  // vCard's CR LF must not become CR CR LF. platform_write puts the CR
  // before each LF of a message itself. A stream that is not open cannot
  // be set, and is not used either, so a failure here changes nothing.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

// A pipe's size is set by whoever makes it, on Windows.
void widen_stdout_pipe() {}

bool write_stdout(const char *data, size_t n) {
  if (platform_is_console(1)) return platform_write(1, data, n);
  while (n > 0) {
    unsigned int chunk = n > INT_MAX ? INT_MAX : static_cast<unsigned int>(n);
    int r = _write(1, data, chunk);
    if (r <= 0) return false;
    data += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

Encoding arguments_encoding() { return kUtf8; }
