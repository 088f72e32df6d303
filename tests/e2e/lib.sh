# Shared helpers of the end-to-end tests (sourced, bash): build a SPARC
# application with the staged cross compiler, run the staged kilnforge2 on it,
# make the raw PROM file, boot it on the reference board under a time limit and
# compare the console transcript with a golden file.
# Invariant: every test works in its own temporary directory, removed at the
# end, and every QEMU it starts is stopped by its process id.

set -euo pipefail

: "${KILN_STAGE:?KILN_STAGE must name the staging directory}"
: "${KILN_SOURCE:?KILN_SOURCE must name the source tree}"
export KILNFORGE_HOME=$KILN_STAGE
export PATH=$KILN_STAGE/bin:$PATH

KILN_PROM_MAX=$((8 * 1024 * 1024))	# PROM of the reference board
KILN_QEMU_PID=

# Fresh working directory; QEMU and the directory go when the script ends.
kiln_setup() {
  KILN_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kiln-e2e.XXXXXX")
  trap kiln_cleanup EXIT
  cd "$KILN_WORK"
}

kiln_cleanup() {
  if [ -n "$KILN_QEMU_PID" ]; then
    kill "$KILN_QEMU_PID" 2>/dev/null || true
    wait "$KILN_QEMU_PID" 2>/dev/null || true
  fi
  cd /
  rm -rf "$KILN_WORK"
}

# kiln_build_app NAME OUT [compiler words...]: builds examples/NAME (the
# shared entry examples/common/start.S, its *.c and NAME.ld) with the staged
# sparc-elf-gcc into OUT.
kiln_build_app() {
  local name=$1 out=$2
  shift 2
  local dir=$KILN_SOURCE/examples/$name
  sparc-elf-gcc -O2 -nostdlib "$@" -T "$dir/$name.ld" \
    "$KILN_SOURCE/examples/common/start.S" "$dir"/*.c -o "$out"
}

# kiln_rawprom IMAGE RAW: raw PROM contents of the linked image; refuses an
# empty file or one larger than the PROM (a loaded section outside the PROM
# makes the raw file span up to the RAM).
kiln_rawprom() {
  sparc-elf-objcopy -O binary "$1" "$2"
  local size
  size=$(stat -c %s "$2")
  if [ "$size" -le 0 ] || [ "$size" -gt "$KILN_PROM_MAX" ]; then
    echo "kiln_rawprom: $2 has $size bytes, not within 1 .. $KILN_PROM_MAX" >&2
    return 1
  fi
}

# kiln_settle FILE: waits until FILE has not grown for 0.3 s (at most 5 s).
kiln_settle() {
  local size last=-1 still=0 ticks=50
  while [ "$still" -lt 3 ] && [ "$ticks" -gt 0 ]; do
    sleep 0.1
    size=$(stat -c %s "$1")
    if [ "$size" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last=$size
    ticks=$((ticks - 1))
  done
}

# kiln_boot RAW CONSOLE ENDMARK SECONDS: boots RAW on the reference board,
# the console going to CONSOLE, until ENDMARK shows on it or SECONDS pass;
# then stops QEMU by its pid. Fails when the end mark did not come.
kiln_boot() {
  local raw=$1 console=$2 mark=$3 limit=$4
  rm -f "$console"
  : > "$console"
  qemu-system-sparc -M leon3_generic -display none -monitor none -bios "$raw" \
    -serial "file:$console" 2> qemu.log &
  KILN_QEMU_PID=$!
  local ticks=$((limit * 10)) seen=1
  while [ "$ticks" -gt 0 ]; do
    if grep -qF -- "$mark" "$console"; then
      seen=0
      kiln_settle "$console"	# the end mark's own line end, and anything after it
      break
    fi
    if ! kill -0 "$KILN_QEMU_PID" 2>/dev/null; then
      break	# QEMU ended by itself: an error-mode stop, see qemu.log
    fi
    sleep 0.1
    ticks=$((ticks - 1))
  done
  kill "$KILN_QEMU_PID" 2>/dev/null || true
  wait "$KILN_QEMU_PID" 2>/dev/null || true
  KILN_QEMU_PID=
  if [ "$seen" -ne 0 ]; then
    echo "kiln_boot: no \"$mark\" on the console within $limit s; console:" >&2
    cat -A "$console" >&2
    echo "qemu:" >&2
    cat qemu.log >&2
  fi
  return "$seen"
}

# kiln_compare GOLDEN CONSOLE: the whole transcript must match the golden file
# byte for byte, with the "\n\r" line ends of the boot console, so a missing
# or doubled carriage return fails too. The difference is shown with cat -A
# ("$" a line feed, "^M" a carriage return).
kiln_compare() {
  if cmp -s "$1" "$2"; then
    return 0
  fi
  echo "kiln_compare: $2 differs from $1:" >&2
  diff -u <(cat -A "$1") <(cat -A "$2") >&2 || true
  return 1
}
