#!/usr/bin/env python3
"""Counts the instructions the reference board executes from reset to the jump
into the application, for the big example in three images side by side: one
compressed with the decoder as it was before its rewrite (bench/
kilndecomp_before.c, built here for the target), one compressed with the
decoder of the build (platform/kilndecomp.c), and one "-nocomp"; and the
instructions the decoders spend per output byte, over all and per section.
Each image is then booted once more to its end: the application checks every
word of its data, and its console must match the end-to-end tests' golden
transcript, so all three images unpack the same bytes.

    python3 bench/boot_icount.py [BUILD_DIR]     (default: build)

Needs a build (BUILD_DIR/stage with kilnforge2, the boot objects and the
sparc-elf-* wrappers). Runs QEMU with "-d in_asm,exec,nochain" into a pipe:
every translated block is listed once with its instructions, every executed
block is logged, so the count is exact but for blocks left half-way by a trap
(none while the boot stage runs). The count stops at the first block that
starts at the application's entry address. Instructions are also summed per
routine of the image (from its symbol table) and per object (decoder, loader,
start-up)."""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TRACE = re.compile(r"^Trace \d+: (0x[0-9a-f]+) \[([0-9a-f]+)/([0-9a-f]+)/")
INSN = re.compile(r"^0x[0-9a-f]+:")
# How platform/CMakeLists.txt builds the decoder for every multi-lib directory.
DECODER_FLAGS = ["-O2", "-ffreestanding", "-fno-builtin", "-fno-tree-loop-distribute-patterns",
                 "-fno-asynchronous-unwind-tables", "-Wall", "-Wextra"]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, capture_output=True, **kw).stdout


def symbols(tool, image):
    """Sorted (address, name) of the text symbols of an image."""
    out = []
    for line in run([tool, "-n", image]).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "Tt":
            out.append((int(parts[0], 16), parts[2]))
    return out


def defined(tool, obj):
    return {l.split()[2] for l in run([tool, obj]).splitlines() if len(l.split()) == 3 and l.split()[1] in "Tt"}


def loaded_sections(objdump, elf):
    """(name, size) of the sections with contents that the loader unpacks, in
    the order of the section table."""
    out, lines = [], run([objdump, "-h", elf]).splitlines()
    for head, flags in zip(lines, lines[1:]):
        f = head.split()
        if len(f) >= 7 and f[0].isdigit() and "LOAD" in flags and "CONTENTS" in flags and "ALLOC" in flags:
            out.append((f[1], int(f[2], 16)))
    return out


def count(raw, entry, syms, decoder):
    """Runs raw on the reference board until the block at entry; returns the
    total count, the count per routine and the decoder's count per call."""
    addrs = [a for a, _ in syms]
    decode_at = dict((n, a) for a, n in syms).get("Decode")
    per, calls = {}, []
    total = 0
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, "trace")
        os.mkfifo(fifo)
        qemu = subprocess.Popen(
            ["qemu-system-sparc", "-M", "leon3_generic", "-display", "none", "-monitor", "none",
             "-bios", raw, "-serial", "file:" + os.path.join(tmp, "console"),
             "-d", "in_asm,exec,nochain", "-D", fifo],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sizes, pending, in_block = {}, 0, False
        try:
            with open(fifo, errors="replace") as log:
                for line in log:
                    if line.startswith("IN:"):
                        in_block, pending = True, 0
                    elif in_block and INSN.match(line):
                        pending += 1
                    elif line.startswith("Trace"):
                        m = TRACE.match(line)
                        host, pc = m.group(1), int(m.group(3), 16)
                        if in_block:
                            sizes[host] = pending
                            in_block = False
                        if pc == entry:
                            break
                        n = sizes[host]
                        total += n
                        i = bisect.bisect_right(addrs, pc) - 1
                        name = syms[i][1] if i >= 0 else "?"
                        per[name] = per.get(name, 0) + n
                        if pc == decode_at:
                            calls.append(0)
                        if name in decoder and calls:
                            calls[-1] += n
        finally:
            qemu.kill()
            qemu.wait()
    return total, per, calls


def boot_console(raw, mark="END OF BIG", limit=120):
    """Boots raw on the reference board until mark is on the console; returns
    the console's bytes as they came, "\n\r" line ends and all."""
    with tempfile.TemporaryDirectory() as tmp:
        console = os.path.join(tmp, "console")
        open(console, "w").close()
        qemu = subprocess.Popen(
            ["qemu-system-sparc", "-M", "leon3_generic", "-display", "none", "-monitor", "none",
             "-bios", raw, "-serial", "file:" + console],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            end = time.monotonic() + limit
            while time.monotonic() < end and qemu.poll() is None:
                with open(console, "rb") as f:
                    if mark.encode() in f.read():
                        time.sleep(0.3)  # the end mark's own line end
                        break
                time.sleep(0.1)
        finally:
            qemu.kill()
            qemu.wait()
        with open(console, "rb") as f:
            return f.read().decode("latin-1")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    stage = os.path.join(build, "stage")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    nm, objdump = os.path.join(stage, "bin", "sparc-elf-nm"), os.path.join(stage, "bin", "sparc-elf-objdump")
    ex = os.path.join(source, "examples", "big")
    start = os.path.join(source, "examples", "common", "start.S")
    golden = os.path.join(source, "tests", "e2e", "golden")
    # (column, installation directory, kilnforge2 words, golden console)
    kinds = [("before", None, [], "big.console"), ("after", stage, [], "big.console"),
             ("-nocomp", stage, ["-nocomp"], "big_nocomp.console")]
    results = {}
    with tempfile.TemporaryDirectory() as work:
        # The installation with the previous decoder: the build's stage, its
        # decoder object replaced in every multi-lib directory.
        before = os.path.join(work, "stage-before")
        shutil.copytree(stage, before, symlinks=True)
        libs = os.path.join(before, "lib")
        for m in sorted(os.listdir(libs)):
            flags = {"vq310": [], "vq310_soft": ["-msoft-float"], "vq310_flat": ["-mflat"],
                     "vq310_soft_flat": ["-msoft-float", "-mflat"]}[m]
            run([os.path.join(stage, "bin", "sparc-elf-gcc"), *flags, *DECODER_FLAGS,
                 "-I" + os.path.join(source, "platform"), "-c",
                 os.path.join(source, "bench", "kilndecomp_before.c"),
                 "-o", os.path.join(libs, m, "kilndecomp.o")])
        kinds[0] = ("before", before, [], "big.console")

        env = dict(os.environ, PATH=os.path.join(stage, "bin") + ":" + os.environ["PATH"])
        subprocess.run(["python3", os.path.join(ex, "gendata.py"), "noise.bin", "runs.bin"], cwd=work, check=True)
        subprocess.run(["sparc-elf-gcc", "-O2", "-nostdlib", "-Wa,-I.", os.path.join(ex, "data.S"),
                        "-T", os.path.join(ex, "big.ld"), start,
                        os.path.join(ex, "big.c"), "-o", "big.elf"], cwd=work, env=env, check=True)
        entry = int(re.search(r"Entry point address:\s+(0x[0-9a-f]+)",
                              run(["readelf", "-h", os.path.join(work, "big.elf")])).group(1), 16)
        secs = loaded_sections(objdump, os.path.join(work, "big.elf"))
        unpacked = sum(n for _, n in secs)
        decoder = defined(nm, os.path.join(stage, "lib", "vq310", "kilndecomp.o")) | defined(
            nm, os.path.join(before, "lib", "vq310", "kilndecomp.o"))
        loader = defined(nm, os.path.join(stage, "lib", "vq310", "kilnload.o")) | defined(
            nm, os.path.join(stage, "lib", "vq310", "kilnload_copyonly.o"))
        for kind, home, words, console in kinds:
            kenv = dict(env, KILNFORGE_HOME=home)
            subprocess.run(["kilnforge2", "-freq", "50", *words, "big.elf"], cwd=work, env=kenv,
                           check=True, stdout=subprocess.DEVNULL)
            raw = os.path.join(work, "prom-%s.bin" % kind.strip("-"))
            subprocess.run(["sparc-elf-objcopy", "-O", "binary", "prom.out", raw], cwd=work,
                           env=env, check=True)
            image = os.path.join(work, "prom.out")
            total, per, calls = count(raw, entry, symbols(nm, image), decoder)
            with open(os.path.join(golden, console), encoding="latin-1", newline="") as f:
                want = f.read()
            # A golden file names the address of a section's stored bytes as
            # @_sectionN@ (tests/e2e/bootlib.sh, kiln_compare_image).
            for line in run([nm, image]).splitlines():
                f = line.split()
                if len(f) == 3 and f[2].startswith("_section"):
                    want = want.replace("@%s@" % f[2], f[0])
            same = boot_console(raw) == want
            results[kind] = (total, per, calls, os.path.getsize(raw), same)

    cols = [k for k, *_ in kinds]
    row = lambda label, cells: print("%-34s" % label + "".join("%14s" % c for c in cells))
    print("big example: %d bytes unpacked into RAM, entry 0x%08x" % (unpacked, entry))
    print("instructions from reset to the jump into the application; before and after:")
    print("the decoder of bench/kilndecomp_before.c and of platform/kilndecomp.c\n")
    row("", cols)
    row("PROM bytes", [results[k][3] for k in cols])
    row("instructions, reset to entry", [results[k][0] for k in cols])
    groups = {}
    for k in cols:
        total, per, calls, prom, same = results[k]
        g = {"decoder (kilndecomp)": 0, "loader": 0, "start-up and the rest": 0}
        for name, n in per.items():
            g["decoder (kilndecomp)" if name in decoder else "loader" if name in loader
              else "start-up and the rest"] += n
        groups[k] = g
    for key in ("decoder (kilndecomp)", "loader", "start-up and the rest"):
        row("  " + key, [groups[k][key] for k in cols])
    names = sorted({n for k in cols for n in results[k][1]}, key=lambda n: -max(results[k][1].get(n, 0) for k in cols))
    for name in names[:8]:
        row("    " + name, [results[k][1].get(name, 0) for k in cols])
    row("decoder, per output byte", ["%.2f" % (groups[k]["decoder (kilndecomp)"] / unpacked)
                                     if groups[k]["decoder (kilndecomp)"] else "" for k in cols])
    for i, (name, size) in enumerate(secs):
        row("  %-10s %8d bytes" % (name, size),
            ["%.2f" % (results[k][2][i] / size) if i < len(results[k][2]) else "" for k in cols])
    row("copy (mmov), per byte", ["%.3f" % (results[k][1]["mmov"] / unpacked) if not results[k][2] and
                                  results[k][1].get("mmov") else "" for k in cols])
    b, a = groups["before"]["decoder (kilndecomp)"], groups["after"]["decoder (kilndecomp)"]
    if a:
        print("\ndecoder: %.2f times fewer instructions; reset to entry %.2f times fewer"
              % (b / a, results["before"][0] / results["after"][0]))
    row("console as the golden transcript", ["same" if results[k][4] else "DIFFERS" for k in cols])
    if not all(results[k][4] for k in cols):
        sys.stdout.flush()
        sys.exit("boot_icount: an image's console differs from its golden transcript")


if __name__ == "__main__":
    main()
