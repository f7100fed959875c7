// Console input and output: a token reader over a fixed input buffer and
// a fixed output buffer that is written out before a read that may wait
// for input.
#include "console.h"

#include <errno.h>
#include <limits.h>
#include <string.h>

#include "platform.h"
#include "visible.h"

namespace {

// ---- State ----

const size_t kInputSize = 4 * 1024;    // bytes read from the input at once
const size_t kOutputSize = 64 * 1024;  // bytes gathered before a write: the
                                       // pieces the C library's stdio
                                       // writes to a file or a pipe

struct Console {
  int in_fd;                // where tokens come from
  int out_fd;               // where output goes
  bool out_is_console;      // out_fd is a terminal: clearing it means something
  bool in_may_wait;         // a read of in_fd may wait: not a regular file
  bool in_is_console;       // in_fd is a terminal: a read always may wait
  bool out_failed;          // a write failed; further output is dropped
  int out_error;            // the system's error number of that write
  char in[kInputSize];      // bytes read but not yet consumed
  size_t in_pos;            // first unconsumed byte of in
  size_t in_len;            // bytes of in that hold input
  bool in_ended;            // the input has ended or failed; never read again
  bool read_found_end;      // a read found no token: the caller should stop
  char out[kOutputSize];    // output not yet written
  size_t out_len;           // bytes of out in use
  char last_written;        // the last byte written out, '\n' before the first
};

Console con;

// The bytes that separate tokens: space, and tab through carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- Output ----

// Appends what does not fit in the buffer: writes the buffer out as it
// fills. Kept apart so that the common case below stays small.
__attribute__((noinline)) void put_bytes_slow(const char *s, size_t n) {
  while (n > 0) {
    if (con.out_len == kOutputSize) console_flush();
    size_t room = kOutputSize - con.out_len;
    size_t chunk = n < room ? n : room;
    memcpy(con.out + con.out_len, s, chunk);
    con.out_len += chunk;
    s += chunk;
    n -= chunk;
  }
}

inline void put_bytes(const char *s, size_t n) {
  if (n <= kOutputSize - con.out_len) {  // the common case: it fits
    memcpy(con.out + con.out_len, s, n);
    con.out_len += n;
  } else {
    put_bytes_slow(s, n);
  }
}

// ---- Input ----

// True when the next read of the input may wait for the user: from a
// terminal always; from a pipe or a socket when it holds no input yet;
// from a regular file never.
bool read_may_wait() {
  if (!con.in_may_wait) return false;
  return con.in_is_console || !platform_input_ready(con.in_fd);
}

// Makes at least one unconsumed byte available, reading more input when
// the buffer is empty. Whatever is buffered for output is written first
// when the read may wait (asked only when something is buffered): the
// user then sees every prompt before the program waits for its answer.
// Returns false at end of input.
bool fill() {
  if (con.in_pos < con.in_len) return true;
  if (con.in_ended) return false;
  if (con.out_len > 0 && read_may_wait()) console_flush();
  if (con.out_failed) return false;  // the flush ended the input
  long n = platform_read(con.in_fd, con.in, kInputSize);
  if (n <= 0) {  // a read error counts as end of input
    con.in_ended = true;
    return false;
  }
  con.in_pos = 0;
  con.in_len = static_cast<size_t>(n);
  return true;
}

// Skips white space. Returns false at end of input.
bool skip_space() {
  for (;;) {
    if (!fill()) {
      con.read_found_end = true;
      return false;
    }
    while (con.in_pos < con.in_len && is_space(con.in[con.in_pos]))
      con.in_pos++;
    if (con.in_pos < con.in_len) return true;
  }
}

// Consumes bytes up to the next white space or the end of input.
void skip_token() {
  while (fill()) {
    while (con.in_pos < con.in_len && !is_space(con.in[con.in_pos]))
      con.in_pos++;
    if (con.in_pos < con.in_len) return;
  }
}

}  // namespace

void console_open(int in_fd, int out_fd) {
  con.in_fd = in_fd;
  con.out_fd = out_fd;
  con.out_is_console = platform_is_console(out_fd);
  uint64_t size;
  con.in_is_console = platform_is_console(in_fd);
  con.in_may_wait = con.in_is_console || platform_file_kind(in_fd, &size) != kFileRegular;
  con.out_failed = false;
  con.out_error = 0;
  con.in_pos = 0;
  con.in_len = 0;
  con.in_ended = false;
  con.read_found_end = false;
  con.out_len = 0;
  con.last_written = '\n';
}

void put(const char *s) { put_bytes(s, strlen(s)); }

void put_text(Text t) { put_bytes(text(t), text_size(t)); }

void put_field(const char *value) {
  size_t n = strlen(value);
  if (!con.out_is_console || !has_controls(value, n, current_encoding())) {
    put_bytes(value, n);
    return;
  }
  const size_t kPiece = 64;  // bytes shown at a time
  while (n > 0) {
    size_t piece = n < kPiece ? n : kPiece;
    // A piece never ends between the two bytes of a C1 control.
    if (piece < n && static_cast<unsigned char>(value[piece - 1]) == 0xc2) piece--;
    char shown[visible_room(kPiece)];
    put_bytes(shown, make_visible(value, piece, current_encoding(), shown));
    value += piece;
    n -= piece;
  }
}

void console_flush() {
  if (con.out_len == 0) return;
  con.last_written = con.out[con.out_len - 1];
  if (!con.out_failed && !platform_write(con.out_fd, con.out, con.out_len)) {
    // Nobody sees the dialogue: answering it blind would act on prompts
    // never shown. The input ends here, what was read ahead with it.
    con.out_failed = true;
    // A failure the system gave no number for is still a failure.
    con.out_error = platform_last_error() != 0 ? platform_last_error() : EIO;
    con.in_pos = con.in_len;
    con.in_ended = true;
  }
  con.out_len = 0;
}

bool console_output_failed(int *error) {
  *error = con.out_error;
  return con.out_failed;
}

void console_end_line() {
  char last = con.out_len > 0 ? con.out[con.out_len - 1] : con.last_written;
  if (last != '\n') put("\n");
}

void console_clear() {
  if (!con.out_is_console) return;
  console_flush();
  platform_clear_console(con.out_fd);
}

TokenResult read_token(char *buf, size_t size) {
  if (!skip_space()) return kNoInput;
  size_t n = 0;            // bytes stored in buf
  bool too_long = false;   // the token has more bytes than buf can hold
  while (fill()) {
    const char *start = con.in + con.in_pos;
    const char *end = con.in + con.in_len;
    const char *p = start;
    while (p < end && !is_space(*p)) p++;
    size_t len = static_cast<size_t>(p - start);
    if (!too_long) {
      if (len < size - n) {
        memcpy(buf + n, start, len);
        n += len;
      } else {
        too_long = true;
      }
    }
    con.in_pos += len;
    if (p < end) break;  // stopped at white space: the token is complete
  }
  if (too_long) return kTokenTooLong;
  buf[n] = '\0';
  return kToken;
}

bool read_int(int *value) {
  *value = kNotANumber;
  if (!skip_space()) return false;
  bool negative = false;
  char c = con.in[con.in_pos];
  if (c == '+' || c == '-') {
    negative = c == '-';
    con.in_pos++;
  }
  if (!fill() || !is_digit(con.in[con.in_pos])) {
    skip_token();  // a sign alone, or no number at all: drop the token
    return true;
  }
  // The magnitude, held one past INT_MAX at most, which INT_MIN needs;
  // beyond that the digits are still consumed but the value is lost.
  const long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  while (fill() && is_digit(con.in[con.in_pos])) {
    if (magnitude <= kLimit)
      magnitude = magnitude * 10 + (con.in[con.in_pos] - '0');
    con.in_pos++;
  }
  long long v = negative ? -magnitude : magnitude;
  if (v >= INT_MIN && v <= INT_MAX) *value = static_cast<int>(v);
  return true;
}

bool console_ended() { return con.read_found_end; }
