// The main menu and the command loop.
#include "command_loop.h"

#include <string.h>

#include "book.h"
#include "console.h"
#include "messages.h"
#include "operations.h"

void menu() { put_text(kMenu); }

void clear_table(xinxi *table, int *count) {
  memset(table, 0, sizeof(xinxi) * kCapacity);
  *count = 0;
}

namespace {

// How the question asked when leaving with changes ended.
enum Leaving {
  kLeave,     // saved, or not to be saved: the program ends
  kStay,      // the save failed: the dialogue goes on
  kInputEnd,  // the input ended first
};

// Asks whether to save the changes before leaving, until the answer is 1
// or 2, and saves on 1.
Leaving ask_save_on_exit(xinxi *table, int count) {
  for (;;) {
    put_text(kAskSaveOnExit);
    int answer;
    if (!read_int(&answer)) return kInputEnd;
    if (answer == 2) return kLeave;
    if (answer != 1) continue;
    save(table, count);
    if (!book_save_failed()) return kLeave;
    menu();
    return kStay;
  }
}

}  // namespace

int command_loop(xinxi *table, int *count) {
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
          book_changed();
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
    if (choice == 5 && !console_ended() && book_has_file() && book_unsaved()) {
      Leaving l = ask_save_on_exit(table, *count);
      if (l == kStay) choice = 0;
      if (l == kInputEnd) {
        console_end_line();
        menu();
      }
    }
  }
  console_flush();
  int error;
  if (console_output_failed(&error)) {
    say_output_failed(error, book_has_file() && book_unsaved() ? book_file() : nullptr);
    return 1;
  }
  // Leaving by 5 and 2 throws the changes away as asked; only the end of
  // the input does so unasked.
  if (console_ended() && book_has_file() && book_unsaved()) {
    say_not_saved(book_file());
    return 1;
  }
  return book_save_failed() ? 1 : 0;
}
