/* kilnload: the section loader of compressed images. Called once by the
   start-up code, main prints the banner and the configuration text, unpacks
   each compressed section with Decode and copies each plain one with mmov,
   then starts the application at the first word of _entry in window 0 with
   WIM 2. The walk ends at the first record whose paddr and raddr are both 0;
   a failed decompression is reported whatever bmsg says, and the walk goes on. */
#include "kilnhw.h"
#include "kilnio.c"

#define ERC32_CLOCK_WORD 0x7E0 /* the clock in MHz, above the first section's start */

int main(void)
{
  unsigned int prog = *(const volatile unsigned int *)_entry; /* before anything else */
  int secnum;
  int err;

  if (bmsg) {
    putsx("\n\n\r  KILNFORGE2 boot loader " KILN_VERSION "\n\r");
    putsx("  sections are copied or unpacked into RAM, then the application starts\n\n\r");
    putsx(configmsg);
    putsx("\n\r");
  }

  for (secnum = 0; sections[secnum].paddr != 0 || sections[secnum].raddr != 0; secnum++) {
    const sectype *sec = &sections[secnum];
    if (sec->comp) {
      if (bmsg) {
        putsx("  decompressing ");
        putsx(sec->name);
        putsx(" to 0x");
        puthex(sec->paddr);
        putsx("\n\r");
      }
      err = Decode(KILN_PTR(sec->raddr), KILN_PTR(sec->paddr));
      if (err) {
        putsx("  decompression failed (");
        puthex((unsigned int)err);
        putsx(")\n\r");
      }
    } else {
      if (bmsg) {
        putsx("  loading ");
        putsx(sec->name);
        putsx("\n\r");
      }
      copy_section(sec);
    }
  }

  /* An image without a section has no first section to hold the clock. */
  if (_iserc32 && secnum > 0)
    KILN_WR32(sections[0].paddr + ERC32_CLOCK_WORD, freq);

  if (bmsg) {
    putsx("\n\r  starting ");
    putsx(filename);
    putsx("\n\n\r");
  }

  if (_mp)
    _kiln_mp();

  kiln_transfer(prog);
}
