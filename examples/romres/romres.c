/*
 * A ROM-resident application: its code runs from the PROM, its initialised
 * data is copied to RAM and its zeroed data cleared before `main` runs.  No
 * boot loader runs before it, so it enables the transmitter of the console
 * UART (control register at 0x80000108) itself, then prints through the
 * examples' console routines and shows that writable data lives in RAM.
 */
#include "../common/console.h"

#define UART_CTRL ((volatile unsigned int *)0x80000108)
#define UART_TX_ENABLE 0x2u

/* Initialised data: comes from the PROM image. */
static char greeting[] = "ROM-resident example";
static unsigned int counts[4] = {1, 10, 100, 1000};
/* Zeroed data: must read 0 until written. */
static unsigned int ticks[8];

static void putdec(unsigned int v) {
  char buf[12];
  int n = sizeof buf - 1;
  buf[n] = 0;
  do {
    buf[--n] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  put(buf + n);
}

int main(void) {
  *UART_CTRL |= UART_TX_ENABLE;
  put(greeting);
  put("\n");

  unsigned int sum = 0;
  for (int i = 0; i < 4; ++i) {
    counts[i] += (unsigned int)i;
    sum += counts[i];
  }
  put("sum ");
  putdec(sum);
  put("\n");

  unsigned int zero = 0;
  for (int i = 0; i < 8; ++i)
    zero |= ticks[i];
  ticks[3] = 7;
  put("bss ");
  putdec(zero);
  put(" ");
  putdec(ticks[3]);
  put("\n");

  greeting[0] = 'r';
  put(greeting);
  put("\n");

  put("data in ram ");
  put((unsigned int)greeting >= 0x40000000u ? "yes" : "no");
  put("\n");
  put("*** END ***\n");
  for (;;)
    ;
}
