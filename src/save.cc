// Record file export: the table's slots, back to back, in the book's file.
#include <string.h>

#include "book.h"
#include "console.h"
#include "messages.h"
#include "operations.h"
#include "platform.h"

namespace {

// Copies field, up to its terminator, to out (size bytes) with NULs to
// the end, so that nothing of an earlier, longer value goes to the file.
void pad_field(char *out, const char *field, size_t size) {
  size_t n = strnlen(field, size);
  memcpy(out, field, n);
  memset(out + n, 0, size - n);
}

// Before a save to FILE: makes sure that no other address book holds the
// file now at its name, and that the file is still what was read or last
// saved, else asks whether to overwrite what another program put there.
// Returns false, having said why, when it must not be replaced.
bool may_replace() {
  int error;
  if (platform_hold_file(book_file(), &error) == kHoldElsewhere) {
    say_held_elsewhere(book_file());
    put_text(kSaveError);
    return false;
  }
  if (!book_changed_on_disk()) return true;
  say_changed_on_disk(book_file());
  for (;;) {
    put_text(kAskOverwrite);
    int answer;
    if (!read_int(&answer)) return false;
    if (answer == 1) return true;
    if (answer == 2) return false;
  }
}

}  // namespace

void save(xinxi *table, int count) {
  // What the dialogue has said so far goes out first: read from a file,
  // the input may have run far ahead of the output, and a save is never
  // made for a dialogue nobody sees (the output failing ends the input).
  console_flush();
  int output_error;
  if (console_output_failed(&output_error)) {
    book_saved(false);
    return;
  }
  xinxi padded[kCapacity];  // the slots as they go to the file
  for (int i = 0; i < count; i++) {
    pad_field(padded[i].xingming, table[i].xingming, kNameSize);
    pad_field(padded[i].dianhua1, table[i].dianhua1, kPhoneSize);
    pad_field(padded[i].dianhua2, table[i].dianhua2, kPhoneSize);
    pad_field(padded[i].youxiang, table[i].youxiang, kEmailSize);
  }
  // The slots are contiguous 70-byte records: the file is their bytes.
  const char *bytes = reinterpret_cast<const char *>(padded);
  size_t size = static_cast<size_t>(count) * kRecordSize;
  // Answered no, the save is not done, as one that failed.
  if (book_has_file() && !may_replace()) {
    book_saved(false);
    return;
  }
  int error = 0;
  bool ok = platform_replace_file_telling(book_file(), bytes, size, &error);
  book_saved(ok);
  if (!ok) {
    put_text(kSaveError);
    // The reason after the dialogue's word, on standard error.
    console_flush();
    say_save_failed(book_file(), error);
  }
  if (ok && book_has_file()) book_on_disk(bytes, size, true);
}
