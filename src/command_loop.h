// The main menu and the command loop that owns the record table.
#ifndef ADDRESSBOOK_COMMAND_LOOP_H
#define ADDRESSBOOK_COMMAND_LOOP_H

#include "xinxi.h"

// Prints the eight lines of the main menu.
void menu();

// Clears table (kCapacity slots) to all-zero bytes and *count to 0.
void clear_table(xinxi *table, int *count);

// Prints the menu, then reads menu numbers from the console and runs the
// chosen operations until choice 5 or the end of input, starting from
// the *count records in table. Only this loop changes *count. Returns
// the exit status: 0, or 1 when the last save tried failed or when the
// input ended with changes not saved to the book's file.
int command_loop(xinxi *table, int *count);

#endif  // ADDRESSBOOK_COMMAND_LOOP_H
