// The menu's operations on the record table. Each takes the first slot of
// the table and an int, talks to the user itself and returns nothing.
// When the input ends in the middle, an operation stops where it is;
// console_ended() tells the caller.
#ifndef ADDRESSBOOK_OPERATIONS_H
#define ADDRESSBOOK_OPERATIONS_H

#include "xinxi.h"

// Choice 1: asks for a new record and fills slot `index` with it.
void luru(xinxi *table, int index);

// Choice 2: prints records 0 to count - 1.
void liulan(xinxi *table, int count);

// Choice 3: asks for a field and a key, prints the first record that
// matches.
void chaxun(xinxi *table, int count);

// Choice 4: asks for a name and enters every record with that name again.
void xiugai(xinxi *table, int count);

// Choice 6: writes records 0 to count - 1 to the record file "file.txt".
void save(xinxi *table, int count);

#endif  // ADDRESSBOOK_OPERATIONS_H
