/*
 * table.ld: the table of the two-file example lies alone at 0x40100000, above
 * everything of twomain.elf. It has no code; its entry is the table itself.
 */
OUTPUT_FORMAT("elf32-sparc", "elf32-sparc", "elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(table)

SECTIONS
{
  . = 0x40100000;
  .data : { *(.data .data.*) }
  /DISCARD/ : { *(.eh_frame .eh_frame_hdr .note .note.*) }
}
