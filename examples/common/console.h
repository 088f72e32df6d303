/*
 * Console output of the sample applications: text and hexadecimal words on
 * the reference board's console UART (0x80000100), polled, no interrupts, no
 * library.  The UART's transmitter must be enabled already (the boot loader
 * does it; a ROM-resident application does it itself).  The routines are
 * static, so every example compiles its own copy with its own code.
 */
#ifndef KILN_EXAMPLE_CONSOLE_H
#define KILN_EXAMPLE_CONSOLE_H

#define UART_DATA ((volatile unsigned int *)0x80000100)
#define UART_STATUS ((volatile unsigned int *)0x80000104)
#define UART_THE 0x4 /* transmitter holding register empty */

static inline void put(const char *s)
{
  while (*s) {
    while (!(*UART_STATUS & UART_THE))
      ;
    *UART_DATA = (unsigned char)*s++;
  }
}

/* v as eight lower-case hexadecimal digits. */
static inline void puthex(unsigned int v)
{
  char buf[9];
  for (int i = 0; i < 8; i++, v <<= 4)
    buf[i] = "0123456789abcdef"[v >> 28];
  buf[8] = 0;
  put(buf);
}

#endif
