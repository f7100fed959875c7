// Record file export: the table's slots, back to back, in "file.txt".
#include "console.h"
#include "operations.h"
#include "platform.h"

void save(xinxi *table, int count) {
  // The slots are contiguous 70-byte records: the file is their bytes.
  const char *bytes = reinterpret_cast<const char *>(table);
  size_t size = static_cast<size_t>(count) * kRecordSize;
  if (!platform_replace_file("file.txt", bytes, size)) put_text(kSaveError);
}
