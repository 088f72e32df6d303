#!/bin/bash
# An installation holds what a run names: the tool and the toolchain wrappers
# under bin/, the linker scripts at the top, and every boot object under each
# of the four multi-lib directories.
set -eu
build=$(cd "$KILN_STAGE/.." && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cmake --install "$build" --prefix "$home" >/dev/null

missing=0
need() {
  if [ ! -e "$home/$1" ]; then
    echo "missing: $1"
    missing=1
  fi
}
for p in kilnforge2 sparc-elf-gcc sparc-elf-ld sparc-elf-objcopy; do
  need "bin/$p"
  [ -x "$home/bin/$p" ] || { echo "not executable: bin/$p"; missing=1; }
done
for s in linkkiln linkkilnecos linkkilnerc32; do
  need "$s"
  need "${s}flash"
done
need linkbch
for m in vq310 vq310_soft vq310_flat vq310_soft_flat; do
  for o in kilncore kilncore_svt kilncore_svt_vhdl kilninit kilninit_koru3 kilninit_koru2 \
    kilninit_erc32 kilninit_agga4 kilninit_resident_svt kilninit_resident_mvt kilncrt0 \
    kilnload kilndecomp kilnload_copyonly kilnft_koru3 kilnft_koru2 kilnft_erc32 mp \
    kilnbdinit kilninit_extra; do
    need "lib/$m/$o.o"
  done
done
[ "$missing" = 0 ]

# The installed tool runs from anywhere with the installation as its home.
out=$(cd "$home" && env -u KILNFORGE_HOME "$home/bin/kilnforge2" | head -1)
case "$out" in "KILNFORGE "*) ;; *) echo "banner: $out"; exit 1 ;; esac
echo "installation complete"
