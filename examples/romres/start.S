/*
 * Reset code of the ROM-resident example. It is the first thing in the PROM:
 * the flash linker script puts ".text.start" at the PROM's first address, and
 * the image's entry symbol is `start`.  Built with -DRESET_IN_TEXT it lies at
 * the start of plain ".text" instead, and reset reaches it through the reset
 * entry of the trap table, which is then first in the PROM.  It calls the
 * initialisation routine of the ROM-resident initialisation object (processor,
 * stack, memory controllers, UART and timer from the configuration words),
 * then `main`.
 * Registers: none kept across the calls; `main` never returns, and if it did
 * the processor would wait here.
 */
#ifdef RESET_IN_TEXT
	.text
#else
	.section ".text.start", "ax"
#endif
	.align	4
	.global	start
start:
	/* Step 1: the board, from the configuration words. */
	call	_kiln_resident_init
	 nop

	/* Step 2: the application. */
	call	main
	 nop

	/* Step 3: nothing left to do. */
1:	b	1b
	 nop

	/* No executable stack. */
	.section .note.GNU-stack, "", @progbits
