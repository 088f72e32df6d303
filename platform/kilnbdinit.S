/*
 * Default board hooks: bdinit1 (before the memory controllers are set up) and
 * bdinit2 (after them), both doing nothing.  They are weak, so the user's
 * "bdinit.o" ("-bdinit") replaces them.  Invariant: leaf routines that change
 * no register.
 */

	.text
	.align	4
	.weak	bdinit1
bdinit1:
	retl
	 nop

	.weak	bdinit2
bdinit2:
	retl
	 nop

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
