/*
 * Multiprocessor start ("-mp"): the loader calls _kiln_mp once, after the
 * sections are in RAM; it wakes every further processor through the interrupt
 * controller's multiprocessor status register.  Each one comes in at the reset
 * entry of kilncore, which sends it to its own _entry and _stack word.
 * Invariant: returns to the loader; the boot processor's state is unchanged.
 *
 * Expects from the generated source: _intqxaddr.
 * Registers: leaf routine; %o0-%o2.
 */

	.text
	.align	4
	.global	_kiln_mp
_kiln_mp:
	set	_intqxaddr, %o0
	ld	[%o0], %o0
	ld	[%o0 + 0x10], %o1	/* bits 31:28: number of processors - 1 */
	srl	%o1, 28, %o1
	mov	1, %o2
	sll	%o2, %o1, %o2
	sll	%o2, 1, %o2
	sub	%o2, 2, %o2		/* processors 1 .. n-1 */
	retl
	 st	%o2, [%o0 + 0x10]

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
