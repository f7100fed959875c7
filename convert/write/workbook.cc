// The workbook (.xlsx), by libxlsxwriter in its constant-memory mode,
// which writes each row out as soon as the next begins.
#include "write/workbook.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <xlsxwriter.h>

#include "i18n.h"
#include "platform.h"
#include "write/clean.h"
#include "write/formats.h"
#include "write/whole_file.h"

namespace {

// Excel's widest column, in characters.
const double kMostWidth = 255;

// How many columns the length bytes of s take on the screen: a
// character of the wide East Asian ranges two, any other one.
size_t text_width(const char *s, size_t length) {
  size_t w = 0;
  // The fields are valid UTF-8 by now.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  for (const unsigned char *end = p + length; p < end;) {
    unsigned long c = *p;
    size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (n > static_cast<size_t>(end - p)) break;
    if (n > 1) c &= 0x3fu >> (n - 1);
    for (size_t k = 1; k < n; k++) c = c << 6 | (p[k] & 0x3f);
    p += n;
    bool wide = c >= 0x1100 && (c <= 0x115f || (c >= 0x2e80 && c <= 0xa4cf) ||
                                (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
                                (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
                                (c >= 0xffe0 && c <= 0xffe6) || c >= 0x1f300);
    w += wide ? 2 : 1;
  }
  return w;
}

// Sets each column as wide as its widest text, the header's included,
// with a character to spare.
lxw_error size_columns(const RecordFile *f, lxw_worksheet *ws) {
  size_t widest[kFieldCount];
  for (int k = 0; k < kFieldCount; k++)
    widest[k] = text_width(kColumnNames[k], strlen(kColumnNames[k]));
  RecordText t;
  for (size_t i = 0; i < f->count; i++) {
    record_text(f, i, &t);
    for (int k = 0; k < kFieldCount; k++) {
      size_t w = text_width(t.field[k], t.length[k]);
      if (w > widest[k]) widest[k] = w;
    }
  }
  for (int k = 0; k < kFieldCount; k++) {
    double width = static_cast<double>(widest[k]) + 1;
    if (width > kMostWidth) width = kMostWidth;
    lxw_error e = worksheet_set_column(ws, static_cast<lxw_col_t>(k), static_cast<lxw_col_t>(k),
                                       width, nullptr);
    if (e != LXW_NO_ERROR) return e;
  }
  return LXW_NO_ERROR;
}

// Writes the sheet into the workbook wb.
lxw_error fill_workbook(const RecordFile *f, lxw_workbook *wb) {
  lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
  lxw_format *bold = workbook_add_format(wb);
  if (ws == nullptr || bold == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  format_set_bold(bold);
  lxw_error e = size_columns(f, ws);
  if (e != LXW_NO_ERROR) return e;
  worksheet_freeze_panes(ws, 1, 0);
  for (int k = 0; k < kFieldCount; k++) {
    e = worksheet_write_string(ws, 0, static_cast<lxw_col_t>(k), kColumnNames[k], bold);
    if (e != LXW_NO_ERROR) return e;
  }
  // Strings, never numbers or formulas: a value stays as it was typed,
  // less its control characters (with a warning). An empty field is no
  // cell at all, as libxlsxwriter writes it.
  RecordText t, clean;
  for (size_t i = 0; i < f->count; i++) {
    record_text(f, i, &t);
    clean_record(&t, i, &clean);
    for (int k = 0; k < kFieldCount; k++) {
      e = worksheet_write_string(ws, static_cast<lxw_row_t>(i + 1), static_cast<lxw_col_t>(k),
                                 clean.field[k], nullptr);
      if (e != LXW_NO_ERROR) return e;
    }
  }
  return LXW_NO_ERROR;
}

// Makes the workbook in the file scratch. On a failure says why in err.
bool make_workbook(const RecordFile *f, const char *scratch, char *err, size_t n) {
  if (f->count + 1 > LXW_ROW_MAX) {
    snprintf(err, n, _("a sheet holds at most %lu records"), static_cast<unsigned long>(LXW_ROW_MAX - 1));
    return false;
  }
  lxw_workbook_options options;
  memset(&options, 0, sizeof options);
  options.constant_memory = LXW_TRUE;
  errno = 0;
  lxw_workbook *wb = workbook_new_opt(scratch, &options);
  if (wb == nullptr) {
    snprintf(err, n, "%s", platform_error_text(errno != 0 ? errno : ENOMEM));
    return false;
  }
  lxw_error e = fill_workbook(f, wb);
  errno = 0;
  lxw_error closed = workbook_close(wb);  // frees wb whatever happens
  if (e == LXW_NO_ERROR) e = closed;
  if (e == LXW_NO_ERROR) return true;
  // A file that could not be made or written has its reason in errno.
  if (errno != 0 && (e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE ||
                     e == LXW_ERROR_ZIP_FILE_OPERATION || e == LXW_ERROR_ZIP_CLOSE))
    snprintf(err, n, "%s", platform_error_text(errno));
  else
    snprintf(err, n, "%s", lxw_strerror(e));
  return false;
}

}  // namespace

bool write_xlsx(const RecordFile *f, const char *path, char *err, size_t n) {
  char scratch[4096];
  if (!platform_scratch_file(path, scratch, sizeof scratch)) {
    snprintf(err, n, "%s", platform_error_text(platform_last_error()));
    return false;
  }
  bool ok = make_workbook(f, scratch, err, n);
  // The finished workbook is read back and the scratch file removed, so
  // that the one crash-safe replace of the program puts it in place.
  WholeFile w = {nullptr, 0, 0};
  int error = 0;
  if (ok && !read_whole_file(scratch, &w, &error)) {
    snprintf(err, n, "%s", platform_error_text(error));
    ok = false;
  }
  platform_scratch_remove(scratch);
  if (ok && !platform_replace_file(path, w.data, w.len)) {
    snprintf(err, n, "%s", platform_error_text(platform_last_error()));
    ok = false;
  }
  free_whole_file(&w);
  return ok;
}
