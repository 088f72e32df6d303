/*
 * AGGA-4 set-up called by _kiln_init: memory controller from the configuration
 * words, SDRAM start-up routine and timer unit, as on KORU3.  The console UART
 * of the AGGA-4 takes buffer addresses (see the loaders' console routine) and
 * is left as reset made it.  Invariant: flat routine, no memory of its own.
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
	KILN_LOADWORD _gptaddr, %o0
	KILN_GPTIMER
	jmp	%l6 + 8
	 nop

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
