// The converter's words in the user's language: _("...") is the message
// as the user reads it, English or, for a Chinese user, Chinese from the
// zh_CN catalogue (po/zh_CN.po); N_("...") marks a message kept in a
// table, translated where it is said.
#ifndef ADDRESSBOOK_CONVERT_I18N_H
#define ADDRESSBOOK_CONVERT_I18N_H

// Settles the language of the messages from the environment (the locale
// on POSIX, the console's code page or the user's language on Windows).
// Called once, before the first message.
void i18n_init();

// The message msgid in the user's language, in the console's encoding;
// msgid itself when it has no translation.
const char *translate(const char *msgid) __attribute__((format_arg(1)));

#define _(s) translate(s)
#define N_(s) s

#endif  // ADDRESSBOOK_CONVERT_I18N_H
