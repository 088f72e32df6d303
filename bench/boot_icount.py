#!/usr/bin/env python3
"""Counts the instructions the reference board executes from reset to the jump
into the application, for the big example in a compressed image and in a
"-nocomp" image, and the instructions the decoder spends per output byte.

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
import subprocess
import sys
import tempfile

TRACE = re.compile(r"^Trace \d+: (0x[0-9a-f]+) \[([0-9a-f]+)/([0-9a-f]+)/")
INSN = re.compile(r"^0x[0-9a-f]+:")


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


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    stage = os.path.join(build, "stage")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    env = dict(os.environ, KILNFORGE_HOME=stage, PATH=os.path.join(stage, "bin") + ":" + os.environ["PATH"])
    nm, objdump = os.path.join(stage, "bin", "sparc-elf-nm"), os.path.join(stage, "bin", "sparc-elf-objdump")
    ex = os.path.join(source, "examples", "big")
    start = os.path.join(source, "examples", "common", "start.S")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["python3", os.path.join(ex, "gendata.py"), "noise.bin", "runs.bin"], cwd=work, check=True)
        subprocess.run(["sparc-elf-gcc", "-O2", "-nostdlib", "-Wa,-I.", os.path.join(ex, "data.S"),
                        "-T", os.path.join(ex, "big.ld"), start,
                        os.path.join(ex, "big.c"), "-o", "big.elf"], cwd=work, env=env, check=True)
        entry = int(re.search(r"Entry point address:\s+(0x[0-9a-f]+)",
                              run(["readelf", "-h", os.path.join(work, "big.elf")])).group(1), 16)
        secs = loaded_sections(objdump, os.path.join(work, "big.elf"))
        unpacked = sum(n for _, n in secs)
        decoder = defined(nm, os.path.join(stage, "lib", "vq310", "kilndecomp.o"))
        loader = defined(nm, os.path.join(stage, "lib", "vq310", "kilnload.o")) | defined(
            nm, os.path.join(stage, "lib", "vq310", "kilnload_copyonly.o"))
        results = {}
        for kind, words in (("compressed", []), ("-nocomp", ["-nocomp"])):
            subprocess.run(["kilnforge2", "-freq", "50", *words, "big.elf"], cwd=work, env=env,
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["sparc-elf-objcopy", "-O", "binary", "prom.out", "prom.bin"], cwd=work,
                           env=env, check=True)
            image = os.path.join(work, "prom.out")
            results[kind] = count(os.path.join(work, "prom.bin"), entry, symbols(nm, image), decoder), \
                os.path.getsize(os.path.join(work, "prom.bin"))

    print("big example: %d bytes unpacked into RAM, entry 0x%08x" % (unpacked, entry))
    for kind, ((total, per, calls), prom) in results.items():
        print("\n%s image (%d bytes of PROM): %d instructions from reset to the entry" % (kind, prom, total))
        groups = {"decoder (kilndecomp)": 0, "loader": 0, "start-up and the rest": 0}
        for name, n in per.items():
            key = ("decoder (kilndecomp)" if name in decoder else
                   "loader" if name in loader else "start-up and the rest")
            groups[key] += n
        for key, n in groups.items():
            print("  %-24s %12d" % (key, n))
        for name, n in sorted(per.items(), key=lambda kv: -kv[1])[:8]:
            print("    %-22s %12d" % (name, n))
        dec = groups["decoder (kilndecomp)"]
        if dec:
            print("  decoder: %.2f instructions per output byte" % (dec / unpacked))
            for (name, size), n in zip(secs, calls):
                print("    %-22s %8d bytes %12d instructions, %.2f per byte" % (name, size, n, n / size))
        else:
            print("  copy: %.3f instructions per byte" % (per.get("mmov", 0) / unpacked))


if __name__ == "__main__":
    main()
