/*
 * KORU3 set-up called by _kiln_init: memory controller from the configuration
 * words, SDRAM start-up routine, console UART and timer unit.  Invariant: flat
 * routine, no memory of its own; returns with the console able to transmit.
 *
 * Expects from the generated source: the words listed in koru.inc.
 * Registers: return address kept in %l6; %o0-%o3, %g1.
 */
#include "koru.inc"

	.text
	.align	4
	.global	_kiln_init_cpu
_kiln_init_cpu:
	mov	%o7, %l6
	KILN_MEMCTRL
	KILN_UART
	KILN_LOADWORD _gptaddr, %o0	/* timer unit (0x80000300 by default) */
	KILN_GPTIMER
	jmp	%l6 + 8
	 nop

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
