/*
 * The big example's data, made by gendata.py: the incompressible words in
 * .rodata, the compressible ones in .data, each bounded by a start and an end
 * label for big.c.
 */
	.section .rodata.noise, "a"
	.align	4
	.global	noise, noise_end
noise:
	.incbin	"noise.bin"
noise_end:

	.section .data.runs, "aw"
	.align	4
	.global	runs, runs_end
runs:
	.incbin	"runs.bin"
runs_end:

	.section .note.GNU-stack, "", @progbits
