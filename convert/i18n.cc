// The converter's messages in the user's language: gettext's catalogue
// when the C library opens it, else the copy built into the program,
// converted to the console's encoding here.
#include "i18n.h"

#include <stdlib.h>
#include <string.h>

#include "catalogue.h"
#include "codec.h"
#include "encoding_names.h"
#include "platform.h"
#include "texts.h"

namespace {

const char kDomain[] = "addressbook-convert";

// What i18n_init settled.
struct Language {
  bool chinese;         // the messages are translated
  bool gettext;         // by the C library's gettext, else by kCatalogue
  Encoding encoding;    // the console's
  const char **shown[3];  // kCatalogue's msgstr in GBK and GB18030 (by
                          // Encoding), each made when first said
};

Language g_language = {false, false, kUtf8, {nullptr, nullptr, nullptr}};

// The encoding a message is said in: the console's, or, where a console
// reads the program's bytes in its current encoding (Windows), that one
// when the messages go to a console.
Encoding message_encoding() {
  if (platform_console_reads_program_encoding() &&
      (platform_is_console(2) || platform_is_console(1)))
    return current_encoding();
  return g_language.encoding;
}

// The index of msgid in kCatalogue, or kCatalogueSize.
size_t find_entry(const char *msgid) {
  size_t lo = 0, hi = kCatalogueSize;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = strcmp(kCatalogue[mid].msgid, msgid);
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1; else hi = mid;
  }
  return kCatalogueSize;
}

// The built-in translation of msgid in the console's encoding, or msgid.
const char *from_table(const char *msgid) {
  size_t i = find_entry(msgid);
  if (i == kCatalogueSize) return msgid;
  const char *text = kCatalogue[i].msgstr;
  Encoding e = message_encoding();
  if (e == kUtf8) return text;
  const char **&shown = g_language.shown[e];
  if (shown == nullptr) {
    shown = static_cast<const char **>(calloc(kCatalogueSize, sizeof(char *)));
    if (shown == nullptr) return msgid;  // out of memory: in English
  }
  if (shown[i] != nullptr) return shown[i];
  // A character takes at most 4 bytes in GB18030, and at least 2 in
  // UTF-8 where it takes more than 1.
  size_t n = strlen(text);
  char *converted = static_cast<char *>(malloc(2 * n + 1));
  if (converted == nullptr) return msgid;
  if (convert_text(kUtf8, e, text, n, converted, 2 * n + 1, nullptr) < 0) {
    free(converted);
    return msgid;
  }
  shown[i] = converted;
  return converted;
}

}  // namespace

void i18n_init() {
  g_language.chinese = platform_wants_chinese();
  if (!g_language.chinese) return;
  g_language.encoding = platform_console_encoding();
  g_language.gettext =
      platform_catalogue_open(kDomain, ADDRESSBOOK_LOCALEDIR, encoding_name(g_language.encoding));
}

const char *translate(const char *msgid) {
  if (!g_language.chinese) return msgid;
  if (g_language.gettext) {
    const char *text = platform_catalogue_text(kDomain, msgid);
    if (text != msgid) return text;
  }
  return from_table(msgid);
}
