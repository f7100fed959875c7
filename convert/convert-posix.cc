// The converter's system layer on Linux: glibc's iconv, libuuid.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <sys/stat.h>
#include <uuid/uuid.h>

#include "convert_platform.h"
#include "platform.h"

void convert_platform_init() {}

long gbk_to_utf8(const char *src, size_t n, char *dst, size_t size) {
  // One converter for the whole run, opened on first use.
  static iconv_t cd = reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  }
  if (size == 0) return -1;
  char *in = const_cast<char *>(src);  // iconv's prototype lacks the const
  size_t in_left = n;
  char *out = dst;
  size_t out_left = size - 1;  // room for the terminator
  size_t r = iconv(cd, &in, &in_left, &out, &out_left);
  // Back to the initial state, whatever happened, for the next field.
  if (iconv(cd, nullptr, nullptr, nullptr, nullptr) == static_cast<size_t>(-1))
    return -1;
  if (r == static_cast<size_t>(-1) || in_left != 0) return -1;
  *out = '\0';
  return static_cast<long>(out - dst);
}

bool name_uuid(const unsigned char ns[16], const char *name, size_t n,
               unsigned char out[16]) {
  uuid_generate_sha1(out, ns, name, n);
  return true;
}

bool write_stdout(const char *data, size_t n) { return platform_write(1, data, n); }

bool regular_file_size(FILE *f, unsigned long long *size) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<unsigned long long>(st.st_size);
  return true;
}
