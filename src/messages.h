// What the address book says on standard error, in Chinese and in the
// console's encoding: about the command line and about its record file.
#ifndef ADDRESSBOOK_MESSAGES_H
#define ADDRESSBOOK_MESSAGES_H

#include "encoding.h"
#include "records.h"

// The usage, to fd (1 for -h, 2 after a usage error). Returns false when
// it cannot be written.
bool say_usage(int fd);

// "addressbook: WHATARG", then the usage, on standard error. what is one
// of our UTF-8 phrases, ending in its colon; arg is a word of the command
// line.
void say_usage_error(const char *what, const char *arg);

// "addressbook 1.1.0" on standard output. Returns false when it cannot
// be written.
bool say_version();

// Why the record file cannot be used.
void say_record_problem(const char *file, const RecordError *e);

// The record file's directory does not exist.
void say_missing_directory(const char *file);

// The record file was in another encoding than the console's, converted.
void say_converted(const char *file, Encoding from, Encoding to);

// The record file's encoding was guessed, with another one close.
void say_guess_close(const char *file, Encoding taken);

// The record file does not exist yet: a new book, made at the first save.
void say_new_book(const char *file);

// Saving to file failed, for the system's error number error.
void say_save_failed(const char *file, int error);

// The input ended with changes not saved to file.
void say_not_saved(const char *file);

// A write to standard output failed with the system's error number
// error, which ended the dialogue; file, when not null, is the record
// file that changes were not saved to.
void say_output_failed(int error, const char *file);
// Another address book holds the record file.
void say_held_elsewhere(const char *file);

// The record file is another program's export of the kind `word`
// names ("vcard", "csv", "json"), which the converter brings in.
void say_export_file(const char *file, const char *word);

// The record file changed on disk since it was read or last saved.
void say_changed_on_disk(const char *file);

#endif  // ADDRESSBOOK_MESSAGES_H
