// Console input and output shared by every operation.
//
// Input is a stream of tokens separated by ASCII white space (space, tab,
// LF, VT, FF, CR). Every other byte belongs to a token, so a UTF-8 or GBK
// character is never split. Memory stays bounded whatever the input: a
// token longer than the caller's buffer is consumed, not stored.
//
// Output is buffered and written out in pieces of 64 KiB, before a read
// that may wait for input (a terminal, a pipe that holds no input yet:
// never a regular file) and by console_flush(), so that every prompt is
// on the screen before a read waits but answers read ahead cost no write
// each.
#ifndef ADDRESSBOOK_CONSOLE_H
#define ADDRESSBOOK_CONSOLE_H

#include <stddef.h>

#include "texts.h"

// Resets the console to read from in_fd and write to out_fd, with empty
// buffers. Decides once whether out_fd is a terminal.
void console_open(int in_fd, int out_fd);

// ---- Output ----

// Appends the NUL-terminated string s to the output.
void put(const char *s);

// Appends the literal text t in the console's encoding.
void put_text(Text t);

// Appends the NUL-terminated field value, as it is on a pipe or in a
// file; on a terminal with its control characters shown (visible.h), so
// that a record cannot drive the screen.
void put_field(const char *value);

// Writes out everything buffered so far.
void console_flush();

// True once a write of the output has failed: nobody sees the dialogue
// any more, so the input counts as ended from then on (console_ended),
// and nothing more is written. The system's error number goes to *error.
bool console_output_failed(int *error);

// Writes a line break unless the output so far is empty or ends in one.
void console_end_line();

// Clears the screen when the output is a terminal; otherwise does nothing.
void console_clear();

// ---- Input ----

// What a token read found.
enum TokenResult {
  kToken,    // a token that fits, stored in the buffer
  kTokenTooLong,  // a token that did not fit; consumed whole, buffer unspecified
  kNoInput,  // end of input before any token
};

// Skips white space and reads the next token into buf, which has room for
// size bytes including the terminating NUL.
TokenResult read_token(char *buf, size_t size);

// The value read_int() yields for a token that holds no number it can
// use: no digits at its start, or a number outside the range of int.
// It matches no menu choice or answer.
const int kNotANumber = -2147483647 - 1;

// Skips white space and reads an optionally signed decimal integer at the
// start of the next token; the rest of the token stays for the next read.
// A token with no digits after the optional sign is consumed whole. Gives
// kNotANumber in *value when there is no usable number. Returns false at
// end of input.
bool read_int(int *value);

// True once a read has found the input at its end (or failing, which
// counts the same). A token that ends exactly at the end of the input is
// still read; only the read after it reports the end.
bool console_ended();

#endif  // ADDRESSBOOK_CONSOLE_H
