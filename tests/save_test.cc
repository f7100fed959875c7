// Record file export, in-process against the real file system.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "operations.h"
#include "support.h"

namespace {

// Runs the test body in a scratch directory as the working directory.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ASSERT_EQ(chdir(dir_.path.c_str()), 0);
    memset(table_, 0, sizeof table_);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  std::string save_now(int count) {
    return with_console("", [&] { save(table_, count); });
  }
  std::string file() { return read_file("file.txt"); }

  TempDir dir_;
  std::string old_cwd_;
  xinxi table_[kCapacity];
};

TEST_F(SaveTest, AnEmptyTableGivesAnEmptyFile) {
  write_file("file.txt", "old contents");
  EXPECT_EQ(save_now(0), "");
  struct stat st;
  ASSERT_EQ(stat("file.txt", &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(SaveTest, RecordsAreWrittenBackToBackInTheirLayout) {
  table_[0] = record("张三", "138", "", "z@q.cn");
  table_[1] = record("second", "2", "22", "s@x");
  table_[2] = record("third", "3", "", "t@x");
  table_[3] = record("not saved", "4", "", "n@x");
  EXPECT_EQ(save_now(3), "");
  std::string f = file();
  ASSERT_EQ(f.size(), 210u);
  EXPECT_EQ(f.substr(70, 7), std::string("second\0", 7));
  EXPECT_EQ(f.substr(0, 7), std::string("张三\0", 7));
  EXPECT_EQ(f[35], '\0');  // the declined second number
  EXPECT_EQ(f.substr(70 + 35, 3), std::string("22\0", 3));
  EXPECT_EQ(f.substr(70 + 50, 4), std::string("s@x\0", 4));
  // Every field of the three, and no more; bytes after a NUL are free.
  for (size_t i = 0; i < 3; i++)
    EXPECT_EQ(record_fields(f, i), record_fields(table_[i])) << "record " << i;
}

TEST_F(SaveTest, ASecondSaveReplacesTheFirst) {
  table_[0] = record("a", "1", "", "a");
  table_[1] = record("b", "2", "", "b");
  save_now(2);
  table_[0] = record("c", "3", "", "c");
  save_now(1);
  ASSERT_EQ(file().size(), 70u);
  EXPECT_EQ(record_fields(file(), 0), (std::vector<std::string>{"c", "3", "", "c"}));
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"file.txt"});
}

TEST_F(SaveTest, PermissionsOfNewAndExistingFiles) {
  // A new file is its owner's alone, less the umask; an existing one
  // keeps its own mode.
  const struct {
    mode_t mask;  // the umask over the save
    mode_t made;  // the mode of the file it creates
  } kCases[] = {{022, 0600}, {027, 0600}, {0, 0600}, {0277, 0400}};
  for (const auto &c : kCases) {
    unlink("file.txt");
    mode_t old_mask = umask(c.mask);
    save_now(0);
    struct stat st;
    ASSERT_EQ(stat("file.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.made) << std::oct << c.mask;
    ASSERT_EQ(chmod("file.txt", 0604), 0);
    save_now(0);
    ASSERT_EQ(stat("file.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u) << std::oct << c.mask;
    umask(old_mask);
  }
}

TEST_F(SaveTest, ASymbolicLinkIsFollowedAndKept) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  write_file("real/book", "old");
  ASSERT_EQ(symlink("real/book", "file.txt"), 0);
  table_[0] = record("a", "1", "", "a");
  EXPECT_EQ(save_now(1), "");
  struct stat st;
  ASSERT_EQ(lstat("file.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file("real/book").size(), 70u);
  EXPECT_EQ(list_dir("real"), std::vector<std::string>{"book"});
}

TEST_F(SaveTest, ADanglingLinkCreatesItsTarget) {
  ASSERT_EQ(symlink("made", "file.txt"), 0);
  EXPECT_EQ(save_now(0), "");
  struct stat st;
  ASSERT_EQ(stat("made", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(SaveTest, FailuresSayErrorAndLeaveNoTrace) {
  const struct {
    const char *what;
    void (*setup)();
  } kCases[] = {
      {"a directory named file.txt", [] { ASSERT_EQ(mkdir("file.txt", 0755), 0); }},
      {"a link loop", [] { ASSERT_EQ(symlink("file.txt", "file.txt"), 0); }},
      {"a link into a missing directory",
       [] { ASSERT_EQ(symlink("nowhere/file", "file.txt"), 0); }},
      {"a link to something that is not a file",
       [] { ASSERT_EQ(symlink("/dev/null", "file.txt"), 0); }},
  };
  table_[0] = record("a", "1", "", "a");
  for (const auto &c : kCases) {
    TempDir d;
    ASSERT_EQ(chdir(d.path.c_str()), 0);
    c.setup();
    std::vector<std::string> before = list_dir(".");
    EXPECT_EQ(save_now(1), "error\n") << c.what;
    EXPECT_EQ(list_dir("."), before) << c.what;
    ASSERT_EQ(chdir(dir_.path.c_str()), 0);
  }
}

}  // namespace
