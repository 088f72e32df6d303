/*
 * twomain: the code of the two-file example. The table comes from a second
 * input file (table.elf) at 0x40100000; both files become one image. Checks
 * the table, prints its message and an end mark on the console UART. No
 * library.
 */
#include "../common/console.h"

struct table {
  unsigned int magic;
  unsigned int count;
  char message[32];
  unsigned int words[];
};
#define TABLE ((const struct table *)0x40100000)

int main(void)
{
  const struct table *t = TABLE;
  int ok = t->magic == 0x7ab1e5ed && t->count == 8;
  for (unsigned int i = 2; ok && i < t->count; i++)
    ok = t->words[i] == t->words[i - 1] + t->words[i - 2];
  put("twomain: the table of the second file: ");
  put(ok ? "ok\n\r" : "FAILED\n\r");
  if (ok) {
    put("  ");
    put(t->message);
    put("\n\r");
  }
  put("END OF TWOFILE\n\r");
  return 0;
}
