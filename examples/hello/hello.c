/*
 * hello: sample application for the reference board (qemu-system-sparc -M
 * leon3_generic).  It checks its initialised data, read-only data and zeroed
 * .bss, runs a recursion deeper than the register windows and a
 * floating-point step, prints a checksum of its data and an end mark through
 * the console UART (0x80000100), which the boot stage has enabled.  No library.
 */
#include "../common/console.h"

static const char rodata_text[] = "read-only data";
static const unsigned int rodata_words[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
static unsigned int data_words[4] = {0x12345678, 0x9abcdef0, 0x0badcafe, 0xdeadbeef};
static char data_text[] = "initialised data";
static unsigned int bss_words[64];

static void check(const char *what, int ok)
{
  put("  ");
  put(what);
  put(ok ? ": ok\n\r" : ": FAILED\n\r");
}

static int equal(const char *a, const char *b)
{
  while (*a && *a == *b)
    a++, b++;
  return *a == *b;
}

/* Fletcher-style sum over bytes: catches a wrong, shifted or missing byte. */
static unsigned int sum_bytes(unsigned int sum, const void *p, unsigned int n)
{
  const unsigned char *b = p;
  unsigned int lo = sum & 0xffff, hi = sum >> 16;
  while (n--) {
    lo = (lo + *b++) % 65521;
    hi = (hi + lo) % 65521;
  }
  return hi << 16 | lo;
}

/* Recursion 40 deep: far more frames than register windows. */
static int __attribute__((noinline)) depth(int n)
{
  return n ? depth(n - 1) + n : 0;
}

int main(void)
{
  put("hello from the PROM image\n\r");

  check("initialised data", data_words[0] == 0x12345678 && data_words[3] == 0xdeadbeef &&
                                equal(data_text, "initialised data"));
  check("read-only data", rodata_words[1] == 0x89abcdef && equal(rodata_text, "read-only data"));
  int zero = 1;
  for (unsigned int i = 0; i < sizeof bss_words / sizeof bss_words[0]; i++)
    zero &= bss_words[i] == 0;
  bss_words[63] = 0x5a5a5a5a;
  check("zeroed data", zero && bss_words[63] == 0x5a5a5a5a);
  check("register windows", depth(40) == 820);
  volatile double x = 1.25;
  check("floating point", (int)(x * 8.0) == 10);

  unsigned int sum = 1;
  sum = sum_bytes(sum, rodata_text, sizeof rodata_text);
  sum = sum_bytes(sum, rodata_words, sizeof rodata_words);
  sum = sum_bytes(sum, data_words, sizeof data_words);
  sum = sum_bytes(sum, data_text, sizeof data_text);
  put("  checksum: ");
  puthex(sum);
  put("\n\r");

  put("END OF HELLO\n\r");
  return 0;
}
