// The names of the encodings, as a user types them after -e and as a
// locale's codeset gives them: one table for both programs.
#ifndef ADDRESSBOOK_ENCODING_NAMES_H
#define ADDRESSBOOK_ENCODING_NAMES_H

#include "encoding.h"
#include "records.h"

// Finds the encoding a user means by name: auto, utf-8, gbk or gb18030,
// or an alias (utf8, cp936, gb2312, ...), in any case. Returns false
// when name is none of them.
bool encoding_by_name(const char *name, InputEncoding *e);

// The name of e in messages: "UTF-8", "GBK" or "GB18030".
const char *encoding_name(Encoding e);

// The console's encoding for a locale codeset (as nl_langinfo(CODESET)
// gives it, or as it stands after the dot of a locale name): GBK for
// GBK, GB2312, CP936 and EUC-CN, GB18030 for GB18030, otherwise UTF-8.
// Case, '-' and '_' do not matter.
Encoding encoding_of_codeset(const char *codeset);

#endif  // ADDRESSBOOK_ENCODING_NAMES_H
