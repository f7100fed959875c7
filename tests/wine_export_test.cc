// The Windows save under Wine: long paths, attributes, refusals.
#include <stdio.h>
#include <sys/inotify.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Two entries, a save, two more, a save again (this one over the file
// the first made), a listing.
const std::string kTwoSaves = "1 a 1 2 b 6 1 c 2 2 d 6 2 5";

// Makes the directories of a path under base that is length characters
// long in all, and returns it.
std::string long_dir(const std::string &base, size_t length) {
  std::string path = base;
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  while (path.size() < length) {
    size_t part = std::min<size_t>(60, length - path.size() - 1);
    path += "/" + std::string(part, 'd');
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  }
  return path;
}

// Runs Wine's attrib in dir with args; its first line of output.
std::string attrib(const std::string &dir, const std::string &args) {
  std::string cmd = "cd '" + dir + "' && WINEDEBUG=-all wine attrib " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "<popen failed>";
  char line[4096] = "";
  if (fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
  pclose(p);
  return line;
}

// The attribute letters Wine's attrib gives file in dir, as "A  H", or
// what it said instead in angle brackets. A run that prints no such line
// (seen once in a full run, cause unknown) is tried again.
std::string attributes(const std::string &dir, const std::string &file) {
  std::string line;
  for (int attempt = 0; attempt < 3; attempt++) {
    line = attrib(dir, "'" + file + "'");
    size_t drive = line.find(":\\");  // the letters stand before the path
    if (drive != std::string::npos && drive >= 1) return line.substr(0, drive - 1);
  }
  return "<" + line + ">";
}

class WineExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!under_wine()) GTEST_SKIP() << "runs the Windows build under Wine";
  }
  TempDir dir_;
};

TEST_F(WineExport, TwoSavesOnLongPaths) {
  // The working directory as long as Wine will start a program in, and a
  // file.txt that links into a directory longer than MAX_PATH. Wine
  // names the first Z:\ plus the Unix path.
  std::string cwd = long_dir(dir_.path + "/cwd", 250 - 2);
  std::string linked = long_dir(dir_.path + "/deep", 320);
  std::string book = linked + "/book";
  std::string via = dir_.path + "/via";
  ASSERT_EQ(mkdir(via.c_str(), 0755), 0);
  write_file(book, "old");
  ASSERT_EQ(symlink(book.c_str(), (via + "/file.txt").c_str()), 0);
  const struct {
    const char *what;
    std::string cwd;   // where the program runs
    std::string file;  // where the records land
    std::string dir;   // the directory that must hold that file alone
  } kCases[] = {{"a 250-character directory", cwd, cwd + "/file.txt", cwd},
                {"a link into a 320-character directory", via, book, linked}};
  for (const auto &c : kCases) {
    RunOptions opt;
    opt.cwd = c.cwd;
    RunResult r = run_program(kTwoSaves, opt);
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << c.what;
    EXPECT_NE(r.out.find("姓名:a\n电话号码1:1\n电话号码2:\n电子邮箱：b\n"), std::string::npos)
        << c.what << ": the records are intact";
    EXPECT_NE(r.out.find("姓名:c\n电话号码1:2\n电话号码2:\n电子邮箱：d\n"), std::string::npos)
        << c.what << ": the records are intact";
    std::string file = read_file(c.file);
    ASSERT_EQ(file.size(), 140u) << c.what;
    EXPECT_EQ(std::string(file.c_str() + 70), "c") << c.what;
    EXPECT_EQ(std::string(file.c_str() + 120), "d") << c.what;
    std::string name = c.file.substr(c.file.rfind('/') + 1);
    EXPECT_EQ(list_dir(c.dir), std::vector<std::string>{name}) << c.what;
  }
  struct stat st;
  ASSERT_EQ(lstat((via + "/file.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
}

TEST_F(WineExport, AHiddenOrSystemFileStaysSo) {
  const struct {
    const char *set;      // attrib's switches
    const char *letters;  // the letters each must still show after the save
  } kCases[] = {{"+h", "H"}, {"+s", "S"}, {"+h +s", "HS"}};
  for (const auto &c : kCases) {
    TempDir dir;
    write_file(dir.path + "/file.txt", "old");
    // One switch a run: Wine's attrib takes only the last of several.
    std::string said;
    for (const char *sw = c.set; *sw != '\0';) {
      const char *end = strchr(sw, ' ');
      std::string one = end == nullptr ? std::string(sw) : std::string(sw, end);
      said += attrib(dir.path, one + " file.txt");
      sw = end == nullptr ? sw + strlen(sw) : end + 1;
    }
    std::string before = attributes(dir.path, "file.txt");
    for (const char *l = c.letters; *l != '\0'; l++)
      ASSERT_NE(before.find(*l), std::string::npos)
          << "attrib " << c.set << " did not take: \"" << said << "\", then \"" << before << "\"";
    RunOptions opt;
    opt.cwd = dir.path;
    RunResult r = run_program(kTwoSaves, opt);
    EXPECT_EQ(r.out.find("error"), std::string::npos) << c.set << ": " << r.out;
    EXPECT_EQ(read_file(dir.path + "/file.txt").size(), 140u) << c.set;
    std::string after = attributes(dir.path, "file.txt");
    for (const char *l = c.letters; *l != '\0'; l++)
      EXPECT_NE(after.find(*l), std::string::npos) << c.set << ": " << after;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"file.txt"}) << c.set;
  }
}

TEST_F(WineExport, FileTxtIsNeverAbsentDuringASave) {
  // One rename puts the new file in place: file.txt is never deleted or
  // renamed away first, so a kill at any moment leaves it there. The
  // directory's own events show each step.
  write_file(dir_.path + "/file.txt", std::string(70, 'o'));
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, dir_.path.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
            0);
  RunOptions opt;
  opt.cwd = dir_.path;
  RunResult r = run_program(kTwoSaves, opt);
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  std::vector<std::string> gone, arrived;
  alignas(struct inotify_event) char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    for (char *p = buf; p < buf + n;) {
      struct inotify_event *ev = reinterpret_cast<struct inotify_event *>(p);
      std::string name = ev->len > 0 ? ev->name : "";
      if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) gone.push_back(name);
      if (ev->mask & IN_MOVED_TO) arrived.push_back(name);
      p += sizeof *ev + ev->len;
    }
  }
  close(fd);
  for (const std::string &name : gone) EXPECT_NE(name, "file.txt") << "file.txt was taken away";
  EXPECT_EQ(arrived, (std::vector<std::string>{"file.txt", "file.txt"}))
      << "each save is one rename onto file.txt";
  EXPECT_EQ(read_file(dir_.path + "/file.txt").size(), 140u);
  EXPECT_EQ(list_dir(dir_.path), std::vector<std::string>{"file.txt"});
}

TEST_F(WineExport, ASaveDoneIsNoErrorWhenItsAttributesCannotBeSetBack) {
  // Once file.txt is replaced the save has happened: setting its
  // attributes back (fchmod under Wine) failing afterwards is no error.
  if (!have_strace()) SKIP_FOR_WANT_OF("strace is not installed");
  write_file(dir_.path + "/file.txt", std::string(70, 'o'));
  RunOptions opt;
  opt.cwd = dir_.path;
  opt.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=fchmod:error=EPERM"};
  RunResult r = run_program("1 a 1 2 b 6 5", opt);
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  xinxi entered = record("a", "1", "", "b");
  EXPECT_EQ(read_file(dir_.path + "/file.txt"),
            std::string(reinterpret_cast<const char *>(&entered), sizeof entered));
  EXPECT_EQ(list_dir(dir_.path), std::vector<std::string>{"file.txt"});
}

TEST_F(WineExport, RefusedWithTheOldStateKept) {
  // As root too: Wine lets root write a read-only file, so the program
  // must refuse it itself. A link that leads nowhere is refused, not
  // replaced by a file.
  const struct {
    const char *what;
    const char *prepare;  // shell commands run in the directory first
  } kCases[] = {
      {"a read-only file", "printf keep > file.txt && chmod 0444 file.txt"},
      {"a link to nowhere", "ln -s nowhere file.txt"},
  };
  for (const auto &c : kCases) {
    TempDir dir;
    std::string cmd = "cd '" + dir.path + "' && " + c.prepare;
    ASSERT_EQ(system(cmd.c_str()), 0) << c.what;
    std::vector<std::string> before = list_dir(dir.path);
    std::string old = read_file(dir.path + "/file.txt");
    RunOptions opt;
    opt.cwd = dir.path;
    RunResult r = run_program("1 a 1 2 b 6 2 5", opt);
    EXPECT_EQ(r.exit_status, 1) << c.what;  // the last save tried failed
    EXPECT_NE(r.out.find(kPromptText + "error\n"), std::string::npos) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find("姓名:a\n"), std::string::npos) << c.what << ": records kept";
    EXPECT_EQ(read_file(dir.path + "/file.txt"), old) << c.what;
    EXPECT_EQ(list_dir(dir.path), before) << c.what;
    struct stat st;
    ASSERT_EQ(lstat((dir.path + "/file.txt").c_str(), &st), 0) << c.what;
    EXPECT_EQ(S_ISLNK(st.st_mode), std::string(c.what) == "a link to nowhere") << c.what;
  }
}

}  // namespace
