// The converter's system layer on POSIX: the standard streams carry bytes
// as they are already.
#include "convert_platform.h"
#include "platform.h"

void convert_platform_init() {}

bool write_stdout(const char *data, size_t n) { return platform_write(1, data, n); }

Encoding arguments_encoding() { return platform_console_encoding(); }
