/* kilninit_extra: fix_memqx_sdram_init, the SDRAM start-up workaround that the
   initialisation code calls with the memory controller's register base in %o1.
   When _memcfg2 has bit 0x2000 or 0x4000 set: write it to memory configuration
   register 2 (base + 4), wait 256 loop passes, store a zero word at the RAM
   address in _clean_ram0, and write the value again with both bits cleared.
   A leaf routine: needs no stack; changes only %o0, %o2, %o3 and the icc.
   Expects from the generated source: _memcfg2, _clean_ram0. */

#define MCFG2 4          /* memory configuration register 2 */
#define SDRAM_BITS 0x6000 /* SRAM disable (0x2000), SDRAM enable (0x4000) */
#define SETTLE 256

	.text
	.align	4
	.global	fix_memqx_sdram_init
	.type	fix_memqx_sdram_init, #function
fix_memqx_sdram_init:
	sethi	%hi(_memcfg2), %o2
	ld	[%o2 + %lo(_memcfg2)], %o0	/* v */
	sethi	%hi(SDRAM_BITS), %o3
	andcc	%o0, %o3, %g0
	be	.Ldone				/* neither bit: write nothing */
	 nop
	st	%o0, [%o1 + MCFG2]
	mov	SETTLE, %o2			/* a fixed delay, not a status wait */
.Lsettle:
	subcc	%o2, 1, %o2
	bne	.Lsettle
	 nop
	sethi	%hi(_clean_ram0), %o2
	ld	[%o2 + %lo(_clean_ram0)], %o2
	st	%g0, [%o2]
	andn	%o0, %o3, %o0
	st	%o0, [%o1 + MCFG2]
.Ldone:
	retl
	 nop
	.size	fix_memqx_sdram_init, . - fix_memqx_sdram_init

	.section .note.GNU-stack, "", @progbits
