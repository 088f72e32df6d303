/*
 * Test program for fix_memqx_sdram_init (kilninit_extra), run from the PROM of
 * the reference board with traps off and no stack, as start-up code calls it.
 * For each case it puts the value of _memcfg2 in RAM, fills every register
 * with a known value, calls the routine with a memory-controller base in %o1
 * and checks that only %o0, %o2, %o3 and the condition codes changed. Pass 1
 * uses a base in RAM and prints register 2 and the word at _clean_ram0 after
 * the call; pass 2 puts register 2 on the UART's data register, so that every
 * store to it prints its low byte.
 * Links with: --defsym _memcfg2=0x40000000 --defsym _clean_ram0=0x40000004.
 * Every "set" stays out of delay slots: it is two instructions.
 */
#define UART 0x80000100
#define RAM 0x40000000
#define RAM0 0x40000100		/* what _clean_ram0 holds */
#define BASE 0x40000200		/* memory controller stand-in: register 2 at +4 */
#define KEEP 0x40000300		/* the test's own registers during a call */
#define STATE 0x40000400	/* PSR and WIM before the call */

	.macro	fill reg, n
	set	0x5a000000 + \n, \reg
	.endm
	.macro	check reg, n
	set	0x5a000000 + \n, %o0
	cmp	\reg, %o0
	bne	regs_bad
	 nop
	.endm

	.text
	.global	_start
_start:
	set	UART, %l7
	mov	3, %l6
	st	%l6, [%l7 + 8]		/* receiver and transmitter on */
	set	cases, %l4
	mov	0, %l3			/* pass: 0 base in RAM, 1 base on the UART */

next_case:
	ld	[%l4], %l2		/* label; 0 ends the table */
	tst	%l2
	be	pass_done
	 nop
	mov	%l2, %o0
	call	puts
	 nop
	set	RAM, %l5
	ld	[%l4 + 4], %l1
	st	%l1, [%l5]		/* _memcfg2 */
	set	RAM0, %l1
	st	%l1, [%l5 + 4]		/* _clean_ram0 */
	mov	-1, %l0
	st	%l0, [%l1]		/* the RAM word, all ones until cleared */
	set	BASE, %l1
	st	%l0, [%l1 + 4]		/* register 2 stand-in, all ones */

	set	KEEP, %o0
	st	%l3, [%o0]
	st	%l4, [%o0 + 4]
	st	%l7, [%o0 + 8]
	set	STATE, %o0
	rd	%psr, %o1
	st	%o1, [%o0]
	rd	%wim, %o1
	st	%o1, [%o0 + 4]

	set	BASE, %o1
	tst	%l3
	be	1f
	 nop
	set	UART - 4, %o1		/* register 2 is the UART data register */
1:	fill	%g1, 1
	fill	%g2, 2
	fill	%g3, 3
	fill	%g4, 4
	fill	%g5, 5
	fill	%g6, 6
	fill	%g7, 7
	fill	%o0, 8
	fill	%o2, 10
	fill	%o3, 11
	fill	%o4, 12
	fill	%o5, 13
	fill	%sp, 14
	fill	%l0, 16
	fill	%l1, 17
	fill	%l2, 18
	fill	%l3, 19
	fill	%l4, 20
	fill	%l5, 21
	fill	%l6, 22
	fill	%l7, 23
	fill	%i0, 24
	fill	%i1, 25
	fill	%i2, 26
	fill	%i3, 27
	fill	%i4, 28
	fill	%i5, 29
	fill	%fp, 30
	fill	%i7, 31
the_call:
	call	fix_memqx_sdram_init
	 nop

	/* %o1 must hold the base still; %o7 the address of the call. */
	set	KEEP, %o0
	ld	[%o0], %o2		/* the pass */
	set	BASE, %o0
	tst	%o2
	be	1f
	 nop
	set	UART - 4, %o0
1:	cmp	%o1, %o0
	bne	regs_bad
	 nop
	set	the_call, %o0
	cmp	%o7, %o0
	bne	regs_bad
	 nop
	check	%g1, 1
	check	%g2, 2
	check	%g3, 3
	check	%g4, 4
	check	%g5, 5
	check	%g6, 6
	check	%g7, 7
	check	%o4, 12
	check	%o5, 13
	check	%sp, 14
	check	%l0, 16
	check	%l1, 17
	check	%l2, 18
	check	%l3, 19
	check	%l4, 20
	check	%l5, 21
	check	%l6, 22
	check	%l7, 23
	check	%i0, 24
	check	%i1, 25
	check	%i2, 26
	check	%i3, 27
	check	%i4, 28
	check	%i5, 29
	check	%fp, 30
	check	%i7, 31
	/* PSR but its condition codes, and WIM, as before. */
	set	STATE, %o0
	ld	[%o0], %o2
	rd	%psr, %o3
	xor	%o2, %o3, %o2
	set	0x00f00000, %o3
	andn	%o2, %o3, %o2
	tst	%o2
	bne	regs_bad
	 nop
	ld	[%o0 + 4], %o2
	rd	%wim, %o3
	cmp	%o2, %o3
	bne	regs_bad
	 nop
	set	regs_ok_text, %o0
	ba	regs_done
	 nop
regs_bad:
	set	regs_bad_text, %o0
regs_done:
	call	puts
	 nop
	set	KEEP, %o0
	ld	[%o0], %l3
	ld	[%o0 + 4], %l4
	ld	[%o0 + 8], %l7

	tst	%l3
	bne	2f
	 nop
	set	mcfg2_text, %o0
	call	puts
	 nop
	set	BASE, %o0
	call	puthex
	 ld	[%o0 + 4], %o0
	set	ram0_text, %o0
	call	puts
	 nop
	set	RAM0, %o0
	call	puthex
	 ld	[%o0], %o0
2:	set	eol_text, %o0
	call	puts
	 nop
	ba	next_case
	 add	%l4, 8, %l4

pass_done:
	tst	%l3
	bne	all_done
	 nop
	mov	1, %l3
	set	pass2_text, %o0
	call	puts
	 nop
	ba	next_case
	 sub	%l4, ncases * 8, %l4
all_done:
	set	end_text, %o0
	call	puts
	 nop
3:	ba	3b
	 nop

/* puts: sends the string at %o0; uses %o1-%o3. */
puts:
	set	UART, %o1
1:	ldub	[%o0], %o2
	tst	%o2
	be	3f
	 nop
2:	ld	[%o1 + 4], %o3
	andcc	%o3, 4, %g0
	be	2b
	 nop
	st	%o2, [%o1]
	ba	1b
	 inc	%o0
3:	retl
	 nop

/* puthex: sends %o0 as eight hexadecimal digits; uses %o1-%o4. */
puthex:
	set	UART, %o1
	mov	8, %o4
1:	srl	%o0, 28, %o2
	cmp	%o2, 10
	bl,a	2f
	 add	%o2, '0', %o2
	add	%o2, 'a' - 10, %o2
2:	ld	[%o1 + 4], %o3
	andcc	%o3, 4, %g0
	be	2b
	 nop
	st	%o2, [%o1]
	subcc	%o4, 1, %o4
	bne	1b
	 sll	%o0, 4, %o0
	retl
	 nop

	.section .rodata
	.align	4
ncases = 5
cases:
	.word	case_none, 0x0820102f	/* neither bit: nothing written */
	.word	case_sdram, 0x0000c021	/* 0x4000 alone */
	.word	case_nosram, 0x00002021	/* 0x2000 alone */
	.word	case_both, 0x18236021	/* both */
	.word	case_other, 0xffff9fdf	/* every bit but the two */
	.word	0, 0
case_none:	.asciz	"neither bit:"
case_sdram:	.asciz	"bit 0x4000: "
case_nosram:	.asciz	"bit 0x2000: "
case_both:	.asciz	"both bits:  "
case_other:	.asciz	"other bits: "
regs_ok_text:	.asciz	" registers kept"
regs_bad_text:	.asciz	" REGISTERS CHANGED"
mcfg2_text:	.asciz	", register 2 "
ram0_text:	.asciz	", RAM word "
eol_text:	.asciz	"\n\r"
pass2_text:	.asciz	"register 2 on the UART:\n\r"
end_text:	.asciz	"END OF SDRAM FIX\n\r"

	.section .note.GNU-stack, "", @progbits
