// Search and modification keys, in-process.
#include "fields.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "support.h"

namespace {

TEST(Fields, AnOverLongKeyComesBackEmpty) {
  // The key buffer still holds an earlier key, which names a record. A
  // key too long for any field must leave nothing of it, nor of its own
  // first bytes where they arrive in a read of their own.
  const struct {
    const char *what;
    std::string input;
  } kCases[] = {
      {"in one read", std::string(25, 'a') + " next"},
      {"across the first read", across_first_read("", "abcdef" + std::string(25, 'g'), 6) + " next"},
      {"across the first read, the rest fitting on its own",
       across_first_read("", "abcdef" + std::string(14, 'g'), 6) + " next"},
  };
  for (const auto &c : kCases) {
    char key[kKeySize];
    memset(key, 'X', sizeof key);
    memcpy(key, "abcdef", 7);
    std::string next;
    with_console(c.input, [&] {
      ASSERT_TRUE(read_key(key));
      EXPECT_STREQ(key, "") << c.what;
      ASSERT_TRUE(read_key(key));
      next = key;
    });
    EXPECT_EQ(next, "next") << c.what;
  }
}

}  // namespace
