# "-mp": the decompressing loader calls the multiprocessor hook _kiln_mp once,
# after the closing line and before the jump; the hook returns and the
# application starts. The reference board has one processor, so the hook's
# effect shows only in the execution trace: its first block runs once, after
# the last character of the closing line and before the application's entry.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf

kilnforge2 -freq 50 -v -mp -mpentry 1 0x40000000 hello.elf > build.log
grep -q -- "/lib/vq310/mp.o " build.log
kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF HELLO" 20
kiln_compare "$KILN_SOURCE/tests/e2e/golden/hello_multilib.console" console

hook=$(sparc-elf-nm prom.out | awk '$3 == "_kiln_mp" { print $1 }')
putsx=$(sparc-elf-nm prom.out | awk '$3 == "putsx" { print $1 }')
test -n "$hook" && test -n "$putsx"
qemu-system-sparc -M leon3_generic -display none -monitor none -bios prom.bin \
  -serial file:console.trace -d exec,nochain -D trace.log &
KILN_QEMU_PID=$!
for _ in $(seq 100); do
  grep -qF "END OF HELLO" console.trace 2>/dev/null && break
  sleep 0.1
done
kill "$KILN_QEMU_PID"
wait "$KILN_QEMU_PID" || true
KILN_QEMU_PID=
# The blocks that start the hook, putsx and the application, in the order they
# ran, up to the application's entry (a block's pc is the second field in the
# brackets).
awk -v h="$hook" -v p="$putsx" '
  !done && /^Trace/ {
    split($0, f, /[\[\/]/); pc = f[3]
    if (pc == h || pc == p || pc == "40000000") print pc
    if (pc == "40000000") done = 1
  }' trace.log | uniq > order
tail -3 order
[ "$(grep -c "^$hook$" order)" -eq 1 ]
[ "$(tail -2 order | head -1)" = "$hook" ]
[ "$(tail -1 order)" = "40000000" ]
