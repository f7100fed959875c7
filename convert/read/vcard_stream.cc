// An input of vCards cut at the ends of cards: each piece is read as a
// whole input would be, its places and lines moved on by what came
// before it.
#include "read/vcard_stream.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"
#include "read/words.h"

namespace {

// Bytes read at a time, and the room first made for them.
const size_t kPiece = 1 << 20;

// One piece in the outer sink's terms.
struct Shift {
  const ContactSink *outer;  // where the contacts go
  const Charset *charset;    // what text that does not say is in, or null
  size_t cards_before;       // cards in the pieces before this one
  size_t lines_before;       // lines in them
  size_t most_place;         // the last card of this piece said so far
  bool has_begin;            // this piece has a BEGIN:VCARD line
  bool stopped;              // the outer sink stopped the reading
};

bool take_shifted(void *ctx, const Contact *c) {
  Shift *s = static_cast<Shift *>(ctx);
  if (c->place > s->most_place) s->most_place = c->place;
  Contact moved = *c;
  moved.place += s->cards_before;
  moved.line += s->lines_before;
  if (!s->outer->take(s->outer->ctx, &moved)) s->stopped = true;
  return !s->stopped;
}

bool bad_shifted(void *ctx, size_t place, size_t line, const char *why, bool whole) {
  Shift *s = static_cast<Shift *>(ctx);
  // What follows the last card has no card of its own, which is no
  // fault of the input as a whole.
  if (whole && !s->has_begin && s->cards_before > 0) return true;
  if (place > s->most_place) s->most_place = place;
  if (!s->outer->bad(s->outer->ctx, place > 0 ? place + s->cards_before : 0,
                     line > 0 ? line + s->lines_before : 0, why, whole))
    s->stopped = true;
  return !s->stopped;
}

// Reads the n bytes at p as a piece, then counts its cards and lines.
void read_piece(Shift *s, const char *p, size_t n, size_t lines, bool has_begin) {
  s->most_place = 0;
  s->has_begin = has_begin;
  ContactSink sink = {take_shifted, bad_shifted, s};
  read_vcards(p, n, &sink, s->charset);
  s->cards_before += s->most_place;
  s->lines_before += lines;
}

// Where the lines are cut into pieces.
struct Cutter {
  size_t at;           // the first byte not yet looked at
  size_t lines;        // lines from the piece's start to at
  int depth;           // cards open at at
  size_t cut;          // the end of the last outermost card, 0 for none
  size_t cut_lines;    // lines up to cut
  bool begin_after;    // a BEGIN:VCARD line after cut
  bool first;          // at is the input's first byte
};

// The line [b, e) with the blanks around it left off is word, case aside.
bool is_line(const char *b, const char *e, const char *word) {
  while (b < e && (*b == ' ' || *b == '\t')) b++;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) e--;
  return same_word_ci(b, static_cast<size_t>(e - b), word);
}

// Looks at the whole lines of buf[0, len) from c->at on; with end, the
// last one needs no line break.
void look(Cutter *c, const char *buf, size_t len, bool end) {
  while (c->at < len) {
    size_t i = c->at;
    while (i < len && buf[i] != '\r' && buf[i] != '\n') i++;
    if (i == len && !end) return;              // the line goes on
    // CR: perhaps LF next, or the CR LF of iOS's CR CR LF, one line end.
    if (i + 2 >= len && i < len && buf[i] == '\r' && !end) return;
    size_t next = i;
    if (next + 2 < len && buf[next] == '\r' && buf[next + 1] == '\r' && buf[next + 2] == '\n')
      next++;
    if (next < len && buf[next] == '\r') next++;
    if (next < len && buf[next] == '\n' && (next == i || buf[next - 1] == '\r')) next++;
    const char *b = buf + c->at;
    // A byte order mark before the first line.
    if (c->first && i - c->at >= 3 && memcmp(b, "\xef\xbb\xbf", 3) == 0) b += 3;
    c->first = false;
    c->lines++;
    // A line that starts with a blank continues the one before.
    if (b < buf + i && *b != ' ' && *b != '\t') {
      if (is_line(b, buf + i, "BEGIN:VCARD")) {
        c->depth++;
        c->begin_after = true;
      } else if (c->depth > 0 && is_line(b, buf + i, "END:VCARD") && --c->depth == 0) {
        c->cut = next;
        c->cut_lines = c->lines;
        c->begin_after = false;
      }
    }
    c->at = next;
  }
}

// True when the n bytes at p are blanks and line breaks alone.
bool blank(const char *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') return false;
  return true;
}

}  // namespace

bool read_vcards_from(int fd, const ContactSink *sink, const Charset *charset, int *error) {
  size_t cap = kPiece, len = 0;
  char *buf = static_cast<char *>(malloc(cap));
  if (buf == nullptr) {
    *error = ENOMEM;
    return false;
  }
  Shift s = {sink, charset, 0, 0, 0, false, false};
  Cutter c = {0, 0, 0, 0, 0, false, true};
  bool end = false;
  while (!end && !s.stopped) {
    if (len == cap) {  // one card longer than the room: more room
      char *p = static_cast<char *>(realloc(buf, cap * 2));
      if (p == nullptr) {
        free(buf);
        *error = ENOMEM;
        return false;
      }
      buf = p;
      cap *= 2;
    }
    long r = platform_read(fd, buf + len, cap - len);
    if (r < 0) {
      *error = platform_last_error();
      free(buf);
      return false;
    }
    end = r == 0;
    len += static_cast<size_t>(r);
    look(&c, buf, len, end);
    if (c.cut == 0) continue;
    read_piece(&s, buf, c.cut, c.cut_lines, true);
    memmove(buf, buf + c.cut, len - c.cut);
    len -= c.cut;
    c.at -= c.cut;
    c.lines -= c.cut_lines;
    c.cut = c.cut_lines = 0;
  }
  // The rest: an open card, something after the last one, or an input
  // without a card at all, which the reader says is none.
  if (!s.stopped && (s.cards_before == 0 || c.begin_after || !blank(buf, len)))
    read_piece(&s, buf, len, c.lines, c.begin_after);
  free(buf);
  return true;
}
