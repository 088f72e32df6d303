/* Console output and memory routines that both loaders carry: putsx, puthex,
   mmov, clean and __main. Included by each loader's source, so both objects
   define them identically. putsx only waits for the console UART and hands
   over characters; it never configures it, and it chooses the UART afresh on
   every call. No routine keeps state or touches writable static data. */

#define ERC32_UART_A_DATA 0xE0
#define ERC32_UART_STATUS 0xE8
#define ERC32_THE_A 0x4 /* UART A transmitter holding register empty */

#define AGGA4_UART_ADDR0 0x0
#define AGGA4_UART_ADDR1 0x4
#define AGGA4_UART_DONE 0x8

#define KORU_UART_DATA 0x0
#define KORU_UART_STATUS 0x4
#define KORU_UART_THE 0x4 /* transmitter holding register empty */
#define KORU2_UART1 0x80000070u

/* Each routine stays one routine of its own, called, never folded into main. */
#define KILN_ROUTINE __attribute__((noinline, noclone))

static unsigned int psr_version(void)
{
  return (_kiln_getpsr() >> 24) & 0xF;
}

/* The KORU console: the configured UART on KORU3 (version 3) and version 5
   parts, UART 1 of KORU2 otherwise. */
static unsigned int koru_uart(void)
{
  if (psr_version() == 3)
    return _uaddr[0];
  if (psr_version() == 5)
    return _uaddr[0];
  return KORU2_UART1;
}

KILN_ROUTINE void putsx(const char *s)
{
  const unsigned char *p = (const unsigned char *)s;

  if (_iserc32) {
    unsigned int base = KILN_ERC32_BASE;
    for (; *p; p++) {
      while (!(KILN_RD32(base + ERC32_UART_STATUS) & ERC32_THE_A))
        ;
      KILN_WR32(base + ERC32_UART_A_DATA, *p);
    }
  } else if (_agga4) {
    /* The UART fetches the character from memory: hand over the address of
       a word-aligned buffer and wait until the UART has gone past it. */
    union {
      volatile unsigned char c[4];
      unsigned int align;
    } buf;
    unsigned int base = _uaddr[0];
    unsigned int at = KILN_ADDR(buf.c);
    for (; *p; p++) {
      buf.c[0] = *p;
      KILN_WR32(base + AGGA4_UART_ADDR0, at);
      KILN_WR32(base + AGGA4_UART_ADDR1, at);
      while (KILN_RD32(base + AGGA4_UART_DONE) <= at)
        KILN_PAUSE();
    }
  } else {
    unsigned int base = koru_uart();
    for (; *p; p++) {
      while (!(KILN_RD32(base + KORU_UART_STATUS) & KORU_UART_THE))
        ;
      KILN_WR32(base + KORU_UART_DATA, *p);
    }
  }
}

KILN_ROUTINE void puthex(unsigned int h)
{
  char digits[9];
  int i;

  for (i = 0; i < 8; i++) {
    unsigned int d = h >> 28;
    digits[i] = (char)(d < 10 ? '0' + d : 'a' + (d - 10));
    h <<= 4;
  }
  digits[8] = 0;
  putsx(digits);
}

/* Copies (len >> 2) + 1 words, the highest first; nothing for a negative len. */
KILN_ROUTINE void mmov(unsigned int *raddr, unsigned int *paddr, int len)
{
  int i;

  for (i = len >> 2; i >= 0; i--)
    paddr[i] = raddr[i];
}

/* Zeroes (len >> 3) + 1 units of 8 bytes, the highest first, each by two word
   stores, the lower word first. */
KILN_ROUTINE void clean(unsigned int *paddr, int len)
{
  volatile unsigned int *p = paddr;
  int i;

  for (i = len >> 3; i >= 0; i--) {
    p[2 * i] = 0;
    p[2 * i + 1] = 0;
  }
}

/* Copies a plain section: the words that hold its len bytes and no more.
   mmov copies (len >> 2) + 1 words, so it is given len - 1; with len itself a
   section whose length is a multiple of 4 would also overwrite the word after
   it in RAM, which may belong to a section already in place. */
static void copy_section(const sectype *sec)
{
  mmov(KILN_PTR(sec->raddr), KILN_PTR(sec->paddr), (int)sec->len - 1);
}

KILN_ROUTINE void __main(void)
{
}
