/*
 * Entry of the RAM examples (hello, big, twofile): the boot loader jumps here
 * in window 0 with a usable stack.  Clears .bss (the loader brings only
 * sections with contents into RAM), calls main and spins when it returns.
 * Expects from the application's linker script: ".text.start" first at the
 * entry address (ENTRY(_start)), and __bss_start, __bss_end bounding .bss,
 * both 8-byte aligned.
 */
	.section .text.start, "ax"
	.global	_start
_start:
	set	__bss_start, %g2
	set	__bss_end, %g3
1:	cmp	%g2, %g3
	bgeu	2f
	 nop
	st	%g0, [%g2]
	st	%g0, [%g2 + 4]
	b	1b
	 add	%g2, 8, %g2
2:
	call	main
	 nop
3:	b	3b
	 nop

	.section .note.GNU-stack, "", @progbits
