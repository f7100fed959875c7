// A card file of a card directory that other programs write too.
//
// A card is compared with what was read just before it is replaced or
// removed: another program (vdirsyncer bringing a phone's edit) may have
// written it while the sync ran, and its write is then left for the next
// sync rather than lost.
#include "write/card_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// How often a card that changes while it is read is read again.
const int kReadTries = 3;

// How a card file's path stands against what was read of it.
enum Standing {
  kStandingSame,     // the same file, the same bytes
  kStandingChanged,  // another file, or other bytes
  kStandingGone,     // nothing is there
};

Standing standing(const char *path, const CardFile *card) {
  int error = 0;
  int fd = platform_open_regular(path, &error);
  if (fd < 0) return error == ENOENT ? kStandingGone : kStandingChanged;
  FileIdentity now;
  bool same = platform_fd_identity(fd, &now) && same_identity(&now, &card->identity);
  if (same) {
    // One byte more than was read: a file grown meanwhile is another.
    size_t want = card->bytes.len + 1, got = 0;
    char *buf = static_cast<char *>(malloc(want));
    same = buf != nullptr;
    while (same && got < want) {
      long r = platform_read(fd, buf + got, want - got);
      if (r < 0) same = false;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    same = same && got == card->bytes.len &&
           (got == 0 || memcmp(buf, card->bytes.data, got) == 0);
    free(buf);
  }
  platform_close(fd);  // only read from: nothing to lose
  return same ? kStandingSame : kStandingChanged;
}

// What platform_replace_entry_if asks about a card being replaced.
struct StillAsked {
  const char *path;      // the card file
  const CardFile *card;  // as it was read
};

bool still_the_same(void *ctx) {
  const StillAsked *a = static_cast<const StillAsked *>(ctx);
  return standing(a->path, a->card) == kStandingSame;
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The walk of remove_stale_temporaries.
struct Sweep {
  const char *dir;         // the card directory
  const char *state_name;  // the state file's name
  int64_t since_ns;        // only what is older goes
  size_t removed;          // how many went
};

bool sweep_entry(const char *name, void *ctx) {
  Sweep *s = static_cast<Sweep *>(ctx);
  if (!is_card_temporary(name, s->state_name)) return true;
  char path[4096];
  int len = snprintf(path, sizeof path, "%s/%s", s->dir, name);
  if (len <= 0 || static_cast<size_t>(len) >= sizeof path) return true;
  FileIdentity id;
  bool regular = false;
  if (!platform_entry_identity(path, &id, &regular) || !regular) return true;
  if (id.modified_ns >= s->since_ns) return true;  // a run's going on now
  // One that cannot be removed stays for the next run: it holds no card.
  if (platform_remove_file(path)) s->removed++;
  return true;
}

}  // namespace

CardFound read_card_file(const char *path, CardFile *card, int *error) {
  card->bytes.data = nullptr;
  card->bytes.len = 0;
  for (int attempt = 0; attempt < kReadTries; attempt++) {
    int fd = platform_open_regular(path, error);
    if (fd < 0) return *error == ENOENT ? kCardGone : kCardUnreadable;
    FileIdentity after;
    bool ok = platform_fd_identity(fd, &card->identity);
    if (!ok) *error = platform_last_error();
    if (ok && card->identity.size > kCardFileLimit) {
      *error = EFBIG;
      ok = false;
    }
    ok = ok && read_to_end(fd, static_cast<size_t>(card->identity.size) + 1, &card->bytes, error);
    // Written while it was read: read again, so that the bytes are those
    // of the identity.
    bool steady = ok && platform_fd_identity(fd, &after) && same_identity(&after, &card->identity) &&
                  card->bytes.len == card->identity.size;
    platform_close(fd);  // only read from: nothing to lose
    if (!ok) {
      free_whole_file(&card->bytes);
      return kCardUnreadable;
    }
    if (steady) return kCardRead;
    free_whole_file(&card->bytes);
  }
  *error = EAGAIN;  // changing all the time
  return kCardUnreadable;
}

void free_card_file(CardFile *card) { free_whole_file(&card->bytes); }

bool card_file_identity(const char *path, FileIdentity *id, int *error) {
  bool regular = false;
  if (!platform_entry_identity(path, id, &regular)) {
    *error = platform_last_error();
    return false;
  }
  if (!regular) {
    *error = EINVAL;
    return false;
  }
  return true;
}

bool same_identity(const FileIdentity *a, const FileIdentity *b) {
  return a->device == b->device && a->inode == b->inode && a->size == b->size &&
         a->modified_ns == b->modified_ns && a->changed_ns == b->changed_ns;
}

bool card_may_go_unread(const FileIdentity *now, const FileIdentity *known,
                        int64_t state_written_ns) {
  return same_identity(now, known) && now->modified_ns < state_written_ns &&
         now->changed_ns < state_written_ns;
}

CardPut replace_card_file(const char *path, const CardFile *was, const char *data, size_t n,
                          int *error) {
  StillAsked asked = {path, was};
  bool declined = false;
  if (platform_replace_entry_if(path, data, n, still_the_same, &asked, &declined))
    return kCardPutDone;
  if (declined) return kCardPutChanged;
  *error = platform_last_error();
  return kCardPutFailed;
}

CardPut remove_card_file(const char *path, const CardFile *was, int *error) {
  Standing now = standing(path, was);
  if (now == kStandingGone) return kCardPutDone;
  if (now == kStandingChanged) return kCardPutChanged;
  // A program that writes it in the instant between the look and the
  // removal is not seen.
  if (platform_remove_file(path) || platform_last_error() == ENOENT) return kCardPutDone;
  *error = platform_last_error();
  return kCardPutFailed;
}

CardPut create_card_file(const char *path, const char *data, size_t n, int *error) {
  if (platform_create_entry(path, data, n)) return kCardPutDone;
  *error = platform_last_error();
  return *error == EEXIST ? kCardPutChanged : kCardPutFailed;
}

bool new_card_uuid(char uuid[kUuidRoom]) {
  unsigned char b[16];
  if (!platform_random_bytes(b, sizeof b)) return false;
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  snprintf(uuid, kUuidRoom,
           "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
           b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
           b[15]);
  return true;
}

bool is_card_temporary(const char *name, const char *state_name) {
  size_t len = strlen(name);
  // "." NAME "." and six letters or digits.
  if (len < 9 || name[0] != '.' || name[len - 7] != '.') return false;
  for (size_t i = len - 6; i < len; i++)
    if (!is_alnum(name[i])) return false;
  const char *base = name + 1;
  size_t base_len = len - 8;
  if (base_len == strlen(state_name) && memcmp(base, state_name, base_len) == 0) return true;
  return base_len > 4 && memcmp(base + base_len - 4, ".vcf", 4) == 0;
}

size_t remove_stale_temporaries(const char *dir, const char *state_name, int64_t since_ns) {
  Sweep s = {dir, state_name, since_ns, 0};
  // A directory that cannot be listed is said by the run's own listing.
  if (!platform_list_dir(dir, sweep_entry, &s)) return s.removed;
  return s.removed;
}
