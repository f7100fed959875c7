// A contact's value put in its field of a record: converted to the
// record file's encoding, checked against the field's width, and with
// --fit made to fit.
#ifndef ADDRESSBOOK_CONVERT_FIT_FIELD_H
#define ADDRESSBOOK_CONVERT_FIT_FIELD_H

#include <cstddef>

#include "contact.h"
#include "encoding.h"

// How a value went into its field.
enum Fitted {
  kFittedWhole,    // as it is (a number perhaps without its separators)
  kFittedCut,      // a name cut at a character boundary to what fits
  kFittedLeftOut,  // a number or an e-mail too long, left out: the field
                   // is empty
  kFittedRefused,  // it cannot go in: the contact cannot be held
};

// How fit_value is to fit a value.
struct FitWay {
  bool fit;     // --fit: a value too long is cut (a name) or left out
  bool advise;  // a hint that another encoding would hold it names -e
                // (FILE is made anew, so -e chooses its encoding)
};

// Puts the field value v (UTF-8) in its place k in rec (zeros after its
// end), in the encoding target. A number too long as written goes
// without its spaces when it then fits, else also without hyphens, dots
// and parentheses. A value that is too long or has a character target
// lacks, but that the other encoding (UTF-8, or GBK) would hold, is
// said to be with how. Unless the value went in whole, the reason (and
// for a cut name what is kept) goes to why (room for n bytes).
Fitted fit_value(Encoding target, const Value *v, Field k, FitWay way, char *rec, char *why,
                 size_t n);

#endif  // ADDRESSBOOK_CONVERT_FIT_FIELD_H
