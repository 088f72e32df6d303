/*
 * KORU2 set-up called by _kiln_init: memory controller from the configuration
 * words, SDRAM start-up routine, console UART, and the on-chip timers, which
 * KORU2 keeps at _memcaddr + 0x40 in its own layout.  Invariant: flat
 * routine, no memory of its own.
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

	/* Timers at _memcaddr + 0x40: timer 1 counter +0x0, reload +0x4,
	 * control +0x8; prescaler counter +0x20, reload +0x24. */
	KILN_LOADWORD _memcaddr, %o0
	add	%o0, 0x40, %o0
	KILN_LOADWORD freq, %o2
	sub	%o2, 1, %o2
	st	%o2, [%o0 + 0x24]
	st	%o2, [%o0 + 0x20]
	mov	-1, %o2
	st	%o2, [%o0 + 0x4]
	st	%o2, [%o0 + 0x0]
	mov	0x7, %o2		/* enable | restart | load */
	st	%o2, [%o0 + 0x8]

	jmp	%l6 + 8
	 nop

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
