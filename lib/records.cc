// Reading and checking a record file.
#include "records.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "at_once.h"
#include "codec.h"
#include "guess.h"
#include "platform.h"
#include "scan.h"
#include "xinxi.h"

const FieldPlace kFieldPlaces[kFieldCount] = {
    {offsetof(xinxi, xingming), kNameSize},
    {offsetof(xinxi, dianhua1), kPhoneSize},
    {offsetof(xinxi, dianhua2), kPhoneSize},
    {offsetof(xinxi, youxiang), kEmailSize},
};

uint64_t field_offset(size_t i, Field k) {
  return static_cast<uint64_t>(i) * kRecordSize + kFieldPlaces[k].offset;
}

namespace {

static_assert(kFieldTextRoom == 4 * kEmailSize, "a byte of a field becomes at most four");

// The bytes of field k of record i, up to its terminator.
const char *raw_field(const RecordFile *f, size_t i, int k) {
  return f->bytes + i * kRecordSize + kFieldPlaces[k].offset;
}

// The length of field k of record i, as the check noted it: every use
// comes after a whole check.
size_t noted_length(const RecordFile *f, size_t i, int k) {
  return f->fields[i * kFieldCount + k] & ~kFieldNotAscii;
}

// True when field k of record i has a byte outside ASCII, as noted.
bool noted_not_ascii(const RecordFile *f, size_t i, int k) {
  return (f->fields[i * kFieldCount + k] & kFieldNotAscii) != 0;
}

// Sets *e to a problem with field k of record i.
void field_problem(RecordError *e, RecordProblem p, size_t i, int k) {
  e->problem = p;
  e->record = i;
  e->field = static_cast<Field>(k);
}

bool field_valid(const RecordFile *f, size_t i, int k, Encoding enc) {
  return valid_in(enc, raw_field(f, i, k), noted_length(f, i, k));
}

// Finds the first field, from record i on, that is not valid in enc.
// Returns false when there is none.
bool find_invalid(const RecordFile *f, Encoding enc, size_t *i, int *k) {
  for (; *i < f->count; (*i)++)
    for (*k = 0; *k < kFieldCount; (*k)++)
      if (!field_valid(f, *i, *k, enc)) return true;
  return false;
}

// True when some field of f is not valid in enc.
bool find_invalid_from_start(const RecordFile *f, Encoding enc) {
  size_t i = 0;
  int k = 0;
  return find_invalid(f, enc, &i, &k);
}

// Says why no encoding reads every field: the first field valid in none,
// or else the first that is not GBK and the first that is not UTF-8.
void no_reading(const RecordFile *f, RecordError *e) {
  for (size_t i = 0; i < f->count; i++)
    for (int k = 0; k < kFieldCount; k++)
      if (!field_valid(f, i, k, kUtf8) && !field_valid(f, i, k, kGbk) &&
          !field_valid(f, i, k, kGb18030)) {
        field_problem(e, kProblemInNoEncoding, i, k);
        return;
      }
  size_t ui = 0, gi = 0;
  int uk = 0, gk = 0;
  find_invalid(f, kUtf8, &ui, &uk);
  // GBK and GB18030 differ only in 0x80 and the four-byte sequences: the
  // field that GBK refuses is the one to name.
  find_invalid(f, kGbk, &gi, &gk);
  field_problem(e, kProblemMixed, gi, gk);
  e->other_record = ui;
  e->other_field = static_cast<Field>(uk);
}

// Sets *e to why field k of record i did not convert: convert_text's
// result n.
void conversion_problem(const RecordFile *f, long n, size_t i, int k, RecordError *e) {
  field_problem(e, n == kCannotHold ? kProblemCannotHold
                   : n == kTooLong  ? kProblemTooLong
                                    : kProblemNotValid,
                i, k);
  e->encoding = n == kNotValid ? f->encoding : f->target;
}

// The encoding -e names; UTF-8 for a guess, which scan_fields does not
// check.
Encoding wanted_encoding(InputEncoding wanted) {
  return wanted == kInputGbk ? kGbk : wanted == kInputGb18030 ? kGb18030 : kUtf8;
}

// What one look at every field found.
struct FieldScan {
  bool no_nul;            // some field has no terminator within its width
  size_t no_nul_record;   // the first such field: its record
  int no_nul_field;       // and the field in it
  bool non_ascii;         // some field has a byte outside ASCII
  bool not_valid;         // some field is not valid in the encoding asked for
  size_t not_valid_record;  // the first such field: its record
  int not_valid_field;      // and the field in it
  RecordProblem read_problem;  // kProblemRead or kProblemCutShort when
                               // reading the file in failed, which ends
                               // the look; else kProblemNone
  int read_error;              // kProblemRead: the system's error
};

// Looks at every field of records first to end - 1 of f once, in their
// order (a large file is read from memory once, not once for each
// question): up to the first field without a terminator, which ends the
// look; and with check, whether each is valid in enc. ASCII is valid in
// every encoding. Notes each field's length and whether it is ASCII in
// f->fields, so that the records are not looked at again for them; with
// guess, weighs each field that is not ASCII for the encoding guess. Adds
// what it finds to *scan, which holds what the records before found.
void scan_fields(RecordFile *f, size_t first, size_t end, bool check, Encoding enc,
                 FieldScan *scan, GuessTally *guess) {
  unsigned char *noted = f->fields + first * kFieldCount;
  for (size_t i = first; i < end; i++)
    // Unrolled, so that each field's width is a constant.
#pragma GCC unroll 4
    for (int k = 0; k < kFieldCount; k++) {
      const char *s = raw_field(f, i, k);
      size_t ascii;
      size_t n = bounded_length_ascii(s, kFieldPlaces[k].width, &ascii);
      if (n == kFieldPlaces[k].width) {
        scan->no_nul = true;
        scan->no_nul_record = i;
        scan->no_nul_field = k;
        return;
      }
      *noted++ = static_cast<unsigned char>(n | (ascii == n ? 0 : kFieldNotAscii));
      if (ascii == n) continue;
      scan->non_ascii = true;
      if (guess != nullptr) guess_field(guess, s, n, i, k);
      // The ASCII before the first other byte is valid whatever follows.
      if (check && !scan->not_valid && !valid_in(enc, s + ascii, n - ascii)) {
        scan->not_valid = true;
        scan->not_valid_record = i;
        scan->not_valid_field = k;
      }
    }
}

// Records read in at a time before they are looked at: few enough that
// they are still in the processor's cache when scan_fields comes to them.
const size_t kReadRecords = 1024;

// Reads records first to end - 1 of the file f->fd into f->bytes. On
// failure says why in *scan and returns false.
bool read_records(RecordFile *f, size_t first, size_t end, FieldScan *scan) {
  char *to = f->bytes + first * kRecordSize;
  size_t left = (end - first) * kRecordSize;
  uint64_t at = static_cast<uint64_t>(first) * kRecordSize;
  // The fresh pages for these records made present in one go, here on
  // the thread that reads into them, rather than one fault at a time in
  // the read: faults from every part at once wait on each other.
  platform_room_ready(to, left);
  while (left > 0) {
    long got = platform_read_at(f->fd, to, left, at);
    if (got <= 0) {
      scan->read_problem = got == 0 ? kProblemCutShort : kProblemRead;
      scan->read_error = got == 0 ? 0 : platform_last_error();
      return false;
    }
    to += got;
    left -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  return true;
}

// scan_fields over records first to end - 1 of f, from a fresh *scan;
// a file not yet read in is read in on the way, a few records at a time,
// each just before it is looked at.
void read_and_scan(RecordFile *f, size_t first, size_t end, bool check, Encoding enc,
                   FieldScan *scan, GuessTally *guess) {
  memset(scan, 0, sizeof *scan);
  for (size_t at = first; at < end && !scan->no_nul;) {
    size_t to = end - at > kReadRecords ? at + kReadRecords : end;
    if (f->fd >= 0 && !read_records(f, at, to, scan)) return;
    scan_fields(f, at, to, check, enc, scan, guess);
    at = to;
  }
}

// A part of a file for read_and_scan, and what it found there.
struct ScanPart {
  RecordFile *f;     // the file
  size_t first;      // the part's first record
  size_t end;        // the record after its last
  bool check;        // as scan_fields takes them
  Encoding enc;
  bool guess;        // the encoding is guessed
  FieldScan scan;    // what it found
  GuessTally tally;  // with guess: what the guess found
};

void scan_part(void *p) {
  // Found into a copy, given back at the end: the parts lie side by side,
  // and what one part notes at every field must not share a cache line
  // with another's.
  ScanPart *part = static_cast<ScanPart *>(p);
  FieldScan scan;
  GuessTally tally = part->tally;
  read_and_scan(part->f, part->first, part->end, part->check, part->enc, &scan,
                part->guess ? &tally : nullptr);
  part->scan = scan;
  part->tally = tally;
}

// Records a part of the look at a large file has at least; and the most
// parts.
const size_t kPartRecords = 65536;
const int kMostParts = 8;

// How many parts a look at count records is made in: one for each
// processor, up to kMostParts, each of kPartRecords at least.
int part_count(size_t count) {
  int parts = platform_processors();
  if (parts > kMostParts) parts = kMostParts;
  if (static_cast<size_t>(parts) > count / kPartRecords)
    parts = static_cast<int>(count / kPartRecords);
  return parts < 1 ? 1 : parts;
}

// read_and_scan over the whole of f, a large file in parts at once, one
// for each processor (up to kMostParts), and what they found put
// together as one look in order would have found it; with guess, what
// the encoding guess found too.
void scan_all_fields(RecordFile *f, bool check, Encoding enc, FieldScan *scan,
                     GuessTally *guess) {
  int parts = part_count(f->count);
  if (parts <= 1) {
    if (guess != nullptr) guess_begin(guess, f->count);
    read_and_scan(f, 0, f->count, check, enc, scan, guess);
    if (guess != nullptr) guess_forget(guess);
    return;
  }
  ScanPart part[kMostParts];
  for (int k = 0; k < parts; k++)
    part[k] = {f, f->count * k / parts, f->count * (k + 1) / parts, check, enc, guess != nullptr,
               FieldScan(), GuessTally()};
  // What the guess takes is taken and given back here, not on the
  // threads: memory mapped or unmapped there would hold up every other
  // thread's work on the file.
  for (int k = 0; k < parts && guess != nullptr; k++)
    guess_begin(&part[k].tally, part[k].end - part[k].first);
  run_at_once(scan_part, part, sizeof *part, parts);
  for (int k = 0; k < parts && guess != nullptr; k++) guess_forget(&part[k].tally);
  // A part that could not be read ends the look wherever it is: what the
  // others found is of a file that is not all there.
  memset(scan, 0, sizeof *scan);
  if (guess != nullptr) guess_begin(guess, 0);
  for (int k = 0; k < parts; k++)
    if (part[k].scan.read_problem != kProblemNone) {
      scan->read_problem = part[k].scan.read_problem;
      scan->read_error = part[k].scan.read_error;
      return;
    }
  // The first field without its terminator ends the look, wherever it
  // is; before it, any field outside ASCII counts, and the first that is
  // not valid.
  for (int k = 0; k < parts; k++) {
    if (guess != nullptr) guess_add(guess, &part[k].tally);
    const FieldScan &s = part[k].scan;
    scan->non_ascii = scan->non_ascii || s.non_ascii;
    if (s.not_valid && !scan->not_valid) {
      scan->not_valid = true;
      scan->not_valid_record = s.not_valid_record;
      scan->not_valid_field = s.not_valid_field;
    }
    if (s.no_nul) {
      scan->no_nul = true;
      scan->no_nul_record = s.no_nul_record;
      scan->no_nul_field = s.no_nul_field;
      return;
    }
  }
}

// Settles the encoding of a file with every field terminated, as scan
// found it: target itself when no reading could differ from it.
bool settle_encoding(RecordFile *f, InputEncoding wanted, Encoding target,
                     const FieldScan *scan, const GuessTally *guess, RecordError *e) {
  f->guess_close = false;
  if (!scan->non_ascii) {
    f->encoding = target;
    return true;
  }
  if (wanted == kInputAuto) {
    EncodingGuess g;
    if (!guess_verdict(guess, &g)) {
      no_reading(f, e);
      return false;
    }
    if (g.mixed) {
      field_problem(e, kProblemMixedText, g.better_record, g.better_field);
      e->encoding = g.better;
      e->other_record = g.invalid_record;
      e->other_field = static_cast<Field>(g.invalid_field);
      return false;
    }
    f->encoding = g.encoding;
    f->guess_close = g.close;
    return true;
  }
  f->encoding = wanted_encoding(wanted);
  if (scan->not_valid) {
    field_problem(e, kProblemNotValid, scan->not_valid_record, scan->not_valid_field);
    e->encoding = f->encoding;
    return false;
  }
  return true;
}

}  // namespace

bool read_record_file(const char *path, size_t most, bool regular_only, RecordFile *f,
                      RecordError *e) {
  memset(f, 0, sizeof *f);
  memset(e, 0, sizeof *e);
  f->fd = -1;
  const uint64_t most_bytes = static_cast<uint64_t>(most) * kRecordSize;
  int fd = path == nullptr ? 0 : platform_open_read(path, &e->error_number);
  if (fd < 0) {
    e->problem = e->error_number == EISDIR ? kProblemDirectory : kProblemOpen;
    return false;
  }
  // A file too large is not read: its size is all the message needs. A
  // stream (a pipe, a device) is read up to one byte past the most.
  uint64_t file_size = 0;
  FileKind kind = platform_file_kind(fd, &file_size);
  // A FIFO named as the file may have no writer, now or ever: what it
  // would give is nothing to go by. A pipe comes as standard input.
  bool named_fifo = path != nullptr && kind == kFileFifo;
  if (kind == kFileDirectory || named_fifo || (regular_only && kind != kFileRegular)) {
    e->problem = kind == kFileDirectory ? kProblemDirectory : kProblemNotRegular;
    if (path != nullptr) platform_close(fd);
    return false;
  }
  if (kind == kFileRegular && file_size > most_bytes) {
    f->size = file_size;
    if (path != nullptr) platform_close(fd);
    return true;
  }
  // A regular file is read by the check, in parts at once (a large one
  // read here on one thread would take longer than all the rest of a
  // conversion): here it only gets its room.
  if (kind == kFileRegular && file_size > 0) {
    f->room = static_cast<size_t>(file_size);
    f->bytes = platform_room(f->room);
    if (f->bytes == nullptr) {
      f->room = 0;
      e->problem = kProblemNoMemory;
      if (path != nullptr) platform_close(fd);
      return false;
    }
    f->fd = fd;
    f->close_fd = path != nullptr;
    f->size = file_size;
    f->count = static_cast<size_t>(f->size / kRecordSize);
    return true;
  }
  char *copy = nullptr;  // what is read
  size_t cap = 0;
  for (;;) {
    if (f->size == most_bytes + 1) {
      f->endless = true;
      break;
    }
    if (cap == f->size) {  // full: twice the room, up to one byte past the most
      size_t grown = cap == 0 ? 65536 : cap * 2;
      if (grown > most_bytes + 1) grown = static_cast<size_t>(most_bytes + 1);
      char *p = static_cast<char *>(realloc(copy, grown));
      if (p == nullptr) {
        e->problem = kProblemNoMemory;
        break;
      }
      copy = p;
      f->bytes = p;
      cap = grown;
    }
    long got = platform_read(fd, copy + f->size, cap - static_cast<size_t>(f->size));
    if (got < 0) {
      e->problem = kProblemRead;
      e->error_number = platform_last_error();
      break;
    }
    if (got == 0) break;
    f->size += static_cast<uint64_t>(got);
  }
  if (path != nullptr && !platform_close(fd) && e->problem == kProblemNone) {
    e->problem = kProblemRead;
    e->error_number = platform_last_error();
  }
  if (e->problem != kProblemNone) {
    free_record_file(f);
    return false;
  }
  f->count = f->endless ? 0 : static_cast<size_t>(f->size / kRecordSize);
  return true;
}

namespace {

// The checks settle_record_file makes first: its size, the terminators,
// the encoding, settled and then held to target.
bool check_and_settle(RecordFile *f, size_t most, InputEncoding wanted, Encoding target,
                      RecordError *e) {
  memset(e, 0, sizeof *e);
  if (f->size > static_cast<uint64_t>(most) * kRecordSize) {
    e->problem = kProblemTooMany;
    e->size = f->size;
    e->endless = f->endless;
    e->most = most;
    return false;
  }
  if (f->size % kRecordSize != 0) {
    e->problem = kProblemNotWhole;
    e->size = f->size;
    return false;
  }
  // A field without its terminator is the first thing to say, wherever
  // it is; then the encoding.
  free(f->fields);
  f->fields = nullptr;
  if (f->count > 0) {
    f->fields = static_cast<unsigned char *>(malloc(f->count * kFieldCount));
    if (f->fields == nullptr) {
      e->problem = kProblemNoMemory;
      return false;
    }
  }
  FieldScan scan;
  GuessTally guess;
  scan_all_fields(f, wanted != kInputAuto, wanted_encoding(wanted), &scan,
                  wanted == kInputAuto ? &guess : nullptr);
  bool read_in = f->fd >= 0;  // read in now, whole or not at all
  if (read_in) {
    bool closed = !f->close_fd || platform_close(f->fd);
    f->fd = -1;
    if (!closed && scan.read_problem == kProblemNone) {
      scan.read_problem = kProblemRead;
      scan.read_error = platform_last_error();
    }
  }
  if (scan.read_problem != kProblemNone) {
    e->problem = scan.read_problem;
    e->error_number = scan.read_error;
    e->size = f->size;
  } else if (scan.no_nul) {
    field_problem(e, kProblemNoNul, scan.no_nul_record, scan.no_nul_field);
  }
  if (e->problem != kProblemNone) {
    // The look may have ended before the whole file was read in: what
    // was not is not there to look at again.
    if (read_in) f->size = f->count = 0;
    return false;
  }
  if (!settle_encoding(f, wanted, target, &scan, &guess, e)) return false;
  // GB18030 reads every character of GBK but the euro sign 0x80 as GBK
  // does: such a file is already in a GB18030 console's encoding.
  if (f->encoding == kGbk && target == kGb18030 && !find_invalid_from_start(f, kGb18030))
    f->encoding = kGb18030;
  f->target = target;
  return true;
}

// Converts field k of record i to f->target into dst (size bytes).
long convert_field(const RecordFile *f, size_t i, int k, char *dst, size_t size) {
  return convert_text(f->encoding, f->target, raw_field(f, i, k), noted_length(f, i, k), dst,
                      size, nullptr);
}

}  // namespace

bool settle_record_file(RecordFile *f, size_t most, InputEncoding wanted, Encoding target,
                        bool fit, RecordError *e) {
  if (!check_and_settle(f, most, wanted, target, e)) return false;
  // Every character of UTF-8 and GBK has a form in UTF-8, in no more room
  // than kFieldTextRoom; GBK (and GB18030, for safety) may lack one, and a
  // field to fit its width may grow past it: try every field once.
  if (f->encoding == target || (target == kUtf8 && !fit)) return true;
  char scratch[kFieldTextRoom];
  for (size_t i = 0; i < f->count; i++)
    for (int k = 0; k < kFieldCount; k++) {
      if (!noted_not_ascii(f, i, k)) continue;  // itself in every encoding, and fits
      size_t room = fit ? kFieldPlaces[k].width : sizeof scratch;
      long n = convert_field(f, i, k, scratch, room);
      if (n < 0) {
        conversion_problem(f, n, i, k, e);
        return false;
      }
    }
  return true;
}

void record_text(const RecordFile *f, size_t i, RecordText *t) {
  for (int k = 0; k < kFieldCount; k++) {
    // ASCII is the same in every encoding: a field of ASCII alone, like
    // one already in the target, is the file's own bytes.
    if (f->encoding == f->target || !noted_not_ascii(f, i, k)) {
      t->field[k] = raw_field(f, i, k);
      t->length[k] = noted_length(f, i, k);
      continue;
    }
    long n = convert_field(f, i, k, t->room[k], kFieldTextRoom);
    if (n < 0) {
      t->room[k][0] = '\0';  // settle_record_file has ruled this out
      n = 0;
    }
    t->field[k] = t->room[k];
    t->length[k] = static_cast<size_t>(n);
  }
}

void free_record_file(RecordFile *f) {
  free(f->fields);
  f->fields = nullptr;
  if (f->room > 0)
    platform_room_free(f->bytes, f->room);
  else
    free(f->bytes);
  f->bytes = nullptr;
  f->room = 0;
  // Only ever read from: a failure to close loses nothing.
  if (f->fd >= 0 && f->close_fd) (void)platform_close(f->fd);
  f->fd = -1;
}
