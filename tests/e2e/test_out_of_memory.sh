# A run that cannot get the memory it needs ends with status 1 and a message,
# never with a crash or "Success!": the tool loads a 64 MiB section under an
# address-space limit that leaves no room to compress it.
. "$(dirname "$0")/lib.sh"
set -x
kiln_setup

libs=$(ldd "$KILN_STAGE/bin/kilnforge2")
if [[ $libs == *libasan* ]]; then
  echo "sanitizer build: an address-space limit does not apply"; exit 0
fi

printf '\t.section .data\n\t.global _start\n_start:\n\t.skip 0x4000000, 0x5a\n' > big.S
sparc-elf-gcc -nostdlib -Wl,-Ttext=0x40000000 big.S -o big.elf

status=0
prlimit --as=$((100 * 1024 * 1024)) kilnforge2 -freq 50 big.elf > out.txt 2> err.txt || status=$?
cat out.txt err.txt
[ "$status" -eq 1 ]
! grep -q 'Success!' out.txt
grep -q 'memory' err.txt out.txt
