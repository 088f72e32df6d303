/*
 * big.ld: the big example runs from RAM on the reference board (RAM at
 * 0x40000000).  Its entry code comes first; .bss is bounded by __bss_start and
 * __bss_end, 8-byte aligned, for the entry code to clear.
 */
OUTPUT_FORMAT("elf32-sparc", "elf32-sparc", "elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_start)

SECTIONS
{
  /* Start of RAM: the loader jumps to _start here. */
  . = 0x40000000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss :
  {
    . = ALIGN(8);		/* cleared a doubleword at a time */
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(8);
    __bss_end = .;
  }
  /DISCARD/ : { *(.eh_frame .eh_frame_hdr .note .note.*) }
}
