/*
 * Common initialisation of every image: runs the board hooks and the
 * processor's own set-up in a fixed order, and supplies the small services the
 * boot loaders take from outside (`_kiln_getpsr`, `ERC32_MEC`).
 * Invariant: _kiln_init is a flat routine (no save/restore) that needs no
 * memory of its own; it returns with the memory controllers, the console UART
 * and the timer set up.
 *
 * Expects from the other objects: _kiln_init_cpu (kilninit_<processor>),
 * bdinit1 and bdinit2 (kilnbdinit or the user's bdinit.o), and, only when
 * "-edac" links a kilnft object, _kiln_ft_init.
 * Registers: return address kept in %l7; the callees use %o0-%o5, %g1-%g4,
 * %l6 and %l5.
 */

	.text
	.align	4

/*
 * _kiln_init: called with traps disabled in window 0, %sp at the stack top.
 *   bdinit1 (before the memory controllers: it must not use RAM),
 *   processor set-up (memory controllers, SDRAM fix, UART, timer),
 *   fault tolerance set-up ("-edac" only: clears the RAM areas for EDAC),
 *   bdinit2.
 */
	.global	_kiln_init
_kiln_init:
	mov	%o7, %l7

	call	bdinit1
	 nop

	call	_kiln_init_cpu
	 nop

	/* The fault tolerance object is linked only with "-edac". */
	.weak	_kiln_ft_init
	set	_kiln_ft_init, %g1
	tst	%g1
	be	1f
	 nop
	call	%g1
	 nop
1:
	call	bdinit2
	 nop

	jmp	%l7 + 8
	 nop

/* Returns the processor state register (the loaders read its version field). */
	.global	_kiln_getpsr
_kiln_getpsr:
	retl
	 rd	%psr, %o0

/* Base of the ERC32 memory controller's register block (MEC). */
	.global	ERC32_MEC
	.set	ERC32_MEC, 0x01f80000

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
