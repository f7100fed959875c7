// Both programs installed the usual ways, and run from where they went.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"
#include "version.h"

namespace {

// Runs cmd in a shell; true when it exits with 0.
bool run(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Runs both programs from bin: the address book to the end of its input,
// the converter on a file the address book saved.
void check_installed(const std::string &bin) {
  RunOptions opt;
  opt.argv = {bin + "/addressbook"};
  RunResult book = run_program("5", opt);
  EXPECT_EQ(book.exit_status, 0) << bin;
  EXPECT_EQ(book.out, kMenuText + kPromptText + kMenuText) << bin;
  TempDir dir;
  write_file(dir.path + "/file.txt", saved_utf8().file.substr(210, 70));
  RunOptions conv;
  conv.cwd = dir.path;
  conv.argv = {bin + "/addressbook-convert", "-f", "csv"};
  RunResult r = run_program("", conv);
  EXPECT_EQ(r.exit_status, 0) << bin << ": " << r.err;
  EXPECT_EQ(r.out, "\xef\xbb\xbfName,Phone 1 - Value,Phone 2 - Value,E-mail 1 - Value\r\n"
                   "李四,139,020,li@例.cn\r\n")
      << bin;
}

// The files under dir, as paths from it, sorted in byte order.
std::vector<std::string> files_under(const std::string &dir) {
  int status;
  std::string out = shell_output("cd '" + dir + "' && find . -type f | LC_ALL=C sort", &status);
  EXPECT_EQ(status, 0) << dir;
  std::vector<std::string> files;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    files.push_back(out.substr(at + 2, end - at - 2));  // without "./"
  return files;
}

// What an install puts under its prefix.
const std::vector<std::string> kInstalled = {
    "bin/addressbook",
    "bin/addressbook-convert",
    "share/locale/zh_CN/LC_MESSAGES/addressbook-convert.mo",
    "share/man/man1/addressbook-convert.1",
    "share/man/man1/addressbook.1",
    "share/man/man5/addressbook-file.5",
    "share/man/zh_CN/man1/addressbook-convert.1",
    "share/man/zh_CN/man1/addressbook.1",
    "share/man/zh_CN/man5/addressbook-file.5",
};

// True when man, with MANPATH set to prefix/share/man, finds the page
// `name` in the language of `lang`, under prefix.
bool man_finds(const std::string &prefix, const std::string &lang, const std::string &name,
               const std::string &expected) {
  int status;
  std::string out = shell_output("MANPATH='" + prefix + "/share/man' LANGUAGE= LC_ALL= LANG='" +
                                     lang + "' man -w " + name + " 2>&1",
                                 &status);
  EXPECT_EQ(out, prefix + "/" + expected + "\n") << lang << " " << name;
  return status == 0;
}

TEST(Install, CmakeInstallPutsProgramsAndManualPagesInPrefix) {
  if (under_wine()) GTEST_SKIP() << "installs the Linux build";
  TempDir prefix;
  ASSERT_TRUE(run(std::string("cmake --install '") + ADDRESSBOOK_BUILD_DIR + "' --prefix '" +
                  prefix.path + "'"));
  EXPECT_EQ(files_under(prefix.path), kInstalled);
  check_installed(prefix.path + "/bin");
}

TEST(Install, MakeInstallHonoursPrefixAndDestdirAndUninstallRemovesItAll) {
  if (under_wine()) GTEST_SKIP() << "installs the Linux build";
  // The Makefile builds build/ in the source tree, as "make run" does.
  TempDir stage;
  std::string make = std::string("make -C '") + ADDRESSBOOK_SOURCE_DIR + "' ";
  ASSERT_TRUE(run(make + "install PREFIX=/opt/ab DESTDIR='" + stage.path + "'"));
  EXPECT_EQ(list_dir(stage.path), std::vector<std::string>{"opt"});

  // make run, with build/ built now, as typed at a shell (not from
  // within this make): the menu comes first, with no word of make's above
  // it, and FILE= reaches the program.
  int status = 0;
  std::string file = stage.path + "/通讯录.dat";
  std::string shown = shell_output("cd '" + std::string(ADDRESSBOOK_SOURCE_DIR) +
                                       "' && echo 5 | env -u MAKELEVEL -u MAKEFLAGS -u MFLAGS "
                                       "make run FILE='" + file + "' 2>&1",
                                   &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown, "addressbook: " + file + ": 文件不存在，作为新通讯录打开，第一次保存时创建\n" +
                       kMenuText + kPromptText + kMenuText);
  EXPECT_EQ(files_under(stage.path + "/opt/ab"), kInstalled);
  check_installed(stage.path + "/opt/ab/bin");
  if (have_tool("man")) {
    std::string prefix = stage.path + "/opt/ab";
    EXPECT_TRUE(man_finds(prefix, "C.UTF-8", "addressbook", "share/man/man1/addressbook.1"));
    EXPECT_TRUE(man_finds(prefix, "C.UTF-8", "5 addressbook-file",
                          "share/man/man5/addressbook-file.5"));
  }

  // A file of someone else's among the installed ones stays.
  write_file(stage.path + "/opt/ab/share/man/man1/other.1", ".TH OTHER 1\n");
  ASSERT_TRUE(run(make + "uninstall DESTDIR='" + stage.path + "'"));
  EXPECT_EQ(files_under(stage.path), std::vector<std::string>{"opt/ab/share/man/man1/other.1"});
}

// The machine a Windows .exe is for, from its PE header: 0x8664 for
// x86-64, 0x14c for i686; 0 when it is not one.
unsigned pe_machine(const std::string &exe) {
  std::string bytes = read_file(exe);
  if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t pe = byte(0x3c) | byte(0x3d) << 8 | byte(0x3e) << 16 | static_cast<size_t>(byte(0x3f)) << 24;
  if (pe + 6 > bytes.size() || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
  return byte(pe + 4) | byte(pe + 5) << 8;
}

// True when every line of text ends in CR LF.
bool crlf_lines(const std::string &text) {
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at++)
    if (at == 0 || text[at - 1] != '\r') return false;
  return !text.empty() && text.back() == '\n';
}

TEST(WineZip, UnpackedHoldsBothBuildsAndTheTextsAndItsProgramsRun) {
  if (!under_wine()) GTEST_SKIP() << "make test-windows runs it, under Wine";
  REQUIRE_TOOL("unzip");
  std::string zip = std::string(ADDRESSBOOK_SOURCE_DIR) + "/dist/addressbook-" +
                    ADDRESSBOOK_VERSION + "-windows.zip";
  TempDir dir;
  ASSERT_TRUE(run("unzip '" + zip + "' -d '" + dir.path + "'")) << zip;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"LICENSE.txt", "README.txt",
                                                          "README.zh-CN.txt", "i686", "x86_64"}));
  for (const char *arch : {"x86_64", "i686"}) {
    std::string at = dir.path + "/" + arch;
    EXPECT_EQ(list_dir(at),
              (std::vector<std::string>{"addressbook-convert.exe", "addressbook.exe"}));
    unsigned machine = std::string(arch) == "x86_64" ? 0x8664 : 0x14c;
    EXPECT_EQ(pe_machine(at + "/addressbook.exe"), machine) << arch;
    EXPECT_EQ(pe_machine(at + "/addressbook-convert.exe"), machine) << arch;
  }
  // The READMEs' parts for users and the chapters for users, for Notepad.
  for (const char *name : {"README.txt", "README.zh-CN.txt"}) {
    std::string text = read_file(dir.path + "/" + name);
    EXPECT_EQ(text.substr(0, 3), "\xef\xbb\xbf") << name;
    EXPECT_TRUE(crlf_lines(text)) << name;
    EXPECT_NE(text.find("addressbook-convert [-f"), std::string::npos) << name;
    // The chapter on Windows: code pages, the end of input; the chapters
    // on bringing contacts in, on the sync and on mutt's query.
    for (const char *held : {"chcp", "936", "Ctrl-Z", "x86_64\\addressbook.exe", "--charset ENC",
                             "[general]", "--prefer file", "query_command"})
      EXPECT_NE(text.find(held), std::string::npos) << name << ": no " << held;
    // Nothing of building, testing or packaging, and no link to a file
    // that is not in the zip.
    for (const char *left_out :
         {"make ", "apt-get", "apt install", "dpkg", "mingw", "README.md", "README.zh-CN.md", "<!--",
          ".md)", ".md#"})
      EXPECT_EQ(text.find(left_out), std::string::npos) << name << ": " << left_out;
  }
  std::string license = read_file(std::string(ADDRESSBOOK_SOURCE_DIR) + "/LICENSE");
  std::string license_txt = read_file(dir.path + "/LICENSE.txt");
  EXPECT_TRUE(crlf_lines(license_txt));
  for (size_t at; (at = license_txt.find('\r')) != std::string::npos;) license_txt.erase(at, 1);
  EXPECT_EQ(license_txt, license);

  // Both x86-64 programs, from where the zip put them: the tests run
  // the .exe beside ADDRESSBOOK_WINE_EXE. The address book is named as
  // the one the tests build, so that its line ends are folded as that
  // one's are.
  std::string built = getenv("ADDRESSBOOK_WINE_EXE");
  std::string unpacked = dir.path + "/x86_64/addressbook.exe";
  setenv("ADDRESSBOOK_WINE_EXE", unpacked.c_str(), 1);
  std::string bin = ADDRESSBOOK_BIN;
  check_installed(bin.substr(0, bin.rfind('/')));
  setenv("ADDRESSBOOK_WINE_EXE", built.c_str(), 1);
}

}  // namespace
