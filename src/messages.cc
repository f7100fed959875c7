// The address book's messages. Each is written in UTF-8 here and put in
// the console's encoding before it is filled in, so that what fills it
// (a file name as typed, a number) stays as it is.
#include "messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "codec.h"
#include "console.h"
#include "encoding_names.h"
#include "platform.h"
#include "texts.h"
#include "version.h"
#include "visible.h"

namespace {

const char kUsage[] =
    "用法：addressbook [-e 编码] [文件]\n"
    "      addressbook -h | --help\n"
    "      addressbook -V | --version\n"
    "\n"
    "不给文件时，每次运行都从空的通讯录开始，选6把记录保存到当前目录的\n"
    "file.txt。给了文件时，从该文件读入记录，选6保存到该文件；文件不存在时\n"
    "从空的通讯录开始，第一次保存时创建它。有修改尚未保存时，选5会先问是否\n"
    "保存。\n"
    "\n"
    "  -e 编码        文件中文字的编码：auto（默认，自动判断）、gbk、gb18030\n"
    "                 或 utf-8。读入后转换为终端的编码，保存也用终端的编码。\n"
    "  -h, --help     显示本说明\n"
    "  -V, --version  显示版本\n"
    "\n"
    "退出状态：0 正常结束；1 最后一次保存失败，或输入结束时修改未保存，\n"
    "或文件无法读入，或另一个通讯录程序正在使用该文件，\n"
    "或标准输出无法写入；2 命令行有误。\n";

// The fields as a message names them.
const char *const kFieldNames[kFieldCount] = {"姓名", "电话号码1", "电话号码2", "电子邮箱"};

// Room for the longest message: a path as long as a system allows, and
// the words around it.
const size_t kMessageSize = 8192;

// The UTF-8 literal s, one of this file's own texts, in the console's
// encoding, in buf (size bytes). Every character of these texts is one
// that GBK and GB18030 have too, and every buffer is large enough.
const char *literal(const char *s, char *buf, size_t size) {
  if (convert_text(kUtf8, current_encoding(), s, strlen(s), buf, size, nullptr) < 0) return s;
  return buf;
}

// Writes the UTF-8 printf format fmt, filled in with what follows, to fd
// in the console's encoding. The format is converted before it is filled
// in, so that what fills it (a file name, a number, the system's words)
// stays as it is; a text of ours given to it must be put through
// literal() first. Returns false when it cannot be written.
bool say(int fd, const char *fmt, ...) {
  char format[2048];
  const char *converted = literal(fmt, format, sizeof format);
  char out[kMessageSize];
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(out, sizeof out, converted, ap);
  va_end(ap);
  if (len < 0) return false;
  size_t size = static_cast<size_t>(len) < sizeof out ? static_cast<size_t>(len) : sizeof out - 1;
  // What the dialogue said before it goes out first: where both streams
  // go to one place, the message comes after the text it follows.
  if (fd == 2) console_flush();
  return platform_write(fd, out, size);
}

// Room for a name as shown().
const size_t kShownSize = visible_room(kMessageSize / 2) + 1;

// A file name as it can be shown, in buf (kShownSize bytes) where it
// differs: on a system whose names are UTF-8 (Windows) and a console
// that is not, converted where it can be; on a terminal, with its
// control characters made visible; as it is otherwise.
const char *shown(const char *name, char *buf) {
  char converted[kMessageSize / 2];
  bool was_converted = platform_names_are_utf8() && current_encoding() != kUtf8 &&
                       convert_text(kUtf8, current_encoding(), name, strlen(name), converted,
                                    sizeof converted, nullptr) >= 0;
  const char *s = was_converted ? converted : name;
  size_t n = strlen(s);
  if (platform_is_console(2) && has_controls(s, n, current_encoding())) {
    if (n > kMessageSize / 2) n = kMessageSize / 2;
    buf[make_visible(s, n, current_encoding(), buf)] = '\0';
    return buf;
  }
  if (!was_converted) return name;
  memcpy(buf, converted, n + 1);
  return buf;
}

// The start of every message about the record file: "addressbook: FILE: ".
void say_file_prefix(const char *file) {
  char buf[kShownSize];
  say(2, "addressbook: %s: ", shown(file, buf));
}

}  // namespace

bool say_usage(int fd) {
  char buf[sizeof kUsage];
  const char *usage = literal(kUsage, buf, sizeof buf);
  return platform_write(fd, usage, strlen(usage));
}

void say_usage_error(const char *what, const char *arg) {
  char what_buf[256], arg_buf[kShownSize];
  say(2, "addressbook: %s%s\n", literal(what, what_buf, sizeof what_buf), shown(arg, arg_buf));
  say_usage(2);
}

bool say_version() {
  static const char kVersion[] = "addressbook " ADDRESSBOOK_VERSION "\n";
  return platform_write(1, kVersion, sizeof kVersion - 1);
}

void say_record_problem(const char *file, const RecordError *e) {
  say_file_prefix(file);
  size_t r = e->record + 1;
  char field_buf[32], other_buf[32];
  const char *field = literal(kFieldNames[e->field], field_buf, sizeof field_buf);
  const char *other = literal(kFieldNames[e->other_field], other_buf, sizeof other_buf);
  unsigned long long size = e->size;
  switch (e->problem) {
    case kProblemOpen:
      say(2, "无法打开：%s\n", platform_error_text(e->error_number));
      break;
    case kProblemRead:
      say(2, "无法读取：%s\n", platform_error_text(e->error_number));
      break;
    case kProblemCutShort:
      say(2, "读取时被另一个程序截短（原有%llu字节），没有读入任何记录\n", size);
      break;
    case kProblemNoMemory: say(2, "内存不足\n"); break;
    case kProblemDirectory: say(2, "是目录，不是通讯录文件\n"); break;
    case kProblemNotRegular: say(2, "不是普通文件\n"); break;
    case kProblemTooMany:
      say(2, "%llu字节，超过%zu条记录（每条70字节）\n", size, e->most);
      break;
    case kProblemNotWhole: say(2, "%llu字节，不是整数条70字节的记录\n", size); break;
    case kProblemNoNul:
      say(2, "第%zu条记录的%s在它的%zu个字节内没有以NUL结束\n", r, field,
          kFieldPlaces[e->field].width);
      break;
    case kProblemNotValid:
      say(2, "第%zu条记录的%s不是有效的%s\n", r, field, encoding_name(e->encoding));
      break;
    case kProblemInNoEncoding:
      say(2, "第%zu条记录的%s既不是UTF-8，也不是GBK或GB18030\n", r, field);
      break;
    case kProblemMixed:
      say(2, "第%zu条记录的%s不是有效的GBK，而第%zu条记录的%s不是有效的UTF-8：编码混杂\n", r,
          field, e->other_record + 1, other);
      break;
    case kProblemMixedText:
      say(2, "第%zu条记录的%s看来是%s，而第%zu条记录的%s不是有效的%s：编码混杂\n", r,
          field, encoding_name(e->encoding), e->other_record + 1, other,
          encoding_name(e->encoding));
      break;
    case kProblemTooLong:
      say(2, "第%zu条记录的%s转换为%s后超过%zu个字节\n", r, field, encoding_name(e->encoding),
          kFieldPlaces[e->field].width - 1);
      break;
    case kProblemCannotHold:
      say(2, "第%zu条记录的%s有%s无法表示的字符\n", r, field, encoding_name(e->encoding));
      break;
    case kProblemNone: say(2, "\n"); break;
  }
}

void say_missing_directory(const char *file) {
  say_file_prefix(file);
  say(2, "无法打开：所在的目录不存在\n");
}

void say_converted(const char *file, Encoding from, Encoding to) {
  say_file_prefix(file);
  say(2, "已从%s转换为%s读入，保存时使用%s\n", encoding_name(from), encoding_name(to),
      encoding_name(to));
}

void say_guess_close(const char *file, Encoding taken) {
  say_file_prefix(file);
  say(2, "编码难以确定，按%s读入；用 -e 指定编码（gbk、gb18030 或 utf-8）可以确定\n",
      encoding_name(taken));
}

void say_new_book(const char *file) {
  say_file_prefix(file);
  say(2, "文件不存在，作为新通讯录打开，第一次保存时创建\n");
}

void say_save_failed(const char *file, int error) {
  say_file_prefix(file);
  say(2, "保存失败：%s\n", platform_error_text(error));
}

void say_not_saved(const char *file) {
  say_file_prefix(file);
  say(2, "输入已结束，修改没有保存到这个文件\n");
}

void say_output_failed(int error, const char *file) {
  say(2, "addressbook: 标准输出：无法写入：%s\n", platform_error_text(error));
  if (file == nullptr) return;
  say_file_prefix(file);
  say(2, "对话已无法显示，修改没有保存到这个文件\n");
}

void say_held_elsewhere(const char *file) {
  say_file_prefix(file);
  say(2, "另一个通讯录程序正在使用这个文件\n");
}

void say_changed_on_disk(const char *file) {
  say_file_prefix(file);
  say(2, "读入或上次保存之后，文件已被另一个程序修改\n");
}

void say_export_file(const char *file, const char *word) {
  const char *kind = strcmp(word, "vcard") == 0 ? "vCard" : strcmp(word, "csv") == 0 ? "CSV" : "JSON";
  char buf[kShownSize];
  say_file_prefix(file);
  say(2, "这是%s文件，不是通讯录文件；addressbook-convert --from %s -o 通讯录.dat %s 可以把它导入\n",
      kind, word, shown(file, buf));
}
