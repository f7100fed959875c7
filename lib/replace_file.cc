// The whole-file replace, for callers that have every byte at hand: the
// streaming replace of the platform layer, begun, written once and
// committed.
#include "platform.h"

bool platform_replace_file_telling(const char *name, const char *data, size_t n, int *error) {
  if (!platform_replace_begin(name, error)) return false;
  if (!platform_replace_write(data, n, error)) {
    platform_replace_abort();
    return false;
  }
  return platform_replace_commit(error);
}

bool platform_replace_file(const char *name, const char *data, size_t n) {
  int error;
  return platform_replace_file_telling(name, data, n, &error);
}
