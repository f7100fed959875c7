/* The model for the benchmark: the address book's whole dialogue as a C
 * programmer would write it, plainly with stdio (printf and scanf, the
 * C library's buffers, no FILE to open). It reads the locale's codeset
 * as the program does, to know the console's encoding, as the start-up
 * baseline does; its texts are UTF-8 either way here. On the benchmark's
 * script its output is the address book's, byte for byte, and so is the
 * file.txt it saves; the benchmark checks both. Inputs the script never
 * gives (an answer too long for its field, the end of the input in the
 * middle of an entry, a full table) are handled simply, not as the
 * address book does. */
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

#define CAPACITY 20

struct xinxi {
  char xingming[20]; /* name */
  char dianhua1[15]; /* first telephone number */
  char dianhua2[15]; /* second telephone number, empty if declined */
  char youxiang[20]; /* e-mail address */
};

static struct xinxi table[CAPACITY];
static int count;

static void menu(void) {
  printf("#################################################\n"
         "(1)信息录入功能\n(2)信息浏览功能\n(3)信息查询功能\n(4)信息修改功能\n"
         "(5)系统退出\n(6)信息保存到文件\n"
         "*********************************************************\n");
}

/* A number, or -1 for a word that is none (dropped); 0 at the end. */
static int read_int(int *value) {
  int r = scanf("%d", value);
  if (r == 1) return 1;
  if (r == EOF) return 0;
  *value = -1;
  return scanf("%*s") != EOF;
}

static void luru(struct xinxi *r) {
  int answer;
  printf("请输入姓名：");
  if (scanf("%19s", r->xingming) != 1) return;
  printf("请输入电话号码1：");
  if (scanf("%14s", r->dianhua1) != 1) return;
  printf("是否存入电话号码2，1。是 2.否");
  if (!read_int(&answer)) return;
  if (answer == 1) {
    printf("请输入电话号码2：");
    if (scanf("%14s", r->dianhua2) != 1) return;
  } else if (answer != 2) {
    printf("输入错误!跳过电话号码2。\n");
  }
  printf("请输入电子邮箱：");
  if (scanf("%19s", r->youxiang) != 1) return;
  count++;
}

static void liulan(void) {
  int i;
  for (i = 0; i < count; i++) {
    printf("姓名:%s\n电话号码1:%s\n电话号码2:%s\n电子邮箱：%s\n-------------------------\n",
           table[i].xingming, table[i].dianhua1, table[i].dianhua2, table[i].youxiang);
  }
}

static void chaxun(void) {
  int kind, i;
  char key[20];
  printf("请选择1.按姓名查询 2.按电话号码查询 3.按邮箱查询 \n");
  if (!read_int(&kind)) return;
  if (kind == 1) {
    printf("请输入姓名\n");
  } else if (kind == 2) {
    printf("请输入电话号码\n");
  } else if (kind == 3) {
    printf("请输入电子邮箱\n");
  } else {
    printf("查无此人!返回菜单");
    return;
  }
  if (scanf("%19s", key) != 1) return;
  for (i = 0; i < count; i++) {
    struct xinxi *r = &table[i];
    if ((kind == 1 && strcmp(r->xingming, key) == 0) ||
        (kind == 2 && (strcmp(r->dianhua1, key) == 0 || strcmp(r->dianhua2, key) == 0)) ||
        (kind == 3 && strcmp(r->youxiang, key) == 0)) {
      printf("%s\n电话号码1:%s\n电话号码2:%s\n电子邮箱：%s\n________________________________\n",
             r->xingming, r->dianhua1, r->dianhua2, r->youxiang);
      return;
    }
  }
}

static void xiugai(void) {
  char key[20];
  int i, found = 0;
  printf("请输入想修改的名字");
  if (scanf("%19s", key) != 1) return;
  for (i = 0; i < count; i++) {
    struct xinxi *r = &table[i];
    if (strcmp(r->xingming, key) != 0) continue;
    found = 1;
    printf("重新输入修改的信息\n姓名：");
    if (scanf("%19s", r->xingming) != 1) return;
    printf("电话号码1：");
    if (scanf("%14s", r->dianhua1) != 1) return;
    printf("电话号码2：");
    if (scanf("%14s", r->dianhua2) != 1) return;
    printf("电子邮箱：");
    if (scanf("%19s", r->youxiang) != 1) return;
    printf("信息修改完成");
  }
  if (!found) printf("查无此人");
}

static void save(void) {
  FILE *f = fopen("file.txt", "wb");
  if (f == NULL || fwrite(table, sizeof table[0], (size_t)count, f) != (size_t)count) {
    printf("error\n");
    if (f != NULL) fclose(f);
    return;
  }
  if (fclose(f) != 0) printf("error\n");
}

int main(void) {
  int choice = 0;
  int gbk = 0;
  if (setlocale(LC_CTYPE, "") != NULL) {
    gbk = strcmp(nl_langinfo(CODESET), "GBK") == 0;
    setlocale(LC_CTYPE, "C");
  }
  (void)gbk; /* the texts are UTF-8 either way here */
  menu();
  while (choice != 5) {
    printf("请输入一个数\n");
    if (!read_int(&choice)) break;
    switch (choice) {
      case 1:
        if (count == CAPACITY)
          printf("通讯录已满!最多保存20条记录。\n");
        else
          luru(&table[count]);
        break;
      case 2: liulan(); break;
      case 3: chaxun(); break;
      case 4: xiugai(); break;
      case 5: break;
      case 6: save(); break;
      default: printf("输入错误!请重新输入。\n"); break;
    }
    menu();
  }
  return 0;
}
