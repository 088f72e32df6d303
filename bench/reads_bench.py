#!/usr/bin/env python3
"""Peak memory and time of kilnforge2 on small executables whose headers claim
sections of gigabytes: a 4 KiB ELF file whose ".text" claims 2 GiB; the same
with a name table that claims 4 GiB; and an a.out file whose text claims
2 GiB. Each is run as a regular file made sparse to hold every claim, and
through a pipe fed with every byte of that file, zeros included, by `cat`.
Every run should end with status 1 and "section .text is too large"; the
figures are the tool's own peak resident memory (from wait4) and wall time.

    python3 bench/reads_bench.py [KILNFORGE2 ...]   (default: build/stage/bin/kilnforge2)

Each binary runs the six cases one after another, never two at once (a tool
that reads the claims whole needs up to about 10 GB). KILNFORGE_HOME is taken
from the environment or set to the binary's staging directory. A run is
stopped after --timeout seconds (default 300)."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TWO_GIB = 1 << 31
TIME = "/usr/bin/time"  # GNU time


def be32(v):
    return struct.pack(">I", v)


def be16(v):
    return struct.pack(">H", v)


def elf_claiming(path, names_claim=None):
    """4 KiB of ELF: one LOAD segment and ".text" at 4096 claiming 2 GiB; the
    name table at 84, claiming `names_claim` bytes when given."""
    names = b"\0.text\0.shstrtab\0"
    b = bytearray(4096)
    b[0:7] = b"\x7fELF\x01\x02\x01"
    b[16:52] = (be16(2) + be16(2) + be32(1) + be32(0x40000000) + be32(52) + be32(128) + be32(0) +
                be16(52) + be16(32) + be16(1) + be16(40) + be16(3) + be16(2))
    b[52:84] = (be32(1) + be32(4096) + be32(0x40000000) + be32(0x40000000) + be32(TWO_GIB) +
                be32(TWO_GIB) + be32(5) + be32(8))
    b[84:84 + len(names)] = names

    def shdr(name, kind, flags, addr, off, size):
        return be32(name) + be32(kind) + be32(flags) + be32(addr) + be32(off) + be32(size) + bytes(16)

    table = names_claim if names_claim else len(names)
    b[168:208] = shdr(1, 1, 6, 0x40000000, 4096, TWO_GIB)
    b[208:248] = shdr(7, 3, 0, 0, 84, table)
    with open(path, "wb") as f:
        f.write(b)
        f.truncate(max(4096 + TWO_GIB, 84 + table))


def aout_claiming(path):
    """A SPARC a.out header whose text claims 2 GiB, with 8 bytes of data."""
    with open(path, "wb") as f:
        f.write(be32(0x00030107) + be32(TWO_GIB) + be32(8) + bytes(8) + be32(0x40000000) + bytes(8))
        f.truncate(32 + TWO_GIB + 8)


FIXTURES = [
    ("ELF, 2 GiB .text", "text.elf", lambda p: elf_claiming(p)),
    ("ELF, 2 GiB .text, 4 GiB name table", "names.elf", lambda p: elf_claiming(p, 0xFFFFF000)),
    ("a.out, 2 GiB .text", "text.aout", aout_claiming),
]


def run_case(tool, env, cwd, path, through_pipe, timeout):
    """(exit status, last line of the error stream, peak resident MB, seconds).
    The tool is started by GNU time, whose report on it is its own: started
    from here, its peak would also count this interpreter's, which a forked
    child shares until it execs."""
    err_path, report = os.path.join(cwd, "err.txt"), os.path.join(cwd, "time.txt")
    cmd = [TIME, "-f", "%M %e", "-o", report, tool, "-freq", "50",
           "/dev/stdin" if through_pipe else path]
    feeder = None
    with open(err_path, "wb") as err:
        if through_pipe:
            feeder = subprocess.Popen(["cat", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            code = subprocess.run(cmd, stdin=feeder.stdout if feeder else subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=err, cwd=cwd, env=env,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            code = None
        if feeder:
            feeder.stdout.close()
            feeder.kill()
            feeder.wait()
    if code is None:
        return None, "timed out", float("nan"), timeout
    with open(err_path, "rb") as f:
        lines = [l for l in f.read().decode(errors="replace").splitlines() if l.strip()]
    kib, seconds = open(report).read().split()[-2:]
    return code, lines[-1] if lines else "", int(kib) / 1024.0, float(seconds)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tools", nargs="*", default=["build/stage/bin/kilnforge2"])
    ap.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kiln_reads_bench_")
    try:
        for _, name, make in FIXTURES:
            make(os.path.join(work, name))
        for tool in args.tools:
            tool = os.path.abspath(tool)
            env = dict(os.environ)
            env.setdefault("KILNFORGE_HOME", os.path.dirname(os.path.dirname(tool)))
            print(tool)
            print("  %-38s %-5s %6s %10s %9s  %s" % ("input", "as", "status", "peak MB", "seconds", "message"))
            for what, name, _ in FIXTURES:
                for through_pipe in (False, True):
                    code, last, mb, seconds = run_case(tool, env, work, os.path.join(work, name),
                                                       through_pipe, args.timeout)
                    last = last.replace(work + "/", "").replace("KILNFORGE2 ERROR: ", "")
                    print("  %-38s %-5s %6s %10.1f %9.2f  %s" % (what, "pipe" if through_pipe else "file",
                                                                code, mb, seconds, last))
                    sys.stdout.flush()
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
