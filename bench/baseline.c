/* The start-up baseline for the benchmark: a C program that does what
 * the address book does when the answer is "5" and no more. It reads the
 * locale's codeset as the program does, writes the menu and the number
 * prompt, reads its input to the end and writes the menu again. */
#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

static const char menu[] =
    "#################################################\n"
    "(1)\344\277\241\346\201\257\345\275\225\345\205\245\345\212\237\350\203\275\n"
    "(2)\344\277\241\346\201\257\346\265\217\350\247\210\345\212\237\350\203\275\n"
    "(3)\344\277\241\346\201\257\346\237\245\350\257\242\345\212\237\350\203\275\n"
    "(4)\344\277\241\346\201\257\344\277\256\346\224\271\345\212\237\350\203\275\n"
    "(5)\347\263\273\347\273\237\351\200\200\345\207\272\n"
    "(6)\344\277\241\346\201\257\344\277\235\345\255\230\345\210\260\346\226\207\344\273\266\n"
    "*********************************************************\n";
static const char prompt[] = "\350\257\267\350\276\223\345\205\245\344\270\200\344\270\252\346\225\260\n";

static int put(const char *s, size_t n) { return write(1, s, n) == (ssize_t)n; }

int main(void) {
  char buf[65536];
  ssize_t n;
  int gbk = 0;
  if (setlocale(LC_CTYPE, "") != NULL) {
    gbk = strcmp(nl_langinfo(CODESET), "GBK") == 0;
    setlocale(LC_CTYPE, "C");
  }
  (void)gbk; /* the texts are UTF-8 either way here */
  if (!put(menu, sizeof menu - 1) || !put(prompt, sizeof prompt - 1)) return 1;
  while ((n = read(0, buf, sizeof buf)) > 0) {
  }
  return put(menu, sizeof menu - 1) ? 0 : 1;
}
