/*
 * Start-up object of a normal (not ROM-resident) image: the reset entry and the
 * trap table at the start of the PROM, then the processor state, the board
 * initialisation, the stack, traps on, and the loader through kilncrt0.
 * Invariant: nothing here writes memory before _kiln_init has set up the
 * memory controllers, and the loader's `main` is entered with traps enabled,
 * so an application that installs no trap table keeps our window handlers.
 *
 * Expects from the generated source: _mp, _entry, _stack (word lists).
 * Expects from the other objects: _kiln_init (kilninit), _kiln_crt0 (kilncrt0).
 * Registers: globals and window 0 only; no memory is used before the stack.
 * The variants kilncore_svt and kilncore_svt_vhdl are built from this source
 * (KILN_SVT): the stand-in uses the multi-vector table in all three.
 */
#define KILN_RESET_HANDLER _kiln_reset
#include "traps.inc"
#include "cpu.inc"

	.text
	.align	4

	.global	_kiln_reset
_kiln_reset:
	/* Step 1: processor state (PSR, WIM, TBR). */
	KILN_CPU_SETUP

	/* Step 2: a secondary processor of a multiprocessor image (index in
	 * %asr17 bits 31:28) skips the initialisation and starts its entry. */
	set	_mp, %g1
	ld	[%g1], %g1
	tst	%g1
	be	1f
	 nop
	rd	%asr17, %g2
	srl	%g2, 28, %g2
	tst	%g2
	bne	_kiln_secondary
	 nop
1:
	/* Step 3: stack, then memory controllers, UART and timer. */
	KILN_STACK_SETUP
	call	_kiln_init
	 nop

	/* Step 4: traps on, then the loader (never returns). */
	KILN_TRAPS_ON
	call	_kiln_crt0
	 nop
	ta	0			/* not reached: stops in the halt handler */

/*
 * Secondary processor n (in %g2): stack from word n of _stack, entry from word
 * n of _entry, in window 0 with window 1 invalid, traps on.
 */
_kiln_secondary:
	sll	%g2, 2, %g2
	set	_stack, %g1
	ld	[%g1 + %g2], %fp
	and	%fp, -8, %fp
	sub	%fp, 96, %sp
	set	_entry, %g1
	ld	[%g1 + %g2], %g3
	KILN_TRAPS_ON
	jmp	%g3
	 nop

/*
 * Multiprocessor hook of the loader.  Without mp.o (no "-mp") it does nothing;
 * mp.o's definition takes its place.
 */
	.weak	_kiln_mp
_kiln_mp:
	retl
	 nop

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
