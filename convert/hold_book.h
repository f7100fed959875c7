// The record file held against the address book while the converter
// changes it.
#ifndef ADDRESSBOOK_CONVERT_HOLD_BOOK_H
#define ADDRESSBOOK_CONVERT_HOLD_BOOK_H

// Holds the record file `file` as an address book holds its FILE, until
// the program ends, so that no address book starts on it meanwhile (with
// reading, for reading only: the run writes nothing); a file not there
// yet holds nothing. Returns false, having said why, when an address book
// has it open or it cannot be held.
bool hold_book(const char *file, bool reading = false);

#endif  // ADDRESSBOOK_CONVERT_HOLD_BOOK_H
