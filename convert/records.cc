// Reading and checking a record file.
#include "records.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert_platform.h"
#include "encoding.h"
#include "xinxi.h"

namespace {

// Where each field lies in a record, and what a message calls it.
struct FieldPlace {
  size_t offset;       // first byte in the record
  size_t width;        // bytes, the terminator included
  const char *called;  // its name in a message
};

const FieldPlace kPlaces[kFieldCount] = {
    {offsetof(xinxi, xingming), kNameSize, "name"},
    {offsetof(xinxi, dianhua1), kPhoneSize, "phone 1"},
    {offsetof(xinxi, dianhua2), kPhoneSize, "phone 2"},
    {offsetof(xinxi, youxiang), kEmailSize, "e-mail"},
};

const size_t kMaxBytes = kMaxRecords * kRecordSize;

// The bytes of field k of record i, up to its terminator.
const char *raw_field(const RecordFile *f, size_t i, int k) {
  return f->bytes + i * kRecordSize + kPlaces[k].offset;
}

// Puts "record R, FIELD, at byte B" for field k of record i in buf.
void name_field(char *buf, size_t n, size_t i, int k) {
  snprintf(buf, n, "record %zu, %s, at byte %zu", i + 1, kPlaces[k].called,
           i * kRecordSize + kPlaces[k].offset);
}

// Puts "PLACE: what" in err for field k of record i.
void field_error(char *err, size_t n, size_t i, int k, const char *what) {
  char place[64];
  name_field(place, sizeof place, i, k);
  snprintf(err, n, "%s: %s", place, what);
}

bool field_is_utf8(const RecordFile *f, size_t i, int k) {
  const char *s = raw_field(f, i, k);
  return is_utf8(s, strlen(s));
}

bool field_is_gbk(const RecordFile *f, size_t i, int k) {
  char scratch[kDecodedSize];
  const char *s = raw_field(f, i, k);
  return decode_gbk(s, strlen(s), scratch) >= 0;
}

// Finds the first field, at or after field *k of record *i, that is not
// UTF-8. Returns false when there is none.
bool find_non_utf8(const RecordFile *f, size_t *i, int *k) {
  for (; *i < f->count; (*i)++, *k = 0)
    for (; *k < kFieldCount; (*k)++)
      if (!field_is_utf8(f, *i, *k)) return true;
  return false;
}

// Decodes every field from GBK into f->decoded. On failure gives the
// first field that is not GBK in *bad_i, *bad_k, or says that memory ran
// out in *no_memory.
bool decode_all(RecordFile *f, size_t *bad_i, int *bad_k, bool *no_memory) {
  *no_memory = false;
  size_t cells = f->count * kFieldCount;
  size_t cap = f->size + kDecodedSize;  // grows when a field grows
  f->starts = static_cast<uint32_t *>(malloc(cells > 0 ? cells * sizeof *f->starts : 1));
  f->decoded = static_cast<char *>(malloc(cap));
  if (f->starts == nullptr || f->decoded == nullptr) {
    *no_memory = true;
    return false;
  }
  size_t len = 0;
  for (size_t i = 0; i < f->count; i++) {
    for (int k = 0; k < kFieldCount; k++) {
      if (cap - len < kDecodedSize) {
        char *p = static_cast<char *>(realloc(f->decoded, cap * 2));
        if (p == nullptr) {
          *no_memory = true;
          return false;
        }
        f->decoded = p;
        cap *= 2;
      }
      const char *s = raw_field(f, i, k);
      long n = decode_gbk(s, strlen(s), f->decoded + len);
      if (n < 0) {
        *bad_i = i;
        *bad_k = k;
        return false;
      }
      f->starts[i * kFieldCount + k] = static_cast<uint32_t>(len);
      len += static_cast<size_t>(n) + 1;
    }
  }
  return true;
}

// Settles the encoding of a file with every field terminated.
bool check_encoding(RecordFile *f, InputEncoding wanted, char *err, size_t n) {
  size_t i = 0;
  int k = 0;
  if (wanted != kInputGbk) {
    if (!find_non_utf8(f, &i, &k)) {
      f->encoding = kInputUtf8;
      return true;
    }
    if (wanted == kInputUtf8) {
      field_error(err, n, i, k, "not valid UTF-8");
      return false;
    }
  }
  size_t gi = 0;
  int gk = 0;
  bool no_memory;
  if (decode_all(f, &gi, &gk, &no_memory)) {
    f->encoding = kInputGbk;
    return true;
  }
  if (no_memory) {
    snprintf(err, n, "out of memory");
  } else if (wanted == kInputGbk) {
    field_error(err, n, gi, gk, "not valid GBK");
  } else {
    // The first field that is neither, if one is; otherwise some fields
    // are only UTF-8 and others only GBK.
    for (size_t j = i; j < f->count; j++)
      for (int m = j == i ? k : 0; m < kFieldCount; m++)
        if (!field_is_utf8(f, j, m) && !field_is_gbk(f, j, m)) {
          field_error(err, n, j, m, "neither UTF-8 nor GBK");
          return false;
        }
    char utf8_place[64];
    name_field(utf8_place, sizeof utf8_place, i, k);
    char what[160];
    snprintf(what, sizeof what, "not valid GBK, while %s is not valid UTF-8: the encodings are mixed",
             utf8_place);
    field_error(err, n, gi, gk, what);
  }
  return false;
}

}  // namespace

bool read_record_file(const char *path, RecordFile *f, char *err, size_t n) {
  memset(f, 0, sizeof *f);
  bool from_stdin = strcmp(path, "-") == 0;
  FILE *in = from_stdin ? stdin : fopen(path, "rb");
  if (in == nullptr) {
    snprintf(err, n, "cannot open: %s", strerror(errno));
    return false;
  }
  // A file too large is not read: its size is all the message needs. A
  // stream (a pipe, a device) is read up to one byte past the most.
  unsigned long long file_size;
  if (regular_file_size(in, &file_size) && file_size > kMaxBytes) {
    f->size = static_cast<size_t>(file_size);
    if (!from_stdin) fclose(in);
    return true;
  }
  size_t cap = 0;
  bool no_memory = false;
  for (;;) {
    if (f->size == kMaxBytes + 1) {
      f->endless = true;
      break;
    }
    if (cap == f->size) {  // full: twice the room, up to one byte past the most
      size_t grown = cap == 0 ? 65536 : cap * 2;
      if (grown > kMaxBytes + 1) grown = kMaxBytes + 1;
      char *p = static_cast<char *>(realloc(f->bytes, grown));
      if (p == nullptr) {
        no_memory = true;
        break;
      }
      f->bytes = p;
      cap = grown;
    }
    size_t room = cap - f->size;
    size_t got = fread(f->bytes + f->size, 1, room, in);
    f->size += got;
    if (got < room) break;
  }
  bool failed = no_memory || ferror(in);
  int saved = errno;
  if (!from_stdin && fclose(in) != 0 && !failed) {
    failed = true;
    saved = errno;
  }
  if (failed) {
    if (no_memory)
      snprintf(err, n, "out of memory");
    else
      snprintf(err, n, "cannot read: %s", strerror(saved));
    free_record_file(f);
    return false;
  }
  f->count = f->endless ? 0 : f->size / kRecordSize;
  return true;
}

bool check_record_file(RecordFile *f, InputEncoding wanted, char *err, size_t n) {
  if (f->size > kMaxBytes) {
    snprintf(err, n, "%zu bytes%s is more than %zu records of %d bytes", f->size,
             f->endless ? " and more" : "", kMaxRecords, kRecordSize);
    return false;
  }
  if (f->size % kRecordSize != 0) {
    snprintf(err, n, "%zu bytes is not a whole number of %d-byte records", f->size,
             kRecordSize);
    return false;
  }
  for (size_t i = 0; i < f->count; i++)
    for (int k = 0; k < kFieldCount; k++)
      if (memchr(raw_field(f, i, k), '\0', kPlaces[k].width) == nullptr) {
        char what[64];
        snprintf(what, sizeof what, "no NUL ends it within its %zu bytes", kPlaces[k].width);
        field_error(err, n, i, k, what);
        return false;
      }
  return check_encoding(f, wanted, err, n);
}

const char *field_text(const RecordFile *f, size_t i, Field k) {
  if (f->encoding == kInputGbk) return f->decoded + f->starts[i * kFieldCount + k];
  return raw_field(f, i, k);
}

void free_record_file(RecordFile *f) {
  free(f->bytes);
  free(f->decoded);
  free(f->starts);
  f->bytes = f->decoded = nullptr;
  f->starts = nullptr;
}
