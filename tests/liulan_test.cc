// Record listing, in-process.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "operations.h"
#include "support.h"

namespace {

TEST(Liulan, ListsEveryRecordInSlotOrder) {
  xinxi table[kCapacity];
  memset(table, 0, sizeof table);
  table[0] = record("张三", "138", "", "z@q.cn");
  table[1] = record("张三", "021", "139", "l@163.cn");
  table[2] = record("never", "listed", "", "x");  // beyond the count
  EXPECT_EQ(with_console("", [&] { liulan(table, 2); }),
            "姓名:张三\n电话号码1:138\n电话号码2:\n电子邮箱：z@q.cn\n"
            "-------------------------\n"
            "姓名:张三\n电话号码1:021\n电话号码2:139\n电子邮箱：l@163.cn\n"
            "-------------------------\n");
}

}  // namespace
