// The zh_CN catalogue built into the program, made from po/zh_CN.po at
// build time by tools/gen_catalogue.py: the translation where the C
// library has no gettext (Windows) or cannot open the installed one.
#ifndef ADDRESSBOOK_CONVERT_CATALOGUE_H
#define ADDRESSBOOK_CONVERT_CATALOGUE_H

#include <stddef.h>

// One message and its translation, both UTF-8.
struct CatalogueEntry {
  const char *msgid;   // the English message
  const char *msgstr;  // the same in Chinese
};

// Every translated message, sorted by msgid's bytes (strcmp).
extern const CatalogueEntry kCatalogue[];
extern const size_t kCatalogueSize;  // entries in kCatalogue

#endif  // ADDRESSBOOK_CONVERT_CATALOGUE_H
