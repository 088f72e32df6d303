/*
 * ERC32 set-up called by _kiln_init: the MEC (at ERC32_MEC) takes the memory
 * configuration, the wait states and, in its control register, the UART
 * scaler; the general-purpose timer counts at 1 MHz.  Also defines the
 * `_memcfg2` word that the generated source of an ERC32 image declares but
 * does not define (0: the SDRAM start-up routine does nothing).
 * Invariant: flat routine, no memory of its own.
 *
 * Expects from the generated source: noinit, _memcfg1, _memcfg3, _uart, freq.
 * Registers: return address kept in %l6; %o0-%o3.
 */

	.macro	KILN_LOADWORD sym, reg
	set	\sym, \reg
	ld	[\reg], \reg
	.endm

	.text
	.align	4
	.global	_kiln_init_cpu
_kiln_init_cpu:
	mov	%o7, %l6
	set	ERC32_MEC, %o1

	/* MEC control register (+0x00): UART scaler and settings from _uart. */
	KILN_LOADWORD _uart, %o0
	st	%o0, [%o1 + 0x00]

	/* Memory configuration (+0x10) and wait states (+0x18), unless
	 * "-noinit". */
	KILN_LOADWORD noinit, %o0
	tst	%o0
	bne	1f
	 nop
	KILN_LOADWORD _memcfg1, %o0
	st	%o0, [%o1 + 0x10]
	KILN_LOADWORD _memcfg3, %o0
	st	%o0, [%o1 + 0x18]
1:
	/* General-purpose timer: scaler (+0x84) freq - 1, counter (+0x80) from
	 * 0xffffffff, timer control (+0x98) load | reload | enable. */
	KILN_LOADWORD freq, %o2
	sub	%o2, 1, %o2
	st	%o2, [%o1 + 0x84]
	mov	-1, %o2
	st	%o2, [%o1 + 0x80]
	mov	0x7, %o2
	st	%o2, [%o1 + 0x98]

	jmp	%l6 + 8
	 nop

/* The ERC32 image has no memory configuration register 2. */
	.section .rodata
	.align	4
	.global	_memcfg2
_memcfg2:
	.word	0

/* No executable stack (keeps the linker quiet). */
	.section .note.GNU-stack, "", @progbits
