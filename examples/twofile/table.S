/*
 * The second input file of the two-file example: a table that twomain.elf
 * reads at 0x40100000, linked on its own (see table.ld). Layout: magic word,
 * number of words that follow the message, the message (32 bytes), the words.
 */
	.section .data, "aw"
	.align	4
	.global	table
table:
	.word	0x7ab1e5ed
	.word	8
	.ascii	"greetings from the second file\0\0"
	.word	1, 2, 3, 5, 8, 13, 21, 34

	.section .note.GNU-stack, "", @progbits
