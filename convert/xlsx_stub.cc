// The workbook and the card directory, where this build has neither.
#include <stdio.h>

#include "formats.h"

bool write_xlsx(const RecordFile *, const char *, char *err, size_t n) {
  snprintf(err, n, "the workbook is not built into this program");
  return false;
}

bool write_vdir(const RecordFile *, const char *, char *err, size_t n) {
  snprintf(err, n, "the card directory is not built into this program");
  return false;
}
