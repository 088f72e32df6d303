/*
 * Run-time start of the boot loader of a normal image: a fresh stack from
 * _stack, then the loader's `main`.  Invariant: `main` is called once, with
 * a 96-byte frame below %fp; it never returns, and if it did the processor
 * stops in the trap table's halt handler.
 *
 * Expects from the generated source: _stack.  From the loader: main.
 */
#include "cpu.inc"

	.text
	.align	4
	.global	_kiln_crt0
_kiln_crt0:
	KILN_STACK_SETUP
	call	main
	 nop
	ta	0			/* main returned: stop */

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
