// The literal texts, in UTF-8 and in GBK (code page 936), which GB18030
// shares for every character they use.
//
// The GBK table is the UTF-8 table converted byte for byte; a test checks
// the two against the C library's converter.
#include "texts.h"

#include <string.h>

namespace {

const char *const kUtf8Texts[kTextCount] = {
    /* kMenu */ "#################################################\n(1)信息录入功能\n(2)信息浏览功能\n(3)信息查询功能\n(4)信息修改功能\n(5)系统退出\n(6)信息保存到文件\n*********************************************************\n",
    /* kNumberPrompt */ "请输入一个数\n",
    /* kBadChoice */ "输入错误!请重新输入。\n",
    /* kTableFull */ "通讯录已满!最多保存20条记录。\n",
    /* kEnterName */ "请输入姓名：",
    /* kEnterPhone1 */ "请输入电话号码1：",
    /* kAskPhone2 */ "是否存入电话号码2，1。是 2.否",
    /* kEnterPhone2 */ "请输入电话号码2：",
    /* kSkipPhone2 */ "输入错误!跳过电话号码2。\n",
    /* kEnterEmail */ "请输入电子邮箱：",
    /* kTooLong19 */ "输入过长!最多19个字节，请重新输入。\n",
    /* kTooLong14 */ "输入过长!最多14个字节，请重新输入。\n",
    /* kLabelName */ "姓名:",
    /* kLabelPhone1 */ "电话号码1:",
    /* kLabelPhone2 */ "电话号码2:",
    /* kLabelEmail */ "电子邮箱：",
    /* kListSeparator */ "-------------------------\n",
    /* kSearchKind */ "请选择1.按姓名查询 2.按电话号码查询 3.按邮箱查询 \n",
    /* kSearchName */ "请输入姓名\n",
    /* kSearchPhone */ "请输入电话号码\n",
    /* kSearchEmail */ "请输入电子邮箱\n",
    /* kSearchKindBad */ "查无此人!返回菜单",
    /* kFoundSeparator */ "________________________________\n",
    /* kModifyPrompt */ "请输入想修改的名字",
    /* kModifyHeader */ "重新输入修改的信息\n",
    /* kModifyName */ "姓名：",
    /* kModifyPhone1 */ "电话号码1：",
    /* kModifyPhone2 */ "电话号码2：",
    /* kModified */ "信息修改完成",
    /* kNoSuchPerson */ "查无此人",
    /* kSaveError */ "error\n",
    /* kAskSaveOnExit */ "修改尚未保存，是否保存？1.保存 2.不保存",
    /* kAskOverwrite */ "文件已被另一个程序修改，是否覆盖？1.覆盖 2.不覆盖",
};

const char *const kGbkTexts[kTextCount] = {
    /* kMenu */ "#################################################\n(1)\xd0\xc5\xcf\xa2\xc2\xbc\xc8\xeb\xb9\xa6\xc4\xdc\n(2)\xd0\xc5\xcf\xa2\xe4\xaf\xc0\xc0\xb9\xa6\xc4\xdc\n(3)\xd0\xc5\xcf\xa2\xb2\xe9\xd1\xaf\xb9\xa6\xc4\xdc\n(4)\xd0\xc5\xcf\xa2\xd0\xde\xb8\xc4\xb9\xa6\xc4\xdc\n(5)\xcf\xb5\xcd\xb3\xcd\xcb\xb3\xf6\n(6)\xd0\xc5\xcf\xa2\xb1\xa3\xb4\xe6\xb5\xbd\xce\xc4\xbc\xfe\n*********************************************************\n",
    /* kNumberPrompt */ "\xc7\xeb\xca\xe4\xc8\xeb\xd2\xbb\xb8\xf6\xca\xfd\n",
    /* kBadChoice */ "\xca\xe4\xc8\xeb\xb4\xed\xce\xf3!\xc7\xeb\xd6\xd8\xd0\xc2\xca\xe4\xc8\xeb\xa1\xa3\n",
    /* kTableFull */ "\xcd\xa8\xd1\xb6\xc2\xbc\xd2\xd1\xc2\xfa!\xd7\xee\xb6\xe0\xb1\xa3\xb4\xe6" "20\xcc\xf5\xbc\xc7\xc2\xbc\xa1\xa3\n",
    /* kEnterName */ "\xc7\xeb\xca\xe4\xc8\xeb\xd0\xd5\xc3\xfb\xa3\xba",
    /* kEnterPhone1 */ "\xc7\xeb\xca\xe4\xc8\xeb\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "1\xa3\xba",
    /* kAskPhone2 */ "\xca\xc7\xb7\xf1\xb4\xe6\xc8\xeb\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "2\xa3\xac" "1\xa1\xa3\xca\xc7 2.\xb7\xf1",
    /* kEnterPhone2 */ "\xc7\xeb\xca\xe4\xc8\xeb\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "2\xa3\xba",
    /* kSkipPhone2 */ "\xca\xe4\xc8\xeb\xb4\xed\xce\xf3!\xcc\xf8\xb9\xfd\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "2\xa1\xa3\n",
    /* kEnterEmail */ "\xc7\xeb\xca\xe4\xc8\xeb\xb5\xe7\xd7\xd3\xd3\xca\xcf\xe4\xa3\xba",
    /* kTooLong19 */ "\xca\xe4\xc8\xeb\xb9\xfd\xb3\xa4!\xd7\xee\xb6\xe0" "19\xb8\xf6\xd7\xd6\xbd\xda\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xca\xe4\xc8\xeb\xa1\xa3\n",
    /* kTooLong14 */ "\xca\xe4\xc8\xeb\xb9\xfd\xb3\xa4!\xd7\xee\xb6\xe0" "14\xb8\xf6\xd7\xd6\xbd\xda\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xca\xe4\xc8\xeb\xa1\xa3\n",
    /* kLabelName */ "\xd0\xd5\xc3\xfb:",
    /* kLabelPhone1 */ "\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "1:",
    /* kLabelPhone2 */ "\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "2:",
    /* kLabelEmail */ "\xb5\xe7\xd7\xd3\xd3\xca\xcf\xe4\xa3\xba",
    /* kListSeparator */ "-------------------------\n",
    /* kSearchKind */ "\xc7\xeb\xd1\xa1\xd4\xf1" "1.\xb0\xb4\xd0\xd5\xc3\xfb\xb2\xe9\xd1\xaf 2.\xb0\xb4\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb\xb2\xe9\xd1\xaf 3.\xb0\xb4\xd3\xca\xcf\xe4\xb2\xe9\xd1\xaf \n",
    /* kSearchName */ "\xc7\xeb\xca\xe4\xc8\xeb\xd0\xd5\xc3\xfb\n",
    /* kSearchPhone */ "\xc7\xeb\xca\xe4\xc8\xeb\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb\n",
    /* kSearchEmail */ "\xc7\xeb\xca\xe4\xc8\xeb\xb5\xe7\xd7\xd3\xd3\xca\xcf\xe4\n",
    /* kSearchKindBad */ "\xb2\xe9\xce\xde\xb4\xcb\xc8\xcb!\xb7\xb5\xbb\xd8\xb2\xcb\xb5\xa5",
    /* kFoundSeparator */ "________________________________\n",
    /* kModifyPrompt */ "\xc7\xeb\xca\xe4\xc8\xeb\xcf\xeb\xd0\xde\xb8\xc4\xb5\xc4\xc3\xfb\xd7\xd6",
    /* kModifyHeader */ "\xd6\xd8\xd0\xc2\xca\xe4\xc8\xeb\xd0\xde\xb8\xc4\xb5\xc4\xd0\xc5\xcf\xa2\n",
    /* kModifyName */ "\xd0\xd5\xc3\xfb\xa3\xba",
    /* kModifyPhone1 */ "\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "1\xa3\xba",
    /* kModifyPhone2 */ "\xb5\xe7\xbb\xb0\xba\xc5\xc2\xeb" "2\xa3\xba",
    /* kModified */ "\xd0\xc5\xcf\xa2\xd0\xde\xb8\xc4\xcd\xea\xb3\xc9",
    /* kNoSuchPerson */ "\xb2\xe9\xce\xde\xb4\xcb\xc8\xcb",
    /* kSaveError */ "error\n",
    /* kAskSaveOnExit */ "\xd0\xde\xb8\xc4\xc9\xd0\xce\xb4\xb1\xa3\xb4\xe6\xa3\xac\xca\xc7\xb7\xf1\xb1\xa3\xb4\xe6\xa3\xbf" "1.\xb1\xa3\xb4\xe6 2.\xb2\xbb\xb1\xa3\xb4\xe6",
    /* kAskOverwrite */ "\xce\xc4\xbc\xfe\xd2\xd1\xb1\xbb\xc1\xed\xd2\xbb\xb8\xf6\xb3\xcc\xd0\xf2\xd0\xde\xb8\xc4\xa3\xac\xca\xc7\xb7\xf1\xb8\xb2\xb8\xc7\xa3\xbf" "1.\xb8\xb2\xb8\xc7 2.\xb2\xbb\xb8\xb2\xb8\xc7",
};

// The texts of one encoding with their sizes, which output needs for
// every text it writes.
struct Table {
  const char *const *texts;  // the NUL-terminated texts
  size_t sizes[kTextCount];  // strlen of each
};

Table make_table(const char *const *texts) {
  Table t;
  t.texts = texts;
  for (int i = 0; i < kTextCount; i++) t.sizes[i] = strlen(texts[i]);
  return t;
}

const Table kUtf8Table = make_table(kUtf8Texts);
const Table kGbkTable = make_table(kGbkTexts);

// The table text() reads from, and the encoding it was chosen for.
const Table *current = &kUtf8Table;
Encoding current_enc = kUtf8;

}  // namespace

void set_encoding(Encoding e) {
  current = e == kUtf8 ? &kUtf8Table : &kGbkTable;
  current_enc = e;
}

Encoding current_encoding() { return current_enc; }

const char *text(Text t) { return current->texts[t]; }

size_t text_size(Text t) { return current->sizes[t]; }

const char *text_in(Encoding e, Text t) {
  return e == kUtf8 ? kUtf8Texts[t] : kGbkTexts[t];
}
