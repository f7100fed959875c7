// What of a contact goes into a record.
#include "contact.h"

#include <string.h>

#include "codec.h"
#include "copy_bytes.h"

namespace {

void empty_value(Value *v) {
  v->text[0] = '\0';
  v->length = 0;
  v->cut = false;
}

}  // namespace

void contact_start(Contact *c, size_t place, size_t line) {
  // Each value emptied, not its room cleared: a million rows were a
  // million and a half kilobytes of zeros.
  c->place = place;
  c->line = line;
  empty_value(&c->full_name);
  empty_value(&c->family);
  empty_value(&c->given);
  for (Candidate &p : c->phone) {
    empty_value(&p.value);
    p.rank = 0;
  }
  for (Candidate &e : c->email) {
    empty_value(&e.value);
    e.rank = 0;
  }
  c->phones = c->phones_seen = c->emails = c->emails_seen = 0;
  for (size_t &n : c->left) n = 0;
}

void set_value(Value *v, const char *s, size_t n) {
  v->cut = n >= kValueRoom;
  v->length = v->cut ? kValueRoom - 1 : n;
  copy_bytes(v->text, s, v->length);
  v->text[v->length] = '\0';
}

namespace {

// Adds s to the candidates at list (the first `firsts` kept in order,
// then one place for the most preferred of the rest), of which *kept
// are in use.
void add_candidate(Candidate *list, size_t firsts, size_t *kept, size_t *seen, const char *s,
                   size_t n, unsigned rank, size_t from) {
  if (n == 0) return;
  (*seen)++;
  Candidate *to = nullptr;
  if (*kept < firsts) {
    to = &list[(*kept)++];
  } else if (rank > 0) {
    Candidate *last = &list[firsts];
    if (*kept == firsts) {
      to = last;
      (*kept)++;
    } else if (rank < last->rank) {
      to = last;
    }
  }
  if (to == nullptr) return;
  set_value(&to->value, s, n);
  to->rank = rank;
  to->from = from;
}

// The candidate of the best rank, the earliest of equals; -1 when none
// is preferred.
int preferred(const Candidate *list, size_t kept) {
  int best = -1;
  for (size_t k = 0; k < kept; k++)
    if (list[k].rank > 0 && (best < 0 || list[k].rank < list[best].rank))
      best = static_cast<int>(k);
  return best;
}

// Appends the n bytes of s to v, as much as it has room for.
void append_value(Value *v, const char *s, size_t n) {
  size_t room = kValueRoom - 1 - v->length;
  if (n > room) {
    v->cut = true;
    n = room;
  }
  memcpy(v->text + v->length, s, n);
  v->length += n;
  v->text[v->length] = '\0';
}

}  // namespace

void contact_add_phone(Contact *c, const char *s, size_t n, unsigned rank, size_t from) {
  add_candidate(c->phone, 2, &c->phones, &c->phones_seen, s, n, rank, from);
}

void contact_add_email(Contact *c, const char *s, size_t n, unsigned rank, size_t from) {
  add_candidate(c->email, 1, &c->emails, &c->emails_seen, s, n, rank, from);
}

bool has_cjk(const char *s, size_t n) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    int len = decode_char(kUtf8, u + i, n - i, &cp);
    if (len == 0) {
      i++;
      continue;
    }
    // CJK radicals to Yi, the compatibility ideographs, and the
    // supplementary ideographic planes.
    if ((cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xf900 && cp <= 0xfaff) ||
        (cp >= 0x20000 && cp <= 0x323af))
      return true;
    i += static_cast<size_t>(len);
  }
  return false;
}

namespace {

bool same_value(const Value *a, const Value *b) {
  return a->length == b->length && !a->cut && !b->cut && memcmp(a->text, b->text, a->length) == 0;
}

// True when the full name is only what a card without a name shows in its
// place (its number or its e-mail address, as this program and phones
// write it): the contact has no name, and N says so by being empty.
bool name_stands_in(const Contact *c) {
  if (c->family.length > 0 || c->given.length > 0 || c->full_name.length == 0) return false;
  for (size_t k = 0; k < c->phones; k++)
    if (same_value(&c->full_name, &c->phone[k].value)) return true;
  for (size_t k = 0; k < c->emails; k++)
    if (same_value(&c->full_name, &c->email[k].value)) return true;
  return false;
}

}  // namespace

namespace {

// *to = *from, its text copied only as far as its terminator: most values
// are short, and a contact's fields are chosen a million times in a run.
void copy_value(Value *to, const Value *from) {
  to->length = from->length;
  to->cut = from->cut;
  copy_bytes(to->text, from->text, from->length + 1);
}

}  // namespace

void contact_fields(const Contact *c, ContactFields *f) {
  for (Value &v : f->field) empty_value(&v);
  memset(f->from, 0, sizeof f->from);
  f->holds_any = false;
  memcpy(f->left, c->left, sizeof f->left);

  Value *name = &f->field[kFieldName];
  if (name_stands_in(c)) {
    name->length = 0;  // a nameless contact, shown by its number or e-mail
  } else if (c->full_name.length > 0 || c->full_name.cut) {
    copy_value(name, &c->full_name);
  } else {
    const Value *family = &c->family, *given = &c->given;
    bool both = family->length > 0 && given->length > 0;
    bool chinese = has_cjk(family->text, family->length) || has_cjk(given->text, given->length);
    // Chinese: family then given, nothing between; else given, family.
    const Value *first = chinese ? family : given, *second = chinese ? given : family;
    copy_value(name, first);
    if (both && !chinese) append_value(name, " ", 1);
    append_value(name, second->text, second->length);
    name->cut = name->cut || family->cut || given->cut;
  }

  int best = preferred(c->phone, c->phones);
  size_t taken = 0;
  if (best >= 0) {
    copy_value(&f->field[kFieldPhone1], &c->phone[best].value);
    f->from[kFieldPhone1] = c->phone[best].from;
    taken = 1;
    for (size_t k = 0; k < c->phones && k < 2; k++)
      if (static_cast<int>(k) != best) {
        copy_value(&f->field[kFieldPhone2], &c->phone[k].value);
        f->from[kFieldPhone2] = c->phone[k].from;
        taken = 2;
        break;
      }
  } else {
    for (size_t k = 0; k < c->phones && k < 2; k++) {
      copy_value(&f->field[kFieldPhone1 + k], &c->phone[k].value);
      f->from[kFieldPhone1 + k] = c->phone[k].from;
    }
    taken = c->phones < 2 ? c->phones : 2;
  }
  f->left[kLeftNumber] += c->phones_seen - taken;

  if (c->emails > 0) {
    int e = preferred(c->email, c->emails);
    copy_value(&f->field[kFieldEmail], &c->email[e >= 0 ? e : 0].value);
    f->from[kFieldEmail] = c->email[e >= 0 ? e : 0].from;
    f->left[kLeftEmail] += c->emails_seen - 1;
  }

  for (int k = 0; k < kFieldCount; k++)
    if (f->field[k].length > 0 || f->field[k].cut) f->holds_any = true;
}
