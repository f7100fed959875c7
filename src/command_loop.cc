// The main menu and the command loop.
#include "command_loop.h"

#include <cstring>

#include "console.h"
#include "operations.h"

void menu() { put_text(kMenu); }

int command_loop(xinxi *table, int *count) {
  memset(table, 0, sizeof(xinxi) * kCapacity);
  *count = 0;
  menu();
  int choice = 0;
  while (choice != 5) {
    put_text(kNumberPrompt);
    if (read_int(&choice)) {
      switch (choice) {
        case 1:
          if (*count == kCapacity) {
            put_text(kTableFull);
            break;
          }
          luru(table, *count);
          if (console_ended()) break;  // the entry was cut short
          (*count)++;
          console_clear();
          break;
        case 2: liulan(table, *count); break;
        case 3: chaxun(table, *count); break;
        case 4: xiugai(table, *count); break;
        case 5: break;
        case 6: save(table, *count); break;
        default: put_text(kBadChoice); break;
      }
    }
    if (console_ended()) {  // no more input: leave as choice 5 does
      console_end_line();
      choice = 5;
    }
    menu();
  }
  console_flush();
  return 0;
}
