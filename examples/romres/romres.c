/*
 * A ROM-resident application: its code runs from the PROM, its initialised
 * data is copied to RAM and its zeroed data cleared before `main` runs.  It
 * prints through the KORU3 console UART at 0x80000100 (data +0x0, status +0x4,
 * control +0x8) and shows that writable data lives in RAM.
 */
#define UART_BASE 0x80000100u
#define UART_DATA (*(volatile unsigned int *)(UART_BASE + 0x0))
#define UART_STATUS (*(volatile unsigned int *)(UART_BASE + 0x4))
#define UART_CTRL (*(volatile unsigned int *)(UART_BASE + 0x8))
#define UART_TX_READY 0x4u
#define UART_TX_ENABLE 0x2u

/* Initialised data: comes from the PROM image. */
static char greeting[] = "ROM-resident example";
static unsigned int counts[4] = {1, 10, 100, 1000};
/* Zeroed data: must read 0 until written. */
static unsigned int ticks[8];

static void putch(char c) {
  while (!(UART_STATUS & UART_TX_READY))
    ;
  UART_DATA = (unsigned char)c;
}

static void puts_(const char *s) {
  while (*s)
    putch(*s++);
}

static void putdec(unsigned int v) {
  char buf[12];
  int n = 0;
  do {
    buf[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n)
    putch(buf[--n]);
}

int main(void) {
  UART_CTRL |= UART_TX_ENABLE;
  puts_(greeting);
  puts_("\n");

  unsigned int sum = 0;
  for (int i = 0; i < 4; ++i) {
    counts[i] += (unsigned int)i;
    sum += counts[i];
  }
  puts_("sum ");
  putdec(sum);
  puts_("\n");

  unsigned int zero = 0;
  for (int i = 0; i < 8; ++i)
    zero |= ticks[i];
  ticks[3] = 7;
  puts_("bss ");
  putdec(zero);
  puts_(" ");
  putdec(ticks[3]);
  puts_("\n");

  greeting[0] = 'r';
  puts_(greeting);
  puts_("\n");

  puts_("data in ram ");
  puts_((unsigned int)greeting >= 0x40000000u ? "yes" : "no");
  puts_("\n");
  puts_("*** END ***\n");
  for (;;)
    ;
}
