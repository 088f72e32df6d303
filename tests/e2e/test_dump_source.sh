#!/bin/bash
# The configuration source "dump.s" of five kinds of run, made by the real tool
# from real input files and kept with "-dump", compared whole with the golden
# files; then the three register checks, which end a run after the common
# words and leave the partly written "dump.s". The link goes to a stand-in
# compiler driver, so no boot objects are needed.
# KILN_UPDATE_GOLDEN=1 rewrites the golden files instead of comparing.
set -euo pipefail
set -x
: "${KILN_BIN:?}" "${KILN_STAGE:?}" "${KILN_FIXTURES:?}"
golden=$KILN_FIXTURES/golden/dump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Stand-in toolchain under the prefix "rec": every program succeeds.
mkdir bin
for tool in gcc ld objcopy; do
  printf '#!/bin/sh\nexit 0\n' > bin/rec-$tool
  chmod +x bin/rec-$tool
done
export PATH=$work/bin:$PATH
cc="$KILN_STAGE/bin/sparc-elf-gcc -nostdlib -Wl,-N"
$cc -Wl,-Ttext=0x40000000 -o app.elf "$golden/app.S"
$cc -Wl,-Ttext=0 -o rom.elf "$golden/app.S"

fails=0
# run NAME STATUS ARGS...: runs the tool in a fresh directory, checks its exit
# status and compares the "dump.s" it kept with the golden file NAME.s.
run() {
  local name=$1 want=$2 status=0
  shift 2
  rm -rf "run-$name" && mkdir "run-$name"
  cp app.elf rom.elf "run-$name/"
  (cd "run-$name" && "$KILN_BIN" -ccprefix rec -dump "$@" > stdout.txt 2> stderr.txt) || status=$?
  if [ "$status" != "$want" ]; then
    echo "FAIL $name: status $status, want $want"; cat "run-$name/stdout.txt" "run-$name/stderr.txt"
    fails=$((fails + 1))
  fi
  if [ "${KILN_UPDATE_GOLDEN:-}" = 1 ]; then
    cp "run-$name/dump.s" "$golden/$name.s"
  elif ! cmp -s "run-$name/dump.s" "$golden/$name.s"; then
    echo "FAIL $name: dump.s differs from the golden file"
    diff "$golden/$name.s" "run-$name/dump.s" | head -40 || true
    fails=$((fails + 1))
  fi
  # The cross assembler takes it.
  "$KILN_STAGE/bin/sparc-elf-gcc" -c -o "run-$name/dump.o" "run-$name/dump.s" ||
    { echo "FAIL $name: dump.s does not assemble"; fails=$((fails + 1)); }
}

run koru3 0 -freq 50 app.elf
run erc32 0 -erc32 -freq 14 app.elf
run nosram 0 -freq 50 -sdram 64 -nosram app.elf
run mp 0 -freq 50 -mp -mpentry 2 0x40000000 0x40100000 -mpuart 2 0x80000100 0x80000200 \
  -mpirqsel 9 3 -mpstart 0x80000000 app.elf
# The stand-in driver writes no image, so the second pass of the ROM-resident
# image ends the run before it starts anything (status 1, the image cannot be
# read) after "dump.s" is complete.
run romres 1 -freq 50 -romres rom.elf

# check NAME GOLDEN TEXT ARGS...: the run ends with status 1 and TEXT on
# standard output; "dump.s" holds exactly the golden file up to the common
# words (the declarations and rows up to "_fix_sdram_init").
check() {
  local name=$1 base=$2 text=$3 status=0
  shift 3
  rm -rf "chk-$name" && mkdir "chk-$name"
  cp app.elf "chk-$name/"
  (cd "chk-$name" && "$KILN_BIN" -ccprefix rec -dump "$@" > stdout.txt 2> stderr.txt) || status=$?
  [ "$status" = 1 ] || { echo "FAIL $name: status $status"; fails=$((fails + 1)); }
  if ! cmp -s <(printf '%s' "$text") <(tail -c ${#text} "chk-$name/stdout.txt"); then
    echo "FAIL $name: message"; cat "chk-$name/stdout.txt"; fails=$((fails + 1))
  fi
  sed '/^_fix_sdram_init:$/{n;q}' "$golden/$base.s" > "chk-$name/expect.s"
  cmp -s "chk-$name/dump.s" "chk-$name/expect.s" ||
    { echo "FAIL $name: partial dump.s"; diff "chk-$name/expect.s" "chk-$name/dump.s" | head || true; fails=$((fails + 1)); }
  [ -f "chk-$name/xdump.s" ] || { echo "FAIL $name: xdump.s gone"; fails=$((fails + 1)); }
}

check bch8 koru3 $'Error: -bch8 needs "-romcs 1"\n' -freq 50 -romcs 2 -bch8 app.elf
check romcs koru3 $'Error: expecting 1,2,4,8 as -romcs parameter\n' -freq 50 -romcs 3 app.elf
check rambanks erc32 'expecting 1,2,4,8 as -rambanks  parameter for erc32 ' -erc32 -freq 14 -ramcs 3 app.elf

# "-mp" without processors is refused before "dump.s" is made.
for args in "-mp app.elf" "-mp -mpentry 0 app.elf" "-mp -mpstack 0 app.elf"; do
  rm -rf mp0 && mkdir mp0 && cp app.elf mp0/
  status=0
  (cd mp0 && "$KILN_BIN" -ccprefix rec -dump -freq 50 $args > stdout.txt 2> stderr.txt) || status=$?
  [ "$status" = 1 ] && grep -q '^Error: -mp needs at least one processor' mp0/stderr.txt && [ ! -e mp0/dump.s ] ||
    { echo "FAIL -mp without processors ($args): status $status"; cat mp0/stderr.txt; fails=$((fails + 1)); }
done

# "dump.s" that cannot be created ends the run after "xdump.s" is complete.
rm -rf nodump && mkdir -p nodump/dump.s && cp app.elf nodump/
status=0
(cd nodump && "$KILN_BIN" -ccprefix rec -freq 50 app.elf > stdout.txt 2> stderr.txt) || status=$?
[ "$status" = 1 ] && [ "$(tail -n 1 nodump/stdout.txt)" = "Failed to open temporary file" ] &&
  grep -q '^sections:$' nodump/xdump.s ||
  { echo "FAIL dump.s not creatable: status $status"; cat nodump/stdout.txt; fails=$((fails + 1)); }

[ "$fails" = 0 ]
