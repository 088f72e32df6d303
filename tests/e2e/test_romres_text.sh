#!/bin/bash
# ROM-resident image of an application without ".text.start": its reset code
# (`start`) lies at the beginning of its plain ".text", so the trap table of
# the ROM-resident initialisation lies first in the PROM and reset comes in
# through the table's reset entry, which jumps to `start`. The image boots and
# prints what the example prints with its reset code in ".text.start", with
# either initialisation object.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup

ex=$KILN_SOURCE/examples/romres
sparc-elf-gcc -DRESET_IN_TEXT -c "$ex/start.S" -o start.o
sparc-elf-gcc -O2 -ffreestanding -fno-tree-loop-distribute-patterns -c "$ex/romres.c" -o main.o
sparc-elf-ld -r start.o main.o -o app.o
# No ".text.start" anywhere, and `start` opens ".text".
test -z "$(sparc-elf-objdump -h app.o | awk '$2 == ".text.start"')"
sparc-elf-nm app.o > app.syms
grep -qx '00000000 T start' app.syms

for svt in "" -qsvt; do
  mkdir "run$svt" && cd "run$svt"
  kilnforge2 -freq 50 -romres $svt ../app.o > tool.txt
  cat tool.txt
  tail -n 1 tool.txt | grep -qx 'Success!'
  # The first link put the trap table at the PROM start, `start` behind it.
  sparc-elf-nm prom.out.sym > syms.txt
  grep -qx '00000000 T _kiln_traptable' syms.txt
  grep -q ' T start$' syms.txt
  ! grep -qx '00000000 T start' syms.txt
  kiln_rawprom prom.out prom.bin
  kiln_boot prom.bin console '*** END ***' 20
  kiln_compare "$KILN_SOURCE/tests/fixtures/romres/console.golden" console
  cd "$KILN_WORK"
done
