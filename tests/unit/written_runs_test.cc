// Files of the run that cannot be written or read, failures that leave a
// result wrong or missing, and children of a run whose reader has gone. A file
// that cannot take its contents, or one of the tool's own that it cannot read,
// ends the run with status 1 and the system's reason before any further
// command starts; a copy is made at its name or fails; no failure ends in
// "Success!"; children get the null device for a standard stream whose reader
// has gone.
#include "sound_run.h"

namespace {

using namespace soundrun;

// A few hundred KB of section bytes: stored plain, "xdump.s" takes more than
// a megabyte of word lines.
void big_app(const fs::path &dir) {
  // Text and data lie 0x10000 bytes (64 KB) apart, each with its own segment in the program
  // headers below.
  const uint32_t text = 0x40000000, data = 0x40010000;
  kt::bytes code;
  for (int k = 0; k < 16; ++k)
    code.insert(code.end(), {0x01, 0x00, 0x00, 0x00}); // nop
  // The 300000 bytes make the image big. Stored plain under -nocomp, they let the full-device case
  // fail partway through the walk and the 200 KB file limit trip.
  const kt::sec_spec data_section{".data", data, kt::iota_bytes(300000), 1, 3}; // ALLOC, WRITE
  // Two sections and two segments, with the entry at the text address; only the byte buffer .b is
  // written to big.elf.
  kt::write_file(dir / "big.elf", kt::build_elf({{".text", text, code}, data_section},
                                                {{1, 1, text, text}, {2, 2, data, data}}, text)
                                      .b);
}

// `name` in the run's directory is a link to the full device.
std::function<void(const fs::path &)> full(const char *name) {
  // Writes through this link reach /dev/full and fail with ENOSPC, which the tool reports as "No
  // space left on device".
  return [name](const fs::path &dir) { fs::create_symlink("/dev/full", dir / name); };
}

// Runs a, then b, in the same directory, e.g. big_app writes big.elf before full() adds its link.
std::function<void(const fs::path &)> both(std::function<void(const fs::path &)> a,
                                           std::function<void(const fs::path &)> b) {
  return [a, b](const fs::path &dir) {
    a(dir);
    b(dir);
  };
}

// -nocomp keeps the large data section uncompressed, so xdump.s grows past any small device or
// limit.
const std::vector<std::string> big_nocomp = {"-freq", "50", "-nocomp", "big.elf"};

// The first two cases differ in where the failure surfaces. The big image fails during the walk,
// before "Creating" is printed. The small image's bytes only fail when xdump.s is closed, after
// the "Creating" line. In every case, the files listed as absent show that no later step ran.
const sound_case write_cases[] = {
    {.what = "xdump.s on a full device: the walk ends at the section",
     .args = big_nocomp,
     .streams = io::apart,
     .status = 1,
     .out = {banner()},
     .err = "KILNFORGE2 ERROR: cannot write xdump.s: No space left on device\n",
     .prepare = both(big_app, full("xdump.s")),
     .absent = {"dump.s", "prom.out"},
     .nowhere = {"Creating"}},
    {.what = "xdump.s of a small image on a full device: its close",
     .args = {"-freq", "50", "app.elf"},
     .streams = io::apart,
     .status = 1,
     .out = {"Creating KORU3 boot prom: prom.out\n"},
     .err = "KILNFORGE2 ERROR: cannot write xdump.s: No space left on device\n",
     .prepare = full("xdump.s"),
     .absent = {"dump.s", "prom.out"}},
    {.what = "xdump.s beyond a file-size limit",
     .args = big_nocomp,
     .streams = io::apart,
     .status = 1,
     .out = {banner()},
     .err = "KILNFORGE2 ERROR: cannot write xdump.s: File too large\n",
     .files = {"xdump.s"},
     .prepare = big_app,
     .absent = {"dump.s", "prom.out"},
     .nowhere = {"Creating"},
     .file_limit = 200 * 1024},
    {.what = "dump.s on a full device: no link",
     .args = {"-freq", "50", "-v", "-nocomp", "big.elf"},
     .streams = io::apart,
     .status = 1,
     .out = {"Creating KORU3 boot prom: prom.out\n"},
     .err = "KILNFORGE2 ERROR: cannot write dump.s: No space left on device\n",
     .files = {"xdump.s"},
     .prepare = both(big_app, full("dump.s")),
     .absent = {"prom.out"},
     .nowhere = {"multidir:"}},
    {.what = "dolinkromimg on a full device: the pass starts nothing",
     .args = {"-freq", "50", "-v", "-romres", "app.o"},
     .streams = io::apart,
     .status = 1,
     .out = {"Creating KORU3 boot prom: prom.out\n"},
     .err = "KILNFORGE2 ERROR: cannot write dolinkromimg: No space left on device\n",
     .files = {"prom.out"},
     .prepare = both(resident_object({}), full("dolinkromimg")),
     .absent = {"prom.out.sym", "prom.out.text.b", "prom.out.text.b.elf.data"},
     .nowhere = {"cp -T prom.out"}},
    {.what = "the check-byte block on a full device: no check-byte image",
     .args = {"-freq", "50", "-v", "-bch8", "app.elf"},
     .streams = io::apart,
     .status = 1,
     .out = {"bch8-exec: sparc-elf-objcopy -O binary prom.out dump_obj.o\n"},
     .err = "Error: cannot write dump_bch8.b for bch generation: No space left on device\n",
     .files = {"prom.out", "dump_obj.o"},
     .prepare = full("dump_bch8.b"),
     .absent = {"prom.out.bch8", "dump_bch8.b.w"},
     .nowhere = {"Create bch8-containing", "Success!"}},
};

// A failure that leaves a result wrong or missing ends the run: never
// "Success!" after it.
const std::vector<std::string> no_success = {"Success!"};
// -sparckoru0rom makes the tool rewrite the installed linkkilnflash into sparckoru0.in.prom before
// linking; the first two cases below stop that rewrite.
const std::vector<std::string> rewrite = {"-freq", "50", "-sparckoru0rom", "-romres", "app.o"};

// A directory at a file's name makes creating or opening it as a file fail with "Is a directory".
void directory(const fs::path &dir, const char *name) { fs::create_directory(dir / name); }

// In the status 2 case, "returned 256" is the raw wait status of cp exiting with 1 (1 << 8). In
// the last case the wrapped objcopy exits 0 but writes nothing. The tool itself then finds
// dump_obj.o missing and reports it on standard output, leaving the error stream empty.
const sound_case unmade_cases[] = {
    {.what = "a rewritten script on a full device: no link with the installed one",
     .args = rewrite,
     .streams = io::apart,
     .status = 1,
     .out = {"Rewrite " KILN_STAGE "/linkkilnflash\n"},
     .err = "KILNFORGE2 ERROR: cannot write sparckoru0.in.prom: No space left on device\n",
     .files = {"dump.s", "xdump.s"},
     .prepare = both(resident_object({}), full("sparckoru0.in.prom")),
     .absent = {"prom.out"},
     .nowhere = no_success},
    {.what = "a rewritten script that cannot be created",
     .args = rewrite,
     .streams = io::apart,
     .status = 1,
     .out = {"Rewrite " KILN_STAGE "/linkkilnflash\n"},
     .err = "KILNFORGE2 ERROR: cannot create sparckoru0.in.prom: Is a directory\n",
     .files = {"dump.s", "xdump.s"},
     .prepare = both(resident_object({}),
                     [](const fs::path &dir) { directory(dir, "sparckoru0.in.prom"); }),
     .absent = {"prom.out"},
     .nowhere = no_success},
    {.what = "the .sym copy on a full device: the pass ends before the image is cut up",
     .args = {"-freq", "50", "-v", "-romres", "app.o"},
     .streams = io::apart,
     .status = 2,
     .out = {"Creating KORU3 boot prom: prom.out\n", "cp -T prom.out prom.out.sym\n"},
     .err = nullptr,
     .err_has = {"KILNFORGE2 ERROR: <cp -T prom.out prom.out.sym> returned 256\n"},
     .files = {"prom.out", "dolinkromimg"},
     .prepare = both(resident_object({}), full("prom.out.sym")),
     .absent = {"prom.out.text.b", "prom.out.text.b.elf.data"},
     .nowhere = no_success},
    {.what = "dolinkromimg that cannot be created: the reason",
     .args = {"-freq", "50", "-romres", "app.o"},
     .streams = io::apart,
     .status = 1,
     .out = {"Creating KORU3 boot prom: prom.out\n"},
     .err = "KILNFORGE2 ERROR: cannot create dolinkromimg: Is a directory\n",
     .files = {"prom.out"},
     .prepare = both(resident_object({}),
                     [](const fs::path &dir) { directory(dir, "dolinkromimg"); }),
     .absent = {"prom.out.sym"},
     .nowhere = no_success},
    {.what = "a raw image that cannot be opened: no check-byte image, status 1",
     .args = {"-freq", "50", "-ccprefix", "./w/k", "-bch8", "app.elf"},
     .streams = io::apart,
     .status = 1,
     .out = {"Creating KORU3 boot prom: prom.out\n",
             "Error: cannot open dump_obj.o for bch generation\n"},
     .err = "",
     .files = {"prom.out"},
     // The object copier answers 0 and writes nothing.
     .prepare = [](const fs::path &dir) { wrapped_toolchain(dir, {{"objcopy", "exit 0\n"}}); },
     .absent = {"prom.out.bch8", "dump_bch8.b"},
     .nowhere = no_success},
};

// An installation "h" whose ROM-resident linker script is made by `script`;
// everything else is the staged installation's.
std::function<void(const fs::path &)> installed_script(
    std::function<void(const fs::path &)> script) {
  // Builds the resident object, then a directory h whose lib links to the staged installation's
  // lib. h/linkkilnflash is left to `script`, so a case can put a directory or a dangling link
  // there. The cases pair this with home("h").
  return [script](const fs::path &dir) {
    resident_object({})(dir);
    fs::create_directory(dir / "h");
    fs::create_directory_symlink(KILN_STAGE "/lib", dir / "h" / "lib");
    // The tool reports this path as "h/linkkilnflash" in its messages.
    script(dir / "h" / "linkkilnflash");
  };
}

// The first link makes its image and then `what` stands in its place.
std::function<void(const fs::path &)> image_replaced(const std::string &what) {
  // The gcc wrapper runs the staged driver with the same arguments. If that fails, "|| exit" ends
  // the wrapper with the driver's status. Otherwise prom.out is removed and `what` runs, so the
  // image is replaced after a good link but before the pass reads its section names.
  return [what](const fs::path &dir) {
    resident_object({})(dir);
    wrapped_toolchain(dir, {{"gcc", KILN_STAGE "/bin/sparc-elf-gcc \"$@\" || exit\nrm prom.out\n" +
                                        what + "\n"}});
  };
}

// A directory (or a link to one) `name` that must stay empty.
std::function<void(const fs::path &)> kept_empty(const char *name) {
  return [name](const fs::path &dir) {
    // Checked after the run; a plain file here would mean the copy landed somewhere else.
    EXPECT_TRUE(fs::is_directory(dir / name)) << name;
    // cp -T treats the destination as a file name, so a directory there makes cp fail instead of
    // copying into it; the directory must therefore stay empty.
    EXPECT_TRUE(fs::is_empty(dir / name)) << name << " holds a copy";
  };
}

// Verbose, so the "Rewrite" line shows which script the tool reads.
const std::vector<std::string> sparckoru0rom = {"-freq", "50", "-v", "-sparckoru0rom", "-romres",
                                                "app.o"};

// Files of the tool's own that it cannot read, and copies whose destination
// is a directory: the run ends there, never with a result somewhere else.
const sound_case unread_cases[] = {
    {.what = "the installed script a directory: no link",
     .args = sparckoru0rom,
     .streams = io::apart,
     .status = 1,
     .out = {"Rewrite h/linkkilnflash\n"},
     .err = "KILNFORGE2 ERROR: cannot read h/linkkilnflash: Is a directory\n",
     .files = {"dump.s", "xdump.s"},
     .prepare = installed_script([](const fs::path &p) { fs::create_directory(p); }),
     .absent = {"prom.out", "sparckoru0.in.prom"},
     .nowhere = {"multidir:", "Success!"},
     .environment = home("h")},
    {.what = "the installed script a dangling link: no link",
     .args = sparckoru0rom,
     .streams = io::apart,
     .status = 1,
     .out = {"Rewrite h/linkkilnflash\n"},
     .err = "KILNFORGE2 ERROR: cannot read h/linkkilnflash: No such file or directory\n",
     .files = {"dump.s", "xdump.s"},
     .prepare = installed_script([](const fs::path &p) { fs::create_symlink("nowhere", p); }),
     .absent = {"prom.out", "sparckoru0.in.prom"},
     .nowhere = {"multidir:", "Success!"},
     .environment = home("h")},
    {.what = "the image a directory when the pass reads its section names",
     .args = {"-freq", "50", "-ccprefix", "./w/k", "-romres", "app.o"},
     .streams = io::apart,
     .status = 1,
     .out = {"Creating KORU3 boot prom: prom.out\n"},
     .err = "KILNFORGE2 ERROR: cannot read prom.out: Is a directory\n",
     .files = {"prom.out"},
     .prepare = image_replaced("mkdir prom.out"),
     .absent = {"dolinkromimg", "prom.out.sym"},
     .nowhere = no_success},
    {.what = "the image a dangling link when the pass reads its section names",
     .args = {"-freq", "50", "-ccprefix", "./w/k", "-romres", "app.o"},
     .streams = io::apart,
     .status = 1,
     .out = {"Creating KORU3 boot prom: prom.out\n"},
     .err = "KILNFORGE2 ERROR: cannot read prom.out: No such file or directory\n",
     .prepare = image_replaced("ln -s nowhere prom.out"),
     .absent = {"dolinkromimg", "prom.out.sym"},
     .nowhere = no_success},
    {.what = "a directory where the .sym copy goes: nothing inside it",
     .args = {"-freq", "50", "-v", "-romres", "app.o"},
     .streams = io::apart,
     .status = 2,
     .out = {"cp -T prom.out prom.out.sym\n"},
     .err = nullptr,
     .err_has = {"KILNFORGE2 ERROR: <cp -T prom.out prom.out.sym> returned 256\n"},
     .files = {"prom.out", "dolinkromimg"},
     .prepare = both(resident_object({}),
                     [](const fs::path &dir) { directory(dir, "prom.out.sym"); }),
     .absent = {"prom.out.text.b", "prom.out.text.b.elf.data"},
     .after = kept_empty("prom.out.sym"),
     .nowhere = no_success},
    {.what = "a link to a directory where the .sym copy goes",
     .args = {"-freq", "50", "-romres", "app.o"},
     .streams = io::apart,
     .status = 2,
     .out = {"Creating KORU3 boot prom: prom.out\n"},
     .err = nullptr,
     .err_has = {"KILNFORGE2 ERROR: <cp -T prom.out prom.out.sym> returned 256\n"},
     .files = {"prom.out"},
     .prepare = both(resident_object({}),
                     [](const fs::path &dir) {
                       // The target is created first, so the link resolves to a real directory;
                       // kept_empty checks the target, not the link.
                       directory(dir, "elsewhere");
                       // The .sym copy then meets a directory through the link, and cp -T fails as
                       // in the case before.
                       fs::create_directory_symlink("elsewhere", dir / "prom.out.sym");
                     }),
     .after = kept_empty("elsewhere"),
     .nowhere = no_success},
    {.what = "a directory where a kept check-byte temporary goes",
     .args = {"-freq", "50", "-dump", "-bch8", "app.elf"},
     .streams = io::apart,
     .status = 2,
     .out = {"Create bch8-containing prom.out.bch8 from prom.out"},
     .err = nullptr,
     .err_has = {"KILNFORGE2 ERROR: <cp -T dump_bch8.b.w dump_bch8.b.w.wrapped> returned 256\n"},
     .files = {"prom.out"},
     .prepare = [](const fs::path &dir) { directory(dir, "dump_bch8.b.w.wrapped"); },
     .absent = {"prom.out.bch8"},
     .after = kept_empty("dump_bch8.b.w.wrapped"),
     .nowhere = no_success},
};

// Every case in write_cases: a file that cannot take its contents ends the run with status 1 and
// the system's reason.
TEST(SoundRuns, FilesThatCannotBeWritten) {
  for (const auto &c : write_cases)
    check(c);
}

// Every case in unmade_cases, each with "Success!" listed among the strings that must not appear.
TEST(SoundRuns, NoFailureEndsInSuccess) {
  for (const auto &c : unmade_cases)
    check(c);
}

// Every case in unread_cases: unreadable inputs of the tool's own, and copies whose destination is
// a directory.
TEST(SoundRuns, UnreadFilesAndCopiesIntoDirectories) {
  for (const auto &c : unread_cases)
    check(c);
}

// "-V" makes the compiler driver write to the error stream and the linker a
// map to standard output; the ROM-resident pass runs many commands.
const std::vector<std::string> no_child_failed = {"terminated with signal", "returned"};

// A child writing to a stream whose reader has gone would fail or die of SIGPIPE. That would
// appear as "terminated with signal" or "returned", so status 0 and the absence of those words
// show the children wrote elsewhere. In the out_unread cases, nothing is expected on standard
// output.
const sound_case child_cases[] = {
    {.what = "-V, output without a reader: the linker's map goes nowhere",
     .args = {"-freq", "50", "-V", "app.elf"},
     .streams = io::out_unread,
     .status = 0,
     .out = {},
     .err = nullptr,
     .files = {"prom.out"},
     .nowhere = no_child_failed},
    {.what = "-V, error without a reader: the driver's lines go nowhere",
     .args = {"-freq", "50", "-V", "app.elf"},
     .streams = io::err_unread,
     .status = 0,
     .out = {"Creating KORU3 boot prom: prom.out\n", "multidir:", "Success!\n"},
     .err = nullptr,
     .files = {"prom.out"},
     .nowhere = no_child_failed},
    {.what = "ROM-resident pass, output without a reader",
     .args = {"-freq", "50", "-v", "-romres", "app.o"},
     .streams = io::out_unread,
     .status = 0,
     .out = {},
     .err = nullptr,
     .files = {"prom.out", "prom.out.sym", "dolinkromimg", "prom.out.data.b.elf.data"},
     .prepare = resident_object({".data"}),
     .nowhere = no_child_failed},
};

// Runs each child_cases entry, covering both -V streams and the many commands of the ROM-resident
// pass.
TEST(SoundRuns, ChildrenOfARunWhoseReaderHasGone) {
  for (const auto &c : child_cases)
    check(c);
}

} // namespace
