// The converter's messages in the user's language: for now, as written.
#ifndef ADDRESSBOOK_CONVERT_I18N_H
#define ADDRESSBOOK_CONVERT_I18N_H

#define _(s) (s)

#endif  // ADDRESSBOOK_CONVERT_I18N_H
