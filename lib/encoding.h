// The narrow encodings the program speaks on a console and reads record
// files in.
#ifndef ADDRESSBOOK_ENCODING_H
#define ADDRESSBOOK_ENCODING_H

enum Encoding {
  kUtf8,     // UTF-8
  kGbk,      // GBK as Windows code page 936 has it (0x80 is the euro sign)
  kGb18030,  // GB18030, its four-byte sequences included
};

#endif  // ADDRESSBOOK_ENCODING_H
