// The address book: an interactive table of up to 20 contacts for a text
// console, exported on request to "file.txt".
#include "command_loop.h"
#include "console.h"
#include "platform.h"
#include "texts.h"

int main() {
  platform_init();
  set_encoding(platform_console_encoding());
  console_open(0, 1);
  xinxi table[kCapacity];  // the record table, for the whole run
  int count;               // slots in use
  return command_loop(table, &count);
}
