// The CSV reader: RFC 4180 on bytes (GBK and GB18030 never have a
// quote, a comma, a tab, CR or LF inside a character), comma- or
// tab-separated, the columns found by their names in the header row.
#include <stdlib.h>
#include <string.h>

#include "codec.h"
#include "guess.h"
#include "i18n.h"
#include "read/readers.h"
#include "read/words.h"
#include "write/formats.h"

namespace {

// The most cells a row may have, and the most bytes: a longer row is
// faulty.
const size_t kMostCells = 1024;
const size_t kMostRowBytes = 1 << 20;

// Where the reading is.
struct CsvScan {
  const char *s;  // the input
  size_t n;       // its bytes
  size_t at;      // the next row starts here
  size_t line;    // the line it starts on, from 1
  char sep;       // what separates the cells: a comma or a tab
};

// One row's cells, their quotes taken off.
struct Row {
  char *bytes;                     // the cells, one after another (malloc'ed)
  size_t len;                      // bytes in use
  size_t cap;                      // bytes allocated
  size_t start[kMostCells + 1];    // where each cell starts; the last is len
  size_t cells;                    // how many
  size_t line;                     // the line the row starts on
  bool over;                       // more cells or bytes than a row may have
};

void add_byte(Row *r, char c) {
  if (r->over) return;
  if (r->len == r->cap) {
    size_t cap = r->cap == 0 ? 256 : 2 * r->cap;
    char *p = cap <= kMostRowBytes ? static_cast<char *>(realloc(r->bytes, cap)) : nullptr;
    if (p == nullptr) {
      r->over = true;
      return;
    }
    r->bytes = p;
    r->cap = cap;
  }
  r->bytes[r->len++] = c;
}

void end_cell(Row *r) {
  if (r->cells == kMostCells) {
    r->over = true;
    return;
  }
  r->start[++r->cells] = r->len;
}

// What read_row found.
enum RowRead { kRowNone, kRowRead, kRowOpenQuote };

RowRead read_row(CsvScan *sc, Row *r) {
  if (sc->at >= sc->n) return kRowNone;
  r->len = 0;
  r->cells = 0;
  r->start[0] = 0;
  r->over = false;
  r->line = sc->line;
  const char *s = sc->s;
  size_t i = sc->at, n = sc->n;
  bool quoted = false, cell_begun = false;
  while (i < n) {
    char c = s[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < n && s[i + 1] == '"') {
          add_byte(r, '"');
          i += 2;
        } else {
          quoted = false;
          i++;
        }
        continue;
      }
      if (c == '\n' || (c == '\r' && (i + 1 >= n || s[i + 1] != '\n'))) sc->line++;
      add_byte(r, c);
      i++;
      continue;
    }
    if (c == sc->sep) {
      end_cell(r);
      cell_begun = false;
      i++;
      continue;
    }
    if (c == '\r' || c == '\n') {
      i += c == '\r' && i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
      sc->line++;
      break;
    }
    if (c == '"' && !cell_begun) {
      quoted = true;
    } else {
      add_byte(r, c);
    }
    cell_begun = true;
    i++;
  }
  sc->at = i;
  if (quoted) return kRowOpenQuote;
  end_cell(r);
  return kRowRead;
}

// What a column holds.
enum Role {
  kRoleNone,          // nothing this program reads
  kRoleName,          // the whole name
  kRoleGiven,         // the given name
  kRoleFamily,        // the family name
  kRolePhone,         // Google's numbers, " ::: " between several
  kRolePhoneType,     // their type ("* " before it: preferred)
  kRoleEmail,         // Google's e-mail addresses
  kRoleEmailType,     // their type
  kRoleNumber,        // a mobile, home, work or other number (its group
                      // says which, 0 to 3, the order they are taken in)
  kRolePlainEmail,    // an e-mail address in a column of its own
  kRoleMoreNumbers,   // another number a record has no room for
  kRoleAddress,       // a postal address
  kRoleNote,          // notes
  kRoleBirthday,      // a birthday
  kRolePhoto,         // a photo
  kRoleOther,         // something else a record has no room for: a
                      // company, a title, a web page, a nickname
};

struct Column {
  Role role;       // what it holds
  size_t group;    // Google's group number; a number's kind (kRoleNumber)
};

// The most groups whose type is looked at.
const size_t kMostGroups = 64;

// Reads "WORD N - PART" at s (n bytes): the group N and whether PART is
// one of the two words given. Returns 0 when it is not such a name, 1
// for the first word, 2 for the second.
int group_column(const char *s, size_t n, const char *word, const char *value,
                 const char *type, const char *label, size_t *group) {
  size_t w = strlen(word);
  if (!starts_with_ci(s, n, word) || n <= w || s[w] != ' ') return 0;
  size_t i = w + 1, g = 0;
  if (i >= n || s[i] < '0' || s[i] > '9') return 0;
  while (i < n && s[i] >= '0' && s[i] <= '9' && g < 100000) g = g * 10 + static_cast<size_t>(s[i++] - '0');
  *group = g;
  if (!starts_with_ci(s + i, n - i, " - ")) return 0;
  i += 3;
  if (same_word_ci(s + i, n - i, value)) return 1;
  if (same_word_ci(s + i, n - i, type) || same_word_ci(s + i, n - i, label)) return 2;
  return 0;
}

Column column_of(const char *s, size_t n) {
  while (n > 0 && (*s == ' ' || *s == '\t')) s++, n--;
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
  Column c = {kRoleNone, 0};
  static const struct {
    const char *name;  // the column's name
    Role role;         // what it holds
    size_t group;      // its order, for Outlook's numbers and addresses
  } kNames[] = {
      {"Name", kRoleName, 0},           {"Given Name", kRoleGiven, 0},
      {"First Name", kRoleGiven, 0},    {"Family Name", kRoleFamily, 0},
      {"Last Name", kRoleFamily, 0},    {"Mobile Phone", kRoleNumber, 0},
      {"Home Phone", kRoleNumber, 1},   {"Business Phone", kRoleNumber, 2},
      {"Other Phone", kRoleNumber, 3},  {"E-mail Address", kRolePlainEmail, 0},
      {"E-mail 2 Address", kRolePlainEmail, 0}, {"E-mail 3 Address", kRolePlainEmail, 0},
      // Thunderbird's.
      {"Display Name", kRoleName, 0},   {"Primary Email", kRolePlainEmail, 0},
      {"Secondary Email", kRolePlainEmail, 0}, {"Mobile Number", kRoleNumber, 0},
      {"Work Phone", kRoleNumber, 2},   {"Fax Number", kRoleMoreNumbers, 0},
      {"Pager Number", kRoleMoreNumbers, 0}, {"Home Address", kRoleAddress, 0},
      {"Work Address", kRoleAddress, 0}, {"Birth Year", kRoleBirthday, 0},
      {"Screen Name", kRoleOther, 0},   {"Organization", kRoleOther, 0},
      {"Web Page 1", kRoleOther, 0},    {"Web Page 2", kRoleOther, 0},
      // Plain names, in any case.
      {"Email", kRolePlainEmail, 0},    {"E-mail", kRolePlainEmail, 0},
      {"Phone", kRoleNumber, 3},        {"Mobile", kRoleNumber, 0},
      // Chinese mail programs' and phones'.
      {"姓名", kRoleName, 0},           {"名", kRoleGiven, 0},
      {"姓", kRoleFamily, 0},           {"手机", kRoleNumber, 0},
      {"手机号码", kRoleNumber, 0},     {"移动电话", kRoleNumber, 0},
      {"电话", kRoleNumber, 3},         {"住宅电话", kRoleNumber, 1},
      {"办公电话", kRoleNumber, 2},     {"工作电话", kRoleNumber, 2},
      {"电子邮件", kRolePlainEmail, 0}, {"邮箱", kRolePlainEmail, 0},
      {"电子邮箱", kRolePlainEmail, 0},
      // Outlook's other numbers, and what else its export holds.
      {"Home Phone 2", kRoleMoreNumbers, 0}, {"Business Phone 2", kRoleMoreNumbers, 0},
      {"Car Phone", kRoleMoreNumbers, 0}, {"Primary Phone", kRoleMoreNumbers, 0},
      {"Company Main Phone", kRoleMoreNumbers, 0}, {"Pager", kRoleMoreNumbers, 0},
      {"Home Fax", kRoleMoreNumbers, 0}, {"Business Fax", kRoleMoreNumbers, 0},
      {"Other Fax", kRoleMoreNumbers, 0}, {"Assistant's Phone", kRoleMoreNumbers, 0},
      {"Callback", kRoleMoreNumbers, 0}, {"ISDN", kRoleMoreNumbers, 0},
      {"Radio Phone", kRoleMoreNumbers, 0}, {"TTY/TDD Phone", kRoleMoreNumbers, 0},
      {"Telex", kRoleMoreNumbers, 0},   {"Home Street", kRoleAddress, 0},
      {"Business Street", kRoleAddress, 0}, {"Other Street", kRoleAddress, 0},
      {"Notes", kRoleNote, 0},          {"Birthday", kRoleBirthday, 0},
      {"Photo", kRolePhoto, 0},
      {"Company", kRoleOther, 0},       {"Department", kRoleOther, 0},
      {"Job Title", kRoleOther, 0},     {"Web Page", kRoleOther, 0},
      {"Nickname", kRoleOther, 0},      {"Organization Name", kRoleOther, 0},
      {"Organization Title", kRoleOther, 0}, {"Organization Department", kRoleOther, 0},
  };
  for (const auto &k : kNames)
    if (same_word_ci(s, n, k.name)) return {k.role, k.group};
  size_t g;
  int part = group_column(s, n, "Phone", "Value", "Type", "Label", &g);
  if (part != 0) return {part == 1 ? kRolePhone : kRolePhoneType, g};
  part = group_column(s, n, "E-mail", "Value", "Type", "Label", &g);
  if (part != 0) return {part == 1 ? kRoleEmail : kRoleEmailType, g};
  if (group_column(s, n, "Address", "Formatted", "", "", &g) == 1) return {kRoleAddress, g};
  // Google's older "Organization 1 - Name" and "- Title", and its web pages.
  if (group_column(s, n, "Organization", "Name", "Title", "", &g) != 0 ||
      group_column(s, n, "Website", "Value", "", "", &g) == 1)
    return {kRoleOther, g};
  return c;
}

// The line of the first byte of s (n bytes) that is not UTF-8.
size_t first_bad_utf8_line(const char *s, size_t n) {
  size_t at = 0, line = 1;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  while (at < n) {
    uint32_t cp;
    int len = decode_char(kUtf8, u + at, n - at, &cp);
    if (len == 0) break;
    if (cp == '\n') line++;
    at += static_cast<size_t>(len);
  }
  return line;
}

// Why csv_encoding found none.
enum Unread {
  kUnreadNone,     // it found one
  kUnreadInvalid,  // bytes valid in none of the encodings it weighs
  kUnreadUnclear,  // Latin in some places, Chinese in others
};

// The encoding of the cells, when no byte order mark says: what reads
// every byte; when UTF-8 and GBK or GB18030 all do, the plausibility
// guess of record files on the pieces of text with other than ASCII in
// them. Text that is not UTF-8 whose 8-bit bytes all read as Latin
// letters beside Latin letters is Windows-1252 (see weigh_latin); with
// Latin in some pieces and not in others, it is not clear.
Unread csv_encoding(const char *s, size_t n, CharsetKind *cs, size_t *bad_line) {
  bool utf8 = valid_in(kUtf8, s, n);
  if (!utf8) {
    LatinWeight w;
    weigh_latin(s, n, &w);
    if (w.latin > 0 && w.other > 0) {
      *bad_line = w.latin_line > w.other_line ? w.latin_line : w.other_line;
      return kUnreadUnclear;
    }
    if (w.latin > 0) {
      *cs = kCharsetWindows1252;
      Charset c = {kCharsetWindows1252, ""};
      char room[4];
      // The few bytes Windows-1252 lacks (0x81, 0x8D, 0x8F, 0x90, 0x9D).
      for (size_t i = 0; i < n; i++)
        if (value_to_utf8(&c, s + i, 1, room, sizeof room) < 0) {
          *bad_line = first_bad_utf8_line(s, i + 1);
          return kUnreadInvalid;
        }
      return kUnreadNone;
    }
  }
  bool gbk = valid_in(kGbk, s, n);
  bool gb = gbk || valid_in(kGb18030, s, n);
  CharsetKind gb_charset = gbk ? kCharsetGbk : kCharsetGb18030;
  if (!utf8 && !gb) {
    *bad_line = first_bad_utf8_line(s, n);
    return kUnreadInvalid;
  }
  if (!utf8 || !gb) {
    *cs = utf8 ? kCharsetUtf8 : gb_charset;
    return kUnreadNone;
  }
  // Each piece, cut at bytes below '0' (never inside a character of the
  // three), as the name of a record of its own.
  const size_t kMostPieces = 4096, kPieceBytes = 19, kRecord = 70;
  char *records = static_cast<char *>(calloc(kMostPieces, kRecord));
  if (records == nullptr) {
    *cs = kCharsetUtf8;
    return kUnreadNone;
  }
  size_t count = 0;
  for (size_t i = 0; i < n && count < kMostPieces;) {
    size_t from = i;
    bool wide = false;
    while (i < n && static_cast<unsigned char>(s[i]) >= '0') wide |= (s[i++] & 0x80) != 0;
    if (wide && i - from <= kPieceBytes) memcpy(records + kRecord * count++, s + from, i - from);
    if (i == from) i++;
  }
  EncodingGuess g;
  *cs = count > 0 && guess_encoding(records, count, &g) && g.encoding != kUtf8 ? gb_charset
                                                                               : kCharsetUtf8;
  free(records);
  return kUnreadNone;
}

// What read_csv works with.
struct CsvReading {
  CsvScan scan;
  Row row;
  Column columns[kMostCells];  // what each column of the header holds
  size_t column_count;         // how many
  Charset charset;             // of the cells
  bool ours;                   // this program's CSV (its header): cells as
                               // they are, but for the apostrophe its writer
                               // puts before a cell a spreadsheet would run
  const ContactSink *sink;
};

// The n bytes of a cell at s in UTF-8, in out (room for 4 * kValueRoom):
// a cell too long for any field as it is stays as it is, which is as
// long. Returns the bytes.
size_t cell_utf8(const CsvReading *r, const char *s, size_t n, const char **out, char *room) {
  if (r->ours) {
    if (n > 1 && s[0] == '\'' && csv_guarded(s + 1, n - 1)) s++, n--;
  } else {
    trim_blanks(&s, &n);
  }
  *out = s;
  if (n >= kValueRoom || r->charset.kind == kCharsetUtf8) return n;
  long len = value_to_utf8(&r->charset, s, n, room, 4 * kValueRoom);
  if (len < 0) return n;  // cannot be: every byte was checked
  *out = room;
  return static_cast<size_t>(len);
}

// Adds each value of a Google cell (" ::: " between them) as a number
// or an address.
void add_values(const CsvReading *r, Contact *c, const char *s, size_t n, bool phone,
                unsigned rank) {
  static const char kBetween[] = " ::: ";
  const size_t kBetweenLen = sizeof kBetween - 1;
  const char *end = s + n;
  while (s <= end) {
    const char *q = s;
    while (q + kBetweenLen <= end && memcmp(q, kBetween, kBetweenLen) != 0) q++;
    if (q + kBetweenLen > end) q = end;
    char room[4 * kValueRoom];
    const char *v;
    size_t len = cell_utf8(r, s, static_cast<size_t>(q - s), &v, room);
    if (phone)
      contact_add_phone(c, v, len, rank);
    else
      contact_add_email(c, v, len, rank);
    rank = 0;  // "* " marks the first of them
    s = q + kBetweenLen;
  }
}

void set_cell(const CsvReading *r, Value *v, const char *s, size_t n) {
  char room[4 * kValueRoom];
  const char *u;
  size_t len = cell_utf8(r, s, n, &u, room);
  set_value(v, u, len);
}

// The contact of the row just read, the place-th.
void row_contact(const CsvReading *r, size_t place, Contact *c) {
  contact_start(c, place, r->row.line);
  const Row *row = &r->row;
  size_t cells = row->cells < r->column_count ? row->cells : r->column_count;
  // Google's types first: which groups are preferred.
  bool preferred_phone[kMostGroups] = {}, preferred_email[kMostGroups] = {};
  for (size_t k = 0; k < cells; k++) {
    const Column &col = r->columns[k];
    const char *s = row->bytes + row->start[k];
    size_t n = row->start[k + 1] - row->start[k];
    if (col.group < kMostGroups && n >= 2 && s[0] == '*' && s[1] == ' ') {
      if (col.role == kRolePhoneType) preferred_phone[col.group] = true;
      if (col.role == kRoleEmailType) preferred_email[col.group] = true;
    }
  }
  // The numbers of their own columns, taken mobile first, then home,
  // work and other, each kind in the columns' order.
  const size_t kMostNumbers = 16;
  const char *number[kMostNumbers];
  size_t number_len[kMostNumbers], number_kind[kMostNumbers], numbers = 0;
  for (size_t k = 0; k < cells; k++) {
    const Column &col = r->columns[k];
    const char *s = row->bytes + row->start[k];
    size_t n = row->start[k + 1] - row->start[k];
    if (n == 0) continue;
    bool pref = col.group < kMostGroups;
    switch (col.role) {
      case kRoleName: set_cell(r, &c->full_name, s, n); break;
      case kRoleGiven: set_cell(r, &c->given, s, n); break;
      case kRoleFamily: set_cell(r, &c->family, s, n); break;
      case kRolePhone:
        add_values(r, c, s, n, true, pref && preferred_phone[col.group] ? 1 : 0);
        break;
      case kRoleEmail:
        add_values(r, c, s, n, false, pref && preferred_email[col.group] ? 1 : 0);
        break;
      case kRoleNumber:
        if (numbers < kMostNumbers) {
          number[numbers] = s;
          number_len[numbers] = n;
          number_kind[numbers++] = col.group;
        } else {
          c->left[kLeftNumber]++;
        }
        break;
      case kRolePlainEmail: add_values(r, c, s, n, false, 0); break;
      case kRoleMoreNumbers: c->left[kLeftNumber]++; break;
      case kRoleAddress: c->left[kLeftAddress]++; break;
      case kRoleNote: c->left[kLeftNote]++; break;
      case kRoleBirthday:
        // Outlook writes 0/0/00 for none.
        if (!same_word_ci(s, n, "0/0/00")) c->left[kLeftBirthday]++;
        break;
      case kRolePhoto: c->left[kLeftPhoto]++; break;
      case kRoleOther: c->left[kLeftOther]++; break;
      case kRolePhoneType:
      case kRoleEmailType:
      case kRoleNone: break;
    }
  }
  for (size_t kind = 0; kind < 4; kind++)
    for (size_t k = 0; k < numbers; k++)
      if (number_kind[k] == kind) add_values(r, c, number[k], number_len[k], true, 0);
}

// The separator of the header row at s (n bytes): a tab when it has
// more tabs than commas outside quotes, else a comma.
char separator_of(const char *s, size_t n) {
  size_t commas = 0, tabs = 0;
  bool quoted = false;
  for (size_t i = 0; i < n && (quoted || (s[i] != '\r' && s[i] != '\n')); i++) {
    if (s[i] == '"') quoted = !quoted;
    if (!quoted) {
      commas += s[i] == ',';
      tabs += s[i] == '\t';
    }
  }
  return tabs > commas ? '\t' : ',';
}

// True when the header just read is this program's own.
bool is_our_header(const Row *row) {
  if (row->cells != kFieldCount) return false;
  for (size_t k = 0; k < row->cells; k++) {
    size_t len = row->start[k + 1] - row->start[k];
    if (len != strlen(kColumnNames[k]) ||
        memcmp(row->bytes + row->start[k], kColumnNames[k], len) != 0)
      return false;
  }
  return true;
}

bool row_is_empty(const Row *row) { return row->len == 0; }

// The n bytes at s converted from cs to UTF-8, a line at a time, into
// *out (malloc'ed), *len bytes. False when a line is not valid in cs
// (*bad_line is where; 0 when memory ran out) or cs cannot be converted.
bool convert_input(const Charset *cs, const char *s, size_t n, char **out, size_t *len,
                   size_t *bad_line) {
  *len = 0;
  *bad_line = 0;
  *out = static_cast<char *>(malloc(4 * n + 1));
  if (*out == nullptr) return false;
  size_t line = 1;
  for (size_t at = 0; at < n; line++) {
    const char *end = static_cast<const char *>(memchr(s + at, '\n', n - at));
    size_t upto = end != nullptr ? static_cast<size_t>(end - s) + 1 : n;
    long r = value_to_utf8(cs, s + at, upto - at, *out + *len, 4 * n + 1 - *len);
    if (r < 0) {
      free(*out);
      *out = nullptr;
      *bad_line = line;
      return false;
    }
    *len += static_cast<size_t>(r);
    at = upto;
  }
  return true;
}

// Reads the rows after the header.
void read_rows(CsvReading *r, const char *s, size_t n, const ContactSink *sink) {
  r->scan = {s, n, 0, 1, separator_of(s, n)};
  RowRead got = read_row(&r->scan, &r->row);
  bool known = false;
  if (got == kRowRead) {
    r->column_count = r->row.cells;
    // The names as they are, for this program's own; then read as
    // every cell is, in UTF-8, blanks around them aside.
    r->ours = is_our_header(&r->row);
    bool ours = r->ours;
    r->ours = false;
    for (size_t k = 0; k < r->row.cells; k++) {
      char room[4 * kValueRoom];
      const char *name;
      size_t len = cell_utf8(r, r->row.bytes + r->row.start[k],
                             r->row.start[k + 1] - r->row.start[k], &name, room);
      r->columns[k] = column_of(name, len);
      Role role = r->columns[k].role;
      known |= role == kRoleName || role == kRoleGiven || role == kRoleFamily ||
               role == kRolePhone || role == kRoleEmail || role == kRoleNumber ||
               role == kRolePlainEmail;
    }
    r->ours = ours;
  }
  if (!known) {
    sink->bad(sink->ctx, 0, 1,
              got == kRowNone ? N_("not a CSV file: it is empty")
                              : N_("not a CSV file of contacts: its header names no column of a "
                                "name, a number or an e-mail address"),
              true);
    return;
  }
  size_t place = 0;
  Contact c;
  for (;;) {
    got = read_row(&r->scan, &r->row);
    if (got == kRowNone) break;
    if (got == kRowRead && row_is_empty(&r->row)) continue;
    place++;
    if (got == kRowOpenQuote) {
      sink->bad(sink->ctx, place, r->row.line, N_("a quote that is never closed"), false);
      break;
    }
    if (r->row.over) {
      if (!sink->bad(sink->ctx, place, r->row.line, N_("a row too long"), false)) break;
      continue;
    }
    row_contact(r, place, &c);
    if (!sink->take(sink->ctx, &c)) break;
  }
}

}  // namespace

void read_csv(const char *s, size_t n, const ContactSink *sink, const Charset *charset) {
  InputText text;
  size_t bad_line = 0;
  if (!input_text(s, n, &text, &bad_line)) {
    sink->bad(sink->ctx, 0, bad_line,
              bad_line == 0 ? N_("out of memory") : N_("not valid UTF-16"), true);
    return;
  }
  CsvReading *r = static_cast<CsvReading *>(calloc(1, sizeof(CsvReading)));
  if (r == nullptr) {
    sink->bad(sink->ctx, 0, 1, N_("out of memory"), true);
    input_text_free(&text);
    return;
  }
  r->sink = sink;
  r->charset.kind = kCharsetUtf8;
  s = text.s;
  n = text.n;
  Unread unread = kUnreadNone;
  char *converted = nullptr;
  if (charset != nullptr && !text.utf16) {
    if (convert_input(charset, s, n, &converted, &n, &bad_line)) {
      s = converted;
    } else {
      sink->bad(sink->ctx, 0, bad_line,
                bad_line == 0 ? N_("out of memory") : N_("not valid in the charset --charset names"),
                true);
      unread = kUnreadInvalid;
    }
  } else if (text.bom && !valid_in(kUtf8, s, n)) {
    sink->bad(sink->ctx, 0, first_bad_utf8_line(s, n),
              N_("not valid UTF-8, though a byte order mark says it is"), true);
    unread = kUnreadInvalid;
  } else if (!text.bom && !text.utf16) {
    unread = csv_encoding(s, n, &r->charset.kind, &bad_line);
    if (unread == kUnreadInvalid)
      sink->bad(sink->ctx, 0, bad_line,
                N_("bytes neither UTF-8 nor GBK nor GB18030 nor Windows-1252: --charset ENC "
                   "says what the input is"),
                true);
    if (unread == kUnreadUnclear)
      sink->bad(sink->ctx, 0, bad_line,
                N_("8-bit text that reads as Latin (Windows-1252) in some places and as "
                   "Chinese in others: --charset ENC says what the input is"),
                true);
  }
  if (unread == kUnreadNone) read_rows(r, s, n, sink);
  free(r->row.bytes);
  free(r);
  free(converted);
  input_text_free(&text);
}
