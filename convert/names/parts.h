// A contact's name in the parts a card's N holds, as people read it, and
// its pinyin for phones that sort by it.
#ifndef ADDRESSBOOK_CONVERT_NAME_PARTS_H
#define ADDRESSBOOK_CONVERT_NAME_PARTS_H

#include <cstddef>

#include "names/pinyin.h"
#include "records.h"

struct NameParts {
  char family[kFieldTextRoom];         // the family name, as typed
  char given[kFieldTextRoom];          // the given names, as typed
  char phonetic_family[kPinyinRoom];   // the family name's pinyin, capitalised
                                       // ("Ouyang"); empty for none
  char phonetic_given[kPinyinRoom];    // the given names' pinyin ("Xiu")
};

// Splits the name (n bytes of UTF-8, no control characters) into *p:
//   a Chinese name: its compound surname (欧阳修) or first character
//     (张三) as family name, the rest as given name;
//   Latin letters with spaces: the last word as family name, the words
//     before it as given names (John Smith);
//   one word alone, or any other script: all of it as given name.
// A name with no hanzi has no pinyin.
void split_name(const char *name, size_t n, NameParts *p);

#endif  // ADDRESSBOOK_CONVERT_NAME_PARTS_H
