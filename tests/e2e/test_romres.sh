#!/bin/bash
# ROM-resident image: the example application, handed over as a relocatable
# object with its sections at address 0, is linked with the ROM-resident
# initialisation, cut into one object per section and relinked with the
# generated "dolinkromimg"; the relinked image boots on the reference board
# and prints its output. The relink keeps the PROM contents of the first link.
# With "-sparckoru0rom" and "-rstaddr" the relinked image lies at that address;
# an output name that begins with "-" works through every step.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup

ex=$KILN_SOURCE/examples/romres
sparc-elf-gcc -c "$ex/start.S" -o start.o
sparc-elf-gcc -O2 -ffreestanding -fno-tree-loop-distribute-patterns -c "$ex/romres.c" -o main.o
sparc-elf-ld -r start.o main.o -o app.o

# The image at the PROM start, booted.
kilnforge2 -freq 50 -romres app.o > tool.txt
cat tool.txt
grep -qx 'Section in rom detected, switching off compression' tool.txt
tail -n 1 tool.txt | grep -qx 'Success!'
test -f prom.out.sym
test -f dolinkromimg
grep -qx 'ENTRY(start)' dolinkromimg
grep -qx '\. = 0x0;' dolinkromimg
ls prom.out.text.b.elf.data prom.out.data.b.elf.data
test ! -e prom.out.text.b && test ! -e prom.out.text.b.elf && test ! -e dump.s
kiln_rawprom prom.out prom.bin
kiln_rawprom prom.out.sym first.bin
cmp prom.bin first.bin
grep -q 'start address 0x00000000' <<< "$(sparc-elf-objdump -f prom.out)"
kiln_boot prom.bin console '*** END ***' 20
kiln_compare "$KILN_SOURCE/tests/fixtures/romres/console.golden" console

# The same application for a PROM at 0x10000 with the rewritten script.
mkdir at && cd at
kilnforge2 -freq 50 -sparckoru0rom -rstaddr 0x10000 -romres -dump ../app.o > tool.txt
cat tool.txt
grep -qx "Rewrite $KILNFORGE_HOME/linkkilnflash" tool.txt
grep -q 'ORIGIN = 0x00010000, LENGTH = 1024M' sparckoru0.in.prom
grep -q 'ram     : ORIGIN = 0x00000000, LENGTH = 1024M' sparckoru0.in.prom
sed -n '/^SECTIONS /,/^start = /p' dolinkromimg | grep -qx '\. = 0x10000;'
sparc-elf-objdump -h prom.out | awk '$2 == ".text" { print $4 }' | grep -qx 00010000
grep -q 'start address 0x00010000' <<< "$(sparc-elf-objdump -f prom.out)"
sparc-elf-objcopy -O binary prom.out at.bin
sparc-elf-objcopy -O binary prom.out.sym atfirst.bin
cmp at.bin atfirst.bin
# "-dump" keeps the raw pieces and the renamed objects.
ls prom.out.text.b prom.out.text.b.elf prom.out.data.b.elf dump.s xdump.s

# An output name that looks like an option: every step still names the file.
cd "$KILN_WORK" && mkdir dash && cd dash
kilnforge2 -freq 50 -romres -bch8 -o -rom.out ../app.o > tool.txt
tail -n 1 tool.txt | grep -qx 'Success!'
ls -- -rom.out.sym -rom.out.bch8 -rom.out.text.b.elf.data -rom.out.data.b.elf.data
sparc-elf-objcopy -O binary ./-rom.out dash.bin
cmp dash.bin ../prom.bin
grep -q ' \.bch ' <<< "$(sparc-elf-objdump -h ./-rom.out.bch8)"
