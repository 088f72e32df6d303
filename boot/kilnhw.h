/* Device and memory access of the boot objects. On the target every device
   register access is one volatile 32-bit load or store at its bus address, in
   program order. A host build (KILN_HOST_BOOT) routes the same accesses, the
   address conversions, the poll pause and the transfer to a test stand-in. */
#ifndef KILNHW_H
#define KILNHW_H

#include "kilnboot.h"

#ifdef KILN_HOST_BOOT
#include "boot_host.h"
#else

/* One 32-bit device (or RAM) word at a bus address. */
#define KILN_RD32(a) (*(volatile unsigned int *)(a))
#define KILN_WR32(a, v) (*(volatile unsigned int *)(a) = (unsigned int)(v))
/* Bus address <-> pointer. */
#define KILN_PTR(a) ((void *)(a))
#define KILN_ADDR(p) ((unsigned int)(p))
/* Register base of the ERC32 MEC: the address of the symbol, not its content. */
#define KILN_ERC32_BASE ((unsigned int)ERC32_MEC)
/* The pause between two AGGA-4 status reads. */
#define KILN_PAUSE() __asm__ volatile("nop\n\tnop\n\tnop\n\tnop\n\tnop" ::: "memory")

/* Start the application at entry, never to return. The entry address, stack
   pointer and frame pointer go into globals, which survive the change of
   window; then CWP is cleared and WIM set to 2 (window 1 invalid), each write
   followed by the three instructions it needs to settle; then %sp and %fp are
   set again in window 0 and a plain jump (no return address) starts it. */
static inline __attribute__((always_inline, noreturn)) void kiln_transfer(unsigned int entry)
{
  __asm__ volatile("mov\t%0, %%g1\n\t"
                   "mov\t%%sp, %%g2\n\t"
                   "mov\t%%fp, %%g3\n\t"
                   "rd\t%%psr, %%g4\n\t"
                   "andn\t%%g4, 0x1f, %%g4\n\t"
                   "wr\t%%g4, %%psr\n\t"
                   "nop\n\tnop\n\tnop\n\t"
                   "mov\t2, %%g4\n\t"
                   "wr\t%%g4, %%wim\n\t"
                   "nop\n\tnop\n\tnop\n\t"
                   "mov\t%%g2, %%sp\n\t"
                   "mov\t%%g3, %%fp\n\t"
                   "jmp\t%%g1\n\t"
                   " nop"
                   :
                   : "r"(entry)
                   : "g1", "g2", "g3", "g4", "memory");
  __builtin_unreachable();
}

#endif
#endif
