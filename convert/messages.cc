// The converter's words for what is wrong with a record file.
#include "messages.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "codec.h"
#include "copy_bytes.h"
#include "encoding_names.h"
#include "platform.h"
#include "texts.h"
#include "visible.h"
#include "i18n.h"

namespace {

// The fields as a message names them.
const char *const kFieldNames[kFieldCount] = {N_("name"), N_("phone 1"), N_("phone 2"),
                                                 N_("e-mail")};

// Puts "record R, FIELD, at byte B" for field k of record i in out.
void name_field(char *out, size_t n, size_t i, Field k) {
  snprintf(out, n, _("record %zu, %s, at byte %llu"), i + 1, _(kFieldNames[k]),
           static_cast<unsigned long long>(field_offset(i, k)));
}

}  // namespace

void describe_problem(const RecordError *e, char *out, size_t n) {
  char place[80];
  name_field(place, sizeof place, e->record, e->field);
  unsigned long long size = e->size;
  switch (e->problem) {
    case kProblemOpen:
      snprintf(out, n, _("cannot open: %s"), platform_error_text(e->error_number));
      break;
    case kProblemRead:
      snprintf(out, n, _("cannot read: %s"), platform_error_text(e->error_number));
      break;
    case kProblemCutShort:
      snprintf(out, n,
               _("cut short by another program while it was read (it had %llu bytes); "
               "nothing was written"),
               size);
      break;
    case kProblemNoMemory: snprintf(out, n, _("out of memory")); break;
    case kProblemDirectory: snprintf(out, n, _("cannot read: Is a directory")); break;
    case kProblemNotRegular:
      snprintf(out, n, _("not a regular file (a pipe is read as standard input: -)"));
      break;
    case kProblemTooMany:
      snprintf(out, n, _("%llu bytes%s is more than %zu records of 70 bytes"), size,
               e->endless ? _(" and more") : "", e->most);
      break;
    case kProblemNotWhole:
      snprintf(out, n, _("%llu bytes is not a whole number of 70-byte records"), size);
      break;
    case kProblemNoNul:
      snprintf(out, n, _("%s: no NUL ends it within its %zu bytes"), place,
               kFieldPlaces[e->field].width);
      break;
    case kProblemNotValid:
      snprintf(out, n, _("%s: not valid %s"), place, encoding_name(e->encoding));
      break;
    case kProblemInNoEncoding:
      snprintf(out, n, _("%s: neither UTF-8 nor GBK nor GB18030"), place);
      break;
    case kProblemMixed: {
      char other[80];
      name_field(other, sizeof other, e->other_record, e->other_field);
      snprintf(out, n, _("%s: not valid GBK, while %s is not valid UTF-8: the encodings are mixed"),
               place, other);
      break;
    }
    case kProblemMixedText: {
      char other[80];
      name_field(other, sizeof other, e->other_record, e->other_field);
      snprintf(out, n, _("%s: looks like %s, while %s is not valid %s: the encodings are mixed"),
               place, encoding_name(e->encoding), other, encoding_name(e->encoding));
      break;
    }
    case kProblemTooLong:
      snprintf(out, n, _("%s: too long in %s"), place, encoding_name(e->encoding));
      break;
    case kProblemCannotHold:
      snprintf(out, n, _("%s: a character %s does not have"), place, encoding_name(e->encoding));
      break;
    case kProblemNone: snprintf(out, n, _("no problem")); break;
  }
}

const char *field_name(Field k) { return _(kFieldNames[k]); }

namespace {

const size_t kMostShown = 4096;  // bytes shown of a longer name or text on a terminal

// Lines held back to go out together, in their order: an import names a
// million contacts, each a write of its own otherwise.
struct HeldLines {
  char text[64 * 1024];  // the bytes held
  size_t length;         // how many of text are used
  bool on;               // lines are held
};

HeldLines g_held;

// Writes out what is held.
void write_held() {
  if (g_held.length > 0) platform_write(2, g_held.text, g_held.length);
  g_held.length = 0;
}

// A line for standard error being put together, so that it goes out in
// one write: a million contacts left out are a million lines.
struct Line {
  char text[2 * visible_room(kMostShown) + 64];  // the bytes so far
  size_t length;                                 // how many of text are used
};

// Adds n bytes of s to line. What does not fit is written at once, after
// the bytes held, so that the bytes on standard error stay the same.
void add(Line *line, const char *s, size_t n) {
  if (line->length + n > sizeof line->text) {
    write_held();
    platform_write(2, line->text, line->length);
    line->length = 0;
    if (n > sizeof line->text) {
      platform_write(2, s, n);
      return;
    }
  }
  copy_bytes(line->text + line->length, s, n);
  line->length += n;
}

void say(Line *line, const char *s) { add(line, s, strlen(s)); }

// Adds s, which may hold a name from the command line or the words made
// around one, with its control characters shown when standard error is
// a terminal.
void say_shown(Line *line, const char *s) {
  size_t n = strlen(s);
  // Standard error is asked once whether it is a terminal (a system
  // call); the scan only for one.
  static int console = -1;  // not asked yet
  if (console < 0) console = platform_is_console(2) ? 1 : 0;
  if (console == 0 || !has_controls(s, n, current_encoding())) {
    add(line, s, n);
    return;
  }
  char shown[visible_room(kMostShown)];
  if (n > kMostShown) n = kMostShown;
  add(line, shown, make_visible(s, n, current_encoding(), shown));
}

}  // namespace

const char *file_error_text(int error) {
  return error == EINVAL ? _("not a regular file") : platform_error_text(error);
}

void say_problem(const char *where, const char *what) {
  Line line;
  line.length = 0;
  say(&line, "addressbook-convert: ");
  if (where != nullptr) {
    // Windows gives names in UTF-8; the console is written to in the
    // program's encoding.
    char shown[1024];
    if (platform_names_are_utf8() && current_encoding() != kUtf8 &&
        convert_text(kUtf8, current_encoding(), where, strlen(where), shown, sizeof shown,
                     nullptr) >= 0)
      where = shown;
    say_shown(&line, where);
    say(&line, ": ");
  }
  say_shown(&line, what);
  say(&line, "\n");
  if (!g_held.on) {
    platform_write(2, line.text, line.length);
    return;
  }
  if (g_held.length + line.length > sizeof g_held.text) write_held();
  if (line.length > sizeof g_held.text) {
    platform_write(2, line.text, line.length);
    return;
  }
  copy_bytes(g_held.text + g_held.length, line.text, line.length);
  g_held.length += line.length;
}

void messages_hold() { g_held.on = true; }

void messages_release() {
  write_held();
  g_held.on = false;
}

void say_export_file(const char *file, ExportKind kind) {
  static const char *const kWhat[] = {
      "", N_("a vCard file, not a record file; %s brings it in"),
      N_("a CSV file, not a record file; %s brings it in"),
      N_("a JSON file, not a record file; %s brings it in")};
  // The book's name in the console's encoding; the file's as the
  // console shows it (Windows gives it in UTF-8).
  char book[64], name[1024], command[1200], text[1400];
  static const char kBook[] = "\xe9\x80\x9a\xe8\xae\xaf\xe5\xbd\x95.dat";  // 通讯录.dat
  if (convert_text(kUtf8, current_encoding(), kBook, sizeof kBook - 1, book, sizeof book,
                   nullptr) < 0)
    snprintf(book, sizeof book, "FILE");
  if (!platform_names_are_utf8() || current_encoding() == kUtf8 ||
      convert_text(kUtf8, current_encoding(), file, strlen(file), name, sizeof name, nullptr) < 0)
    snprintf(name, sizeof name, "%s", file);
  snprintf(command, sizeof command, "addressbook-convert --from %s -o %s %s", export_word(kind),
           book, name);
  snprintf(text, sizeof text, _(kWhat[kind]), command);
  say_problem(file, text);
}

namespace {

// Appends the n bytes of s to out, which has room up to end (the last
// byte kept for the terminator).
char *put(char *out, const char *end, const char *s, size_t n) {
  size_t room = static_cast<size_t>(end - out);
  if (n > room) n = room;
  copy_bytes(out, s, n);
  return out + n;
}

char *put_number(char *out, const char *end, unsigned long long v, bool negative) {
  char digits[24];
  size_t d = sizeof digits;
  do {
    digits[--d] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (negative) digits[--d] = '-';
  return put(out, end, digits + d, sizeof digits - d);
}

}  // namespace

void format_message(char *out, size_t n, const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  char *o = out;
  const char *end = out + n - 1;
  for (const char *f = fmt; *f != '\0'; f++) {
    if (*f != '%') {
      const char *next = strchr(f, '%');
      size_t len = next != nullptr ? static_cast<size_t>(next - f) : strlen(f);
      o = put(o, end, f, len);
      f += len - 1;
      continue;
    }
    f++;
    if (*f == 's') {
      const char *s = va_arg(ap, const char *);
      o = put(o, end, s, strlen(s));
    } else if (*f == 'd') {
      int v = va_arg(ap, int);
      o = put_number(o, end, v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), v < 0);
    } else if (f[0] == 'z' && f[1] == 'u') {
      f++;
      o = put_number(o, end, va_arg(ap, size_t), false);
    } else if (f[0] == 'l' && f[1] == 'd') {
      f++;
      long v = va_arg(ap, long);
      o = put_number(o, end, v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), v < 0);
    } else if (*f == '%') {
      o = put(o, end, "%", 1);
    } else {
      // A width, a flag or an argument's position (a translation may
      // give one): the C library's, from the start.
      vsnprintf(out, n, fmt, again);
      va_end(again);
      va_end(ap);
      return;
    }
  }
  *o = '\0';
  va_end(again);
  va_end(ap);
}

void say_line(int fd, const char *text) {
  Line line;
  line.length = 0;
  say_shown(&line, text);
  say(&line, "\n");
  platform_write(fd, line.text, line.length);
}
