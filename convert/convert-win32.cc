// The converter's system layer on Windows: BCrypt.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstring>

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

bool name_uuid(const unsigned char ns[16], const char *name, size_t n,
               unsigned char out[16]) {
  // SHA-1 of the namespace followed by the name; the UUID is its first 16
  // bytes with the version (5) and the variant (RFC 9562) set. The
  // algorithm is opened once, for the whole run.
  static BCRYPT_ALG_HANDLE alg = nullptr;
  if (alg == nullptr &&
      !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
    alg = nullptr;
    return false;
  }
  if (n > ULONG_MAX) return false;
  BCRYPT_HASH_HANDLE hash;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  unsigned char digest[20];
  bool ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(ns), 16, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(name)),
                                          static_cast<ULONG>(n), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  ok = BCRYPT_SUCCESS(BCryptDestroyHash(hash)) && ok;
  if (!ok) return false;
  memcpy(out, digest, 16);
  out[6] = static_cast<unsigned char>((out[6] & 0x0f) | 0x50);
  out[8] = static_cast<unsigned char>((out[8] & 0x3f) | 0x80);
  return true;
}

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
