// What the tests of addressbook-convert share: record files that the
// address book itself saved, and the converter run as a child process.
#ifndef ADDRESSBOOK_TESTS_CONVERT_FIXTURES_H
#define ADDRESSBOOK_TESTS_CONVERT_FIXTURES_H

#include <ctime>
#include <string>
#include <vector>

#include "support.h"

// One record file the address book saved, with its own listing of it.
struct SavedFile {
  std::string file;     // file.txt as saved; empty when it could not be made
  std::string listing;  // what menu choice 2 printed just before the save
};

// The address book's file after the entries every test converts, saved in
// a UTF-8 console (utf8) or a GBK one (gbk). Made once per test binary.
// gbk.file is empty where no GBK locale can be made.
const SavedFile &saved_utf8();
const SavedFile &saved_gbk();

// Runs the address book on script (which should save, then end) under
// env and gives the file.txt it saved; its output goes to *out if given.
std::string save_with_address_book(const std::string &script,
                                   const std::vector<std::string> &env,
                                   std::string *out = nullptr);

// The environment for a GBK console (see gbk_environment), made once;
// empty when there is none.
const std::vector<std::string> &gbk_console();

// A record file made by hand: one record per row, each field given up to
// its terminator.
std::string record_file(const std::vector<std::vector<std::string>> &rows);

// Ten records: nine names in UTF-8 and the fifth, 吴芳, in GBK. Only
// GB18030 reads every field, the UTF-8 ones as 鐜嬩紵 (王伟) and the like.
std::string mixed_names_file();

// Runs addressbook-convert with args in the directory cwd, input on its
// standard input.
RunResult convert(const std::vector<std::string> &args, const std::string &cwd,
                  const std::string &input = "");

// Runs tests/readback.py on path, read as kind (vcard, csv, json, xlsx,
// vdir): its lines, and "<exit N>" when it failed.
std::string read_back(const char *kind, const std::string &path);

// The lines of a card, each ended by LF, sorted: a card compared whatever
// order a server or sync tool put its lines in.
std::string sorted_lines(const std::string &card);

// A file's modification time, -1 when it cannot be looked at.
time_t mtime(const std::string &path);

// Sets a file's times a day back, so that a rewrite would show.
void age(const std::string &path);

#endif  // ADDRESSBOOK_TESTS_CONVERT_FIXTURES_H
