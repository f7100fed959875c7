// Both programs installed the usual ways, and run from where they went.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "convert_fixtures.h"
#include "support.h"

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

// The files under dir, as paths from it, sorted.
std::vector<std::string> files_under(const std::string &dir) {
  int status;
  std::string out = shell_output("cd '" + dir + "' && find . -type f | sort", &status);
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

}  // namespace
