// The converter's system layer on Linux: libuuid.
#include <uuid/uuid.h>

#include "convert_platform.h"
#include "platform.h"

void convert_platform_init() {}

bool name_uuid(const unsigned char ns[16], const char *name, size_t n,
               unsigned char out[16]) {
  uuid_generate_sha1(out, ns, name, n);
  return true;
}

bool write_stdout(const char *data, size_t n) { return platform_write(1, data, n); }
