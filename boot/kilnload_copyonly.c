/* kilnload_copyonly: the section loader of images built without compression.
   Called once by the start-up code, main copies every record of the section
   table with mmov (whatever its comp word), skipping records at 0x800, and
   starts the application at the first record's paddr in window 0 with WIM 2.
   The walk ends at the first record whose paddr is 0. No banner, no clock word,
   no multiprocessor hook; with bmsg one " moving " line per copied record. */
#include "kilnhw.h"
#include "kilnio.c"

#define SKIPPED_PADDR 0x800

int main(void)
{
  unsigned int prog = *(const volatile unsigned int *)&sections[0].paddr; /* before any copy */
  int secnum;

  for (secnum = 0; sections[secnum].paddr != 0; secnum++) {
    const sectype *sec = &sections[secnum];
    if (sec->paddr == SKIPPED_PADDR)
      continue;
    if (bmsg) {
      putsx(" moving ");
      putsx(sec->name);
      putsx(" from 0x");
      puthex(sec->raddr);
      putsx(" to 0x");
      puthex(sec->paddr);
      putsx("\n\r");
    }
    copy_section(sec);
  }

  kiln_transfer(prog);
}
