/*
 * big: a sample application of about 1.5 MB for the reference board. Its
 * 768 KiB of incompressible words (.rodata) and 768 KiB of compressible words
 * (.data) come from gendata.py; it regenerates both at run time, compares
 * them word by word and prints the result, a checksum and an end mark on the
 * console UART (0x80000100). No library.
 */
#include "../common/console.h"

extern const unsigned int noise[], noise_end[];
extern unsigned int runs[], runs_end[];

static const char phrase[64] = "kilnforge2 sample data: this part compresses well. 0123456789...";

static volatile unsigned int zeroed[256]; /* .bss: the entry code clears it */

static void report(const char *what, unsigned int words, unsigned int bad, unsigned int first)
{
  put("  ");
  put(what);
  put(": ");
  puthex(words * 4);
  put(" bytes, ");
  if (bad == 0) {
    put("ok\n\r");
    return;
  }
  puthex(bad);
  put(" words wrong, the first at ");
  puthex(first);
  put("\n\r");
}

static unsigned int phrase_word(unsigned int k)
{
  const unsigned char *p = (const unsigned char *)phrase + 4 * k;
  return (unsigned int)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

int main(void)
{
  unsigned int n, i, bad, first, sum = 0;

  put("big: checking its own data\n\r");

  n = (unsigned int)(noise_end - noise);
  bad = 0;
  first = 0;
  for (i = 0, sum = 0x2545F491; i < n; i++) {
    unsigned int s = sum;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    sum = s;
    if (noise[i] != s && bad++ == 0)
      first = (unsigned int)&noise[i];
  }
  report("incompressible", n, bad, first);

  n = (unsigned int)(runs_end - runs);
  bad = 0;
  first = 0;
  for (i = 0; i < n; i++) {
    unsigned int want = i % 16 ? phrase_word(i % 16) : i;
    if (runs[i] != want && bad++ == 0)
      first = (unsigned int)&runs[i];
  }
  report("compressible", n, bad, first);

  bad = 0;
  for (i = 0; i < sizeof zeroed / sizeof zeroed[0]; i++)
    bad += zeroed[i] != 0;
  report("zeroed", sizeof zeroed / sizeof zeroed[0], bad, 0);

  runs[0] = 0xfeedf00d; /* .data is writable RAM */
  put(runs[0] == 0xfeedf00d ? "  writable data: ok\n\r" : "  writable data: FAILED\n\r");

  sum = 0;
  for (i = 0; i < (unsigned int)(noise_end - noise); i++)
    sum = (sum << 1 | sum >> 31) ^ noise[i];
  put("  checksum: ");
  puthex(sum);
  put("\n\r");

  put("END OF BIG\n\r");
  return 0;
}
