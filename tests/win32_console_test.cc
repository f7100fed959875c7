// The Windows platform layer on a real console, run under Wine by the
// Wine console test (no gtest for MinGW: plain checks, exit status 1 on
// any failure). It includes two of the platform's files themselves to
// reach what lies inside: from console-win32.cc the function that turns
// console UTF-16 into narrow bytes, since Wine's console cannot be made
// to pass a Ctrl-Z from the keyboard; from replace-win32.cc the
// temporary file of a save, which the console event handler removes.
// The platform's other files are built beside it.
#include "console-win32.cc"
#include "replace-win32.cc"

#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

std::string hex(const std::string &s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

void check(bool ok, const std::string &what) {
  if (ok) return;
  printf("FAIL: %s\n", what.c_str());
  failures++;
}

void check_bytes(const std::string &got, const std::string &want, const std::string &what) {
  check(got == want, what + ": got " + hex(got) + "want " + hex(want));
}

// ---- UTF-16 from the console to narrow bytes ----

// Reads, each a run of UTF-16 units, fed in turn to one reader; the
// bytes they give together, and whether the input ended.
struct ReadCase {
  const char *what;
  std::vector<std::wstring> reads;  // the units of each read
  Encoding cp;                      // the narrow encoding
  std::string bytes;                // every byte given, in order
  bool ended;                       // Ctrl-Z ended the input
};

void check_conversions() {
  const std::wstring kEmoji = L"\xD83D\xDE00";  // U+1F600, a surrogate pair
  const ReadCase kCases[] = {
      {"a line", {L"ab\r\n"}, kUtf8, "ab\r\n", false},
      {"Chinese in UTF-8", {L"\x5F20\x4E09\r\n"}, kUtf8, "\xE5\xBC\xA0\xE4\xB8\x89\r\n", false},
      {"Chinese in GBK", {L"\x5F20\x4E09\r\n"}, kGbk, "\xD5\xC5\xC8\xFD\r\n", false},
      {"Ctrl-Z alone on the first line", {L"\x1A\r\n", L"later\r\n"}, kUtf8, "", true},
      {"Ctrl-Z starting a later line", {L"x\r\n", L"\x1A\r\n"}, kUtf8, "x\r\n", true},
      {"Ctrl-Z after a line in the same read", {L"x\r\n\x1Ay\r\nz\r\n"}, kUtf8, "x\r\n", true},
      {"Ctrl-Z inside a line is a byte", {L"a\x1A\r\n"}, kUtf8, "a\x1A\r\n", false},
      {"Ctrl-Z after a read that ended mid-line", {L"ab", L"\x1A\r\n"}, kUtf8,
       "ab\x1A\r\n", false},
      {"Ctrl-Z in GBK", {L"\x1A\r\n"}, kGbk, "", true},
      {"a surrogate pair whole", {kEmoji + L"\r\n"}, kUtf8, "\xF0\x9F\x98\x80\r\n", false},
      {"a surrogate pair cut by a read", {L"a\xD83D", L"\xDE00\r\n"}, kUtf8,
       "a\xF0\x9F\x98\x80\r\n", false},
      {"a pair cut, then Ctrl-Z", {L"\xD83D", L"\xDE00\r\n", L"\x1A"}, kUtf8,
       "\xF0\x9F\x98\x80\r\n", true},
      {"a lone high surrogate", {L"\xD83D", L"a\r\n"}, kUtf8, "\xEF\xBF\xBD" "a\r\n", false},
      {"GBK cannot hold a pair: one '?'", {L"a" + kEmoji + L"b\r\n"}, kGbk, "a?b\r\n", false},
      {"GBK, a pair cut by a read", {L"\xD83D", L"\xDE00\r\n"}, kGbk, "?\r\n", false},
      {"GBK cannot hold Hangul, no best fit for n-tilde", {L"\xAC00\x00F1\r\n"}, kGbk,
       "??\r\n", false},
  };
  for (const ReadCase &c : kCases) {
    ConsoleReader r = {};
    std::string got;
    for (const std::wstring &units : c.reads) {
      std::string out(3 * units.size() + 6, '\0');
      size_t n = console_to_narrow(&r, units.data(), units.size(), c.cp, &out[0]);
      got.append(out, 0, n);
    }
    check_bytes(got, c.bytes, c.what);
    check(r.ended == c.ended, std::string(c.what) + ": end of input");
  }
}

// ---- Narrow bytes to the console ----

void check_output_conversions() {
  // Where a write may be cut: before a character whose bytes are not all
  // there yet, counting only the continuation bytes really present.
  const struct {
    Encoding e;         // the narrow encoding
    std::string bytes;  // what was written
    size_t whole;       // the bytes converted now; the rest waits
  } kCuts[] = {
      {kUtf8, "A\xE4\xB8\xAD", 4},
      {kUtf8, "A\xE4\xB8", 1},
      {kUtf8, "\xF0\x9F\x98", 0},
      {kUtf8, "\xF0" "A" "\xE4\xB8", 2},  // a lead byte with nothing after it
      {kUtf8, "\xE4" "A", 2},
      {kUtf8, "\xE4\xB8" "A", 3},
      {kUtf8, "\x80\xE4", 1},
      {kGbk, "A\xD6\xD0", 3},
      {kGbk, "A\xD6", 1},
      {kGbk, "\x81\nZ", 3},  // LF cannot end a character
      {kGbk, "\x81\x7F", 2},
      {kGbk, "\xD6\xD0\xD6", 2},
      {kGbk, "\x80\xFF", 2},
  };
  for (const auto &c : kCuts)
    check(whole_characters(c.e, c.bytes.data(), c.bytes.size()) == c.whole,
          "whole characters of " + hex(c.bytes));
  // A broken character becomes one replacement character and takes
  // nothing after it with it.
  const struct {
    Encoding e;             // the narrow encoding
    std::string bytes;      // what was written
    std::wstring units;     // what the console is given, before CR LF
  } kWide[] = {
      {kGbk, "\xD6\xD0\n", L"\x4E2D\n"},
      {kGbk, "\x81\nZ", L"?\nZ"},
      {kGbk, "A\x81\x7F", L"A?\x7F"},
      {kUtf8, "\xE4\xB8\xAD\n", L"\x4E2D\n"},
      {kUtf8, "\xE4\nZ", L"\xFFFD\nZ"},
      {kUtf8, "\xF0" "A" "\xE4\xB8\xAD", L"\xFFFD" L"A\x4E2D"},
  };
  for (const auto &c : kWide) {
    set_encoding(c.e);
    std::wstring out(c.bytes.size(), L'\0');
    int m = to_wide(c.bytes.data(), c.bytes.size(), &out[0]);
    out.resize(m < 0 ? 0 : static_cast<size_t>(m));
    std::string shown;
    for (wchar_t w : out) {
      char b[8];
      snprintf(b, sizeof b, "%04x ", static_cast<unsigned>(w));
      shown += b;
    }
    check(out == c.units, "to UTF-16: " + hex(c.bytes) + "gives " + shown);
  }
}

// ---- The real console ----

// Puts keys into the console's input, as if typed.
bool type_keys(const std::wstring &keys) {
  std::vector<INPUT_RECORD> records;
  for (wchar_t k : keys) {
    INPUT_RECORD rec = {};
    rec.EventType = KEY_EVENT;
    rec.Event.KeyEvent.bKeyDown = TRUE;
    rec.Event.KeyEvent.wRepeatCount = 1;
    rec.Event.KeyEvent.wVirtualKeyCode = k == L'\r' ? VK_RETURN : 0;
    rec.Event.KeyEvent.uChar.UnicodeChar = k;
    records.push_back(rec);
  }
  DWORD done;
  return WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), records.data(),
                            static_cast<DWORD>(records.size()), &done) &&
         done == records.size();
}

// Everything platform_read gives until it reports the end of input.
std::string read_to_end() {
  std::string got;
  char buf[7];  // small, so that converted bytes wait for the next read
  long n;
  while ((n = platform_read(0, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

void check_console_input() {
  const struct {
    Encoding e;        // the program's narrow encoding
    const char *name;  // 张三 in e
  } kCases[] = {{kUtf8, "\xE5\xBC\xA0\xE4\xB8\x89"}, {kGbk, "\xD5\xC5\xC8\xFD"}};
  for (const auto &c : kCases) {
    set_encoding(c.e);
    cin_state = ConsoleInput();
    check(type_keys(L"\x5F20\x4E09 \xD83D\xDE00\r\x1A\r"), "WriteConsoleInputW");
    std::string emoji = c.e == kUtf8 ? "\xF0\x9F\x98\x80" : "?";
    check_bytes(read_to_end(), std::string(c.name) + " " + emoji + "\r\n",
                c.e == kUtf8 ? "typed, UTF-8" : "typed, GBK");
  }
}

// The characters of the screen line the cursor is on, up to the cursor.
std::wstring screen_line(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(h, &info)) return L"<no screen>";
  std::wstring cells(static_cast<size_t>(info.dwCursorPosition.X), L' ');
  COORD start = {0, info.dwCursorPosition.Y};
  DWORD got = 0;
  if (!cells.empty() &&
      !ReadConsoleOutputCharacterW(h, &cells[0], static_cast<DWORD>(cells.size()), start, &got))
    return L"<unreadable>";
  cells.resize(got);
  return cells;
}

void check_console_output() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  // A character cut between two writes is shown whole, in either encoding.
  const struct {
    Encoding e;         // the program's narrow encoding
    std::string bytes;  // "A中B" in e
    size_t cut;         // where the first write stops, inside 中
  } kCases[] = {{kUtf8, "A\xE4\xB8\xAD" "B", 2}, {kUtf8, "A\xE4\xB8\xAD" "B", 3},
                {kGbk, "A\xD6\xD0" "B", 2}};
  for (const auto &c : kCases) {
    set_encoding(c.e);
    check(platform_write(1, "\n", 1), "write a line break");
    check(platform_write(1, c.bytes.data(), c.cut), "first write");
    check(platform_write(1, c.bytes.data() + c.cut, c.bytes.size() - c.cut), "second write");
    std::wstring line = screen_line(h);
    check(line.size() >= 3 && line.compare(line.size() - 3, 3, L"A\x4E2D" L"B") == 0,
          "a character cut between writes shows whole");
  }
  // A GBK lead byte with no second byte does not swallow the line break
  // after it.
  set_encoding(kGbk);
  check(platform_write(1, "\n\x81\nZ", 4), "write a broken character");
  check(screen_line(h) == L"Z", "the line break after a broken character is kept");
  set_encoding(kUtf8);
  // A line break goes back to the first column, and clearing empties the
  // screen after wide output.
  check(platform_write(1, "x\n", 2), "write a line");
  check(screen_line(h).empty(), "the cursor is in the first column after a line break");
  platform_clear_console(1);
  CONSOLE_SCREEN_BUFFER_INFO info;
  check(GetConsoleScreenBufferInfo(h, &info) != 0, "GetConsoleScreenBufferInfo");
  check(info.dwCursorPosition.X == 0 && info.dwCursorPosition.Y == 0, "cleared: cursor home");
  std::wstring top(static_cast<size_t>(info.dwSize.X), L'?');
  DWORD got = 0;
  COORD home = {0, 0};
  check(ReadConsoleOutputCharacterW(h, &top[0], static_cast<DWORD>(top.size()), home, &got) &&
            top.find_first_not_of(L' ') == std::wstring::npos,
        "cleared: the first line is blank");
}

// Ctrl-C while an export has its temporary file: the handler removes it
// and tells the export not to rename it, then lets the default action
// end the process. Ctrl-C before an export: while the process ends, no
// export may make a temporary file, which ExitProcess would leave.
void check_console_event() {
  static wchar_t dir[kPathUnits];
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(kPathUnits), dir);
  check(n > 0 && n < kPathUnits, "GetCurrentDirectoryW");
  std::wstring target = std::wstring(dir) + L"\\file.txt";
  HANDLE h = create_temporary(target.c_str());
  check(h != INVALID_HANDLE_VALUE, "the temporary file is made");
  std::wstring tmp = exporting.tmp;
  check(tmp.find(L"\\.file.txt.") != std::wstring::npos, "the temporary is named .file.txt.*");
  check(exporting.pending && !exporting.ending, "the export owns the temporary");
  check(on_console_event(CTRL_C_EVENT) == FALSE, "the default action follows the handler");
  check(!exporting.pending && exporting.ending, "the export is told to stop");
  check(CloseHandle(h) != 0, "CloseHandle");
  check(GetFileAttributesW(tmp.c_str()) == INVALID_FILE_ATTRIBUTES, "the temporary is gone");

  exporting.ending = false;  // a new run, as it were
  check(on_console_event(CTRL_C_EVENT) == FALSE, "Ctrl-C with no export under way");
  h = create_temporary(target.c_str());
  check(h == INVALID_HANDLE_VALUE, "no temporary file is made once the process is ending");
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    DeleteFileW(exporting.tmp);
  }
  check(!platform_replace_file("file.txt", "x", 1), "no save once the process is ending");
  check(GetFileAttributesA("file.txt") == INVALID_FILE_ATTRIBUTES, "no file.txt is made");
  exporting.ending = false;  // for the checks after this one
}

// The whole of a file, read by its UTF-8 name; "<unreadable>" if it
// cannot be.
std::string read_back(const char *name) {
  wchar_t wide[4096];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, 4096) <= 0)
    return "<unreadable>";
  HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<unreadable>";
  char buf[64];
  DWORD got = 0;
  BOOL ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  return ok ? std::string(buf, got) : "<unreadable>";
}

// Any name, relative or absolute, given in UTF-8 as the layer takes names,
// is created and then replaced, whatever the ANSI code page. The test
// beside this program checks the names on disk.
void check_replace_names() {
  check(CreateDirectoryA("sub", nullptr) != 0, "CreateDirectoryA");
  char cwd[4096];
  DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
  check(n > 0 && n < sizeof cwd, "GetCurrentDirectoryA");
  std::string absolute = std::string(cwd) + "\\absolute.txt";
  // Names beyond ASCII, in scripts that no one ANSI code page holds:
  // 张, é, and 한 (Korean).
  for (const char *name : {"plain.txt", "sub\\back.txt", "sub/slash.txt", absolute.c_str(),
                           "\xE5\xBC\xA0.txt", "caf\xC3\xA9.txt", "\xED\x95\x9C.txt"}) {
    check(platform_replace_file(name, "first", 5), std::string(name) + ": created");
    check(platform_replace_file(name, "second", 6), std::string(name) + ": replaced");
    check_bytes(read_back(name), "second", name);
  }
}

// The access control list of the file at name as SDDL text, or what
// failed in angle brackets.
std::string dacl_text(const wchar_t *name) {
  DWORD needed = 0;
  GetFileSecurityW(name, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<char> sd(needed > 0 ? needed : 1);
  if (!GetFileSecurityW(name, DACL_SECURITY_INFORMATION, sd.data(), needed, &needed))
    return "<GetFileSecurityW failed>";
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text,
                                                            nullptr))
    return "<not convertible>";
  std::string out;
  for (LPWSTR p = text; *p != L'\0'; p++) out += static_cast<char>(*p);  // SDDL is ASCII
  LocalFree(text);
  return out;
}

// A file given an access control list of its own keeps it through a save.
void check_replace_keeps_the_acl() {
  check(platform_replace_file("acl.txt", "first", 5), "acl.txt: created");
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Everyone may read it, administrators and the system do anything.
  check(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;FR;;;WD)(A;;FA;;;BA)(A;;FA;;;SY)", SDDL_REVISION_1, &sd, nullptr) != 0,
        "the list is made");
  check(sd != nullptr && SetFileSecurityW(L"acl.txt", DACL_SECURITY_INFORMATION, sd) != 0,
        "acl.txt: the list is set");
  LocalFree(sd);
  std::string before = dacl_text(L"acl.txt");
  if (before.find("BA)") == std::string::npos) {
    // Wine 8 makes each file's list from its Unix mode and keeps none it
    // is given: nothing to hold a save to.
    printf("SKIP: the access control list set is not kept by this system: %s\n",
           before.c_str());
    check(DeleteFileA("acl.txt") != 0, "acl.txt: removed");
    return;
  }
  check(platform_replace_file("acl.txt", "second", 6), "acl.txt: replaced");
  check_bytes(read_back("acl.txt"), "second", "acl.txt");
  std::string after = dacl_text(L"acl.txt");
  check(after == before, "acl.txt: the list kept: " + before + " became " + after);
  check(DeleteFileA("acl.txt") != 0, "acl.txt: removed");
}

// What a failed ReplaceFileW left, made for real on the disk, and what
// the save then does about it. Wine's own ReplaceFileW cannot be made to
// fail at its last step, and the save does not use it under Wine.
void check_failed_replace() {
  static wchar_t dir[kPathUnits];
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(kPathUnits), dir);
  check(n > 0 && n < kPathUnits, "GetCurrentDirectoryW");
  std::wstring target = std::wstring(dir) + L"\\replace\\file.txt";
  const struct {
    const char *what;
    DWORD err;            // what ReplaceFileW failed with
    const char *before;   // what is at file.txt: "old", "dir" (a directory
                          // with a file in it) or "" (nothing)
    bool saved;           // the save reports success
    const char *after;    // what file.txt then holds ("dir": still that)
    bool kept;            // the temporary file is still there
  } kCases[] = {
      {"1176: the old file deleted, ours not moved", ERROR_UNABLE_TO_MOVE_REPLACEMENT, "", true,
       "new", false},
      {"1177: the old file renamed away, ours not moved", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, "",
       true, "new", false},
      {"1176, and the rename fails too", ERROR_UNABLE_TO_MOVE_REPLACEMENT, "dir", false, "dir",
       true},
      {"1175: the old file could not be removed", ERROR_UNABLE_TO_REMOVE_REPLACED, "old", false,
       "old", false},
      {"a sharing violation", ERROR_SHARING_VIOLATION, "old", false, "old", false},
  };
  for (const auto &c : kCases) {
    std::string what = c.what;
    check(CreateDirectoryA("replace", nullptr) != 0, what + ": CreateDirectoryA");
    if (std::string(c.before) == "old") {
      HANDLE o = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      check(o != INVALID_HANDLE_VALUE && write_all(o, "old", 3) && CloseHandle(o),
            what + ": file.txt is written");
    } else if (std::string(c.before) == "dir") {
      check(CreateDirectoryA("replace\\file.txt", nullptr) &&
                platform_replace_file("replace\\file.txt\\in", "x", 1),
            what + ": a directory is in the way");
    }
    HANDLE h = create_temporary(target.c_str());
    check(h != INVALID_HANDLE_VALUE && write_all(h, "new", 3) && CloseHandle(h),
          what + ": the temporary file is written");
    std::wstring tmp = exporting.tmp;
    bool saved = after_failed_replace(c.err, target.c_str());
    release_temporary();
    check(saved == c.saved, what + ": the save's outcome");
    bool is_dir = GetFileAttributesA("replace\\file.txt") != INVALID_FILE_ATTRIBUTES &&
                  (GetFileAttributesA("replace\\file.txt") & FILE_ATTRIBUTE_DIRECTORY);
    check_bytes(is_dir ? "dir" : read_back("replace\\file.txt"), c.after, what + ": file.txt");
    bool kept = GetFileAttributesW(tmp.c_str()) != INVALID_FILE_ATTRIBUTES;
    check(kept == c.kept, what + (c.kept ? ": the temporary is kept" : ": no temporary is left"));
    std::wstring base = tmp.substr(tmp.rfind(L'\\') + 1);  // ".file.txt.XXXXXX", ASCII
    if (kept) check_bytes(read_back(("replace\\" + std::string(base.begin(), base.end())).c_str()),
                          "new", what + ": the temporary holds the records");
    // Cleared away for the next case.
    if (kept) DeleteFileW(tmp.c_str());
    DeleteFileA("replace\\file.txt\\in");
    RemoveDirectoryA("replace\\file.txt");
    DeleteFileA("replace\\file.txt");
    check(RemoveDirectoryA("replace") != 0, what + ": the directory holds nothing else");
  }
}

}  // namespace

int main() {
  check_console_event();
  check_replace_names();
  check_replace_keeps_the_acl();
  check_failed_replace();
  check_conversions();
  check_output_conversions();
  if (platform_is_console(0) && platform_is_console(1)) {
    check_console_input();
    check_console_output();
  } else {
    printf("FAIL: standard input and output must be a console\n");
    failures++;
  }
  printf("%s\n", failures == 0 ? "all passed" : "failed");
  return failures == 0 ? 0 : 1;
}
