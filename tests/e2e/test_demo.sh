# The README's main job, "make demo", exactly as a user runs it: the build
# installed into the build tree, the hello image made, booted on the reference
# board, and its console shown as text: the golden transcript without its
# carriage returns.
. "$(dirname "$0")/lib.sh"
set -x
build=$(cd "$KILN_STAGE/.." && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bash "$KILN_SOURCE/scripts/demo" "$build" > "$out" 2>&1 || { cat "$out"; exit 1; }
cat "$out"
grep -qx 'Success!' "$out"
! grep -q $'\r' "$out"
tr -d '\r' < "$KILN_SOURCE/tests/e2e/golden/hello.console" > "$out.console"
trap 'rm -f "$out" "$out.console"' EXIT
# The shown console is the last part of the demo's output.
tail -c "$(stat -c %s "$out.console")" "$out" | cmp - "$out.console"
