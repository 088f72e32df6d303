# A compressed image whose stream is damaged on purpose: one byte in the code
# of the ".data" block (_section2) of a kept "dump.s" ("-dump") is changed and
# the image relinked with the same link command. The loader prints the failure
# line with Decode's status, goes on and starts the application all the same.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/bootlib.sh"
set -x
kiln_setup
kiln_build_app hello hello.elf

kilnforge2 -freq 50 -v -dump hello.elf > build.log
link=$(kiln_link_command build.log)
test -f dump.s
# The fourth word line of the block holds the first code bytes (after the
# 12-byte header): flip the low bit of its second byte.
python3 - <<'PY'
lines = open("dump.s").read().split("\n")
at = lines.index("_section2:") + 4
word = lines[at]
assert word.startswith("\t.word\t0x"), word
value = int(word.split("0x")[1], 16) ^ 0x00010000
lines[at] = "\t.word\t0x%08x" % value
open("dump.s", "w").write("\n".join(lines))
PY
cp prom.out intact.out
read -ra words <<< "$link"
"${words[@]}"
if cmp -s intact.out prom.out; then
  echo "the relinked image did not change" >&2
  exit 1
fi

kiln_rawprom prom.out prom.bin
kiln_boot prom.bin console "END OF HELLO" 20
kiln_compare "$KILN_SOURCE/tests/e2e/golden/hello_damaged.console" console
