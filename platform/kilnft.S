/*
 * Fault tolerance set-up, linked with "-edac" (kilnft_koru3, kilnft_koru2 and
 * kilnft_erc32 are built from this source): memory with EDAC holds no valid
 * check bits until written, so the two RAM areas that the image builder names
 * are cleared once, before anything reads them.  Invariant: only the words
 * inside [_clean_ramN, _clean_ramN + _clean_ramN_size) are written, and an
 * area of size 0 writes nothing (the ERC32 words are all 0).
 *
 * Expects from the generated source: _clean_ram0, _clean_ram0_size,
 * _clean_ram1, _clean_ram1_size.
 * Registers: leaf routine; %o0-%o3.
 */

	.macro	KILN_CLEAN addr, size
	set	\addr, %o0
	ld	[%o0], %o0
	set	\size, %o1
	ld	[%o1], %o1
	add	%o0, %o1, %o1		/* end of the area */
	andn	%o0, 3, %o0
.Lclean\@:
	cmp	%o0, %o1
	bgeu	.Lclean_done\@
	 nop
	st	%g0, [%o0]
	b	.Lclean\@
	 add	%o0, 4, %o0
.Lclean_done\@:
	.endm

	.text
	.align	4
	.global	_kiln_ft_init
_kiln_ft_init:
	KILN_CLEAN _clean_ram0, _clean_ram0_size
	KILN_CLEAN _clean_ram1, _clean_ram1_size
	retl
	 nop

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
