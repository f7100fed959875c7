// Every literal text of the dialogue, in the encodings the program speaks.
//
// The console's encoding is chosen once at start-up; after that text(t)
// gives the bytes of t in that encoding. What the user types is never
// converted: only these literals change with the encoding.
#ifndef ADDRESSBOOK_TEXTS_H
#define ADDRESSBOOK_TEXTS_H

#include <stddef.h>

#include "encoding.h"

enum Text {
  kMenu,  // the main menu, eight lines
  kNumberPrompt,  // the command loop's prompt
  kBadChoice,  // a menu number that is not offered
  kTableFull,  // entry asked for with every slot in use
  kEnterName,  // entry: name
  kEnterPhone1,  // entry: first number
  kAskPhone2,  // entry: store a second number?
  kEnterPhone2,  // entry: second number
  kSkipPhone2,  // entry: answer neither 1 nor 2
  kEnterEmail,  // entry: e-mail address
  kTooLong19,  // a name or address over 19 bytes
  kTooLong14,  // a telephone number over 14 bytes
  kLabelName,  // display line label: name (listing only)
  kLabelPhone1,  // display line label: first number
  kLabelPhone2,  // display line label: second number
  kLabelEmail,  // display line label: e-mail; also the modification prompt
  kListSeparator,  // after each listed record
  kSearchKind,  // search: which field
  kSearchName,  // search: name key
  kSearchPhone,  // search: telephone key
  kSearchEmail,  // search: e-mail key
  kSearchKindBad,  // search: kind not offered
  kFoundSeparator,  // after the record a search found
  kModifyPrompt,  // modification: which name
  kModifyHeader,  // modification: before each matching record
  kModifyName,  // modification: new name
  kModifyPhone1,  // modification: new first number
  kModifyPhone2,  // modification: new second number
  kModified,  // modification: record done
  kNoSuchPerson,  // modification: no record has the name
  kSaveError,  // export failed; the records are kept
  kAskSaveOnExit,  // leaving with changes not saved to the record file
  kAskOverwrite,  // saving over a record file another program changed
  kTextCount
};

// Makes text() answer in encoding e.
void set_encoding(Encoding e);

// The encoding text() answers in: the program's narrow encoding, UTF-8
// until set_encoding says otherwise.
Encoding current_encoding();

// The bytes of t in the current encoding, NUL-terminated.
const char *text(Text t);

// The number of bytes of text(t), without the terminator.
size_t text_size(Text t);

// The bytes of t in encoding e, whatever the current encoding is. The
// texts are the same bytes in GBK and GB18030.
const char *text_in(Encoding e, Text t);

#endif  // ADDRESSBOOK_TEXTS_H
