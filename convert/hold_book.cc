// The address book's lock, taken by the converter before it reads the
// record file it is to change.
#include "hold_book.h"

#include "i18n.h"
#include "messages.h"
#include "platform.h"

bool hold_book(const char *file, bool reading) {
  int error = 0;
  HoldResult held =
      reading ? platform_hold_file_reading(file, &error) : platform_hold_file(file, &error);
  if (held == kHoldElsewhere) {
    say_problem(file, _("an address book has it open; nothing changed"));
    return false;
  }
  if (held == kHoldFailed) {
    say_problem(file, platform_error_text(error));
    return false;
  }
  return true;
}
