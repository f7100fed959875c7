// The main menu and the command loop that owns the record table.
#ifndef ADDRESSBOOK_COMMAND_LOOP_H
#define ADDRESSBOOK_COMMAND_LOOP_H

#include "xinxi.h"

// Prints the eight lines of the main menu.
void menu();

// Clears table (kCapacity slots) and *count, then reads menu numbers from
// the console and runs the chosen operations until choice 5 or the end of
// input. Only this loop changes *count. Returns the exit status, 0.
int command_loop(xinxi *table, int *count);

#endif  // ADDRESSBOOK_COMMAND_LOOP_H
