// Control characters shown for what they are, not obeyed, where a
// terminal would read them: a field or a file name that holds an escape
// sequence could otherwise move the cursor, retitle the window or
// rewrite what is on the screen.
#ifndef ADDRESSBOOK_VISIBLE_H
#define ADDRESSBOOK_VISIBLE_H

#include <stddef.h>

#include "encoding.h"

// The most bytes make_visible gives for n bytes.
constexpr size_t visible_room(size_t n) { return 2 * n; }

// True when the n bytes of s, text in encoding e, hold a control
// character that make_visible would show.
bool has_controls(const char *s, size_t n, Encoding e);

// Copies the n bytes of s, text in encoding e, to out, which has room for
// visible_room(n) bytes, with every control character in caret notation:
// the C0 controls as ^@ to ^_ (ESC is ^[, LF is ^J), DEL as ^?, and in
// UTF-8 the C1 controls U+0080 to U+009F as M-^@ to M-^_ (CSI is M-^[).
// Every other byte stays as it is. Returns the bytes written to out.
size_t make_visible(const char *s, size_t n, Encoding e, char *out);

#endif  // ADDRESSBOOK_VISIBLE_H
