// Record files made by the address book itself, for the converter.
#include "convert_fixtures.h"

#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// The entries: a Chinese name of 19 UTF-8 bytes and no second number;
// ,;"\ in every field but one; every field at its full 19 or 14 bytes; a
// record entered and then modified to shorter values, which leaves the
// old bytes after each terminator. Then the listing, the save, the end.
const std::string kEntries =
    "1 诸葛孔明先生2 13800138000 2 zhuge@example.cn "
    "1 a,b;c\"d\\e +86,10;5\"6\\7 1 010-1234 x;y,z\"w\\v@q.cn "
    "1 Nineteen-bytes-name 12345678901234 1 98765432109876 nineteen12@bytes.cn "
    "1 欧阳娜娜 13912345678 1 02087654321 nana@example.com "
    "4 欧阳娜娜 李四 139 020 li@例.cn ";

// The listing in the output of a run whose input ended in "2 6 5": what
// stands between the number prompt and the menu after it.
std::string listing_in(const std::string &out, const std::string &menu,
                       const std::string &prompt) {
  std::string tail = menu + prompt + menu + prompt + menu;
  if (out.size() < tail.size() || out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
    return "<no listing>";
  size_t end = out.size() - tail.size();
  size_t start = out.rfind(prompt, end);
  if (start == std::string::npos) return "<no listing>";
  start += prompt.size();
  return out.substr(start, end - start);
}

SavedFile make_saved(const std::vector<std::string> &env, bool gbk) {
  SavedFile s;
  std::string script = kEntries + "2 6 5";
  std::string out;
  s.file = save_with_address_book(gbk ? to_gbk(script) : script, env, &out);
  EXPECT_EQ(s.file.size(), 4 * 70u);
  s.listing = gbk ? listing_in(out, to_gbk(kMenuText), to_gbk(kPromptText))
                  : listing_in(out, kMenuText, kPromptText);
  return s;
}

}  // namespace

const std::vector<std::string> &gbk_console() {
  static TempDir locales;
  static const std::vector<std::string> env = gbk_environment(locales.path);
  return env;
}

const SavedFile &saved_utf8() {
  static const SavedFile s = make_saved({}, false);
  return s;
}

const SavedFile &saved_gbk() {
  static const SavedFile s = gbk_console().empty() ? SavedFile() : make_saved(gbk_console(), true);
  return s;
}

std::string save_with_address_book(const std::string &script,
                                   const std::vector<std::string> &env, std::string *out) {
  TempDir cwd;
  RunOptions opt;
  opt.cwd = cwd.path;
  opt.env = env;
  RunResult r = run_program(script, opt);
  EXPECT_EQ(r.exit_status, 0);
  if (out != nullptr) *out = r.out;
  return read_file(cwd.path + "/file.txt");
}

std::string record_file(const std::vector<std::vector<std::string>> &rows) {
  std::string file;
  for (const auto &r : rows) {
    xinxi x = record(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str());
    file.append(reinterpret_cast<const char *>(&x), sizeof x);
  }
  return file;
}

std::string mixed_names_file() {
  const char *const names[] = {"王伟", "李娜", "张敏", "刘洋", "吴芳",
                               "陈静", "杨磊", "赵丽", "黄强", "周杰"};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 10; i++)
    rows.push_back({i == 4 ? to_gbk(names[i]) : names[i], "1380000000" + std::to_string(i), "",
                    "m@example.cn"});
  return record_file(rows);
}

RunResult convert(const std::vector<std::string> &args, const std::string &cwd,
                  const std::string &input) {
  RunOptions opt;
  opt.cwd = cwd;
  opt.argv = {convert_bin()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  return run_program(input, opt);
}

std::string read_back(const char *kind, const std::string &path) {
  return shell_transcript(std::string("/usr/bin/python3 '") + ADDRESSBOOK_TESTS_DIR +
                      "/readback.py' " + kind + " '" + path + "'");
}

// The lines of a card, each ended by LF, sorted.
std::string sorted_lines(const std::string &card) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < card.size();) {
    size_t end = card.find('\n', at);
    if (end == std::string::npos) end = card.size();
    std::string line = card.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line + "\n");
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const std::string &l : lines) s += l;
  return s;
}

// A file's modification time, -1 when it cannot be looked at.
time_t mtime(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Sets a file's times a day back, so that a rewrite would show.
void age(const std::string &path) {
  struct utimbuf t = {time(nullptr) - 86400, time(nullptr) - 86400};
  ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

