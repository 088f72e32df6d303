/*
 * Initialisation of a ROM-resident image (kilninit_resident_mvt, and
 * kilninit_resident_svt built from this source with KILN_SVT: the stand-in
 * uses the multi-vector trap table in both).  The application's own reset code
 * (input section .text.start) lies first in the PROM; without one our trap
 * table does, and its reset entry jumps to the application's `start`.  That
 * reset code calls _kiln_resident_init, which gives it what the start-up
 * object gives a normal image.  Invariant: on return the
 * processor runs in window 0 with traps on and our trap table installed, the
 * devices are set up from the configuration words, .data is in RAM and .bss
 * is zero.
 *
 * Expects from the application: start (weak: without it reset stops).
 * Expects from the generated source: _stack (and what _kiln_init reads).
 * Expects from the linker script: _kiln_data_load, _kiln_data_start,
 * _kiln_data_end, _kiln_bss_start, _kiln_bss_end.
 * Registers: return address kept in %g7, then %l4; everything but %i0-%i5
 * and %i7 may change.
 */
#define KILN_RESET_HANDLER _kiln_resident_reset
#include "traps.inc"
#include "cpu.inc"

/*
 * Reset through the trap table.  An application with reset code in
 * .text.start has it at the PROM start, and reset never comes here.  One
 * without .text.start has our table at the PROM start: its reset entry leads
 * here and on to the application's `start`, with traps off as reset leaves
 * them.  `start` is a weak reference, so an image without one links as before
 * and, as when `start` would lead back into this table, stops here.
 */
	.weak	start
	.text
	.align	4
_kiln_resident_reset:
	set	start, %l0
	tst	%l0			/* no `start`: address 0 */
	be	_kiln_trap_halt
	 nop
	set	_kiln_traptable, %l3
	cmp	%l0, %l3		/* `start` is this table: no way in */
	be	_kiln_trap_halt
	 nop
	jmp	%l0
	 nop

	.text
	.align	4
	.global	_kiln_resident_init
_kiln_resident_init:
	/* The window changes below: keep the return address in a global. */
	mov	%o7, %g7

	/* Step 1: processor state, stack, devices. */
	KILN_CPU_SETUP
	mov	%g7, %l4
	KILN_STACK_SETUP
	call	_kiln_init
	 nop

	/* Step 2: initialised data from its place in the PROM to RAM. */
	set	_kiln_data_load, %g2
	set	_kiln_data_start, %g3
	set	_kiln_data_end, %g4
1:	cmp	%g3, %g4
	bgeu	2f
	 nop
	ld	[%g2], %g5
	st	%g5, [%g3]
	add	%g2, 4, %g2
	b	1b
	 add	%g3, 4, %g3
2:
	/* Step 3: zeroed data. */
	set	_kiln_bss_start, %g3
	set	_kiln_bss_end, %g4
3:	cmp	%g3, %g4
	bgeu	4f
	 nop
	st	%g0, [%g3]
	b	3b
	 add	%g3, 4, %g3
4:
	/* Step 4: traps on, back to the application. */
	KILN_TRAPS_ON
	jmp	%l4 + 8
	 nop

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
