// Values made record fields: the number's separators given up in turn,
// a name cut at a character boundary, and the hint that a book in the
// other encoding would hold what this one cannot.
#include "fit_field.h"

#include <stdio.h>
#include <string.h>

#include "codec.h"
#include "copy_bytes.h"
#include "encoding_names.h"
#include "i18n.h"
#include "import.h"
#include "records.h"
#include "texts.h"

namespace {

// Room for a value converted: a byte of UTF-8 becomes at most four.
const size_t kConvertedRoom = 4 * kValueRoom;

// The n bytes of s without the bytes in drop, in out (kValueRoom bytes).
size_t without(const char *s, size_t n, const char *drop, char *out) {
  size_t c = 0;
  for (size_t i = 0; i < n; i++)
    if (strchr(drop, s[i]) == nullptr) out[c++] = s[i];
  return c;
}

// v in encoding e, as it would go into field k: a number too long as
// written first without spaces, then without any separator. Returns the
// length in out (kConvertedRoom bytes), or convert_text's failure.
long converted(Encoding e, const Value *v, Field k, char *out) {
  size_t width = kFieldPlaces[k].width;
  // ASCII, most values, is itself in every encoding.
  bool ascii = true;
  for (size_t i = 0; i < v->length && ascii; i++)
    ascii = static_cast<unsigned char>(v->text[i]) < 0x80;
  long len = ascii ? static_cast<long>(v->length)
                   : convert_text(kUtf8, e, v->text, v->length, out, kConvertedRoom, nullptr);
  if (ascii) copy_bytes(out, v->text, v->length + 1);
  if (len < 0 || static_cast<size_t>(len) < width) return len;
  if (k != kFieldPhone1 && k != kFieldPhone2) return len;
  static const char *const kSeparators[] = {" ", " -.()"};
  char shorter[kValueRoom], out2[kConvertedRoom];
  for (const char *drop : kSeparators) {
    size_t c = without(v->text, v->length, drop, shorter);
    long l = convert_text(kUtf8, e, shorter, c, out2, sizeof out2, nullptr);
    if (l >= 0 && static_cast<size_t>(l) < width) {
      memcpy(out, out2, static_cast<size_t>(l) + 1);
      return l;
    }
  }
  return len;
}

// The encoding that may hold what target cannot: GBK (or, lacking the
// character, GB18030) for UTF-8, UTF-8 for the GB encodings. Puts its
// length for v in *len and returns true when it holds v in field k.
bool other_holds(Encoding target, const Value *v, Field k, Encoding *other, long *len) {
  static const Encoding kFromUtf8[] = {kGbk, kGb18030};
  static const Encoding kFromGb[] = {kUtf8};
  const Encoding *list = target == kUtf8 ? kFromUtf8 : kFromGb;
  size_t count = target == kUtf8 ? 2 : 1;
  char out[kConvertedRoom];
  for (size_t i = 0; i < count; i++) {
    long l = converted(list[i], v, k, out);
    if (l >= 0 && static_cast<size_t>(l) < kFieldPlaces[k].width) {
      *other = list[i];
      *len = l;
      return true;
    }
  }
  return false;
}

// -e's word for e.
const char *option_word(Encoding e) {
  switch (e) {
    case kGbk: return "gbk";
    case kGb18030: return "gb18030";
    case kUtf8: break;
  }
  return "utf-8";
}

// The n bytes of s (UTF-8) as a message shows them: in the console's
// encoding, control characters as "?"; empty when they cannot be shown.
void shown_value(const char *s, size_t n, char *out, size_t room) {
  out[0] = '\0';
  char clean[kValueRoom];
  if (n >= sizeof clean) return;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    clean[i] = c < 0x20 || c == 0x7f ? '?' : s[i];
  }
  if (convert_text(kUtf8, current_encoding(), clean, n, out, room, nullptr) < 0) out[0] = '\0';
}

// The longest start of v, at a character boundary, that fits field k in
// encoding e: its bytes in e go to out (kConvertedRoom), their length is
// returned; *kept is how many bytes of v (UTF-8) it is.
size_t cut_to_fit(Encoding e, const Value *v, Field k, char *out, size_t *kept) {
  size_t width = kFieldPlaces[k].width;
  size_t best = 0;
  *kept = 0;
  out[0] = '\0';
  char trial[kConvertedRoom];
  for (size_t end = 1; end <= v->length; end++) {
    // A boundary: the end of the value, or before a byte that starts a
    // character (not 10xxxxxx).
    if (end < v->length && (static_cast<unsigned char>(v->text[end]) & 0xc0) == 0x80) continue;
    long l = convert_text(kUtf8, e, v->text, end, trial, sizeof trial, nullptr);
    if (l < 0) continue;
    if (static_cast<size_t>(l) >= width) break;
    memcpy(out, trial, static_cast<size_t>(l) + 1);
    best = static_cast<size_t>(l);
    *kept = end;
  }
  return best;
}

}  // namespace

Fitted fit_value(Encoding target, const Value *v, Field k, FitWay way, char *rec, char *why,
                 size_t n) {
  size_t width = kFieldPlaces[k].width;
  const char *enc = encoding_name(target);
  if (!v->cut && memchr(v->text, '\0', v->length) != nullptr) {
    snprintf(why, n, _("a NUL, which a record cannot hold"));
    return kFittedRefused;
  }
  char out[kConvertedRoom];
  long len = v->cut ? kTooLong : converted(target, v, k, out);
  if (len == kNotValid) {
    snprintf(why, n, _("not valid UTF-8"));
    return kFittedRefused;
  }
  if (len >= 0 && static_cast<size_t>(len) < width) {
    copy_bytes(rec + kFieldPlaces[k].offset, out, static_cast<size_t>(len));
    return kFittedWhole;
  }
  Encoding other = kUtf8;
  long other_len = 0;
  bool hint = !v->cut && other_holds(target, v, k, &other, &other_len);
  char advice[40] = "";
  if (hint && way.advise) snprintf(advice, sizeof advice, _(", -e %s"), option_word(other));
  const char *other_name = encoding_name(other);
  if (len == kCannotHold) {
    if (hint)
      snprintf(why, n, _("a character %s does not have (%ld bytes in %s: a %s book holds it%s)"),
               enc, other_len, other_name, other_name, advice);
    else
      snprintf(why, n, _("a character %s does not have"), enc);
    return kFittedRefused;
  }
  if (v->cut)
    snprintf(why, n, _("longer than %zu bytes: too long for the %zu it holds"), kValueRoom - 1,
             width - 1);
  else if (hint)
    snprintf(why, n, _("%ld bytes in %s, too long for the %zu it holds (%ld in %s: a %s book holds it%s)"),
             len, enc, width - 1, other_len, other_name, other_name, advice);
  else
    snprintf(why, n, _("%ld bytes in %s: too long for the %zu it holds"), len, enc, width - 1);
  if (!way.fit) return kFittedRefused;
  size_t used = strlen(why);
  char shown[4 * kValueRoom];
  if (k != kFieldName) {
    shown_value(v->text, v->length, shown, sizeof shown);
    snprintf(why + used, n - used, _("; left out: %s"), shown);
    return kFittedLeftOut;
  }
  size_t kept = 0;
  size_t cut = cut_to_fit(target, v, k, out, &kept);
  memcpy(rec + kFieldPlaces[k].offset, out, cut);
  shown_value(v->text, kept, shown, sizeof shown);
  snprintf(why + used, n - used, _("; cut to %s"), shown);
  return kFittedCut;
}

bool fit_field(Encoding target, const Value *v, Field k, char *rec, char *why, size_t n) {
  return fit_value(target, v, k, FitWay{false, false}, rec, why, n) == kFittedWhole;
}
